/*
 * Combines three independent mute reasons and a temporary reduction into one listener volume. The
 * public mute calls pass their flag to Mute or UnMute, which change it and let UpdateMuteState
 * apply the result. volumeWasMute holds what to restore after the last mute, volumeReducedWas what
 * to restore after a reduction. The state is kept per world, and the operations make sure that the
 * world's focus events are subscribed.
 */
#include "services/global_volume_manager.h"

#include <string>

#include "platform/application.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/numbers.h"

engine::WorldLocal<bool> GlobalVolumeManager::AdMuted{false};
engine::WorldLocal<bool> GlobalVolumeManager::FocusMuted{false};
engine::WorldLocal<bool> GlobalVolumeManager::PlayerMuted{false};
engine::WorldLocal<bool> GlobalVolumeManager::ReducedVol{false};
engine::WorldLocal<float> GlobalVolumeManager::volumeWasMute{0.4f};
engine::WorldLocal<float> GlobalVolumeManager::volumeReducedWas{0.4f};

namespace {
// Per world, because each world has its own focus event to subscribe to, once.
engine::WorldLocal<bool> followingFocus{false};
}  // namespace

void GlobalVolumeManager::FollowApplicationFocus() {
    if (followingFocus) return;
    followingFocus = true;
    // The world's own event: the handler lives as long as the world and touches only its
    // class-wide state, which the focus call makes current.
    engine::Application::focusChanged().Subscribe([](bool hasFocus) {
        if (hasFocus) {
            UnMuteSoundFocus();
        } else {
            MuteSoundFocus();
        }
    });
}

bool GlobalVolumeManager::IsMutedAnyType() {
    FollowApplicationFocus();
    return AdMuted || FocusMuted || PlayerMuted;
}

void GlobalVolumeManager::SaveMuteVol() {
    if (!IsMutedAnyType() && engine::AudioListener::volume() > 0) volumeWasMute = engine::AudioListener::volume();
}

// Example: at volume 0.8 an ad starts, then focus is lost. Closing the ad leaves FocusMuted set,
// so silence stays; regaining focus restores 0.8 and ends the pause.
void GlobalVolumeManager::UpdateMuteState() {
    if (IsMutedAnyType()) {
        engine::AudioListener::SetVolume(0);
        engine::AudioListener::SetPause(true);
    } else {
        engine::AudioListener::SetVolume(volumeWasMute);
        engine::AudioListener::SetPause(false);
    }
}

void GlobalVolumeManager::Mute(engine::WorldLocal<bool>& reason) {
    FollowApplicationFocus();
    if (reason) return;
    // Only the first reason saves the volume: later ones would save the silence.
    SaveMuteVol();
    // Must follow SaveMuteVol, which saves nothing once any reason is set.
    reason = true;
    UpdateMuteState();
}

void GlobalVolumeManager::UnMute(engine::WorldLocal<bool>& reason) {
    FollowApplicationFocus();
    if (!reason) return;
    reason = false;
    UpdateMuteState();
}

void GlobalVolumeManager::MuteSoundAd() { Mute(AdMuted); }
void GlobalVolumeManager::UnMuteSoundAd() { UnMute(AdMuted); }
void GlobalVolumeManager::MuteSoundFocus() { Mute(FocusMuted); }
void GlobalVolumeManager::UnMuteSoundFocus() { UnMute(FocusMuted); }
void GlobalVolumeManager::MuteSoundPlayer() { Mute(PlayerMuted); }
void GlobalVolumeManager::UnMuteSoundPlayer() { UnMute(PlayerMuted); }

// A second call would save the reduced volume as the original, hence the ReducedVol check. From
// 0.65 the listener goes to 0.2; a mute and unmute in between return to 0.2, and UnReduceSound
// then restores 0.65.
void GlobalVolumeManager::ReduceSound() {
    if (ReducedVol || IsMutedAnyType()) return;
    ReducedVol = true;
    volumeReducedWas = engine::AudioListener::volume();
    engine::AudioListener::SetVolume(volumeReducedWas / 3.25f);
}

void GlobalVolumeManager::UnReduceSound() {
    // While muted the reduction stays in force.
    if (!ReducedVol || IsMutedAnyType()) return;
    ReducedVol = false;
    engine::AudioListener::SetVolume(volumeReducedWas);
}

void GlobalVolumeManager::SetNewVolume(float newVol) {
    if (IsMutedAnyType()) {
        // The listener is left alone here, so a new setting cannot break the silence;
        // UpdateMuteState applies it after the last reason goes.
        volumeWasMute = newVol;
        if (ReducedVol) volumeReducedWas = newVol;
    } else {
        // 3, not ReduceSound's 3.25; the unreduced volume stays the one ReduceSound saved.
        engine::AudioListener::SetVolume(ReducedVol ? newVol / 3 : newVol);
    }
    // Logs the listener's volume, not newVol, so a value kept for the unmute does not show here.
    engine::Log::Debug("SetNewVol:" + std::to_string(num::TruncToInt(engine::AudioListener::volume() * 100)));
}

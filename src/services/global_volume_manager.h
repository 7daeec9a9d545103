#pragma once
#include "platform/scene.h"

// The master volume while something other than the player's own setting must silence or
// soften it. Each mute reason is its own flag: the sound comes back only when the last one
// is gone, at the volume in force before the first. Class-wide state only, kept per world and
// never saved; it works on the audio listener's volume and pause.
//
// The world's focus events mute and unmute through MuteSoundFocus / UnMuteSoundFocus from the
// first use of any of these operations on (FollowApplicationFocus is such a use).
class GlobalVolumeManager {
public:
    GlobalVolumeManager() = delete;

    static engine::WorldLocal<bool> AdMuted;
    static engine::WorldLocal<bool> FocusMuted;
    static engine::WorldLocal<bool> PlayerMuted;
    static engine::WorldLocal<bool> ReducedVol;
    static engine::WorldLocal<float> volumeWasMute;
    static engine::WorldLocal<float> volumeReducedWas;

    static bool IsMutedAnyType();

    static void MuteSoundAd();
    static void UnMuteSoundAd();
    static void MuteSoundFocus();
    static void UnMuteSoundFocus();
    static void MuteSoundPlayer();
    static void UnMuteSoundPlayer();

    static void ReduceSound();
    static void UnReduceSound();
    // A new master volume from 0 to 1; while muted it is kept for the unmute.
    static void SetNewVolume(float newVol);

    static void SaveMuteVol();
    static void UpdateMuteState();

    // Ties the current world's focus events to the focus mute; the app calls it at start-up so
    // that a focus loss before any other use is heard too. Repeated calls change nothing.
    static void FollowApplicationFocus();

private:
    static void Mute(engine::WorldLocal<bool>& reason);
    static void UnMute(engine::WorldLocal<bool>& reason);
};

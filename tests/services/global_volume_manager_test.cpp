/*
 * Checks how muting for ads, lost focus and the player combines with a reduced volume. Each mute
 * reason has its own flag, and the sound returns when the last one is cleared. Two saved volumes
 * make this work: volumeWasMute is what the final unmute restores, and volumeReducedWas is what
 * ending the reduction restores. The manager is called through static functions but acts on the
 * current world, so every test first makes a world with the volume it starts from.
 */
#include <gtest/gtest.h>

#include "platform/audio.h"
#include "services/global_volume_manager.h"
#include "support/test_world.h"

namespace {

using engine::AudioListener;

// A fresh world: every run starts unmuted and unreduced, both saved volumes at 0.4.
struct VolumeWorld : TestWorld {
    // The base class is constructed first, so the volume is set in this new world.
    explicit VolumeWorld(float volume) { AudioListener::SetVolume(volume); }

    // Silence means both a zero volume and a paused listener; an unmute has to undo the two
    // together.
    static bool Silent() { return AudioListener::volume() == 0 && AudioListener::pause(); }
};

TEST(GlobalVolume, AFreshRunStartsUnmutedWithBothSavedVolumesAtFourTenths) {
    VolumeWorld w(1);
    EXPECT_FALSE(GlobalVolumeManager::IsMutedAnyType());
    EXPECT_FALSE(GlobalVolumeManager::ReducedVol);
    // The listener is at 1 here, so these are starting values and not copies of the current
    // volume.
    EXPECT_FLOAT_EQ(GlobalVolumeManager::volumeWasMute, 0.4f);
    EXPECT_FLOAT_EQ(GlobalVolumeManager::volumeReducedWas, 0.4f);
}

TEST(GlobalVolume, TheSoundReturnsOnlyWhenTheLastReasonEnds) {
    VolumeWorld w(0.8f);
    GlobalVolumeManager::MuteSoundAd();
    EXPECT_TRUE(VolumeWorld::Silent());
    // The focus loss is noticed although this test has not called FollowApplicationFocus.
    w.world.SetApplicationFocus(false);
    EXPECT_TRUE(GlobalVolumeManager::FocusMuted);
    // The ad is over, but the window is still out of focus, so that reason alone keeps the sound
    // off.
    GlobalVolumeManager::UnMuteSoundAd();
    EXPECT_TRUE(VolumeWorld::Silent());
    w.world.SetApplicationFocus(true);
    EXPECT_FALSE(GlobalVolumeManager::IsMutedAnyType());
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.8f);
    EXPECT_FALSE(AudioListener::pause());
}

TEST(GlobalVolume, EachReasonIsItsOwnFlagAndASecondMuteSavesNothing) {
    VolumeWorld w(0.7f);
    GlobalVolumeManager::MuteSoundPlayer();
    GlobalVolumeManager::MuteSoundFocus();
    GlobalVolumeManager::MuteSoundAd();
    // The first mute saved 0.7. The other two found the volume already at 0, and saving that would
    // have lost the sound for good.
    EXPECT_FLOAT_EQ(GlobalVolumeManager::volumeWasMute, 0.7f);
    GlobalVolumeManager::UnMuteSoundPlayer();
    GlobalVolumeManager::UnMuteSoundAd();
    EXPECT_TRUE(VolumeWorld::Silent());
    GlobalVolumeManager::UnMuteSoundFocus();
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.7f);
    EXPECT_FALSE(AudioListener::pause());
}

TEST(GlobalVolume, RepeatedOrUnmatchedCallsChangeNothing) {
    VolumeWorld w(0.6f);
    GlobalVolumeManager::UnMuteSoundFocus();
    GlobalVolumeManager::UnMuteSoundAd();
    GlobalVolumeManager::UnMuteSoundPlayer();
    GlobalVolumeManager::UnReduceSound();
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.6f);
    EXPECT_FALSE(GlobalVolumeManager::IsMutedAnyType());

    GlobalVolumeManager::MuteSoundPlayer();
    // Plants a marker: it survives only if the next call leaves the saved volume alone.
    GlobalVolumeManager::volumeWasMute = 0.25f;  // what a second mute would overwrite
    GlobalVolumeManager::MuteSoundPlayer();
    EXPECT_FLOAT_EQ(GlobalVolumeManager::volumeWasMute, 0.25f);
    GlobalVolumeManager::UnMuteSoundPlayer();
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.25f);
}

TEST(GlobalVolume, AMuteAtZeroVolumeSavesNothingSoTheUnmuteGivesThePreviousVolume) {
    VolumeWorld w(0);
    GlobalVolumeManager::MuteSoundAd();
    GlobalVolumeManager::UnMuteSoundAd();
    // The saved volume is still its initial 0.4, so the unmute raises the sound above the 0 it had
    // before the mute.
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.4f);
    EXPECT_FALSE(AudioListener::pause());
}

TEST(GlobalVolume, ReduceSetAndUnreduce) {
    VolumeWorld w(0.65f);
    GlobalVolumeManager::ReduceSound();
    EXPECT_TRUE(GlobalVolumeManager::ReducedVol);
    // From 0.65 the reduction gives 0.2, not a third of it (about 0.217). The third applies to a
    // volume set during the reduction, as below, where 0.9 becomes 0.3.
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.2f);
    GlobalVolumeManager::ReduceSound();  // already reduced: not reduced twice
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.2f);
    GlobalVolumeManager::UnReduceSound();
    EXPECT_FALSE(GlobalVolumeManager::ReducedVol);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.65f);

    GlobalVolumeManager::ReduceSound();
    GlobalVolumeManager::SetNewVolume(0.9f);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.3f);
    // 0.9 / 3 as a float lies just under 0.3, and the hundredths are truncated
    EXPECT_TRUE(w.log->Contains(engine::LogLevel::Debug, "SetNewVol:29"));
    GlobalVolumeManager::UnReduceSound();
    // The volume saved when the reduction began comes back, not the 0.9 set in between.
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.65f);

    // With no reduction active the new volume is used whole, not divided by three.
    GlobalVolumeManager::SetNewVolume(0.9f);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.9f);
    EXPECT_TRUE(w.log->Contains(engine::LogLevel::Debug, "SetNewVol:90"));
}

TEST(GlobalVolume, AMuteWhileReducedReturnsToTheReducedVolumeAndKeepsTheReduction) {
    VolumeWorld w(0.65f);
    GlobalVolumeManager::ReduceSound();
    // The mute saves the reduced 0.2, while 0.65 stays saved for the reduction. The two are undone
    // in reverse order: first back to 0.2, then to 0.65.
    GlobalVolumeManager::MuteSoundAd();
    EXPECT_TRUE(VolumeWorld::Silent());
    GlobalVolumeManager::UnReduceSound();  // while muted the reduction stays
    EXPECT_TRUE(GlobalVolumeManager::ReducedVol);
    EXPECT_TRUE(VolumeWorld::Silent());
    GlobalVolumeManager::UnMuteSoundAd();
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.2f);
    EXPECT_TRUE(GlobalVolumeManager::ReducedVol);
    GlobalVolumeManager::UnReduceSound();
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.65f);
}

TEST(GlobalVolume, ReduceWhileMutedDoesNothing) {
    VolumeWorld w(0.5f);
    GlobalVolumeManager::MuteSoundPlayer();
    // Reducing now would save the muted 0 as the volume to return to, so the call is ignored and
    // the unmute finds 0.5 untouched.
    GlobalVolumeManager::ReduceSound();
    EXPECT_FALSE(GlobalVolumeManager::ReducedVol);
    GlobalVolumeManager::UnMuteSoundPlayer();
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.5f);
}

TEST(GlobalVolume, ANewVolumeWhileMutedStaysSilentAndIsUsedByTheUnmute) {
    VolumeWorld w(0.8f);
    GlobalVolumeManager::MuteSoundPlayer();
    GlobalVolumeManager::SetNewVolume(0.5f);
    EXPECT_TRUE(VolumeWorld::Silent());
    // The line reports the volume actually heard, which is 0, not the 50 that was asked for.
    EXPECT_TRUE(w.log->Contains(engine::LogLevel::Debug, "SetNewVol:0"));
    EXPECT_FLOAT_EQ(GlobalVolumeManager::volumeReducedWas, 0.4f);  // not reduced: untouched
    GlobalVolumeManager::UnMuteSoundPlayer();
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.5f);
}

TEST(GlobalVolume, ANewVolumeWhileMutedAndReducedBecomesBothSavedVolumes) {
    VolumeWorld w(0.65f);
    GlobalVolumeManager::ReduceSound();
    GlobalVolumeManager::MuteSoundAd();
    GlobalVolumeManager::SetNewVolume(0.5f);
    GlobalVolumeManager::UnMuteSoundAd();
    // While muted, the new volume is stored whole, so the unmute gives 0.5 and not a third of it,
    // even though the reduction is still on.
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.5f);
    GlobalVolumeManager::UnReduceSound();
    // 0.5 has also replaced the 0.65 saved by the reduction. Without a mute, SetNewVolume leaves
    // that one alone.
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.5f);
}

TEST(GlobalVolume, FocusLossBeforeAnyOtherUseMutesOnceTheAppFollowsFocus) {
    VolumeWorld w(0.9f);
    GlobalVolumeManager::FollowApplicationFocus();
    GlobalVolumeManager::FollowApplicationFocus();  // one subscription, not two
    w.world.SetApplicationFocus(false);
    EXPECT_TRUE(VolumeWorld::Silent());
    w.world.SetApplicationFocus(true);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.9f);
    EXPECT_FALSE(AudioListener::pause());
}

TEST(GlobalVolume, EachWorldKeepsItsOwnState) {
    VolumeWorld a(0.9f);
    GlobalVolumeManager::FollowApplicationFocus();
    // Creating the second world makes it the current one, so the calls after it act on `b`.
    VolumeWorld b(0.3f);
    GlobalVolumeManager::FollowApplicationFocus();
    // The focus loss goes to `a` while `b` is current, and has to mute `a` only. Each world is
    // then made current in turn to look at its own state.
    a.world.SetApplicationFocus(false);
    a.world.MakeCurrent();
    EXPECT_TRUE(VolumeWorld::Silent());
    b.world.MakeCurrent();
    EXPECT_FALSE(GlobalVolumeManager::IsMutedAnyType());
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.3f);
}

}  // namespace

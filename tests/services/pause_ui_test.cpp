/*
 * Checks the switch between playing and paused. It takes two frames: the volume changes in the
 * frame of the key press, while the flag, the clock and the containers follow one frame later.
 * PauseWorld builds both screens and runs the first frame; Playing and Paused each compare the
 * whole state, so a half-done switch matches neither. The remaining tests cover the delay routine
 * and the way back to the menu.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/audio.h"
#include "platform/input.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "services/pause_ui.h"
#include "support/test_world.h"

namespace {

using engine::Cursor;
using engine::CursorLockMode;
using engine::KeyCode;
using engine::Time;

// A level with a pause screen (hidden) and an in-game screen (shown), already in its first frame.
struct PauseWorld : TestWorld {
    PauseUI* pause = nullptr;

    PauseWorld() {
        // Neither state uses 0.25, so a scale of 1 after the first frame must have been set by
        // PauseUI.
        Time::SetTimeScale(0.25f);  // whatever the previous scene left
        world.Build([this] {
            engine::GameObject* screens = world.CreateObject("Pause Screen");
            pause = screens->AddComponent<PauseUI>();
            auto* paused = world.CreateObject("Paused", &screens->transform())->AddComponent<engine::UIContainer>();
            paused->startHidden = true;
            pause->pauseCont = paused;
            pause->inGameCont = world.CreateObject("In Game", &screens->transform())->AddComponent<engine::UIContainer>();
        });
        world.Step();
    }

    // Runs exactly one frame with the key down, so a caller can check what happened in that frame
    // alone.
    void Tab() {
        world.input().PressKey(KeyCode::Tab);
        world.Step();
        world.input().ReleaseKey(KeyCode::Tab);
    }
    bool Playing() const {
        return !pause->isOnPause && pause->pauseCont->IsHidden() && !pause->inGameCont->IsHidden() &&
               Time::timeScale() == 1 && !Cursor::visible() && Cursor::lockState() == CursorLockMode::Locked;
    }
    bool Paused() const {
        return pause->isOnPause && !pause->pauseCont->IsHidden() && pause->inGameCont->IsHidden() &&
               Time::timeScale() == 0 && Cursor::visible() && Cursor::lockState() == CursorLockMode::None;
    }
};

TEST(PauseUI, TheFirstFrameRunsTheClock) {
    PauseWorld w;
    EXPECT_EQ(Time::timeScale(), 1);
    EXPECT_FALSE(w.pause->isOnPause);
}

struct ResumeCase {
    std::optional<float> stored;
    float resumedVolume;
};
// Without a stored volume the game resumes at 0.5; a stored 0 stays 0 and is not taken for a
// missing value.
const ResumeCase kResumeVolumes[] = {{std::nullopt, 0.5f}, {0.8f, 0.8f}, {0.0f, 0.0f}};

TEST(PauseUI, TabSilencesAtOnceAndPausesOneFrameLaterThenResumesAtTheStoredVolume) {
    for (const ResumeCase& c : kResumeVolumes) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "no Volume");
        PauseWorld w;
        // Stored after the first frame has run, so the value has to be read when resuming and not
        // at start-up.
        if (c.stored) engine::Settings::SetFloat("Volume", *c.stored);
        // No row expects 0.9, so bringing back the volume from before the pause would fail.
        engine::AudioListener::SetVolume(0.9f);
        w.Tab();
        EXPECT_EQ(engine::AudioListener::volume(), 0);
        EXPECT_FALSE(w.pause->isOnPause);
        EXPECT_EQ(Time::timeScale(), 1);
        EXPECT_TRUE(w.pause->pauseCont->IsHidden());
        w.world.Step();
        EXPECT_TRUE(w.Paused());

        // Resuming is split in the same way: sound first, the rest a frame later. The wait in
        // between has to work while the time scale is 0.
        w.Tab();
        EXPECT_FLOAT_EQ(engine::AudioListener::volume(), c.resumedVolume);
        EXPECT_TRUE(w.pause->isOnPause);
        EXPECT_EQ(Time::timeScale(), 0);
        w.world.Step();
        EXPECT_TRUE(w.Playing());
    }
}

TEST(PauseUI, TheScreenButtonTogglesLikeTab) {
    PauseWorld w;
    // Called between frames, so a single Step completes the switch; with Tab the first Step is
    // spent on reading the key.
    w.pause->Pause();
    w.world.Step();
    EXPECT_TRUE(w.Paused());
    w.pause->Pause();
    w.world.Step();
    EXPECT_TRUE(w.Playing());
}

TEST(PauseUI, PauseDelayFlipsOnlyTheFlagAfterOneRealSecond) {
    PauseWorld w;
    Time::SetTimeScale(0);  // real time: the delay runs while the clock stands
    w.pause->StartRoutine(w.pause->PauseDelay());
    // Stops at 0.95 s, and the next run ends at 1.05 s, so neither check falls on the exact
    // second.
    w.world.RunFor(0.95, 0.05);
    EXPECT_FALSE(w.pause->isOnPause);
    w.world.RunFor(0.1, 0.05);
    EXPECT_TRUE(w.pause->isOnPause);
    EXPECT_TRUE(w.pause->pauseCont->IsHidden());
    EXPECT_FALSE(w.pause->inGameCont->IsHidden());
    // This 0 is the test's own setting from above, not the work of the routine.
    EXPECT_EQ(Time::timeScale(), 0);
}

TEST(PauseUI, BackToTheMenuWhilePausedKeepsTheClockStoppedUntilTheNextPauseScreenWakes) {
    PauseWorld w;
    w.world.RegisterScene(0, "Menu", [] { engine::CreateObject("Menu"); });
    w.world.RegisterScene(2, "Level", [] { engine::CreateObject("Pause Screen")->AddComponent<PauseUI>(); });
    w.pause->Pause();
    w.world.Step();
    ASSERT_TRUE(w.Paused());
    w.pause->BackToMenu();  // no ads facade in this world: the menu still loads
    w.world.Step();
    EXPECT_EQ(w.world.ActiveScene().buildIndex, 0);
    // The menu scene has no PauseUI, so nothing sets the scale back however long it runs.
    w.world.RunFor(1);
    EXPECT_EQ(Time::timeScale(), 0);
    w.world.LoadScene(2);
    // The first step carries out the load, the second gives the new pause screen a frame of its
    // own.
    w.world.Step();
    w.world.Step();
    EXPECT_EQ(w.world.ActiveScene().buildIndex, 2);
    EXPECT_EQ(Time::timeScale(), 1);
}

}  // namespace

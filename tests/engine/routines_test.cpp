/*
 * Checks when routines start, suspend, resume and end, by stepping a World through chosen frame
 * lengths. The routines of Steps append words to a log, so its content and order show which parts
 * ran and in which frame. FrameNotes records frame numbers instead, to compare the start of a
 * wait, the completion of a request and the resumption. StartRoutine runs a routine up to its
 * first suspension; after that it advances only as the world steps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world.h"
#include "platform/http.h"
#include "platform/routines.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "support/test_world.h"

namespace {

using engine::Component;
using engine::NextFrame;
using engine::Routine;
using engine::RoutineHandle;
using engine::WaitRealtime;
using engine::WaitSeconds;
using engine::World;

// All the routines here share one log, so tests that start several can check how they interleave.
// They are member coroutines and use this component after every wait, so none may resume once it
// is freed.
struct Steps : Component {
    std::vector<std::string> log;

    Routine FrameByFrame() {
        log.push_back("first");
        co_await NextFrame{};
        log.push_back("second");
        co_await NextFrame{};
        log.push_back("third");
    }
    Routine GameWait(float s) {
        co_await WaitSeconds{s};
        log.push_back("game");
    }
    Routine RealWait(float s) {
        co_await WaitRealtime{s};
        log.push_back("real");
    }
    Routine Child() {
        log.push_back("child begins");
        co_await NextFrame{};
        log.push_back("child ends");
    }
    // The child's last entry and the parent's next one fall in the same frame: a finished child
    // hands control straight back.
    Routine Parent() {
        log.push_back("parent begins");
        co_await Child();
        log.push_back("parent resumes");
    }
    // The co_return is what makes this a coroutine, since it has no co_await. It ends without
    // suspending, so an awaiting parent carries on within the same call.
    Routine InstantChild() {
        log.push_back("instant");
        co_return;
    }
    Routine ParentOfInstant() {
        co_await InstantChild();
        log.push_back("after instant");
        co_await NextFrame{};
        log.push_back("next");
    }
    // Has no end of its own: it runs until it is stopped or its object is destroyed.
    Routine Forever() {
        for (;;) {
            log.push_back("tick");
            co_await NextFrame{};
        }
    }
};

TEST(Routines, FirstStepRunsInsideStartRoutine) {
    World world;
    auto* s = world.CreateObject("s")->AddComponent<Steps>();
    RoutineHandle h = s->StartRoutine(s->FrameByFrame());
    EXPECT_EQ(s->log, (std::vector<std::string>{"first"}));
    EXPECT_TRUE(s->IsRunning(h));
    world.Step(0.016);
    EXPECT_EQ(s->log, (std::vector<std::string>{"first", "second"}));
    world.Step(0.016);
    EXPECT_EQ(s->log.back(), "third");
    // The third entry was the routine's last statement, so it ended within this same step.
    EXPECT_FALSE(s->IsRunning(h));
    EXPECT_TRUE(h) << "the handle stays set after the routine ends";
}

TEST(Routines, TimeScaleZeroFreezesGameWaitsButNotRealtimeWaits) {
    World world;
    auto* s = world.CreateObject("s")->AddComponent<Steps>();
    engine::Time::SetTimeScale(0);
    s->StartRoutine(s->GameWait(0.5f));
    s->StartRoutine(s->RealWait(0.5f));
    // Two seconds pass in real time but none in game time, so only the realtime wait of 0.5 can
    // end. The game wait still needs its full 0.5 after the scale returns to 1, which the later
    // 0.6 covers.
    world.RunFor(2.0);
    EXPECT_EQ(s->log, (std::vector<std::string>{"real"}));
    engine::Time::SetTimeScale(1);
    world.RunFor(0.6);
    EXPECT_EQ(s->log, (std::vector<std::string>{"real", "game"}));
}

TEST(Routines, WaitResumesInTheFirstFrameThatReachesTheTarget) {
    World world;
    auto* s = world.CreateObject("s")->AddComponent<Steps>();
    s->StartRoutine(s->GameWait(1.0f));
    world.Step(0.4);
    world.Step(0.4);
    // Only 0.8 of the 1.0 has passed after two frames.
    EXPECT_TRUE(s->log.empty());
    world.Step(0.4);  // 1.2 >= 1.0
    EXPECT_EQ(s->log, (std::vector<std::string>{"game"}));
}

// 2 s / 12 ticks as a float is a few nanoseconds more than ten 60 Hz frames; the wait must not
// slip to an eleventh frame, or a 60 Hz sender ticks every 11 frames while its peer plays 10.
TEST(Routines, AWaitOfWholeFramesGivenAsAFloatEndsOnItsLastFrame) {
    for (const bool real : {false, true}) {
        World world;
        auto* s = world.CreateObject("s")->AddComponent<Steps>();
        const float interval = 2.0f / 12;
        s->StartRoutine(real ? s->RealWait(interval) : s->GameWait(interval));
        int frames = 0;
        // The cap of 20 ends the loop if the wait never finishes. Counting frames also catches a
        // wait that ends early, since anything but 10 fails.
        while (s->log.empty() && frames < 20) {
            world.Step(1.0 / 60);
            ++frames;
        }
        EXPECT_EQ(frames, 10) << (real ? "WaitRealtime" : "WaitSeconds");
    }
}

TEST(Routines, AwaitingASubRoutineRunsItToItsEnd) {
    World world;
    auto* s = world.CreateObject("s")->AddComponent<Steps>();
    s->StartRoutine(s->Parent());
    // Awaiting starts the child at once, so both opening entries are there before any frame has
    // run.
    EXPECT_EQ(s->log, (std::vector<std::string>{"parent begins", "child begins"}));
    world.Step(0.016);
    EXPECT_EQ(s->log, (std::vector<std::string>{"parent begins", "child begins", "child ends", "parent resumes"}));

    s->log.clear();
    s->StartRoutine(s->ParentOfInstant());
    EXPECT_EQ(s->log, (std::vector<std::string>{"instant", "after instant"}));
    world.Step(0.016);
    EXPECT_EQ(s->log.back(), "next");
}

TEST(Routines, StopRoutineEndsItWithoutItsRemainingSteps) {
    World world;
    auto* s = world.CreateObject("s")->AddComponent<Steps>();
    RoutineHandle h = s->StartRoutine(s->Forever());
    world.Step(0.016);
    s->StopRoutine(h);
    EXPECT_FALSE(s->IsRunning(h));
    world.RunFor(0.1);
    // One tick came from StartRoutine and one from the single step before the stop. The 0.1 run
    // afterwards must add none.
    EXPECT_EQ(s->log.size(), 2u);

    // Stopping a parent also stops the sub-routine it awaits.
    s->log.clear();
    RoutineHandle p = s->StartRoutine(s->Parent());
    // The child is suspended at its NextFrame here. If only the parent were stopped, "child ends"
    // would still appear during the run below.
    s->StopRoutine(p);
    world.RunFor(0.1);
    EXPECT_EQ(s->log, (std::vector<std::string>{"parent begins", "child begins"}));
}

TEST(Routines, EndWithTheirObject) {
    World world;
    auto* o = world.CreateObject("s");
    auto* s = o->AddComponent<Steps>();
    s->StartRoutine(s->Forever());
    s->StartRoutine(s->Parent());
    world.Step(0.016);
    EXPECT_EQ(world.routines().RunningCount(), 1u) << "Parent has ended, Forever runs";
    // The count is read after another step, which gives the world a frame to carry out the
    // destruction and drop the object's routines.
    engine::Destroy(o);
    world.Step(0.016);
    EXPECT_EQ(world.routines().RunningCount(), 0u);
    world.RunFor(0.1);  // nothing may resume into the freed component (sanitizers watch)
    EXPECT_EQ(world.routines().RunningCount(), 0u);
}

// Stopping a routine from inside itself cannot cut it off mid-statement. Steps reaches 1 at the
// start, 2 after the first frame and 3 after StopRoutine; the suspension that follows is final, so
// it never reaches 4.
TEST(Routines, RoutineStoppingItselfEndsAtItsNextSuspension) {
    struct SelfStopper : Component {
        RoutineHandle mine;
        int steps = 0;
        Routine Run() {
            ++steps;
            co_await NextFrame{};
            ++steps;
            StopRoutine(mine);
            ++steps;  // still runs: the frame is on the stack
            co_await NextFrame{};
            ++steps;
        }
    };
    World world;
    auto* s = world.CreateObject("s")->AddComponent<SelfStopper>();
    // The handle is stored only after StartRoutine returns, when Run has already reached its first
    // wait. Run may therefore use mine only after that wait.
    s->mine = s->StartRoutine(s->Run());
    world.RunFor(0.1);
    EXPECT_EQ(s->steps, 3);
    EXPECT_FALSE(s->IsRunning(s->mine));
}

TEST(Routines, WaitUntilResumesOnceTheConditionHolds) {
    struct Waiter : Component {
        bool flag = false;
        bool resumed = false;
        Routine Run() {
            // The condition reads flag through this each time it is tested, so a change made from
            // outside between frames is seen in the next one.
            co_await engine::WaitUntil{[this] { return flag; }};
            resumed = true;
        }
    };
    World world;
    auto* w = world.CreateObject("w")->AddComponent<Waiter>();
    w->StartRoutine(w->Run());
    world.RunFor(0.1);
    EXPECT_FALSE(w->resumed);
    w->flag = true;
    world.Step(0.016);
    EXPECT_TRUE(w->resumed);
}

// Starts one routine from its first Update and notes the frames: when the wait began, when
// the awaited request completed (seen at the end of the frame), and when the routine resumed.
struct FrameNotes : Component {
    enum class Await { NextFrame, ZeroSeconds, ZeroRealSeconds, Request };
    Await what = Await::NextFrame;
    std::shared_ptr<engine::HttpRequest> request;
    // Frame numbers, with -1 meaning that the event has not happened yet.
    std::int64_t began = -1, completed = -1, resumed = -1;

    void Update() override {
        // Run sets began before its first suspension, inside this call, so later Updates find it
        // set and start no second routine.
        if (began < 0) StartRoutine(Run());
    }
    void LateUpdate() override {
        // Runs after every Update of the frame, so a request that completes during the frame is
        // noted with that frame's number. The check on completed keeps the first such frame.
        if (completed < 0 && request && request->isDone()) completed = engine::Time::frameCount();
    }
    Routine Run() {
        began = engine::Time::frameCount();
        switch (what) {
            case Await::NextFrame: co_await NextFrame{}; break;
            case Await::ZeroSeconds: co_await WaitSeconds{0}; break;
            case Await::ZeroRealSeconds: co_await WaitRealtime{0}; break;
            case Await::Request:
                // Kept in a member rather than a local so that LateUpdate can watch the same
                // request while the routine waits on it.
                request = engine::Http::Get("https://game.test/", 0);
                request->Send();
                co_await request->Completion();
                break;
        }
        resumed = engine::Time::frameCount();
    }
};

struct FrameAfterCase {
    const char* name;
    FrameNotes::Await what;
    // Only the Request rows use this. With frames of 0.02, a delay of 0.05 puts the answer in a
    // later frame than the sending.
    double replyDelay;
};

const FrameAfterCase kFrameAfter[] = {
    {"NextFrame", FrameNotes::Await::NextFrame, 0},
    {"WaitSeconds{0}", FrameNotes::Await::ZeroSeconds, 0},
    {"WaitRealtime{0}", FrameNotes::Await::ZeroRealSeconds, 0},
    {"request answered in the frame it is sent", FrameNotes::Await::Request, 0},
    {"request answered frames later", FrameNotes::Await::Request, 0.05},
};

TEST(Routines, WaitsAndCompletionsAwaitedInUpdateResumeInTheFrameAfter) {
    for (const FrameAfterCase& c : kFrameAfter) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        t.http->SetResponder([&](const engine::CapturedRequest&) {
            return std::optional(engine::ScriptedHttp::Reply::Answer("ok", c.replyDelay));
        });
        auto* notes = t.world.CreateObject("notes")->AddComponent<FrameNotes>();
        notes->what = c.what;
        // Ten frames cover 0.2 in total, enough for the slowest row's 0.05 delay and the frame
        // after it.
        for (int i = 0; i < 10; ++i) t.world.Step(0.02);
        // Rules out the initial -1, so a routine that never ran or never resumed fails here
        // instead of confusing the comparisons below.
        ASSERT_GE(notes->began, 1);
        ASSERT_GE(notes->resumed, 1);
        if (c.what == FrameNotes::Await::Request) {
            ASSERT_GE(notes->completed, notes->began);
            EXPECT_EQ(notes->resumed, notes->completed + 1) << "picked up in the frame after completion";
            if (c.replyDelay > 0) {
                EXPECT_GT(notes->completed, notes->began);
            }
        } else {
            // Even a wait of zero gives up the rest of the frame: it resumes exactly one frame
            // later, neither at once nor two frames on.
            EXPECT_EQ(notes->resumed, notes->began + 1);
        }
    }
}

}  // namespace

/*
 * Checks state that the engine carries from frame to frame: sampled input, game and real clocks,
 * fading panels, widget values and materials. Each test sets up a World, changes something through
 * the public calls and, where time matters, steps by chosen lengths before reading back. Input is
 * sampled and fades advance only during a step, so where the step stands between a change and its
 * check is part of what is tested.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/world.h"
#include "platform/input.h"
#include "platform/rendering.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/ui_containers.h"

namespace {

using engine::GameObject;
using engine::Input;
using engine::KeyCode;
using engine::World;

TEST(InputState, KeyDownLastsExactlyOneFrameWhileHeldLasts) {
    World w;
    w.input().PressKey(KeyCode::Tab);
    // The press is only queued so far; a frame has to begin before queries can see it.
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Tab)) << "sampled at the start of the next frame";
    w.Step(0.016);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Tab));
    EXPECT_TRUE(Input::GetKey(KeyCode::Tab));
    w.Step(0.016);
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Tab));
    EXPECT_TRUE(Input::GetKey(KeyCode::Tab));
    w.input().ReleaseKey(KeyCode::Tab);
    w.Step(0.016);
    EXPECT_FALSE(Input::GetKey(KeyCode::Tab));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Tab));

    // A tap between two frames is still seen once.
    w.input().PressKey(KeyCode::B);
    w.input().ReleaseKey(KeyCode::B);
    w.Step(0.016);
    // Press and release both arrive before the sample. Sampling just the final key state would
    // lose the tap.
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::B));
}

TEST(InputState, NamedAxesAreSmoothedMouseAxesAreRaw) {
    World w;
    w.input().SetAxis("Vertical", 1);
    w.Step(0.1);
    // The axis moves 3 per second toward its target: 0.1 s gives 0.3. The next 0.5 s would add
    // 1.5, but the value stops at 1.
    EXPECT_NEAR(Input::GetAxis("Vertical"), 0.3f, 1e-5);
    EXPECT_FLOAT_EQ(Input::GetAxisRaw("Vertical"), 1);
    w.Step(0.5);
    EXPECT_FLOAT_EQ(Input::GetAxis("Vertical"), 1);
    w.input().SetAxis("Vertical", -1);
    w.Step(0.1);
    // Moving from 1 toward -1 at the same rate would only reach 0.7. Reversal first drops the
    // value to 0, and 0.1 s then takes it to -0.3.
    EXPECT_NEAR(Input::GetAxis("Vertical"), -0.3f, 1e-5) << "snaps through zero when reversed";

    w.input().MoveMouse(4, -2);
    w.Step(0.016);
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 4);
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse Y"), -2);
    w.Step(0.016);
    // Mouse axes report the movement of one frame, so without new movement they fall back to 0 at
    // once, with no smoothing.
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 0);
}

TEST(Clocks, FixedStepsFollowGameTimeAndStopAtScaleZero) {
    struct Physics : engine::Component {
        int steps = 0;
        void FixedUpdate() override {
            ++steps;
            // Inside a fixed step deltaTime is the step length, whatever the length of the frame
            // around it.
            EXPECT_FLOAT_EQ(engine::Time::deltaTime(), 0.02f);
        }
    };
    World w;
    auto* p = w.CreateObject("p")->AddComponent<Physics>();
    w.Step(0.001);  // Start frame
    // Drops any steps run in the start frame, so the counts below begin at zero.
    p->steps = 0;
    w.Step(0.1);
    EXPECT_EQ(p->steps, 5);
    engine::Time::SetTimeScale(0);
    w.Step(0.1);
    EXPECT_EQ(p->steps, 5);
    EXPECT_FLOAT_EQ(engine::Time::deltaTime(), 0);
    EXPECT_FLOAT_EQ(engine::Time::unscaledDeltaTime(), 0.1f);
    engine::Time::SetTimeScale(0.5f);
    w.Step(0.2);
    // Half scale turns 0.2 of real time into 0.1 of game time, which is five more steps of 0.02 on
    // top of the earlier five.
    EXPECT_EQ(p->steps, 10);
}

TEST(Clocks, FixedStepsAndTheirCallbacksSeeTheStepsOwnGameTime) {
    struct Steps : engine::Component {
        std::vector<float> fixedTimes;
        float updateTime = -1;
        std::vector<float> waitsEndAt;
        void FixedUpdate() override {
            fixedTimes.push_back(engine::Time::time());
            EXPECT_FLOAT_EQ(engine::Time::time(), engine::Time::fixedTime());
            // The first step starts the wait. The condition holds again after fixedTimes is
            // cleared further down, but nothing reads the result of that second wait.
            if (fixedTimes.size() == 1) StartRoutine(WaitFromHere());
        }
        void Update() override { updateTime = engine::Time::time(); }
        engine::Routine WaitFromHere() {
            co_await engine::WaitSeconds{0.05f};  // from the step's time, not the frame's end
            waitsEndAt.push_back(engine::Time::time());
        }
    };
    World w;
    auto* s = w.CreateObject("s")->AddComponent<Steps>();
    w.Step(0.001);  // Start frame
    // Brings game time to 0.1, so the steps fall at 0.02, 0.04 and so on up to 0.1, while Update
    // sees the frame's end.
    w.Step(0.099);  // one frame, five steps
    ASSERT_EQ(s->fixedTimes.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(s->fixedTimes[i], 0.02f * static_cast<float>(i + 1), 1e-5);
    EXPECT_NEAR(s->updateTime, 0.1f, 1e-5);
    w.Step(0.02);
    // Game time is now 0.12. A wait counted from 0.02 is due at 0.07 and has ended; one counted
    // from 0.1 would be due at 0.15 and still be pending.
    ASSERT_EQ(s->waitsEndAt.size(), 1u);
    EXPECT_LT(s->waitsEndAt[0], 0.1f + 0.05f) << "counted from the step's time 0.02, not the frame's end 0.1";

    // After a frame too long for all its steps, step time catches up with game time.
    s->fixedTimes.clear();
    w.Step(3.0);
    w.Step(0.02);
    ASSERT_FALSE(s->fixedTimes.empty());
    EXPECT_NEAR(s->fixedTimes.back(), engine::Time::time(), 1e-4);
}

// A panel's state after it is authored (active or not, startHidden or not), then shown,
// hidden or left alone, once every fade has ended.
struct ContainerCase {
    const char* name;
    bool authoredActive;
    bool startHidden;
    enum Action { Nothing, Show, Hide } action;
    // Expected results. The two are separate: a panel hidden by a fade stays active, while one
    // authored inactive and never shown is both inactive and hidden.
    bool active;
    bool hidden;
};

const ContainerCase kContainers[] = {
    {"startHidden stays active and hidden", true, true, ContainerCase::Nothing, true, true},
    {"shown panel hidden stays active", true, false, ContainerCase::Hide, true, true},
    {"startHidden then shown", true, true, ContainerCase::Show, true, false},
    {"authored inactive with startHidden", false, true, ContainerCase::Nothing, false, true},
    {"authored inactive with startHidden shows on its first Show", false, true, ContainerCase::Show, true, false},
    {"authored inactive shown", false, false, ContainerCase::Show, true, false},
    {"authored inactive hidden stays inactive", false, false, ContainerCase::Hide, false, true},
};

TEST(UIContainers, HiddenIsNotInactive) {
    for (const ContainerCase& c : kContainers) {
        SCOPED_TRACE(c.name);
        World w;
        engine::UIContainer* panel = nullptr;
        engine::Button* button = nullptr;
        w.Build([&] {
            GameObject* o = w.CreateObject("panel");
            panel = o->AddComponent<engine::UIContainer>();
            panel->startHidden = c.startHidden;
            button = w.CreateObject("button", &o->transform())->AddComponent<engine::Button>();
            // Set inside Build along with startHidden, so the panel meets its first frame already
            // in its authored state.
            o->SetActive(c.authoredActive);
        });
        w.Step(0.02);
        if (c.action == ContainerCase::Show) panel->Show();
        if (c.action == ContainerCase::Hide) panel->Hide();
        // Long enough for a fade to finish, so visibility can be compared with exactly 0 or 1.
        w.RunFor(0.5);
        const float visibility = c.hidden ? 0.0f : 1.0f;
        EXPECT_EQ(panel->gameObject().activeSelf(), c.active);
        EXPECT_EQ(panel->IsHidden(), c.hidden);
        EXPECT_FLOAT_EQ(panel->visibility(), visibility);
        EXPECT_FLOAT_EQ(engine::UIContainer::ContentOpacity(button->gameObject()), visibility);
        int clicks = 0;
        button->onClick.Subscribe(*button, [&] { ++clicks; });
        button->Click();
        // A click counts only if the panel is both active and not hidden. The button itself is
        // never changed, so the panel above it decides.
        EXPECT_EQ(clicks, c.active && !c.hidden ? 1 : 0) << "a hidden panel takes no clicks";
    }
}

TEST(UIContainers, FadeRunsInRealTimeAndShowInterruptsAHide) {
    World w;
    auto* panel = w.CreateObject("panel")->AddComponent<engine::UIContainer>();
    auto* inner = w.CreateObject("inner", &panel->transform())->AddComponent<engine::UIContainer>();
    engine::Time::SetTimeScale(0);  // paused: the fade still runs
    panel->Hide();
    EXPECT_TRUE(panel->IsHidden()) << "at once, while the fade has just begun";
    w.Step(0.1);
    EXPECT_GT(panel->visibility(), 0);
    EXPECT_LT(panel->visibility(), 1);
    // The outer panel is partway through its fade here. Hiding the inner one as well must push its
    // content below the outer panel's own visibility.
    inner->Hide();
    w.Step(0.02);
    EXPECT_LT(engine::UIContainer::ContentOpacity(inner->gameObject()), panel->visibility())
        << "the content of nested panels fades with both";
    panel->Show();
    EXPECT_FALSE(panel->IsHidden());
    // Taken after Show but before any step, so the next check fails if Show restarts the fade from
    // 0.
    const float from = panel->visibility();
    w.Step(0.1);
    EXPECT_GT(panel->visibility(), from) << "the show fades in from where the hide had got to";
    w.RunFor(0.3);
    EXPECT_FLOAT_EQ(panel->visibility(), 1);
    // Showing the outer panel does not undo the inner panel's own Hide, so its content stays
    // invisible.
    EXPECT_FLOAT_EQ(engine::UIContainer::ContentOpacity(inner->gameObject()), 0);
    EXPECT_TRUE(panel->gameObject().activeSelf());
    EXPECT_TRUE(inner->gameObject().activeSelf());
}

TEST(UIState, ClampsAndNotifications) {
    World w;
    auto* o = w.CreateObject("ui");
    auto* image = o->AddComponent<engine::Image>();
    image->SetFillAmount(1.7f);
    EXPECT_FLOAT_EQ(image->fillAmount(), 1);
    image->SetFillAmount(-3);
    EXPECT_FLOAT_EQ(image->fillAmount(), 0);

    auto* slider = o->AddComponent<engine::Slider>();
    int changes = 0;
    slider->onValueChanged.Subscribe([&](float) { ++changes; });
    slider->SetValue(5);
    slider->SetValue(7);  // clamped to the same 1: no second notification
    EXPECT_FLOAT_EQ(slider->value(), 1);
    // The first call changes the value to the upper limit of 1 and notifies. The second clamps to
    // the same value, so comparing the raw inputs 5 and 7 would wrongly count two changes.
    EXPECT_EQ(changes, 1);

    auto* button = o->AddComponent<engine::Button>();
    int clicks = 0;
    button->onClick.Subscribe([&] { ++clicks; });
    button->Click();
    o->SetActive(false);
    button->Click();  // an inactive button cannot be clicked
    EXPECT_EQ(clicks, 1);
}

TEST(RenderState, OwnMaterialIsACopyTheSharedOneStays) {
    World w;
    auto shared = std::make_shared<engine::Material>("Paint");
    auto* a = w.CreateObject("a")->AddComponent<engine::MeshRenderer>();
    auto* b = w.CreateObject("b")->AddComponent<engine::MeshRenderer>();
    a->SetSharedMaterial(shared);
    b->SetSharedMaterial(shared);
    // The first call to material() gives this renderer its own copy, so the colour reaches neither
    // the shared material nor the other renderer. A second copy made on a later call would come
    // back white and fail the last colour check.
    a->material()->color = engine::kColorRed;
    EXPECT_EQ(b->sharedMaterial()->color, engine::kColorWhite);
    EXPECT_EQ(shared->color, engine::kColorWhite);
    EXPECT_EQ(a->material()->color, engine::kColorRed) << "the copy is made once";

    engine::QualitySettings::SetQualityLevel(7);
    // A level past the end is clamped to the highest one, 2.
    EXPECT_EQ(engine::QualitySettings::GetQualityLevel(), 2);
}

}  // namespace

#include <gtest/gtest.h>

#include "engine/world.h"
#include "platform/input.h"
#include "platform/rendering.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/ui_containers.h"

namespace {

using engine::Input;
using engine::KeyCode;
using engine::World;

TEST(InputState, KeyDownLastsExactlyOneFrameWhileHeldLasts) {
    World w;
    w.input().PressKey(KeyCode::Tab);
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
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::B));
}

TEST(InputState, NamedAxesAreSmoothedMouseAxesAreRaw) {
    World w;
    w.input().SetAxis("Vertical", 1);
    w.Step(0.1);
    EXPECT_NEAR(Input::GetAxis("Vertical"), 0.3f, 1e-5);
    EXPECT_FLOAT_EQ(Input::GetAxisRaw("Vertical"), 1);
    w.Step(0.5);
    EXPECT_FLOAT_EQ(Input::GetAxis("Vertical"), 1);
    w.input().SetAxis("Vertical", -1);
    w.Step(0.1);
    EXPECT_NEAR(Input::GetAxis("Vertical"), -0.3f, 1e-5) << "snaps through zero when reversed";

    w.input().MoveMouse(4, -2);
    w.Step(0.016);
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 4);
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse Y"), -2);
    w.Step(0.016);
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 0);
}

TEST(Clocks, FixedStepsFollowGameTimeAndStopAtScaleZero) {
    struct Physics : engine::Component {
        int steps = 0;
        void FixedUpdate() override {
            ++steps;
            EXPECT_FLOAT_EQ(engine::Time::deltaTime(), 0.02f);
        }
    };
    World w;
    auto* p = w.CreateObject("p")->AddComponent<Physics>();
    w.Step(0.001);  // Start frame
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
    EXPECT_EQ(p->steps, 10);
}

TEST(UIContainerFade, HideFadesThenDeactivatesShowComesBackAtOnce) {
    World w;
    auto* panel = w.CreateObject("panel")->AddComponent<engine::UIContainer>();
    EXPECT_FALSE(panel->IsHidden());
    engine::Time::SetTimeScale(0);  // the fade runs in real time
    panel->Hide();
    EXPECT_TRUE(panel->IsHidden());
    EXPECT_TRUE(panel->gameObject().activeSelf()) << "still fading out";
    w.Step(0.1);
    EXPECT_GT(panel->visibility(), 0);
    EXPECT_LT(panel->visibility(), 1);
    w.RunFor(0.3);
    EXPECT_FALSE(panel->gameObject().activeSelf());
    EXPECT_FLOAT_EQ(panel->visibility(), 0);
    panel->Show();
    EXPECT_FALSE(panel->IsHidden());
    EXPECT_TRUE(panel->gameObject().activeSelf());
    w.RunFor(0.3);
    EXPECT_FLOAT_EQ(panel->visibility(), 1);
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
    a->material()->color = engine::kColorRed;
    EXPECT_EQ(b->sharedMaterial()->color, engine::kColorWhite);
    EXPECT_EQ(shared->color, engine::kColorWhite);
    EXPECT_EQ(a->material()->color, engine::kColorRed) << "the copy is made once";

    engine::QualitySettings::SetQualityLevel(7);
    EXPECT_EQ(engine::QualitySettings::GetQualityLevel(), 2);
}

}  // namespace

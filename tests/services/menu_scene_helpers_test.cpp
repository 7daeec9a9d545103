/*
 * Checks two small components that work on a neighbour on their own object: one takes the canvas
 * and disables it, the other writes the app version into the label. Each test builds the object,
 * runs a frame and inspects the neighbour.
 */
#include <gtest/gtest.h>

#include "platform/ui.h"
#include "services/console_hider.h"
#include "services/version_checker.h"
#include "support/test_world.h"

namespace {

TEST(ConsoleHider, TakesTheCanvasOfItsObjectAndDisablesIt) {
    TestWorld w;
    engine::Canvas* canvas = nullptr;
    ConsoleHider* hider = nullptr;
    w.world.Build([&] {
        engine::GameObject* console = w.world.CreateObject("Console");
        canvas = console->AddComponent<engine::Canvas>();
        hider = console->AddComponent<ConsoleHider>();
    });
    w.world.Step();
    EXPECT_EQ(hider->canvas.get(), canvas);
    EXPECT_FALSE(canvas->enabled());
}

TEST(VersionChecker, ShowsTheAppVersionOnItsObjectsLabel) {
    engine::DeviceInfo device;
    // Set before the world is built, since the device is handed over in the constructor.
    device.appVersion = "1.4.2";
    TestWorld w(true, device);
    engine::RichTextLabel* label = nullptr;
    w.world.Build([&] {
        engine::GameObject* version = w.world.CreateObject("Version");
        label = version->AddComponent<engine::RichTextLabel>();
        version->AddComponent<VersionChecker>();
    });
    w.world.Step();
    EXPECT_EQ(label->GetText(), "1.4.2");
}

}  // namespace

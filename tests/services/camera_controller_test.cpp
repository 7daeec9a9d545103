/*
 * Checks that the camera controller turns a quality level into a view distance and linear fog, and
 * leaves both alone for a level it does not know. Each row gets a new world with a quality setting
 * and deliberately different camera and fog values, builds a camera with the controller, and steps
 * one frame before comparing.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/rendering.h"
#include "platform/settings.h"
#include "services/camera_controller.h"
#include "support/test_world.h"

namespace {

using engine::RenderSettings;

struct FogCase {
    const char* name;
    // Empty means nothing is stored, and the engine's own level decides.
    std::optional<int> stored;
    int engineLevel;
    // When false, the three distances after it are not looked at.
    bool changed;
    float farClip, fogStart, fogEnd;
};
// Fog starts 30 before the far plane and is full 10 before it: 100 gives 70 and 90. Stored 0 and 2
// are paired with engine levels 2 and 0, so the stored one must win. Stored 3 and -1 do not fall
// back to engine level 1, which would give 300.
const FogCase kFog[] = {
    {"stored 0", 0, 2, true, 100, 70, 90},
    {"absent, engine level 1", std::nullopt, 1, true, 300, 270, 290},
    {"stored 2", 2, 0, true, 600, 570, 590},
    {"stored 3", 3, 1, false, 0, 0, 0},
    {"stored -1", -1, 1, false, 0, 0, 0},
};

TEST(CameraController, QualityGivesViewDistanceAndLinearFog) {
    for (const FogCase& c : kFog) {
        SCOPED_TRACE(c.name);
        TestWorld w;
        engine::QualitySettings::SetQualityLevel(c.engineLevel);
        if (c.stored) engine::Settings::SetInt("Quality", *c.stored);
        // the scene's own settings
        RenderSettings::SetFog(false);
        RenderSettings::SetFogMode(engine::FogMode::Exponential);
        RenderSettings::SetFogStartDistance(10);
        RenderSettings::SetFogEndDistance(20);
        engine::Camera* camera = nullptr;
        w.world.Build([&] {
            engine::GameObject* object = w.world.CreateObject("Main Camera");
            camera = object->AddComponent<engine::Camera>();
            camera->farClipPlane = 800;
            object->AddComponent<CameraController>();
        });
        w.world.Step();
        if (c.changed) {
            EXPECT_EQ(camera->farClipPlane, c.farClip);
            EXPECT_TRUE(RenderSettings::fog());
            EXPECT_EQ(RenderSettings::fogMode(), engine::FogMode::Linear);
            EXPECT_EQ(RenderSettings::fogStartDistance(), c.fogStart);
            EXPECT_EQ(RenderSettings::fogEndDistance(), c.fogEnd);
        } else {
            EXPECT_EQ(camera->farClipPlane, 800);
            EXPECT_FALSE(RenderSettings::fog());
            EXPECT_EQ(RenderSettings::fogMode(), engine::FogMode::Exponential);
            EXPECT_EQ(RenderSettings::fogStartDistance(), 10);
            EXPECT_EQ(RenderSettings::fogEndDistance(), 20);
        }
    }
}

}  // namespace

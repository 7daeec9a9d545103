/*
 * Checks how MobileManager turns a quality level into active objects, a reflection probe's state
 * and its refresh mode, and how the B key toggles slow motion. Each row of the quality table gets
 * its own world: the level is set first, then the objects are built, and one step later their
 * state is compared. A stored "Quality" takes precedence over the engine's own level.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/input.h"
#include "platform/rendering.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "services/mobile_manager.h"
#include "support/test_world.h"

namespace {

using Mode = engine::ReflectionProbeRefreshMode;

// The fields extras, stored and engineLevel are the input of a case; the last three are expected
// after the first frame.
struct QualityCase {
    const char* name;
    bool extras;  // isDestroyableOnMobile
    std::optional<int> stored;
    // Counts only when nothing is stored. Rows with a stored level use a different one here that
    // would give another result, so reading the wrong source fails.
    int engineLevel;
    bool objectsActive;
    bool probeActive;
    Mode mode;
};
// The objects start opposite to what is expected of them; the probe's object starts active
// with extras and inactive with stand-ins, so each case shows whether it was touched.
const QualityCase kQuality[] = {
    {"extras, engine level 2", true, std::nullopt, 2, true, true, Mode::EveryFrame},
    {"extras at 1", true, 1, 0, true, true, Mode::OnAwake},
    {"extras at 0", true, 0, 2, false, false, Mode::OnAwake},
    {"stand-ins at 2", false, 2, 0, false, false, Mode::EveryFrame},
    {"stand-ins at 1", false, 1, 0, false, false, Mode::OnAwake},
    {"stand-ins, engine level 0", false, std::nullopt, 0, true, true, Mode::OnAwake},
};

TEST(MobileManager, QualitySwitchesObjectsProbeAndRefresh) {
    for (const QualityCase& c : kQuality) {
        SCOPED_TRACE(c.name);
        TestWorld w;
        engine::QualitySettings::SetQualityLevel(c.engineLevel);
        if (c.stored) engine::Settings::SetInt("Quality", *c.stored);
        MobileManager* manager = nullptr;
        std::vector<engine::GameObject*> objects;
        engine::ReflectionProbe* probe = nullptr;
        w.world.Build([&] {
            manager = w.world.CreateObject("Mobile")->AddComponent<MobileManager>();
            manager->isDestroyableOnMobile = c.extras;
            for (const char* name : {"Tree", "Bench"}) {
                objects.push_back(w.world.CreateObject(name));
                objects.back()->SetActive(!c.objectsActive);
                manager->objects.emplace_back(objects.back());
            }
            engine::GameObject* probeObject = w.world.CreateObject("Probe");
            probe = probeObject->AddComponent<engine::ReflectionProbe>();
            // No case expects ViaScripting, so a refresh mode that was never set fails.
            probe->refreshMode = Mode::ViaScripting;
            probeObject->SetActive(c.extras);
            manager->probe = probe;
        });
        w.world.Step();
        for (engine::GameObject* o : objects) EXPECT_EQ(o->activeSelf(), c.objectsActive) << o->name;
        EXPECT_EQ(probe->gameObject().activeSelf(), c.probeActive);
        EXPECT_EQ(probe->refreshMode, c.mode);
    }
}

TEST(MobileManager, WithoutAProbeOrWithAGoneObjectOnlyTheRestIsSwitched) {
    TestWorld w;
    engine::Settings::SetInt("Quality", 0);
    engine::GameObject* kept = nullptr;
    w.world.Build([&] {
        auto* manager = w.world.CreateObject("Mobile")->AddComponent<MobileManager>();
        engine::GameObject* gone = w.world.CreateObject("Gone");
        kept = w.world.CreateObject("Kept");
        kept->SetActive(false);
        manager->objects = {gone, kept};
        // The dead entry stays in the list ahead of the live one, so kept turning active shows
        // that the loop carries on past it.
        engine::DestroyImmediate(gone);
    });
    w.world.Step();
    EXPECT_TRUE(kept->activeSelf());
}

TEST(MobileManager, BTwiceGivesSlowMotionThenNormalTime) {
    TestWorld w;
    MobileManager* manager = nullptr;
    w.world.Build([&] { manager = w.world.CreateObject("Mobile")->AddComponent<MobileManager>(); });
    w.world.Step();
    const float expected[] = {0.3f, 1.0f, 0.3f};
    for (float scale : expected) {
        w.world.input().PressKey(engine::KeyCode::B);
        w.world.Step();
        w.world.Step();  // held, not pressed again
        w.world.input().ReleaseKey(engine::KeyCode::B);
        // A frame with the key up, so that the next PressKey counts as a new press; the release
        // itself must not toggle.
        w.world.Step();
        EXPECT_FLOAT_EQ(engine::Time::timeScale(), scale);
        EXPECT_EQ(manager->isTimeScaled, scale != 1.0f);
    }
}

}  // namespace

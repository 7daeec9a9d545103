/*
 * Checks small helpers that switch an object on or off, given a pointer, a Ref or a component, and
 * one that flattens a vector. Show and SetActive pass over null.
 */
#include <gtest/gtest.h>

#include "engine/world.h"
#include "platform/ui.h"
#include "services/other_extentions.h"
#include "services/vector_extentions.h"

namespace {

TEST(SceneHelpers, ShowHideAndSetActiveReachTheObject) {
    engine::World w;
    auto* o = w.CreateObject("panel");
    auto* label = o->AddComponent<engine::UIText>();
    Hide(o);
    EXPECT_FALSE(o->activeSelf());
    Show(engine::Ref<engine::GameObject>(o));
    EXPECT_TRUE(o->activeSelf());
    // Given a component, this switches the object that the component sits on.
    OtherExtentions::SetActive(label, false);
    EXPECT_FALSE(o->activeSelf());
    Show(static_cast<engine::GameObject*>(nullptr));  // a missing object is ignored
    OtherExtentions::SetActive(nullptr, true);
}

TEST(SceneHelpers, ZeroHeightKeepsXAndZ) {
    engine::Vector3 v = VectorExtentions::ZeroHeight({1.5f, -7, 3});
    EXPECT_EQ(v, engine::Vector3(1.5f, 0, 3));
}

}  // namespace

/*
 * Checks which objects of a world reach the renderer's draw list, and with what shape, place, size
 * and colour. The tests build small scenes from content boxes, bare colliders or a stock car, ask
 * render::CollectDrawItems for the list and read an item's model matrix back as a centre and a
 * size. Nothing is rendered: the list itself is the result. It is collected anew on each call, so
 * a test can change its scene and look at the next list.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "content/blocks.h"
#include "platform/physics.h"
#include "render/draw_list.h"
#include "support/test_world.h"
#include "vehicle/stock_car.h"

namespace {

using render::DrawItem;
using render::Shape;

struct DrawListFixture : ::testing::Test {
    TestWorld test;

    // content::Box and engine::CreateObject are given no world, so this one must be current before
    // a test body builds its scene.
    DrawListFixture() { test.world.MakeCurrent(); }

    std::vector<DrawItem> Items() { return render::CollectDrawItems(test.world); }

    // glm stores matrices by column, and the fourth column holds the translation.
    static glm::vec3 Centre(const DrawItem& item) { return glm::vec3(item.model[3]); }
    // The lengths of the first three columns give the scale along each local axis whatever the
    // rotation; a mirrored axis would lose its sign.
    static glm::vec3 Size(const DrawItem& item) {
        return {glm::length(glm::vec3(item.model[0])), glm::length(glm::vec3(item.model[1])),
                glm::length(glm::vec3(item.model[2]))};
    }
};

TEST_F(DrawListFixture, MeshRenderersDrawTheirMeshInTheirMaterialsColour) {
    auto paint = content::Paint("Red", {1, 0, 0, 1});
    engine::GameObject* box = content::Box("Crate", {3, 1, 0}, {2, 2, 2}, paint, true);
    const auto items = Items();
    ASSERT_EQ(items.size(), 1u);  // the mesh, not also its collider
    EXPECT_EQ(items[0].shape, Shape::Mesh);
    EXPECT_EQ(items[0].mesh, box->GetComponent<engine::MeshFilter>()->sharedMesh.get());
    EXPECT_EQ(items[0].color, (engine::Color{1, 0, 0, 1}));
    EXPECT_EQ(Centre(items[0]), glm::vec3(3, 1, 0));
    // A new shared material shows at once (the street lamps switch theirs).
    box->GetComponent<engine::MeshRenderer>()->SetSharedMaterial(content::Paint("Blue", {0, 0, 1, 1}));
    EXPECT_EQ(Items()[0].color, (engine::Color{0, 0, 1, 1}));
}

TEST_F(DrawListFixture, InactiveDisabledAndTriggerObjectsAreNotDrawn) {
    engine::GameObject* parent = content::Box("Parent", {0, 0, 0}, {1, 1, 1}, content::Paint("P", {}), false);
    content::Box("Child", {0, 2, 0}, {1, 1, 1}, content::Paint("C", {}), false, &parent->transform());
    engine::GameObject* hidden = content::Box("Hidden", {5, 0, 0}, {1, 1, 1}, content::Paint("H", {}), true);
    hidden->GetComponent<engine::MeshRenderer>()->SetEnabled(false);
    engine::GameObject* zone = engine::CreateObject("Zone");
    auto* trigger = zone->AddComponent<engine::BoxCollider>();
    trigger->isTrigger = true;
    // Parent and Child. The box whose renderer is off does not fall back to its collider's shape.
    EXPECT_EQ(Items().size(), 2u);
    parent->SetActive(false);
    // Child's own active flag is untouched; it goes because its parent is inactive.
    EXPECT_TRUE(Items().empty());
}

TEST_F(DrawListFixture, CollidersWithoutAMeshAreDrawnAsTheirShapes) {
    engine::GameObject* object = engine::CreateObject("Shapes");
    object->transform().SetPosition({10, 0, 0});
    object->transform().SetLocalScale({2, 2, 2});
    auto* box = object->AddComponent<engine::BoxCollider>();
    box->center = {0, 1, 0};
    box->size = {1, 2, 3};
    auto* sphere = object->AddComponent<engine::SphereCollider>();
    sphere->radius = 0.25f;
    auto* capsule = object->AddComponent<engine::CapsuleCollider>();
    capsule->radius = 0.5f;
    capsule->height = 3;
    const auto items = Items();
    ASSERT_EQ(items.size(), 5u);  // box, sphere, capsule as a cylinder and two spheres
    EXPECT_EQ(items[0].shape, Shape::Box);
    EXPECT_EQ(Centre(items[0]), glm::vec3(10, 2, 0));  // the centre is scaled with the object
    EXPECT_EQ(Size(items[0]), glm::vec3(2, 4, 6));
    EXPECT_EQ(items[1].shape, Shape::Sphere);
    // A sphere's size is its diameter: 0.25 * 2, doubled by the object's scale, is 1.
    EXPECT_EQ(Size(items[1]), glm::vec3(1));
    EXPECT_EQ(items[2].shape, Shape::Cylinder);
    // Along y: the straight part is 3 - 2 * 0.5 = 2 long, scaled by 2.
    const glm::vec3 axis = glm::mat3(items[2].model) * glm::vec3(1, 0, 0);
    // The cylinder runs along its local x axis, so the matrix has to turn x into y and stretch it
    // to the full 4.
    EXPECT_NEAR(axis.y, 4, 1e-4f);
    // The round ends sit at the two ends of the straight part, so their centres are the same 4
    // apart.
    EXPECT_NEAR(std::abs(Centre(items[3]).y - Centre(items[4]).y), 4, 1e-4f);
    for (const DrawItem& item : items) EXPECT_EQ(item.color, render::kUnpaintedColor);
}

TEST_F(DrawListFixture, ACarShowsItsBodyCabinAndFourWheels) {
    engine::GameObject* root = engine::CreateObject("Car");
    BuildStockCar(*root);
    const auto items = Items();
    const auto count = [&items](Shape shape) {
        return std::count_if(items.begin(), items.end(), [shape](const DrawItem& i) { return i.shape == shape; });
    };
    EXPECT_EQ(count(Shape::Mesh), 1);  // the body; the bumper's mesh has no renderer
    EXPECT_EQ(count(Shape::Cylinder), 4);
    EXPECT_EQ(count(Shape::Box), 2);  // the cabin and the bumper, as colliders
    for (const DrawItem& item : items) {
        if (item.shape == Shape::Cylinder) {
            EXPECT_EQ(item.color, render::kTyreColor);
        }
    }
}

}  // namespace

/*
 * Provides the building blocks that the level builders assemble into scenes: painted boxes, the
 * camera, a walled ground, HUD pieces and the countdown. Box is the base for the ground and walls,
 * and the label and panel helpers each hang a new object under the parent they are given.
 * LevelWiring works at run time instead: it polls its countdown every frame and hands over to the
 * derived level's LevelOver once.
 */
#include "content/blocks.h"

#include <utility>

#include "challenges/drift_timer.h"
#include "content/text_table.h"
#include "platform/physics.h"
#include "vehicle/stock_car.h"

namespace content {

// Makes a new material on each call, even for a repeated name, so objects share one only when the
// caller passes on the same pointer.
std::shared_ptr<engine::Material> Paint(std::string name, engine::Color color) {
    auto material = std::make_shared<engine::Material>();
    material->name = std::move(name);
    material->color = color;
    return material;
}

// The centre is set as a world position even under a parent, so the parent must be in its place
// first.
engine::GameObject* Box(std::string name, engine::Vector3 centre, engine::Vector3 size,
                        std::shared_ptr<engine::Material> material, bool solid, engine::Transform* parent) {
    engine::GameObject* box = engine::CreateObject(std::move(name), parent);
    box->transform().SetPosition(centre);
    if (solid) box->AddComponent<engine::BoxCollider>()->size = size;
    box->AddComponent<engine::MeshFilter>()->sharedMesh = MakeBoxMesh(size, 1);
    box->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(std::move(material));
    return box;
}

engine::GameObject* AddMainCamera(engine::Vector3 at, float pitchDegrees) {
    engine::GameObject* camera = engine::CreateObject("Main Camera");
    camera->SetTag("MainCamera");
    camera->AddComponent<engine::Camera>();
    camera->transform().SetPosition(at);
    camera->transform().SetEulerAngles({pitchDegrees, 0, 0});
    return camera;
}

WalledGround AddWalledGround(std::string name, float halfSide, engine::Color ground,
                             std::shared_ptr<engine::Material> wall) {
    constexpr float kHeight = 1.5f;
    constexpr float kThickness = 1;
    WalledGround made;
    made.root = &engine::CreateObject(std::move(name))->transform();
    const float side = 2 * halfSide;
    // The slab's centre lies half its thickness down, which puts its top at y = 0. With halfSide
    // 55 it is 150 wide and reaches 20 beyond each wall's inner face.
    Box("Ground", {0, -0.5f, 0}, {side + 40, 1, side + 40}, Paint("Asphalt", ground), true, made.root)->SetTag("Ground");
    // Half a thickness outwards keeps the inner faces exactly at halfSide: for 55 the centres are
    // at 55.5. The length of 112 makes the walls overlap at the corners and leaves no gap.
    const float centre = halfSide + kThickness / 2;
    const float length = side + 2 * kThickness;
    made.walls[0] = Box("Wall North", {0, kHeight / 2, centre}, {length, kHeight, kThickness}, wall, true, made.root);
    made.walls[1] = Box("Wall South", {0, kHeight / 2, -centre}, {length, kHeight, kThickness}, wall, true, made.root);
    made.walls[2] = Box("Wall East", {centre, kHeight / 2, 0}, {kThickness, kHeight, length}, wall, true, made.root);
    made.walls[3] = Box("Wall West", {-centre, kHeight / 2, 0}, {kThickness, kHeight, length}, wall, true, made.root);
    return made;
}

engine::RichTextLabel* HudLabel(std::string name, engine::Transform& parent, float fontSizeMax) {
    auto* label = engine::CreateObject(std::move(name), &parent)->AddComponent<engine::RichTextLabel>();
    label->enableAutoSizing = true;
    label->fontSizeMax = fontSizeMax;
    return label;
}

engine::UIContainer* HudPanel(std::string name, engine::Transform& parent) {
    auto* panel = engine::CreateObject(std::move(name), &parent)->AddComponent<engine::UIContainer>();
    panel->startHidden = true;
    return panel;
}

DriftTimer* AddLevelCountdown() {
    engine::GameObject* object = engine::CreateObject("Level Timer");
    object->AddComponent<engine::Canvas>();
    auto* timer = object->AddComponent<DriftTimer>();
    timer->timerText = HudLabel("Time Left", object->transform());
    timer->moneyText = HudLabel("Reward", object->transform());
    HudCaption("Time Caption", object->transform(), "Time left");
    HudCaption("Reward Caption", object->transform(), "Reward");
    return timer;
}

void LevelWiring::Update() {
    if (over || !timer || !timer->finished()) return;
    // Set before the call, so levelOver() already answers true inside LevelOver.
    over = true;
    LevelOver();
}

}  // namespace content

/*
 * Builds a scene in code: a car that drives in a circle and a HUD object whose routine counts down
 * and then loads another scene. RegisterSampleScenes gives the world a builder, and BuildScene
 * creates both objects and joins them through the countdown's fields, which the routine reads on
 * each pass.
 */
#include "content/sample_scene.h"

#include <string>

#include "engine/world.h"
#include "platform/log.h"
#include "platform/routines.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"

namespace content {

namespace {

// Drives in a circle and reports its position every second.
class CircleDriver : public engine::Component {
public:
    float speed = 8;
    float turnRate = 30;  // degrees per second

    void Update() override {
        // Turning a little before each step bends the path into a circle: at 30 degrees a second a
        // full turn takes 12 seconds, and at 8 units a second the radius is about 15.3 units.
        transform().Rotate({0, turnRate * engine::Time::deltaTime(), 0});
        transform().Translate({0, 0, speed * engine::Time::deltaTime()});
    }
};

// Counts down in real time, shows the count on a label, then loads the next scene.
class Countdown : public engine::Component {
public:
    int seconds = 3;
    int nextScene = 1;
    engine::Ref<engine::UIText> label;
    engine::Ref<engine::Transform> watched;

    void Start() override { StartRoutine(Run()); }

private:
    engine::Routine Run() {
        while (seconds > 0) {
            if (label) label->SetText(std::to_string(seconds));
            std::string where;
            if (watched) {
                engine::Vector3 p = watched->position();
                where = " car at (" + std::to_string(static_cast<int>(p.x)) + ", " +
                        std::to_string(static_cast<int>(p.z)) + ")";
            }
            engine::Log::Debug("Countdown " + std::to_string(seconds) + where, this);
            // With seconds at 3 the log shows 3, 2 and 1, and the scene loads after the third
            // wait. A count of zero or less skips the loop and loads at once.
            co_await engine::WaitRealtime{1};
            --seconds;
        }
        engine::Log::Debug("Loading scene " + std::to_string(nextScene), this);
        engine::SceneManager::LoadScene(nextScene);
    }
};

void BuildScene(int next) {
    engine::GameObject* car = engine::CreateObject("Car");
    car->AddComponent<CircleDriver>();
    engine::GameObject* hud = engine::CreateObject("Countdown");
    auto* label = hud->AddComponent<engine::UIText>();
    auto* countdown = hud->AddComponent<Countdown>();
    countdown->label = label;
    countdown->watched = &car->transform();
    countdown->nextScene = next;
}

}  // namespace

void RegisterSampleScenes(engine::World& world) {
    world.RegisterScene(0, "Sample A", [] { BuildScene(1); });
}

}  // namespace content

#pragma once
#include <memory>
#include <string>
#include <vector>

#include "multiplayer/cool_multiplayer_manager.h"
#include "multiplayer/network_settings.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "remote/interpolator_rb.h"
#include "remote/interpolator_transfrom.h"
#include "support/test_world.h"

// A remote car model with one interpolator on a virtual clock, and ticks to feed it.
namespace interpolator_scene {

using Tick = TickCodec::TransformOnlineData;

inline Tick MakeTick(int id, engine::Vector3 position = engine::Vector3{0}) {
    Tick tick;
    tick.tickID = id;
    tick.Position = position;
    return tick;
}

// Ticks first..last, tick i at (i, 0, 0).
inline std::vector<Tick> Batch(int first, int last) {
    std::vector<Tick> ticks;
    for (int id = first; id <= last; ++id) ticks.push_back(MakeTick(id, {static_cast<float>(id), 0, 0}));
    return ticks;
}

// A health action: with no player component anywhere, performing it writes one error line,
// which makes every performance visible.
inline TickCodec::OnlineAction HealthAction() {
    TickCodec::OnlineAction action;
    action.ActionID = CoolMultiplayerManager::HEALTCHANGE_AID;
    action.ActionData = "37 100";
    return action;
}
inline constexpr const char* kPerformed = "Skipped action cuz no playerGameObject";

// For every log line, where the watched object stood when the line was written.
struct PoseAtLine final : engine::LogSink {
    engine::Ref<engine::GameObject> watched;
    std::vector<std::string> texts;
    std::vector<engine::Vector3> positions;

    void Write(const engine::LogLine& line) override {
        texts.push_back(line.text);
        positions.push_back(watched ? watched->transform().position() : engine::Vector3{0});
    }
};

template <class Interpolator>
struct InterpolatorScene : TestWorld {
    engine::GameObject* model = nullptr;
    Interpolator* interpolator = nullptr;
    std::shared_ptr<PoseAtLine> poses = std::make_shared<PoseAtLine>();

    InterpolatorScene() {
        world.AddLogSink(poses);
        world.Build([&] {
            model = world.CreateObject("Remote Car");
            if constexpr (std::is_same_v<Interpolator, InterpolatorRB>) {
                model->AddComponent<engine::BoxCollider>()->size = {2, 1, 4};
                model->AddComponent<engine::Rigidbody>()->SetUseGravity(false);
            }
            interpolator = model->AddComponent<Interpolator>();
        });
        poses->watched = model;
        if constexpr (std::is_same_v<Interpolator, InterpolatorRB>) {
            body()->SetMass(1000);
            interpolator->InitializeRB(body());
        }
    }

    engine::Rigidbody* body() const { return model->GetComponent<engine::Rigidbody>(); }

    // Steps frames until the interpolator takes the next tick off its buffer; the number of
    // frames it took, or -1 when nothing was taken within `limit` frames.
    int FramesToNextAdvance(double frame, int limit = 200) {
        const std::size_t before = interpolator->futureTransformUpdates.size();
        for (int frames = 1; frames <= limit; ++frames) {
            world.Step(frame);
            if (interpolator->futureTransformUpdates.size() != before) return frames;
        }
        return -1;
    }

    std::vector<int> BufferedIDs() const {
        std::vector<int> ids;
        for (const Tick& tick : interpolator->futureTransformUpdates) ids.push_back(tick.tickID);
        return ids;
    }

    int Performed() const { return log->Count(kPerformed); }
};

}  // namespace interpolator_scene

#pragma once
#include <cmath>
#include <string>

#include "platform/rendering.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "player/custom_billbord.h"
#include "player/health_bar.h"
#include "player/health_manager.h"
#include "player/player_game_object.h"
#include "support/test_world.h"

// The smallest driving scene a player needs: a main camera, the health bar factory and the
// "Canvas - Billboard" tag. Frames are 1/64 s (exact in binary); times are game time.
struct PlayerScene : TestWorld {
    static constexpr double kFrame = 1.0 / 64.0;

    engine::GameObject* camera = nullptr;
    HealthManager* healthManager = nullptr;

    explicit PlayerScene(bool withHealthManager = true, bool withBillboard = true) {
        if (withBillboard) RegisterBillboard();
        world.Build([&] {
            camera = world.CreateObject("Main Camera");
            camera->SetTag("MainCamera");
            camera->AddComponent<engine::Camera>();
            camera->transform().SetPosition({0, 5, -20});
            if (withHealthManager) {
                healthManager = world.CreateObject("Health Bars")->AddComponent<HealthManager>();
                healthManager->HealthBarTemplate = HealthBarTemplate();
            }
        });
    }

    void RegisterBillboard() {
        world.RegisterResource("Canvas - Billboard", engine::Template("Canvas - Billboard", [](engine::GameObject& root) {
            root.AddComponent<engine::Canvas>();
            root.AddComponent<CustomBillbord>();
        }));
    }

    // A bar whose container is a child, so hiding it leaves the bar's own object running.
    static engine::Template HealthBarTemplate() {
        return engine::Template("Health Bar", [](engine::GameObject& root) {
            auto* bar = root.AddComponent<HealthBar>();
            engine::GameObject* container = root.world().CreateObject("Container", &root.transform());
            bar->container = container;
            bar->_heatlhBar = container->AddComponent<engine::Image>();
            bar->_healthT = container->AddComponent<engine::RichTextLabel>();
        });
    }

    // A player on a plain object (no car): it logs that and otherwise behaves like any player.
    PlayerGameObject* AddPlayer(std::string name = "Car", bool self = true) {
        PlayerGameObject* player = nullptr;
        world.Build([&] {
            player = world.CreateObject(std::move(name))->AddComponent<PlayerGameObject>();
            player->IsPlayerSelf = self;
        });
        return player;
    }

    double Now() const { return const_cast<engine::World&>(world).clocks().time; }

    // Steps frames on the 1/64 s grid, landing exactly on `time`.
    void AdvanceTo(double time) {
        while (Now() + 1e-9 < time) {
            double next = std::floor(Now() / kFrame + 1 + 1e-9) * kFrame;
            world.Step(std::min(next, time) - Now());
        }
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) world.Step(kFrame);
    }

    static bool Visible(const HealthBar& bar) { return bar.container && bar.container->activeSelf(); }
    static std::string Shown(const HealthBar& bar) { return bar._healthT ? bar._healthT->GetText() : "(no label)"; }
};

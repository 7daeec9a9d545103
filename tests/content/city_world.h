#pragma once
#include <optional>
#include <string>
#include <vector>

#include "content/city_scene.h"
#include "platform/random.h"
#include "platform/settings.h"
#include "support/test_world.h"

// The city on a virtual clock with 1/64 s frames, its server answered by the scripted
// transport: configuration, sign-in as "racer", the join of the scene's room, and room data
// that carries `roomState` and, with `otherPlayer`, one other player.
struct CityWorld : TestWorld {
    static constexpr double kFrame = 1.0 / 64.0;

    std::string roomState = "Lights|off&Weather|clear";
    // The other player's car stands at the origin, on the middle street.
    bool otherPlayer = true;

    explicit CityWorld(std::optional<int> selectedCar = std::nullopt, bool autopilot = false, std::uint32_t seed = 7) {
        if (selectedCar) engine::Settings::SetInt("SelectedCar", *selectedCar);
        engine::Random::InitState(seed);
        content::RegisterCityScene(world, {"https://game.test/", "drive", autopilot});
        http->SetResponder([this](const engine::CapturedRequest& r) -> std::optional<engine::ScriptedHttp::Reply> {
            using Reply = engine::ScriptedHttp::Reply;
            const std::string request = r.Field("Request");
            if (request == "Config") return Reply::Answer("Config?500%10%3");
            if (request == "Auth") return Reply::Answer("Auth?42|0|racer|0|-1");
            if (request == "JoinRoom") return Reply::Answer("JoinRoom?" + r.Field("RoomID"));
            if (request == "UpdateUserONLINE") {
                return Reply::Answer("GetRoomDataONLINE?" + roomState + "^42%" + r.Field("ONLINEDATA") +
                                     (otherPlayer ? "#7%bob|1|-1|2%1|0|0|0|0|0|0_&" : ""));
            }
            return std::nullopt;
        });
        world.OpenScene(content::kCityScene);
    }

    void Frame() { world.Step(kFrame); }
    void RunFor(double seconds) { world.RunFor(seconds, kFrame); }
};

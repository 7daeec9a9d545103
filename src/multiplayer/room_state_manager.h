#pragma once
#include <deque>
#include <string>
#include <string_view>

#include "platform/event.h"
#include "platform/scene.h"

// Named text parameters that every player of a room shares. A local change is applied at once
// and queued for the next report; values from room-data answers that differ are applied too.
class RoomStateManager : public engine::Component {
public:
    struct StateParam {
        std::string Name;
        std::string Data;
        // Raised with the new value whenever Data changes.
        engine::Event<const std::string&> OnChange;

        void Changed();
    };

    static engine::WorldLocal<engine::Ref<RoomStateManager>> Instance;

    // Set up with the scene. A deque, so a parameter never moves once a listener holds it.
    std::deque<StateParam> roomParams;
    // Local changes not yet reported: "name|value&" per change, in the order of the changes.
    std::string RoomChangeStr;
    bool rsChanged = false;

    void Awake() override;

    // Names and values must not hold "|", "&", "%", "^", "#", "/", "?" or "*": they travel
    // unescaped inside the report.
    void SetParamLocally(std::string_view paramName, std::string_view paramValue);
    void SetParamFromServer(std::string_view paramName, std::string_view paramValue);
    // The room-state part of a room-data answer: "name|value" entries joined by "&".
    void LoadRoomState(std::string_view roomStateData);

    // Returns rsChanged and clears it.
    bool RoomStateChanged();
    // The pending change text without its trailing "&"; empties RoomChangeStr.
    std::string GetRoomChangeStr();

private:
    StateParam* FindParam(std::string_view paramName);
};

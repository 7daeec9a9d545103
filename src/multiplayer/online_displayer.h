#pragma once
#include <string>

#include "platform/event.h"
#include "platform/scene.h"
#include "platform/ui.h"

// A label with the player count of one room, refreshed by every room list answer that
// arrives while it is active.
class OnlineDisplayer : public engine::Component {
public:
    std::string RoomName;
    engine::Ref<engine::RichTextLabel> _onlineT;

    void OnEnable() override;
    void OnDisable() override;

    void OnServerUpdated();
    void SetNewText(const std::string& newData);

private:
    engine::Subscription dataUpdated;
};

#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "multiplayer/tick_codec.h"
#include "platform/scene.h"

// Stands for another player of the room: created, updated with his room-data entries and
// deleted by the multiplayer manager, which matches entries to players by `Nickname`.
class MPPlayer : public engine::Component {
public:
    using TransformOnlineData = TickCodec::TransformOnlineData;
    using OnlineAction = TickCodec::OnlineAction;

    int ID = 0;
    // From the profile at setup; never changed afterwards.
    std::string Nickname;
    // -2: none yet.
    int lastSkinID = -2;
    int lastPetID = -2;
    int platfromID = -2;
    // The extra-information panel, shown and hidden as a whole.
    engine::Ref<engine::GameObject> platfromPanel;
    bool inited = false;
    // The manager's FullRotationSync at setup: how this player's ticks are read.
    bool fullRotSync = false;

    // One whole entry: user id, profile text and tick list separated by "%".
    void UpdatePlayer(const std::string& playerData);
    void ShowExtraInfo();
    void HideExtraInfo();
    // Destroys the whole remote player object.
    void DeletePlayer();

    void SetupPlayer(std::string_view playerData);
    void UpdateProfile(std::string_view profile);
    void LoadTicksData(std::string_view ticksData);
    std::optional<TransformOnlineData> LoadTickData(std::string_view tickData) const;
};

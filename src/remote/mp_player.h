#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "multiplayer/tick_codec.h"
#include "platform/scene.h"
#include "platform/ui.h"

class CustomBillbord;
class InterpolatorBase;
class PlayerGameObject;

// Stands for another player of the room: created, updated with his room-data entries and
// deleted by the multiplayer manager, which matches entries to players by `Nickname`. Shows the
// car model of his skin, equips it with a motion interpolator and hands that the ticks.
class MPPlayer : public engine::Component {
public:
    using TransformOnlineData = TickCodec::TransformOnlineData;
    using OnlineAction = TickCodec::OnlineAction;

    int ID = 0;
    // From the profile at setup; never changed afterwards.
    std::string Nickname;
    // The car index shown; -2: none yet.
    int lastSkinID = -2;
    // Only stored; -2: none yet.
    int lastPetID = -2;
    int platfromID = -2;
    engine::Ref<PlayerGameObject> playerGameObject;
    // The name tag and its nickname label; either may be absent.
    engine::Ref<CustomBillbord> _nameBillbord;
    engine::Ref<engine::RichTextLabel> _nickNameT;
    engine::Ref<engine::RichTextLabel> _idT;
    engine::Ref<engine::GameObject> web;
    engine::Ref<engine::GameObject> andr;
    engine::Ref<engine::GameObject> ios;
    engine::Ref<engine::GameObject> desktop;
    // The extra-information panel, shown and hidden as a whole.
    engine::Ref<engine::GameObject> platfromPanel;
    bool inited = false;
    // The interpolator of the car model shown now.
    engine::Ref<InterpolatorBase> interpolator;
    // The manager's FullRotationSync at setup: how this player's ticks are read.
    bool fullRotSync = false;

    // One whole entry: user id, profile text and tick list separated by "%".
    void UpdatePlayer(const std::string& playerData);
    // The same entry already split, with its tick list read as TicksRotation() says.
    void UpdatePlayer(const TickCodec::PlayerEntry& entry, std::vector<TransformOnlineData> ticks);
    // How this player's ticks are read: fullRotSync once set up, the manager's setting before.
    bool TicksRotation() const;
    void ShowExtraInfo();
    void HideExtraInfo();
    // Destroys the whole remote player object.
    void DeletePlayer();

    void SetupPlayer(std::string_view playerData);
    // Nickname (taken only before setup is complete), skin, pet and platform joined by "|".
    void UpdateProfile(std::string_view profile);
    void LoadTicksData(std::string_view ticksData);
    std::optional<TransformOnlineData> LoadTickData(std::string_view tickData) const;

private:
    // A car model as it was before it was first shown, so a model shown again is prepared
    // from the same mass and deformation multiplier.
    struct PreparedModel {
        engine::Ref<engine::GameObject> model;
        float mass = 0;
        float deformationMultiplier = 1;
    };

    void Setup(const TickCodec::PlayerEntry& entry, std::vector<TransformOnlineData> ticks);
    void HandTicks(std::vector<TransformOnlineData> ticks);
    void ShowModel(engine::GameObject& model);
    void ResetModel(engine::GameObject& model);

    std::vector<PreparedModel> prepared;
};

/*
 * Applies the events carried by a remote player's ticks to that player's objects. Awake finds the
 * PlayerGameObject, and PerformAction then picks the target by action id: the player itself, its
 * health bar, the damage controller of the shown model, or the MPPlayer beside it. Text that does
 * not parse goes to BadData, which logs it, and the next action in the list still runs.
 */
#include "remote/mp_player_actions.h"

#include <optional>
#include <string>

#include "multiplayer/cool_multiplayer_manager.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/vehicle.h"
#include "player/health_bar.h"
#include "player/player_game_object.h"
#include "remote/mp_player.h"

void MP_PlayerActions::Awake() {
    PlayerGameObject* player = GetComponent<PlayerGameObject>();
    if (!player) {
        // The parent is tried because this component may sit on a car model below the player
        // object. If neither has one, the reference stays empty and PerformAction skips each
        // action with an error.
        if (engine::Transform* parent = transform().parent()) player = parent->gameObject().GetComponent<PlayerGameObject>();
    }
    playerGameObject = player;
}

void MP_PlayerActions::PerformActions(const std::vector<TickCodec::OnlineAction>& onlineActions) {
    for (const TickCodec::OnlineAction& action : onlineActions) PerformAction(action);
}

namespace {
void BadData(const TickCodec::OnlineAction& action, const engine::Object* context) {
    engine::Log::Error("Skipped action with bad data:" + std::to_string(action.ActionID) + "|" +
                           std::string(TickCodec::Excerpt(action.ActionData)),
                       context);
}
}  // namespace

void MP_PlayerActions::PerformAction(const TickCodec::OnlineAction& action) {
    PlayerGameObject* player = playerGameObject.get();
    if (!player) {
        engine::Log::Error("Skipped action cuz no playerGameObject", this);
        return;
    }
    switch (action.ActionID) {
        case CoolMultiplayerManager::EMOTE_AID: {
            const std::optional<std::int16_t> emote = text::ParseInt16(action.ActionData);
            if (!emote) return BadData(action, this);
            player->Emote(*emote);
            break;
        }
        case CoolMultiplayerManager::HEALTCHANGE_AID: {
            const std::string_view data = action.ActionData;
            const std::size_t blank = data.find(TickCodec::DATA_SPLIT);
            // Tested before the split: npos + 1 wraps to 0, so the second substr would return the
            // whole text as the full health.
            if (blank == std::string_view::npos) return BadData(action, this);
            const std::optional<std::int16_t> health = text::ParseInt16(data.substr(0, blank));
            const std::optional<std::int16_t> fullHealth = text::ParseInt16(data.substr(blank + 1));
            if (!health || !fullHealth) return BadData(action, this);
            // shown only: the remote player's own Health never changes
            if (player->healthBar) player->healthBar->SetHealth(*health, *fullHealth);
            break;
        }
        case CoolMultiplayerManager::RESTORE_AID: {
            // Null until a skin has been shown; the restore is then skipped without an error.
            engine::GameObject* model = player->mp_model.get();
            if (DamageController* damage = model ? model->GetComponent<DamageController>() : nullptr) damage->ForceMPRestore();
            break;
        }
        case CoolMultiplayerManager::PROFILECHANGE_AID: {
            if (MPPlayer* owner = player->GetComponent<MPPlayer>()) {
                // Works on a copy because the action is const. Inside an action the profile's
                // fields are joined by DATA_SPLIT, while UpdateProfile expects SPLITCHAR.
                std::string profile = action.ActionData;
                for (char& c : profile) {
                    if (c == TickCodec::DATA_SPLIT) c = TickCodec::SPLITCHAR;
                }
                // A new skin id in the profile leads to ShowModel, which can replace the player's
                // interpolator while actions are still being performed.
                owner->UpdateProfile(profile);
            }
            break;
        }
        default:
            break;  // teleports are the interpolator's; room state never travels in ticks
    }
}

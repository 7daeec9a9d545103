#pragma once
#include <memory>
#include <vector>

#include "platform/scene.h"
#include "platform/ui.h"

// The emote table, the emote screen and the local player's one pending emote.
class EmoteManager : public engine::Component {
public:
    struct EmotePreset {
        engine::Template Template;
        std::shared_ptr<engine::Sprite> Sprite;
    };

    static engine::WorldLocal<engine::Ref<EmoteManager>> Instance;

    engine::Ref<engine::GameObject> _emoteContainer;
    std::vector<EmotePreset> _emotePresets;
    // 0 means nothing pending.
    int playerEmote = 0;

    // An id at or past the end of the table gives preset 0; null for a negative id or an
    // empty table.
    const EmotePreset* GetEmotePresetByID(int emoteID) const;
    std::shared_ptr<engine::Sprite> GetSpriteWithID(int emoteID) const;
    engine::Template GetTemplateByID(int emoteID) const;

    void ShowEmoteScreen();
    void CloseScreen();
    bool IsScreenVisible() const;
    void PickEmoteWithID(int emoteID);
    // The pending emote, which is then no longer pending.
    int GetPlayerEmote();

    void Awake() override;
    void Update() override;
};

using EmotePreset = EmoteManager::EmotePreset;

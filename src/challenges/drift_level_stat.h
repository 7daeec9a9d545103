#pragma once
#include "platform/scene.h"
#include "platform/ui.h"

// A main-menu card with a drift level's best score; a card for no level removes itself.
class DriftLevelStat : public engine::Component {
public:
    int levelSeed = -1;
    engine::Ref<engine::RichTextLabel> bestTimeT;
    engine::Ref<engine::RichTextLabel> bestScoreT;

    void RefreshUI();

    void Start() override { RefreshUI(); }
};

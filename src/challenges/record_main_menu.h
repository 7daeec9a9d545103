#pragma once
#include <vector>

#include "platform/scene.h"
#include "platform/ui.h"

// The main menu's money and the chaos record of each level (entry i is build index i + 1).
class RecordMainMenu : public engine::Component {
public:
    std::vector<engine::Ref<engine::RichTextLabel>> text;
    engine::Ref<engine::RichTextLabel> mainText;

    void Start() override;
};

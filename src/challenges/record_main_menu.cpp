/*
 * Fills the menu labels once at start from the saved money and the chaos records, skipping labels
 * that are not set.
 */
#include "challenges/record_main_menu.h"

#include <string>

#include "challenges/chaos_manager.h"
#include "platform/settings.h"

void RecordMainMenu::Start() {
    if (mainText) mainText->SetText(std::to_string(engine::Settings::GetInt("Money", 0)));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i]) text[i]->SetText(std::to_string(ChaosManager::GetBestChaosScore(static_cast<int>(i) + 1)));
    }
}

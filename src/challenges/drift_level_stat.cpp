#include "challenges/drift_level_stat.h"

#include <string>

#include "challenges/drift_manager.h"

void DriftLevelStat::RefreshUI() {
    if (levelSeed < 0) {
        engine::Destroy(&gameObject());
        return;
    }
    const int score = DriftManager::GetBestDriftScore(levelSeed);
    const float time = DriftManager::GetBestDriftTime(levelSeed);
    // A drift shorter than a second is no record worth a card.
    if (time < 1) {
        if (bestTimeT) bestTimeT->SetText("--:--:--");
        if (bestScoreT) bestScoreT->SetText("-");
        return;
    }
    if (bestScoreT) bestScoreT->SetText(std::to_string(score));
}

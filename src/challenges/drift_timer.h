#pragma once
#include "platform/routines.h"
#include "platform/scene.h"
#include "platform/ui.h"

// The level's countdown in real seconds (it keeps running while the game is paused); at zero it
// commits the running challenges and shows the pending reward.
class DriftTimer : public engine::Component {
public:
    int timer = 60;
    engine::Ref<engine::RichTextLabel> timerText;
    engine::Ref<engine::RichTextLabel> moneyText;

    // Shows "FutureMoney" as "+<n>".
    void SetRewardText();
    // Whether the countdown has reached zero and committed.
    bool finished() const { return ended; }

    void Start() override;

private:
    engine::Routine Countdown();
    engine::Routine WaitForReward();
    bool ended = false;
};

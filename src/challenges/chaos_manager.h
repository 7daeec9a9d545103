#pragma once
#include <string>

#include "platform/math.h"
#include "platform/physics.h"
#include "platform/routines.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "platform/ui_containers.h"

// Turns destruction into score: rewards that arrive close together form one streak, worth more
// the faster the local car moves; a commit adds the streak to the level's total, its record,
// the player's money and the pending reward.
class ChaosManager : public engine::Component {
public:
    // The most recently created chaos manager, or null.
    static ChaosManager* Instance();

    // Destructible props always prepare their broken version when they are created.
    static constexpr bool PREINIT_DESTROYED_PROPS = true;

    engine::Ref<engine::UIContainer> _currentContainer;
    engine::Ref<engine::UIContainer> _HSContainer;
    engine::Ref<engine::RichTextLabel> _totalScore;
    engine::Ref<engine::RichTextLabel> _gainScore;
    engine::Ref<engine::RichTextLabel> _gainMultiplier;
    engine::Ref<engine::RichTextLabel> _HSScore;

    float RetriveTime = 999;
    // Factor on every reward; 1 leaves the rewards as they are.
    float LevelMultiplier = 1;

    engine::Ref<engine::Rigidbody> playerRB;
    float lastValidTime = 0;
    int totalScore = 0;
    float gainedScore = 0;
    float rewardMultiplier = 1;
    engine::Ref<engine::Canvas> disabledCanvas;

    void IncreaseChaos(int scoreReward);
    // Rewards only what happens within 5 units of the bound car.
    void IncreaseScoreIfNear(int rewardScore, engine::Vector3 objPos);
    // Binds to the local car and tunes its assists; a second call commits first.
    void InitializeChaos();
    // Commits the streak in progress (also an empty one).
    void StopMechanic();
    static int GetBestChaosScore(int trackSeed);
    static void SetBestChaosScore(int trackSeed, int gainedChaosScore);
    void HideUI();
    void ShowUI();

    // A reward as the streak counts it before the speed multiplier: reward^0.75, truncated.
    static int TransformReward(int scoreReward);
    // The speed multiplier at `speed`: 1 up to 8, then 1 + (speed - 8)^0.7 / 3.
    static float SpeedMultiplier(float speed);
    // "2.8X" for 2.86: tenths truncated.
    static std::string MultiplierText(float multiplier);

    void Awake() override;
    void Start() override;
    void Update() override;

private:
    static engine::WorldLocal<engine::Ref<ChaosManager>> instance;

    engine::Routine BindLater();
    void StartMechanic();
    void ChaosScoreToMoney(int gained);
    engine::Routine StopMechanicProcessing();

    engine::RoutineHandle hideRoutine;
};

#pragma once
#include "platform/physics.h"
#include "platform/routines.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "platform/ui_containers.h"

// Scores the local car while it slides sideways at speed; every finished drift is committed to
// the level's total, its records and the pending reward.
class DriftManager : public engine::Component {
public:
    // The most recently created drift manager, or null.
    static DriftManager* Instance();

    engine::Ref<engine::UIContainer> _currentDriftContainer;
    engine::Ref<engine::UIContainer> _HSDriftContainer;
    engine::Ref<engine::RichTextLabel> _totalDriftScore;
    engine::Ref<engine::RichTextLabel> _gainDriftScore;
    engine::Ref<engine::RichTextLabel> _gainDriftMultiplier;
    engine::Ref<engine::RichTextLabel> _HSDriftScore;

    float RequiredDriftAngle = 27;
    float RequiredDriftVeclocity = 6;
    float RetriveDriftTime = 3;
    float LevelMultiplier = 1;

    engine::Ref<engine::Rigidbody> playerRB;
    float driftStartTime = 0;
    float lastValidDriftTime = -1000;
    int totalDriftScore = 0;
    float gainedDriftScore = 0;
    bool wasVisible = false;

    // Retunes the local car for sliding and binds to its body; a second call commits first.
    void InitializeDrift();
    // Commits the drift in progress (also a zero one).
    void StopDrift();
    static int GetBestDriftScore(int trackSeed);
    static float GetBestDriftTime(int trackSeed);
    void HideUI();
    void ShowUI();
    // Drift scores are never paid out as money; kept as the no-op the menus may bind.
    void DriftScoreToMoney() {}

    void Awake() override;
    void Update() override;

    // Whether a body moving with `velocity` and facing `forward` drifts by this manager's limits.
    bool IsDrifting(engine::Vector3 velocity, engine::Vector3 forward) const;
    // Unsigned angle in degrees between two directions; 0 when either is (nearly) zero.
    static float DriftAngle(engine::Vector3 forward, engine::Vector3 velocity);

private:
    static engine::WorldLocal<engine::Ref<DriftManager>> instance;

    void UpdateDrift();
    void StartDrift();
    engine::Routine StopDriftProcessing();
    engine::Canvas* HudCanvas() const;

    engine::RoutineHandle hideRoutine;
    bool driftInProgress = false;  // a drift started since the last commit
    engine::Ref<engine::Canvas> hiddenCanvas;  // set from HideUI until ShowUI
};

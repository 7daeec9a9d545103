#pragma once
#include <memory>

#include "platform/review.h"
#include "platform/routines.h"
#include "platform/scene.h"

// Asks the player to rate the game through the store's review dialog on the way back from a
// level to the menu, at most once every reviewTimer seconds of real time ("Rated").
//
// It keeps itself across scene loads, so that a prompt started on the way to the menu is not
// cut off by the scene change; a later one, in the scene that is loaded, removes itself.
class AppRating : public engine::Component {
public:
    static engine::WorldLocal<engine::Ref<AppRating>> Instance;

    int reviewTimer = 300;
    std::unique_ptr<engine::ReviewManager> _reviewManager;
    engine::ReviewInfo _reviewInfo;

    engine::Routine Open();
    // Starts Open() as a routine of this component; the menu return calls it.
    engine::RoutineHandle StartOpen();

    void Awake() override;
    void Start() override;

private:
    engine::Routine Integrate();
    engine::Routine StartTimer();
};

/*
 * Fetches review info ahead of time and later launches the review dialog with it. Start runs
 * Integrate, which fills _reviewInfo, and StartTimer, which sets "Rated" back to 0 after the wait.
 * Open reads that setting to choose between launching the dialog and starting another timer.
 */
#include "services/app_rating.h"

#include <string>

#include "platform/log.h"
#include "platform/settings.h"

engine::WorldLocal<engine::Ref<AppRating>> AppRating::Instance;

namespace {

// The lambda shares ownership of the operation, so it stays alive for as long as the routine polls
// it.
engine::WaitUntil Answered(std::shared_ptr<engine::ReviewOperation> operation) {
    return engine::WaitUntil{[operation = std::move(operation)] { return operation->isDone; }};
}

}  // namespace

void AppRating::Awake() {
    // Kept across loads so that the prompt started on the way to the menu runs to its end.
    engine::ClaimInstance(Instance, this, engine::InstanceRule::FirstSurvivesLoads);
}

void AppRating::Start() {
    // A later one is on its way out.
    if (Instance.get().get() != this) return;
    _reviewManager = std::make_unique<engine::ReviewManager>();
    StartRoutine(Integrate());
    StartRoutine(StartTimer());
}

engine::Routine AppRating::Integrate() {
    auto request = _reviewManager->RequestReviewFlow();
    co_await Answered(request);
    if (request->error != engine::ReviewErrorCode::NoError) {
        engine::Log::Debug(engine::ToString(request->error));
        _reviewInfo = {};
        co_return;
    }
    _reviewInfo = request->result;
}

engine::Routine AppRating::StartTimer() {
    // Real time, so a frozen or slowed time scale does not stretch the wait.
    co_await engine::WaitRealtime{static_cast<float>(reviewTimer)};
    engine::Settings::SetInt("Rated", 0);
}

engine::Routine AppRating::Open() {
    if (engine::Settings::GetInt("Rated", 0) == 0) {
        // Open may run before Start has created the manager.
        if (!_reviewManager) _reviewManager = std::make_unique<engine::ReviewManager>();
        auto launch = _reviewManager->LaunchReviewFlow(_reviewInfo);
        engine::Log::Debug("Rated!");
        co_await Answered(launch);
        _reviewInfo = {};
        // A failed launch leaves "Rated" at 0, so the next Open tries again.
        if (launch->error != engine::ReviewErrorCode::NoError) {
            engine::Log::Debug("Error of requesting");
            co_return;
        }
        engine::Settings::SetInt("Rated", 1);
        co_await engine::NextFrame{};
    } else {
        engine::Log::Debug("Already rated");
        // Start's timer fires once, so a later reset has to be scheduled here. With 300 s, a
        // rating at 400 s and a return at 500 s set "Rated" to 0 at 800 s.
        StartRoutine(StartTimer());
        co_await engine::NextFrame{};
    }
}

engine::RoutineHandle AppRating::StartOpen() { return StartRoutine(Open()); }

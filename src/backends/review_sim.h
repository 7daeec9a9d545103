#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "engine/world.h"
#include "platform/review.h"

namespace engine {

// A store review service without a store: a flow request yields a fresh ticket after a moment,
// a launch with a ticket it issued and has not seen launched yet "shows" the dialog; any other
// launch fails with ErrorLaunchingFlow. Answers arrive from Poll, on the main thread; times are
// real seconds.
class SimulatedReview final : public ReviewService {
public:
    struct Options {
        double requestSec = 0.5;
        double launchSec = 1;
        // Not NoError: every flow request fails with this code.
        ReviewErrorCode requestError = ReviewErrorCode::NoError;
        // Whether the store shows its dialog for an accepted launch (a real one keeps a quota).
        bool showDialog = true;
    };

    SimulatedReview();
    explicit SimulatedReview(Options options);

    std::shared_ptr<ReviewOperation> RequestReviewFlow() override;
    std::shared_ptr<ReviewOperation> LaunchReviewFlow(ReviewInfo info) override;
    void Poll(double realTime) override;

    int requests() const { return requested; }
    int launches() const { return launched; }
    int dialogsShown() const { return dialogs; }

    Options options;

private:
    struct Pending {
        std::shared_ptr<ReviewOperation> operation;
        bool isLaunch = false;
        ReviewInfo info;
        // Real time it is due; set at the first poll after it was asked for.
        double due = -1;
    };
    void Complete(Pending& pending);

    std::vector<Pending> pending;
    std::set<std::uint64_t> openTickets;
    std::uint64_t lastTicket = 0;
    int requested = 0;
    int launched = 0;
    int dialogs = 0;
};

// Gives the world a simulated store review service.
void AddSimulatedReview(WorldServices& services);

}  // namespace engine

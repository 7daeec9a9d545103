/*
 * Queues review requests and launches and answers them from Poll once their delay has run out.
 * Both calls return an operation at once while the queue shares it; Poll hands what is due to
 * Complete, which fills in the outcome before setting isDone. A finished request puts its ticket
 * into openTickets, and a launch takes it out again.
 */
#include "backends/review_sim.h"

#include <algorithm>
#include <utility>

namespace engine {

SimulatedReview::SimulatedReview() = default;

SimulatedReview::SimulatedReview(Options given) : options(std::move(given)) {}

std::shared_ptr<ReviewOperation> SimulatedReview::RequestReviewFlow() {
    ++requested;
    auto operation = std::make_shared<ReviewOperation>();
    pending.push_back({operation, false, {}, -1});
    return operation;
}

std::shared_ptr<ReviewOperation> SimulatedReview::LaunchReviewFlow(ReviewInfo info) {
    ++launched;
    auto operation = std::make_shared<ReviewOperation>();
    pending.push_back({operation, true, info, -1});
    return operation;
}

void SimulatedReview::Poll(double now) {
    for (Pending& p : pending) {
        // First polled at 10.0, a request with the default delay is due at 10.5.
        if (p.due < 0) p.due = now + (p.isLaunch ? options.launchSec : options.requestSec);
    }
    // Completing may not add to the list, but keep to one pass over what is due now.
    std::vector<Pending> due;
    // Stable, so operations due in the same poll complete in the order they were asked for.
    auto firstLater = std::stable_partition(pending.begin(), pending.end(), [now](const Pending& p) { return p.due <= now; });
    due.assign(std::make_move_iterator(pending.begin()), std::make_move_iterator(firstLater));
    pending.erase(pending.begin(), firstLater);
    for (Pending& p : due) Complete(p);
}

void SimulatedReview::Complete(Pending& p) {
    ReviewOperation& operation = *p.operation;
    if (!p.isLaunch) {
        operation.error = options.requestError;
        if (operation.error == ReviewErrorCode::NoError) {
            operation.result.id = ++lastTicket;
            openTickets.insert(operation.result.id);
        }
    } else if (!p.info || openTickets.erase(p.info.id) == 0) {
        // Erasing the ticket was the test, so a second launch with one ticket ends here.
        operation.error = ReviewErrorCode::ErrorLaunchingFlow;
    } else {
        operation.error = ReviewErrorCode::NoError;
        if (options.showDialog) ++dialogs;
    }
    operation.isDone = true;
}

void AddSimulatedReview(WorldServices& services) { services.review = std::make_unique<SimulatedReview>(); }

}  // namespace engine

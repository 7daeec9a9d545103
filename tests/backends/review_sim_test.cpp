/*
 * Walks the simulated review service through its two steps: a request yields a ticket, and
 * launching with that ticket shows the dialog. Operations finish only inside Poll, which is handed
 * the time, so the tests move time by passing larger values. The last test goes through
 * ReviewManager in a world without a review service.
 */
#include <gtest/gtest.h>

#include <memory>

#include "backends/review_sim.h"
#include "engine/world.h"

namespace {

using engine::ReviewErrorCode;
using engine::ReviewInfo;
using engine::SimulatedReview;

// Polls the service at real time `now` and tells whether the operation has its answer.
bool DoneAt(SimulatedReview& review, const engine::ReviewOperation& operation, double now) {
    review.Poll(now);
    return operation.isDone;
}

TEST(SimulatedReview, ATicketOpensTheDialogOnceAndOtherLaunchesFail) {
    SimulatedReview review;
    auto request = review.RequestReviewFlow();
    // The request itself is given no time, so this first Poll is its starting point: 10.4 is too
    // early and 10.5, half a second on, completes it.
    EXPECT_FALSE(DoneAt(review, *request, 10.0));
    EXPECT_FALSE(DoneAt(review, *request, 10.4));
    ASSERT_TRUE(DoneAt(review, *request, 10.5));
    EXPECT_EQ(request->error, ReviewErrorCode::NoError);
    ASSERT_TRUE(request->result);

    auto launch = review.LaunchReviewFlow(request->result);
    auto again = review.LaunchReviewFlow(request->result);
    auto without = review.LaunchReviewFlow(ReviewInfo{});
    // An id one above the real one was never issued, so holding some nonzero id is not enough to
    // launch.
    auto forged = review.LaunchReviewFlow(ReviewInfo{request->result.id + 1});
    EXPECT_FALSE(DoneAt(review, *launch, 11.0));
    ASSERT_TRUE(DoneAt(review, *launch, 12.0));
    EXPECT_EQ(launch->error, ReviewErrorCode::NoError);
    EXPECT_EQ(again->error, ReviewErrorCode::ErrorLaunchingFlow) << "a ticket is used up by its launch";
    EXPECT_EQ(without->error, ReviewErrorCode::ErrorLaunchingFlow);
    EXPECT_EQ(forged->error, ReviewErrorCode::ErrorLaunchingFlow);
    // All four launches are counted, but only the one with an unused ticket showed a dialog.
    EXPECT_EQ(review.dialogsShown(), 1);
    EXPECT_EQ(review.launches(), 4);
}

TEST(SimulatedReview, AFailingRequestYieldsNoTicket) {
    SimulatedReview::Options options;
    options.requestError = ReviewErrorCode::ErrorRequestingFlow;
    SimulatedReview review(options);
    auto request = review.RequestReviewFlow();
    // Gives the request its starting time; the Poll at 1 then lies past the delay.
    review.Poll(0);
    ASSERT_TRUE(DoneAt(review, *request, 1));
    EXPECT_EQ(request->error, ReviewErrorCode::ErrorRequestingFlow);
    EXPECT_FALSE(request->result);
}

TEST(ReviewManager, WithoutAStoreEveryOperationEndsAtOnceWithPlayStoreNotFound) {
    engine::World world;
    engine::ReviewManager manager;
    // Both are done with no Poll in between, and the launch fails the same way although it carries
    // a nonzero ticket id.
    for (const auto& operation : {manager.RequestReviewFlow(), manager.LaunchReviewFlow(ReviewInfo{1})}) {
        EXPECT_TRUE(operation->isDone);
        EXPECT_EQ(operation->error, ReviewErrorCode::PlayStoreNotFound);
        EXPECT_FALSE(operation->result);
    }
    EXPECT_EQ(engine::ToString(ReviewErrorCode::PlayStoreNotFound), "PlayStoreNotFound");
}

}  // namespace

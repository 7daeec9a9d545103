/*
 * Hands review requests to the world's review service and turns error codes into text. With no
 * world or no service, both calls return an operation already finished with PlayStoreNotFound, so
 * the caller still gets one to look at.
 */
#include "platform/review.h"

#include "engine/world.h"

namespace engine {

std::string_view ToString(ReviewErrorCode code) {
    switch (code) {
        case ReviewErrorCode::NoError: return "NoError";
        case ReviewErrorCode::PlayStoreNotFound: return "PlayStoreNotFound";
        case ReviewErrorCode::ErrorRequestingFlow: return "ErrorRequestingFlow";
        case ReviewErrorCode::ErrorLaunchingFlow: return "ErrorLaunchingFlow";
    }
    // Reached only by a value outside the four cases, such as an integer cast to the enum.
    return "ErrorRequestingFlow";
}

namespace {

std::shared_ptr<ReviewOperation> NoStore() {
    auto operation = std::make_shared<ReviewOperation>();
    operation->isDone = true;
    operation->error = ReviewErrorCode::PlayStoreNotFound;
    return operation;
}

}  // namespace

// The current world is picked up once, here; a later change of current world does not reach this
// manager.
ReviewManager::ReviewManager() : world(World::Current()) {}

std::shared_ptr<ReviewOperation> ReviewManager::RequestReviewFlow() {
    ReviewService* service = world ? world->review() : nullptr;
    return service ? service->RequestReviewFlow() : NoStore();
}

std::shared_ptr<ReviewOperation> ReviewManager::LaunchReviewFlow(ReviewInfo info) {
    ReviewService* service = world ? world->review() : nullptr;
    return service ? service->LaunchReviewFlow(info) : NoStore();
}

}  // namespace engine

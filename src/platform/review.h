#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

namespace engine {

class World;

// What the store's review service answers a request or a launch with.
enum class ReviewErrorCode { NoError, PlayStoreNotFound, ErrorRequestingFlow, ErrorLaunchingFlow };

std::string_view ToString(ReviewErrorCode code);

// The service's permission to show its dialog once; empty when none was granted.
struct ReviewInfo {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

// An asynchronous request to the review service; done once the service has answered.
struct ReviewOperation {
    bool isDone = false;
    ReviewErrorCode error = ReviewErrorCode::NoError;
    // The ticket a successful flow request yields.
    ReviewInfo result;
};

// The store's in-app review service of a world. Its answers come in through Poll, on the main
// thread; the service alone decides whether a launch actually shows its dialog.
class ReviewService {
public:
    virtual ~ReviewService() = default;
    virtual std::shared_ptr<ReviewOperation> RequestReviewFlow() = 0;
    virtual std::shared_ptr<ReviewOperation> LaunchReviewFlow(ReviewInfo info) = 0;
    // Completes the operations that are due by `realTime` (seconds of the world's real clock).
    virtual void Poll(double realTime) = 0;
};

// The game's client of the current world's review service. Without a service every operation
// ends at once with PlayStoreNotFound.
class ReviewManager {
public:
    ReviewManager();
    std::shared_ptr<ReviewOperation> RequestReviewFlow();
    std::shared_ptr<ReviewOperation> LaunchReviewFlow(ReviewInfo info);

private:
    World* world;
};

}  // namespace engine

#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"

namespace engine {

// One request as the transport saw it.
struct CapturedRequest {
    std::string url;
    HttpRequest::Method method = HttpRequest::Method::Post;
    std::string contentType;
    std::string body;
    // The form fields of the body (a POST) or of the query (a GET), in order.
    std::vector<FormField> fields;
    int timeoutSeconds = 0;
    // Real time of Start, in seconds since the world's clock began.
    double sentAt = 0;
    bool cancelled = false;

    // The first field of that name; empty when there is none.
    std::string Field(std::string_view name) const;
    bool HasField(std::string_view name) const;
};

// A transport for tests: answers are scripted, requests are captured. Nothing completes inside
// Start; answers arrive in Poll, on the world's real-time clock.
class ScriptedHttp final : public HttpClient {
public:
    struct Reply {
        HttpResult result = HttpResult::Success;
        long status = 200;
        std::string body;
        std::string error;
        // Real seconds from the moment the reply is paired with its request.
        double delaySeconds = 0;
        // The reason phrase; empty takes the standard one.
        std::string statusText;

        static Reply Answer(std::string body, double delaySeconds = 0);
        static Reply ConnectionError(std::string error, double delaySeconds = 0);
        // An answer with a status outside 2xx; its error is the status line, as the curl
        // transport gives it ("503 Service Unavailable").
        static Reply ProtocolError(long status, std::string statusText = {}, std::string body = {},
                                   double delaySeconds = 0);
        static Reply DataProcessingError(std::string error, double delaySeconds = 0);
    };
    using Matcher = std::function<bool(const CapturedRequest&)>;
    using Responder = std::function<std::optional<Reply>(const CapturedRequest&)>;

    // Queues a reply for the first request whose form field "Request" is requestName.
    void ReplyTo(std::string requestName, std::string body, double delaySeconds = 0);
    void ReplyTo(std::string requestName, Reply reply);
    // Queues a reply for the first request the matcher accepts.
    void ReplyWhen(Matcher matcher, Reply reply);
    // A fake server, asked once per request when no queued reply matches it at sending time;
    // nullopt leaves the request unanswered.
    void SetResponder(Responder responder);

    const std::vector<CapturedRequest>& requests() const { return captured; }
    std::vector<CapturedRequest> RequestsNamed(std::string_view requestName) const;
    // Requests sent and neither completed nor cancelled.
    std::size_t pendingCount() const { return pending.size(); }
    // Queued replies no request has taken yet.
    std::size_t queuedCount() const { return queued.size(); }

    void Start(const std::shared_ptr<HttpRequest>& request) override;
    void Cancel(HttpRequest& request) override;
    void Poll() override;
    // As the curl transport reads the URL, so tests see the destinations the game would.
    std::optional<HttpDestination> DestinationOf(std::string_view url) const override;

private:
    struct Queued {
        Matcher matcher;
        Reply reply;
    };
    struct Pending {
        std::shared_ptr<HttpRequest> request;
        std::size_t capture;
        std::optional<Reply> reply;
        double dueAt = 0;
    };

    bool TakeQueued(Pending& entry, double now);

    std::vector<CapturedRequest> captured;
    std::vector<Queued> queued;
    std::vector<Pending> pending;
    Responder responder;
};

}  // namespace engine

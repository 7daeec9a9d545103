#include "engine/world.h"
#include "platform/http.h"

namespace engine {

namespace {

// Each world's handle on itself; it dies with the world's class-wide state, so a request
// outliving its world can tell.
WorldLocal<std::shared_ptr<World*>> selfHandle;

std::weak_ptr<World*> CurrentWorldHandle() {
    World* world = World::Current();
    if (!world) return {};
    std::shared_ptr<World*>& handle = selfHandle.get();
    if (!handle) handle = std::make_shared<World*>(world);
    return handle;
}

// Runs a transport call with the request's world current (the transport reads its clock),
// then gives the caller's world back.
template <class F>
void InWorld(World& world, F&& call) {
    World* previous = World::Current();
    world.MakeCurrent();
    call();
    if (previous) previous->MakeCurrent();
}

}  // namespace

HttpRequest::HttpRequest(Method method, std::string url, std::string body, std::string contentType, int timeoutSeconds)
    : requestMethod(method),
      requestUrl(std::move(url)),
      requestBody(std::move(body)),
      requestContentType(std::move(contentType)),
      timeout(timeoutSeconds < 0 ? 0 : timeoutSeconds),
      owner(CurrentWorldHandle()) {}

HttpRequest::~HttpRequest() = default;

void HttpRequest::Send() {
    if (sent) return;
    sent = true;
    const std::shared_ptr<World*> world = owner.lock();
    client = world ? (*world)->http() : nullptr;
    if (!client) {
        Complete(HttpResult::ConnectionError, 0, "", "No HTTP transport");
        return;
    }
    InWorld(**world, [&] { client->Start(shared_from_this()); });
}

void HttpRequest::Abort() {
    if (isDone()) return;
    // A transport that went with its world has nothing left to cancel.
    if (const std::shared_ptr<World*> world = owner.lock(); world && client) {
        InWorld(**world, [&] { client->Cancel(*this); });
    }
    Complete(HttpResult::ConnectionError, 0, "", "Request aborted");
}

void HttpRequest::Complete(HttpResult result, long statusCode, std::string body, std::string errorMessage,
                           std::string statusText) {
    if (isDone()) return;
    if (World* world = World::Current()) completedFrame = world->clocks().frameCount;
    resultKind = result;
    status = statusCode;
    reason = statusText.empty() && statusCode != 0 ? std::string(ReasonPhrase(statusCode)) : std::move(statusText);
    responseText = std::move(body);
    errorText = std::move(errorMessage);
    client = nullptr;
}

std::string HttpRequest::statusLine() const {
    if (status == 0) return {};
    return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + reason;
}

WaitUntil HttpRequest::Completion() const {
    // The awaiting routine keeps the request alive even if its owner lets go of it. It resumes
    // in the frame after completion, never in the frame whose HTTP phase completed it.
    return WaitUntil{[self = shared_from_this()] { return self->isDone() && Time::frameCount() > self->completedFrame; }};
}

std::shared_ptr<HttpRequest> Http::PostForm(std::string url, const std::vector<FormField>& form, int timeoutSeconds) {
    return std::make_shared<HttpRequest>(HttpRequest::Method::Post, std::move(url), EncodeForm(form),
                                         "application/x-www-form-urlencoded", timeoutSeconds);
}

std::shared_ptr<HttpRequest> Http::Get(std::string url, int timeoutSeconds) {
    return std::make_shared<HttpRequest>(HttpRequest::Method::Get, std::move(url), "", "", timeoutSeconds);
}

std::optional<HttpDestination> Http::DestinationOf(std::string_view url) {
    World* world = World::Current();
    HttpClient* client = world ? world->http() : nullptr;
    if (!client) return std::nullopt;
    return client->DestinationOf(url);
}

}  // namespace engine

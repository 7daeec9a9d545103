#include "engine/world.h"
#include "platform/http.h"

namespace engine {

HttpRequest::HttpRequest(Method method, std::string url, std::string body, std::string contentType, int timeoutSeconds)
    : requestMethod(method),
      requestUrl(std::move(url)),
      requestBody(std::move(body)),
      requestContentType(std::move(contentType)),
      timeout(timeoutSeconds < 0 ? 0 : timeoutSeconds) {}

HttpRequest::~HttpRequest() = default;

void HttpRequest::Send() {
    if (sent) return;
    sent = true;
    World* world = World::Current();
    client = world ? world->http() : nullptr;
    if (!client) {
        Complete(HttpResult::ConnectionError, 0, "", "No HTTP transport");
        return;
    }
    client->Start(shared_from_this());
}

void HttpRequest::Abort() {
    if (isDone()) return;
    if (client) client->Cancel(*this);
    Complete(HttpResult::ConnectionError, 0, "", "Request aborted");
}

void HttpRequest::Complete(HttpResult result, long statusCode, std::string body, std::string errorMessage) {
    if (isDone()) return;
    resultKind = result;
    status = statusCode;
    responseText = std::move(body);
    errorText = std::move(errorMessage);
    client = nullptr;
}

WaitUntil HttpRequest::Completion() const {
    // The awaiting routine keeps the request alive even if its owner lets go of it.
    return WaitUntil{[self = shared_from_this()] { return self->isDone(); }};
}

std::shared_ptr<HttpRequest> Http::PostForm(std::string url, const std::vector<FormField>& form, int timeoutSeconds) {
    return std::make_shared<HttpRequest>(HttpRequest::Method::Post, std::move(url), EncodeForm(form),
                                         "application/x-www-form-urlencoded", timeoutSeconds);
}

std::shared_ptr<HttpRequest> Http::Get(std::string url, int timeoutSeconds) {
    return std::make_shared<HttpRequest>(HttpRequest::Method::Get, std::move(url), "", "", timeoutSeconds);
}

}  // namespace engine

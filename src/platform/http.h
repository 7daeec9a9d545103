#pragma once
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/routines.h"

namespace engine {

enum class HttpResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };
std::string_view ToString(HttpResult result);

struct FormField {
    std::string name;
    std::string value;
    bool operator==(const FormField&) const = default;
};

// application/x-www-form-urlencoded, UTF-8, fields in order.
std::string EncodeForm(const std::vector<FormField>& fields);
// The inverse of EncodeForm: "+" is a space, "%XX" a byte; empty pairs are skipped. A body no
// encoder makes (a malformed escape, a pair without "=", more than maxFields fields) is
// refused whole rather than guessed at.
std::optional<std::vector<FormField>> DecodeForm(std::string_view body,
                                                 std::size_t maxFields = std::numeric_limits<std::size_t>::max());
// Percent-escapes everything but unreserved characters; a space becomes "+".
std::string EscapeURL(std::string_view textValue);

class HttpClient;

// One HTTP request. Made by Http::PostForm or Http::Get, sent with Send(), completed by the
// world's HTTP client during the frame's HTTP phase.
class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    enum class Method { Get, Post };

    HttpRequest(Method method, std::string url, std::string body, std::string contentType, int timeoutSeconds);
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;
    ~HttpRequest();

    Method method() const { return requestMethod; }
    const std::string& url() const { return requestUrl; }
    const std::string& body() const { return requestBody; }
    const std::string& contentType() const { return requestContentType; }
    // Whole seconds; 0 waits forever.
    int timeoutSeconds() const { return timeout; }

    void Send();
    // Ends the request as a connection error; it completes at once.
    void Abort();
    bool isSent() const { return sent; }
    bool isDone() const { return resultKind != HttpResult::InProgress; }
    HttpResult result() const { return resultKind; }
    long responseCode() const { return status; }
    // The answer body as text.
    const std::string& text() const { return responseText; }
    const std::string& error() const { return errorText; }

    // Resumes the awaiting routine in the first frame after completion.
    WaitUntil Completion() const;

    // Called by HTTP clients.
    void Complete(HttpResult result, long statusCode, std::string body, std::string errorMessage);
    // Opaque slot for the client that carries the request.
    void* clientData = nullptr;

private:
    Method requestMethod;
    std::string requestUrl;
    std::string requestBody;
    std::string requestContentType;
    int timeout;
    HttpClient* client = nullptr;
    bool sent = false;
    HttpResult resultKind = HttpResult::InProgress;
    long status = 0;
    std::string responseText;
    std::string errorText;
};

// Carries requests; polled once per frame on the main thread.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual void Start(const std::shared_ptr<HttpRequest>& request) = 0;
    // Stops carrying the request; it will not be completed by the client afterwards.
    virtual void Cancel(HttpRequest& request) = 0;
    // Completes the requests whose answers (or failures) have arrived.
    virtual void Poll() = 0;
};

class Http {
public:
    static std::shared_ptr<HttpRequest> PostForm(std::string url, const std::vector<FormField>& form, int timeoutSeconds);
    static std::shared_ptr<HttpRequest> Get(std::string url, int timeoutSeconds = 0);
};

}  // namespace engine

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
// The engine's URL escaping, for query values of a GET: a space becomes "+"; a byte outside
// 32-126 or one of @&;:<>=?"'/\!#%+$,{}|^[]` becomes "%" and two lowercase hex digits; every
// other byte (letters, digits, - . _ ~ * ( )) is copied.
std::string EscapeURL(std::string_view textValue);
// "name=value" pairs joined by "&", names and values escaped by EscapeURL, in order.
std::string EncodeQuery(const std::vector<FormField>& fields);
// The standard reason phrase of an HTTP status ("Not Found" for 404); empty for a code
// without one.
std::string_view ReasonPhrase(long statusCode);

// Where a request for a URL would go, as a transport itself reads the URL.
struct HttpDestination {
    // Lowercase: "http", "https".
    std::string scheme;
    // As the transport will connect to it: an IPv4 address in dotted decimal, an IPv6 address
    // in brackets, or a name.
    std::string host;
};

class HttpClient;
class World;

// One HTTP request. Made by Http::PostForm or Http::Get, sent with Send(), completed by the
// world's HTTP client during the frame's HTTP phase.
class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    enum class Method { Get, Post };

    HttpRequest(Method method, std::string url, std::string body, std::string contentType, int timeoutSeconds);
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;
    ~HttpRequest();

    // Made while a world is current, the request belongs to it: it is sent on that world's
    // transport, whichever world is current when Send is called.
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
    // The reason phrase of the answer's status line, or the standard one when the answer
    // carried none (HTTP/2); empty without a status.
    const std::string& statusText() const { return reason; }
    // "404 Not Found": the status code, a space and the status text (just the code when there
    // is no text); empty without a status.
    std::string statusLine() const;
    // The answer body as text.
    const std::string& text() const { return responseText; }
    // For a protocol error, the status line.
    const std::string& error() const { return errorText; }

    // Resumes the awaiting routine in the first frame after completion.
    WaitUntil Completion() const;

    // Called by HTTP clients. An empty status text with a status code takes the standard
    // reason phrase.
    void Complete(HttpResult result, long statusCode, std::string body, std::string errorMessage,
                  std::string statusText = {});
    // Opaque slot for the client that carries the request.
    void* clientData = nullptr;

private:
    Method requestMethod;
    std::string requestUrl;
    std::string requestBody;
    std::string requestContentType;
    int timeout;
    // Expires with the world the request was made in.
    std::weak_ptr<World*> owner;
    HttpClient* client = nullptr;
    bool sent = false;
    long long completedFrame = -1;  // frame count of the world that completed it
    HttpResult resultKind = HttpResult::InProgress;
    long status = 0;
    std::string reason;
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
    // Where this transport would send a request for `url`; nullopt for a URL it would not
    // send. A transport that cannot tell sends nowhere.
    virtual std::optional<HttpDestination> DestinationOf(std::string_view url) const {
        (void)url;
        return std::nullopt;
    }
};

class Http {
public:
    static std::shared_ptr<HttpRequest> PostForm(std::string url, const std::vector<FormField>& form, int timeoutSeconds);
    static std::shared_ptr<HttpRequest> Get(std::string url, int timeoutSeconds = 0);
    // As the current world's transport reads the URL.
    static std::optional<HttpDestination> DestinationOf(std::string_view url);
};

}  // namespace engine

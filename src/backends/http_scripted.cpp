/*
 * Plays the server in memory. Start captures the request and tries to pair it with a reply, from
 * the queue first and then from the responder. Requests still without a reply are offered to the
 * queue again in each Poll, so a reply may be scripted after the request was sent. Poll then
 * completes whatever is due or timed out. Pending entries refer to their capture by index, so the
 * captured list may grow but must not lose or reorder elements.
 */
#include "backends/http_scripted.h"

#include <algorithm>

#include "backends/http_curl.h"
#include "platform/time.h"

namespace engine {

// A missing field and an empty one look alike here; HasField tells them apart.
std::string CapturedRequest::Field(std::string_view name) const {
    for (const FormField& field : fields) {
        if (field.name == name) return field.value;
    }
    return {};
}

bool CapturedRequest::HasField(std::string_view name) const {
    return std::any_of(fields.begin(), fields.end(), [&](const FormField& field) { return field.name == name; });
}

ScriptedHttp::Reply ScriptedHttp::Reply::Answer(std::string body, double delaySeconds) {
    return Reply{HttpResult::Success, 200, std::move(body), {}, delaySeconds, {}};
}

ScriptedHttp::Reply ScriptedHttp::Reply::ConnectionError(std::string error, double delaySeconds) {
    return Reply{HttpResult::ConnectionError, 0, {}, std::move(error), delaySeconds, {}};
}

ScriptedHttp::Reply ScriptedHttp::Reply::ProtocolError(long status, std::string statusText, std::string body,
                                                       double delaySeconds) {
    if (statusText.empty()) statusText = ReasonPhrase(status);
    // Built before statusText is moved into the reply below. A status without any phrase gives
    // just its number.
    std::string line = statusText.empty() ? std::to_string(status) : std::to_string(status) + " " + statusText;
    return Reply{HttpResult::ProtocolError, status, std::move(body), std::move(line), delaySeconds,
                 std::move(statusText)};
}

ScriptedHttp::Reply ScriptedHttp::Reply::DataProcessingError(std::string error, double delaySeconds) {
    // The status stays 200: the answer arrived and only its body was unusable.
    return Reply{HttpResult::DataProcessingError, 200, {}, std::move(error), delaySeconds, {}};
}

void ScriptedHttp::ReplyTo(std::string requestName, std::string body, double delaySeconds) {
    ReplyTo(std::move(requestName), Reply::Answer(std::move(body), delaySeconds));
}

void ScriptedHttp::ReplyTo(std::string requestName, Reply reply) {
    // The matcher runs long after this call, so it owns its copy of the name.
    ReplyWhen([name = std::move(requestName)](const CapturedRequest& request) { return request.Field("Request") == name; },
              std::move(reply));
}

void ScriptedHttp::ReplyWhen(Matcher matcher, Reply reply) { queued.push_back({std::move(matcher), std::move(reply)}); }

void ScriptedHttp::SetResponder(Responder newResponder) { responder = std::move(newResponder); }

std::vector<CapturedRequest> ScriptedHttp::RequestsNamed(std::string_view requestName) const {
    std::vector<CapturedRequest> named;
    for (const CapturedRequest& request : captured) {
        if (request.Field("Request") == requestName) named.push_back(request);
    }
    return named;
}

// The earliest queued reply that matches is used up, so two replies for one name serve two
// requests in turn. The delay runs from pairing, not sending: paired at 12.0 with a delay of 0.5,
// it is due at 12.5. A matcher must not queue replies or start requests, since that could
// reallocate the vectors in use here.
bool ScriptedHttp::TakeQueued(Pending& entry, double now) {
    const CapturedRequest& request = captured[entry.capture];
    for (auto it = queued.begin(); it != queued.end(); ++it) {
        if (!it->matcher(request)) continue;
        entry.reply = std::move(it->reply);
        entry.dueAt = now + entry.reply->delaySeconds;
        queued.erase(it);
        return true;
    }
    return false;
}

void ScriptedHttp::Start(const std::shared_ptr<HttpRequest>& request) {
    const double now = Time::realtimeSinceStartupAsDouble();
    CapturedRequest capture;
    capture.url = request->url();
    capture.method = request->method();
    capture.contentType = request->contentType();
    capture.body = request->body();
    // An unreadable body captures no fields; tests still see the raw body.
    auto fieldsOf = [](std::string_view encoded) { return DecodeForm(encoded).value_or(std::vector<FormField>{}); };
    if (request->method() == HttpRequest::Method::Get) {
        const std::size_t query = capture.url.find('?');
        // A GET without a '?' captures no fields.
        if (query != std::string::npos) capture.fields = fieldsOf(std::string_view(capture.url).substr(query + 1));
    } else {
        capture.fields = fieldsOf(capture.body);
    }
    capture.timeoutSeconds = request->timeoutSeconds();
    capture.sentAt = now;
    captured.push_back(std::move(capture));

    Pending entry{request, captured.size() - 1, std::nullopt, 0};
    // The responder is not asked when a queued reply matched. If it returns nullopt, the request
    // stays pending until a later queued reply, a timeout or a Cancel.
    if (!TakeQueued(entry, now) && responder) {
        // The responder may queue replies or read captures: pass a copy that cannot move under it.
        const CapturedRequest seen = captured.back();
        if (std::optional<Reply> reply = responder(seen)) {
            entry.dueAt = now + reply->delaySeconds;
            entry.reply = std::move(reply);
        }
    }
    pending.push_back(std::move(entry));
}

std::optional<HttpDestination> ScriptedHttp::DestinationOf(std::string_view url) const {
    return CurlDestinationOf(url);
}

// Does nothing for a request that is no longer pending. The capture stays in the list, marked as
// cancelled.
void ScriptedHttp::Cancel(HttpRequest& request) {
    auto it = std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.request.get() == &request; });
    if (it == pending.end()) return;
    captured[it->capture].cancelled = true;
    pending.erase(it);  // a reply it had taken is spent, as a server's answer to a dropped request
}

void ScriptedHttp::Poll() {
    const double now = Time::realtimeSinceStartupAsDouble();
    for (Pending& entry : pending) {
        // Goes in pending order, so when several requests match one late reply, the one listed
        // first gets it.
        if (!entry.reply) TakeQueued(entry, now);
    }

    struct Finished {
        std::shared_ptr<HttpRequest> request;
        double at;
        Reply reply;
    };
    // Finished requests are collected first and completed after the walk, so code run by Complete
    // can start or cancel requests without disturbing the iteration over pending.
    std::vector<Finished> finished;
    std::erase_if(pending, [&](Pending& entry) {
        const int timeout = captured[entry.capture].timeoutSeconds;
        // -1 stands for no time limit. Sent at 10 with a timeout of 5, the deadline is 15.
        const double deadline = timeout > 0 ? captured[entry.capture].sentAt + timeout : -1;
        const bool answered = entry.reply && entry.dueAt <= now;
        // Compares the two moments rather than trusting the time of the poll. With a deadline of
        // 15 and a reply due at 16, a poll at 20 still reports a timeout; a reply due at exactly
        // 15 wins.
        const bool timedOut = deadline >= 0 && deadline <= now && (!entry.reply || deadline < entry.dueAt);
        if (timedOut) {
            finished.push_back({entry.request, deadline, Reply::ConnectionError("Request timeout")});
        } else if (answered) {
            finished.push_back({entry.request, entry.dueAt, std::move(*entry.reply)});
        } else {
            return false;
        }
        return true;
    });
    // Earliest first; send order among equals (stable sort over the pending order).
    std::stable_sort(finished.begin(), finished.end(), [](const Finished& a, const Finished& b) { return a.at < b.at; });
    for (Finished& done : finished) {
        done.request->Complete(done.reply.result, done.reply.status, std::move(done.reply.body),
                               std::move(done.reply.error), std::move(done.reply.statusText));
    }
}

}  // namespace engine

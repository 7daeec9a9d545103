#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http.h"

namespace engine {

// Where recorded traffic goes: one folder, files numbered in the order requests were sent,
// shared by every transport that records into it.
class TrafficRecorder {
public:
    // The folder is created when missing; ok() tells whether it can be written.
    explicit TrafficRecorder(std::filesystem::path folder);
    bool ok() const { return writable; }

    // The number of the next request.
    std::size_t Next();
    // "<number>-request.txt": the URL on the first line, then the body as sent.
    void WriteRequest(std::size_t number, const HttpRequest& request);
    // "<number>-answer.txt": the answer body as received (nothing for a failed request).
    void WriteAnswer(std::size_t number, const HttpRequest& request);

private:
    void Write(const std::string& name, const std::string& first, const std::string& text);

    std::filesystem::path folder;
    bool writable = false;
    std::mutex lock;
    std::size_t count = 0;
};

// A transport that carries requests on another one and writes each request and its answer
// to a recorder. For seeding fuzz corpora from real traffic; the texts include credentials,
// so the folder is the caller's to keep private.
class RecordingHttp final : public HttpClient {
public:
    RecordingHttp(std::unique_ptr<HttpClient> inner, std::shared_ptr<TrafficRecorder> recorder);

    void Start(const std::shared_ptr<HttpRequest>& request) override;
    void Cancel(HttpRequest& request) override;
    void Poll() override;
    std::optional<HttpDestination> DestinationOf(std::string_view url) const override;

private:
    struct Sent {
        std::weak_ptr<HttpRequest> request;
        std::size_t number;
    };

    std::unique_ptr<HttpClient> inner;
    std::shared_ptr<TrafficRecorder> recorder;
    std::vector<Sent> sent;
};

}  // namespace engine

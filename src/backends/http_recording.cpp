/*
 * Writes HTTP traffic to numbered text files while another transport carries it. Start takes a
 * number, writes the request and then passes it on; Poll lets the inner transport work first and
 * then writes the answers of finished requests under the same numbers. The list of sent requests
 * holds weak pointers, so recording keeps no request alive.
 */
#include "backends/http_recording.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace engine {

TrafficRecorder::TrafficRecorder(std::filesystem::path folder) : folder(std::move(folder)) {
    std::error_code error;
    std::filesystem::create_directories(this->folder, error);
    writable = !error && std::filesystem::is_directory(this->folder, error);
    // Requests carry password hashes: the folder is the user's alone.
    if (writable) ::chmod(this->folder.c_str(), 0700);
}

// Numbers start at 1. The lock keeps them unique among transports sharing this recorder.
std::size_t TrafficRecorder::Next() {
    std::lock_guard<std::mutex> guard(lock);
    return ++count;
}

void TrafficRecorder::WriteRequest(std::size_t number, const HttpRequest& request) {
    char name[32];
    // Zero padding makes names sort in sending order: 7 gives "000007-request.txt".
    std::snprintf(name, sizeof name, "%06zu-request.txt", number);
    Write(name, request.url() + "\n", request.body());
}

void TrafficRecorder::WriteAnswer(std::size_t number, const HttpRequest& request) {
    if (request.result() != HttpResult::Success) return;
    char name[32];
    std::snprintf(name, sizeof name, "%06zu-answer.txt", number);
    Write(name, {}, request.text());
}

void TrafficRecorder::Write(const std::string& name, const std::string& first, const std::string& text) {
    if (!writable) return;
    // A new recorder counts from 1 again, so files left in the folder by an earlier one are
    // overwritten.
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << first << text;
}

RecordingHttp::RecordingHttp(std::unique_ptr<HttpClient> inner, std::shared_ptr<TrafficRecorder> recorder)
    : inner(std::move(inner)), recorder(std::move(recorder)) {}

void RecordingHttp::Start(const std::shared_ptr<HttpRequest>& request) {
    const std::size_t number = recorder->Next();
    recorder->WriteRequest(number, *request);
    sent.push_back({request, number});
    inner->Start(request);
}

// Forgetting the entry means no answer is written for a cancelled request. Expired entries are
// swept out on the way.
void RecordingHttp::Cancel(HttpRequest& request) {
    std::erase_if(sent, [&](const Sent& entry) {
        const std::shared_ptr<HttpRequest> held = entry.request.lock();
        return !held || held.get() == &request;
    });
    inner->Cancel(request);
}

void RecordingHttp::Poll() {
    inner->Poll();
    std::erase_if(sent, [&](const Sent& entry) {
        const std::shared_ptr<HttpRequest> held = entry.request.lock();
        if (!held) return true;
        if (!held->isDone()) return false;
        recorder->WriteAnswer(entry.number, *held);
        return true;
    });
}

std::optional<HttpDestination> RecordingHttp::DestinationOf(std::string_view url) const { return inner->DestinationOf(url); }

}  // namespace engine

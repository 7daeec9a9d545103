/*
 * Runs a small threaded socket server inside the test process. The constructor opens a port and
 * starts an accept thread, which gives each connection a worker thread of its own. A worker reads
 * requests one after another, records each, asks the handler and sends the answer on the same
 * connection. The mutex guards the lists of connections, workers and requests. The handler runs on
 * the worker threads without that lock, so with several connections it may run in parallel and
 * must guard its own state.
 */
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A bare HTTP/1.1 server on 127.0.0.1 for transport tests. The handler gets each request
// (head and body) and returns the whole response, or nothing to leave the client waiting.
class LoopbackServer {
public:
    struct Request {
        std::string head;
        std::string body;
    };
    using Handler = std::function<std::optional<std::string>(const Request&)>;

    explicit LoopbackServer(Handler handler) : handler(std::move(handler)) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The zeroed address leaves the port at 0, so the system picks a free one and parallel
        // test runs do not collide; getsockname reads it back below.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~LoopbackServer() {
        stopping = true;
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        // Once the accept thread has ended, no further connection or worker can be added to the
        // lists.
        acceptor.join();
        std::lock_guard lock(mutex);
        for (int fd : connections) ::shutdown(fd, SHUT_RDWR);
        for (auto& t : workers) t.join();
        // Closed only after the workers have ended, so that a descriptor number cannot be reused
        // while one of them still reads from it.
        for (int fd : connections) ::close(fd);
    }

    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    int accepted() const { return acceptCount; }
    std::vector<Request> received() {
        // The copy is made under the lock, so workers can go on recording while the caller reads
        // the result.
        std::lock_guard lock(mutex);
        return requests;
    }

    // `headers`: more header lines, each ending in "\r\n". An empty reason leaves the status
    // line without one.
    static std::string Response(int status, const std::string& body, const std::string& reason = "OK",
                                const std::string& headers = "") {
        // The length is counted from the body, so a client can tell where the response ends
        // although the connection stays open.
        return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers +
               "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

private:
    void AcceptLoop() {
        while (!stopping) {
            int fd = ::accept(listener, nullptr, nullptr);
            // Shutting the listener down makes accept fail, which is how the loop ends while it is
            // blocked here.
            if (fd < 0) return;
            ++acceptCount;
            std::lock_guard lock(mutex);
            connections.push_back(fd);
            // The worker gets its own copy of fd, since the local variable is gone after this
            // pass.
            workers.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd) {
        // Kept across requests: bytes received beyond the current body belong to the next request
        // and stay here for it.
        std::string buffer;
        char chunk[4096];
        for (;;) {
            std::size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                // Zero means the connection was closed or shut down, a negative value an error;
                // either way the worker ends and a half-read request is dropped.
                if (n <= 0) return;
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            Request request{buffer.substr(0, end), ""};
            std::size_t length = 0;
            auto at = request.head.find("Content-Length: ");
            // The prefix is 16 characters long and must be spelled exactly so. From
            // "Content-Length: 5" followed by a line end, stoul reads 5 and stops. Without the
            // header the length stays 0 and the body is empty.
            if (at != std::string::npos) length = std::stoul(request.head.substr(at + 16));
            // Drops the head and the four bytes of the blank line, so the buffer now begins with
            // the body.
            buffer.erase(0, end + 4);
            while (buffer.size() < length) {
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) return;
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);
            {
                std::lock_guard lock(mutex);
                // Recorded before the handler is asked, so a test also sees requests that are
                // never answered.
                requests.push_back(request);
            }
            std::optional<std::string> response = handler(request);
            if (!response) continue;  // never answers; the client has to give up
            ::send(fd, response->data(), response->size(), MSG_NOSIGNAL);
        }
    }

    Handler handler;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> acceptCount{0};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<int> connections;
    std::vector<std::thread> workers;
    std::vector<Request> requests;
};

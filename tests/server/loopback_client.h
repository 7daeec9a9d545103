#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace servertest {

struct HttpReply {
    int status = 0;  // 0: no answer, see error
    std::string body;
    bool keepAlive = false;
    std::string error;
};

// A blocking HTTP/1.1 client on one connection to 127.0.0.1, for tests. Every step gives up
// after a few seconds instead of hanging.
class LoopbackClient {
public:
    explicit LoopbackClient(unsigned short port);
    // HTTPS, trusting only the certificate in caFile and checking that it names 127.0.0.1.
    LoopbackClient(unsigned short port, const std::string& caFile);
    ~LoopbackClient();

    // Connects (and shakes hands over TLS); false with the reason in error().
    bool Connect();
    HttpReply Post(std::string_view target, std::string_view body, bool keepAlive = true);
    HttpReply Get(std::string_view target);
    // Waits for the server to close the connection; false when it is still open at the end.
    bool ClosedByServer(std::chrono::milliseconds wait = std::chrono::seconds(5));
    const std::string& error() const { return lastError; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
    std::string lastError;
};

// Writes a self-signed certificate for 127.0.0.1 and its key as PEM files.
bool WriteSelfSignedCertificate(const std::string& certificateFile, const std::string& keyFile);

}  // namespace servertest

#pragma once
#include <memory>
#include <string>

#include "platform/http.h"

namespace engine {

// The real transport: libcurl's multi interface, driven from the world's frame (no threads).
// Connections are kept alive and reused; HTTPS peers are verified against the system's
// certificate store, or against `caFile` when one is given.
class CurlHttp final : public HttpClient {
public:
    struct Options {
        std::string caFile;
        // Bodies larger than this end as a data-processing error.
        std::size_t maxBodyBytes = 8u << 20;
    };

    CurlHttp();
    explicit CurlHttp(Options options);
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;
    ~CurlHttp() override;

    void Start(const std::shared_ptr<HttpRequest>& request) override;
    void Cancel(HttpRequest& request) override;
    void Poll() override;

private:
    struct Transfer;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace engine

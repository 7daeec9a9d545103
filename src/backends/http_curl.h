#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace engine {

// Where libcurl would send a request for `url`: the scheme and host its own URL parser reads,
// with the flags a transfer parses with. A URL holding a backslash, a control character or a
// space is refused before parsing: parsers disagree on where such an authority ends.
std::optional<HttpDestination> CurlDestinationOf(std::string_view url);

// The real transport: libcurl's multi interface, driven from the world's frame (no threads).
// Connections are kept alive and reused; HTTPS peers are verified against the system's
// certificate store, or against `caFile` when one is given. Redirects are never followed
// (they would carry credentials elsewhere): any status outside 2xx is a protocol error.
class CurlHttp final : public HttpClient {
public:
    struct Options {
        std::string caFile;
        // Bodies larger than this end as a data-processing error.
        std::size_t maxBodyBytes = 8u << 20;
    };

    // Empty when `caFile` names a readable regular file; otherwise one line saying what is
    // wrong ("CA file not found: <path>"). HTTPS requests of a transport with such a file
    // fail with that line.
    static std::string CaFileProblem(const std::string& caFile);

    CurlHttp();
    explicit CurlHttp(Options options);
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;
    ~CurlHttp() override;

    void Start(const std::shared_ptr<HttpRequest>& request) override;
    void Cancel(HttpRequest& request) override;
    void Poll() override;
    std::optional<HttpDestination> DestinationOf(std::string_view url) const override;

private:
    struct Transfer;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace engine

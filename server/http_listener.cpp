#include "server/http_listener.h"

#include <array>
#include <charconv>
#include <optional>
#include <unordered_set>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <spdlog/spdlog.h>

#include "server/game_server.h"

namespace gameserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

namespace {

constexpr std::size_t kHeaderLimit = 8 * 1024;
// After a refused body the rest of it is read and thrown away for a moment, so that closing
// with unread bytes does not reset the connection before the client has read the answer.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 1024 * 1024;

class Connection {
public:
    virtual ~Connection() = default;
    virtual void Stop() = 0;
};

std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

void AppendNumber(std::string& out, std::size_t value) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

}  // namespace

struct HttpListener::Impl : std::enable_shared_from_this<HttpListener::Impl> {
    Impl(asio::io_context& io, GameServer& server, ListenerOptions options)
        : io(io), server(server), options(std::move(options)), acceptor(io), acceptRetry(io) {}

    void Accept();
    void OnAccept(const error_code& error, tcp::socket socket);
    void Stop();

    asio::io_context& io;
    GameServer& server;
    ListenerOptions options;
    tcp::acceptor acceptor;
    asio::steady_timer acceptRetry;
    std::optional<asio::ssl::context> tls;
    std::unordered_set<Connection*> connections;
    bool stopping = false;
};

namespace {

using PlainStream = beast::tcp_stream;
using SecureStream = beast::ssl_stream<beast::tcp_stream>;

template <class Stream>
class HttpConnection final : public Connection, public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    static constexpr bool kSecure = std::is_same_v<Stream, SecureStream>;

    template <class... StreamArgs>
    explicit HttpConnection(std::shared_ptr<HttpListener::Impl> owner, StreamArgs&&... streamArgs)
        : owner(std::move(owner)), stream(std::forward<StreamArgs>(streamArgs)...) {
        this->owner->connections.insert(this);
    }
    ~HttpConnection() override { owner->connections.erase(this); }

    void Begin() {
        if constexpr (kSecure) {
            Lowest().expires_after(owner->options.readTimeout);
            stream.async_handshake(asio::ssl::stream_base::server,
                                   [self = this->shared_from_this()](const error_code& error) {
                                       if (error) {
                                           spdlog::debug("TLS handshake failed: {}", error.message());
                                           return;
                                       }
                                       self->Read();
                                   });
        } else {
            Read();
        }
    }

    void Stop() override {
        if (writing) return;  // the answer goes out first, then the connection closes
        error_code ignored;
        Lowest().socket().close(ignored);
    }

private:
    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream); }

    void Read() {
        if (owner->stopping) return Close();
        parser.emplace();
        parser->body_limit(owner->options.bodyLimit);
        parser->header_limit(kHeaderLimit);
        Lowest().expires_after(owner->options.readTimeout);
        auto self = this->shared_from_this();
        http::async_read(stream, buffer, *parser,
                         [self](const error_code& error, std::size_t) { self->OnRead(error); });
    }

    void OnRead(const error_code& error) {
        if (error == http::error::end_of_stream || error == beast::error::timeout ||
            error == asio::error::operation_aborted || error == asio::error::connection_reset) {
            return Close();
        }
        if (error == http::error::body_limit) {
            spdlog::warn("HTTP request refused: body over {} bytes", owner->options.bodyLimit);
            return Answer(http::status::payload_too_large, 11, "!Request body too large", false);
        }
        if (error.category() == http::make_error_code(http::error::bad_target).category()) {
            spdlog::warn("HTTP request refused: {}", error.message());
            return Answer(http::status::bad_request, 11, "!Bad request", false);
        }
        if (error) {
            spdlog::debug("HTTP connection ended: {}", error.message());
            return Close();
        }

        const auto& request = parser->get();
        const bool keepAlive = request.keep_alive() && !owner->stopping;
        const std::string_view path = PathOf(std::string_view(request.target().data(), request.target().size()));
        if (!owner->server.KnowsPath(path)) {
            spdlog::warn("HTTP request refused: unknown path");
            return Answer(http::status::not_found, request.version(), "!Not found", keepAlive);
        }
        if (request.method() != http::verb::post) {
            spdlog::warn("HTTP request refused: method {}", std::string_view(request.method_string().data(),
                                                                            request.method_string().size()));
            return Answer(http::status::method_not_allowed, request.version(), "!Only POST", keepAlive);
        }
        Answer(http::status::ok, request.version(), owner->server.HandleBody(path, request.body(), Clock::now()),
               keepAlive);
    }

    // The header is written by hand: Beast's serializer cost about as much as answering the
    // report itself. It says what Beast's own message would: status line, Server,
    // Content-Type, Allow on a 405, Connection when it differs from the version's default,
    // Content-Length.
    void Answer(http::status status, unsigned version, std::string body, bool keepAlive) {
        header.clear();
        header += "HTTP/";
        header += static_cast<char>('0' + version / 10 % 10);
        header += '.';
        header += static_cast<char>('0' + version % 10);
        header += ' ';
        AppendNumber(header, static_cast<unsigned>(status));
        header += ' ';
        const auto reason = http::obsolete_reason(status);
        header.append(reason.data(), reason.size());
        header += "\r\nServer: drivetown-server\r\nContent-Type: text/plain; charset=utf-8\r\n";
        if (status == http::status::method_not_allowed) header += "Allow: POST\r\n";
        if (version < 11 && keepAlive) header += "Connection: keep-alive\r\n";
        if (version >= 11 && !keepAlive) header += "Connection: close\r\n";
        header += "Content-Length: ";
        AppendNumber(header, body.size());
        header += "\r\n\r\n";
        answer = std::move(body);
        keepAliveAfter = keepAlive;
        writing = true;
        Lowest().expires_after(owner->options.readTimeout);
        const std::array<asio::const_buffer, 2> buffers{asio::buffer(header), asio::buffer(answer)};
        asio::async_write(stream, buffers, [self = this->shared_from_this()](const error_code& error, std::size_t) {
            self->writing = false;
            if (error) return;
            if (!self->keepAliveAfter || self->owner->stopping) return self->Close();
            self->Read();
        });
    }

    void Close() {
        error_code ignored;
        if (!Lowest().socket().is_open()) return;
        if constexpr (kSecure) {
            Lowest().expires_after(kLingerTime);
            stream.async_shutdown([self = this->shared_from_this()](const error_code&) {
                error_code closing;
                self->Lowest().socket().close(closing);
            });
        } else {
            Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            if (ignored || owner->stopping) {
                Lowest().socket().close(ignored);
                return;
            }
            Lowest().expires_after(kLingerTime);
            Linger();
        }
    }

    void Linger() {
        if (!scratch) scratch = std::make_unique<std::array<char, 4096>>();
        Lowest().async_read_some(asio::buffer(*scratch),
                                 [self = this->shared_from_this()](const error_code& error, std::size_t bytes) {
                                     self->lingered += bytes;
                                     if (error || self->lingered > kLingerBytes || self->owner->stopping) {
                                         error_code closing;
                                         self->Lowest().socket().close(closing);
                                         return;
                                     }
                                     self->Linger();
                                 });
    }

    std::shared_ptr<HttpListener::Impl> owner;
    Stream stream;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    std::string header;
    std::string answer;
    bool keepAliveAfter = false;
    bool writing = false;
    std::unique_ptr<std::array<char, 4096>> scratch;
    std::size_t lingered = 0;
};

}  // namespace

void HttpListener::Impl::Accept() {
    acceptor.async_accept([self = shared_from_this()](const error_code& error, tcp::socket socket) {
        self->OnAccept(error, std::move(socket));
    });
}

void HttpListener::Impl::OnAccept(const error_code& error, tcp::socket socket) {
    if (stopping || error == asio::error::operation_aborted) return;
    if (error) {
        // Out of descriptors and the like: wait a little instead of spinning on accept.
        spdlog::error("Accept failed: {}", error.message());
        acceptRetry.expires_after(std::chrono::milliseconds(100));
        acceptRetry.async_wait([self = shared_from_this()](const error_code& waitError) {
            if (!waitError && !self->stopping) self->Accept();
        });
        return;
    }
    if (connections.size() >= options.maxConnections) {
        spdlog::warn("Connection refused: {} already open", connections.size());
        error_code ignored;
        socket.close(ignored);
    } else if (tls) {
        std::make_shared<HttpConnection<SecureStream>>(shared_from_this(), std::move(socket), *tls)->Begin();
    } else {
        std::make_shared<HttpConnection<PlainStream>>(shared_from_this(), std::move(socket))->Begin();
    }
    Accept();
}

void HttpListener::Impl::Stop() {
    if (stopping) return;
    stopping = true;
    error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    const std::vector<Connection*> open(connections.begin(), connections.end());
    for (Connection* connection : open) connection->Stop();
}

HttpListener::HttpListener(asio::io_context& io, GameServer& server, ListenerOptions options)
    : impl(std::make_shared<Impl>(io, server, std::move(options))) {}

HttpListener::~HttpListener() { impl->Stop(); }

bool HttpListener::Start() {
    const ListenerOptions& options = impl->options;
    if (options.certificateFile.empty() != options.keyFile.empty()) {
        spdlog::error("HTTPS needs both a certificate and a key");
        return false;
    }
    if (!options.certificateFile.empty()) {
        auto& tls = impl->tls.emplace(asio::ssl::context::tls_server);
        error_code error;
        tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                            asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                            asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use,
                        error);
        if (!error) tls.use_certificate_chain_file(options.certificateFile, error);
        if (!error) tls.use_private_key_file(options.keyFile, asio::ssl::context::pem, error);
        if (error) {
            spdlog::error("Cannot load the certificate or key: {}", error.message());
            return false;
        }
    }

    error_code error;
    tcp::resolver resolver(impl->io);
    const auto endpoints = resolver.resolve(options.host, std::to_string(options.port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error || endpoints.empty()) {
        spdlog::error("Cannot resolve {}: {}", options.host, error ? error.message() : "no address");
        return false;
    }
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    tcp::acceptor& acceptor = impl->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        spdlog::error("Cannot listen on {}:{}: {}", options.host, options.port, error.message());
        error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    impl->Accept();
    return true;
}

unsigned short HttpListener::port() const {
    error_code error;
    const tcp::endpoint endpoint = impl->acceptor.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

bool HttpListener::secure() const { return impl->tls.has_value(); }

void HttpListener::Stop() { impl->Stop(); }

}  // namespace gameserver

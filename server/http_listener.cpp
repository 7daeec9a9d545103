#include "server/http_listener.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <spdlog/spdlog.h>

#include "server/game_server.h"
#include "server/log_limiter.h"

namespace gameserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

namespace {

constexpr std::size_t kHeaderLimit = 8 * 1024;
// The first read of a request; a longer one grows the buffer as it arrives.
constexpr std::size_t kFirstRead = 2 * 1024;
// Read buffers of idle plain connections go back to the listener, up to this many and this
// large each: a connection waits for its next request holding none, and the next to read
// takes the one used last, still in the cache.
constexpr std::size_t kSpareBuffers = 64;
constexpr std::size_t kLargestSpareBuffer = 16 * 1024;
// A plain connection that comes back to waiting within this time of its last wait keeps its
// buffer for the next one; one that waited longer gives it back.
constexpr auto kBusyGap = std::chrono::milliseconds(50);
// After a refused body the rest of it is read and thrown away for a moment, so that closing
// with unread bytes does not reset the connection before the client has read the answer.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 1024 * 1024;
// How often connections past their deadline are closed: each wait lasts its full time and at
// most this much longer.
constexpr auto kSweepPeriod = std::chrono::milliseconds(250);

// The last entry of an X-Forwarded-For list, the one the nearest proxy added, when it is an IP
// address; empty otherwise.
std::string LastForwardedAddress(std::string_view header) {
    const std::size_t comma = header.rfind(',');
    std::string_view last = comma == std::string_view::npos ? header : header.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
    error_code invalid;
    const asio::ip::address address = asio::ip::make_address(std::string(last), invalid);
    return invalid ? std::string() : address.to_string();
}

// What the listener knows of each connection, to enforce its caps.
class Connection {
public:
    explicit Connection(std::string address) : address(std::move(address)) {}
    virtual ~Connection() = default;
    // Closes the connection once any answer being written is out.
    virtual void Stop() = 0;
    // Closes it at once: its deadline has passed.
    virtual void Expire() = 0;

    const std::string address;
    // Waiting for the first byte of a request; `idleSince` is when the wait began.
    bool idle = false;
    Clock::time_point idleSince;
    // When the wait in progress runs out; the listener's sweep closes connections past theirs.
    Clock::time_point deadline = Clock::time_point::max();
};

// Refusal lines of the listener: a flood of bad connections costs a few lines and a summary.
constexpr std::size_t kRefusalLinesPerInterval = 20;
constexpr auto kRefusalLogInterval = std::chrono::seconds(10);

// "chunked" alone, any case, with optional whitespace: the only transfer coding the server
// reads. Anything else ("gzip", "chunked, gzip") would leave the body misread.
bool PlainChunked(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return beast::iequals(beast::string_view(value.data(), value.size()), "chunked");
}

std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

void AppendNumber(std::string& out, std::size_t value) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

}  // namespace

struct HttpListener::Impl : std::enable_shared_from_this<HttpListener::Impl> {
    Impl(asio::io_context& io, GameServer& server, ListenerOptions options, asio::thread_pool& passwordPool)
        : io(io),
          server(server),
          options(std::move(options)),
          passwordPool(passwordPool),
          acceptor(io),
          acceptRetry(io),
          sweep(io),
          refusalLog(kRefusalLinesPerInterval, kRefusalLogInterval) {}

    void Accept();
    void OnAccept(const error_code& error, tcp::socket socket);
    // Every kSweepPeriod: closes the connections past their deadline. It goes on after Stop
    // while answers are still being written or read away.
    void Sweep();
    // Stops the connection that has been idle longest, of one address or of all; false when
    // none is idle.
    bool CloseOldestIdle(const std::string* address);
    void Stop();
    // Whether a refusal line may be written now; writes the summary of held-back ones first.
    bool LogRefusal();

    bool Trusted(const std::string& address) const {
        return std::find(options.trustedProxies.begin(), options.trustedProxies.end(), address) !=
               options.trustedProxies.end();
    }

    void Added(Connection* connection) {
        connections.insert(connection);
        ++connectionsOf[connection->address];
    }
    void Removed(Connection* connection) {
        connections.erase(connection);
        const auto count = connectionsOf.find(connection->address);
        if (count != connectionsOf.end() && --count->second == 0) connectionsOf.erase(count);
        if (stopping && connections.empty()) sweep.cancel();  // nothing is left to wait for
    }

    asio::io_context& io;
    GameServer& server;
    ListenerOptions options;
    asio::thread_pool& passwordPool;
    tcp::acceptor acceptor;
    asio::steady_timer acceptRetry;
    asio::steady_timer sweep;
    std::vector<beast::flat_buffer> spareBuffers;
    std::size_t busyWaitersWithBuffer = 0;  // plain connections waiting in a read into their buffer
    std::optional<asio::ssl::context> tls;
    std::unordered_set<Connection*> connections;
    std::unordered_map<std::string, std::size_t> connectionsOf;  // by address
    LogLimiter refusalLog;
    bool stopping = false;
};

namespace {

using PlainStream = tcp::socket;
using SecureStream = beast::ssl_stream<tcp::socket>;

template <class Stream>
class HttpConnection final : public Connection, public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    static constexpr bool kSecure = std::is_same_v<Stream, SecureStream>;

    template <class... StreamArgs>
    HttpConnection(std::shared_ptr<HttpListener::Impl> owner, std::string address, StreamArgs&&... streamArgs)
        : Connection(std::move(address)), owner(std::move(owner)), stream(std::forward<StreamArgs>(streamArgs)...) {
        this->owner->Added(this);
    }
    ~HttpConnection() override { owner->Removed(this); }

    void Begin() {
        if constexpr (kSecure) {
            WaitAtMost(owner->options.headerTimeout);
            stream.async_handshake(asio::ssl::stream_base::server,
                                   [self = this->shared_from_this()](const error_code& error) {
                                       if (error) {
                                           spdlog::debug("TLS handshake failed: {}", error.message());
                                           return;
                                       }
                                       self->Read();
                                   });
        } else {
            // Answers are first written without waiting (see Answer).
            error_code ignored;
            Socket().non_blocking(true, ignored);
            Read();
        }
    }

    void Stop() override {
        idle = false;
        if (writing) return;  // the answer goes out first, then the connection closes
        error_code ignored;
        Socket().close(ignored);
    }

    void Expire() override {
        deadline = Clock::time_point::max();
        error_code ignored;
        Socket().close(ignored);
    }

private:
    tcp::socket& Socket() { return beast::get_lowest_layer(stream); }

    // One deadline a connection, checked by the listener's sweep, instead of a timer armed and
    // cancelled around every read and write: with hundreds of busy connections that was a
    // good part of the time of each request.
    void WaitAtMost(std::chrono::milliseconds limit) { deadline = Clock::now() + limit; }
    void WaitAtMost(Clock::time_point now, std::chrono::milliseconds limit) { deadline = now + limit; }

    // A request goes through three waits: for its first byte (the keep-alive idle time), for
    // the rest of its header (a deadline, so that a slow sender cannot hold the slot), and for
    // its body.
    void Read() {
        if (owner->stopping) return Close();
        if (buffer.size() > 0) {
            // The next request came with the last one. It is read on a round of its own: each
            // is parsed and answered in one go, so a long run of them would otherwise nest.
            return asio::post(stream.get_executor(), [self = this->shared_from_this()] { self->ReadHeader(); });
        }
        const Clock::time_point now = Clock::now();
        // A connection whose last wait began a moment ago sends one request after another.
        const bool busy = now - idleSince < kBusyGap;
        idle = true;
        idleSince = now;
        WaitAtMost(idleSince, owner->options.idleTimeout);
        const bool keepBuffer = busy && buffer.capacity() <= kLargestSpareBuffer &&
                                owner->busyWaitersWithBuffer < owner->options.busyWaitersWithBuffer;
        if (kSecure || keepBuffer) {
            // Reads into its own buffer. Once the socket has been drained, the reactor queues
            // this read without a system call, where a wait re-arms the descriptor each time.
            if constexpr (!kSecure) {
                TakeBuffer();
                ++owner->busyWaitersWithBuffer;
            }
            stream.async_read_some(buffer.prepare(kFirstRead),
                                   [self = this->shared_from_this()](const error_code& error, std::size_t bytes) {
                                       if constexpr (!kSecure) --self->owner->busyWaitersWithBuffer;
                                       self->idle = false;
                                       self->buffer.commit(bytes);
                                       if (error) return self->OnRead(error);
                                       self->ReadHeader();
                                   });
        } else {
            // Waits with no buffer and reads into a spare one once bytes are there: thousands
            // of players each waiting seconds between reports would otherwise hold one each.
            GiveBackBuffer();
            Socket().async_wait(tcp::socket::wait_read, [self = this->shared_from_this()](const error_code& error) {
                self->idle = false;
                if (error) return self->OnRead(error);
                self->TakeBuffer();
                error_code readError;
                const std::size_t bytes = self->Socket().read_some(self->buffer.prepare(kFirstRead), readError);
                self->buffer.commit(bytes);
                if (readError == asio::error::would_block || readError == asio::error::try_again) return self->Read();
                if (readError) return self->OnRead(readError);
                self->ReadHeader();
            });
        }
    }

    void TakeBuffer() {
        auto& spares = owner->spareBuffers;
        if (buffer.capacity() > 0 || spares.empty()) return;
        buffer = std::move(spares.back());
        spares.pop_back();
    }

    void GiveBackBuffer() {
        auto& spares = owner->spareBuffers;
        if (buffer.capacity() == 0) return;
        if (spares.size() < kSpareBuffers && buffer.capacity() <= kLargestSpareBuffer) {
            spares.push_back(std::move(buffer));
        }
        buffer = beast::flat_buffer();
    }

    // Feeds the parser what the buffer already holds, until `enough`. A request mostly comes
    // whole in its first read; Beast's reads would each take a round through the io_context to
    // find that out. True when that settled the step (`enough`, or an error in `error`), false
    // when more bytes must be read.
    template <class Enough>
    bool ParseBuffered(error_code& error, Enough enough) {
        while (!enough()) {
            if (buffer.size() == 0) return false;
            const std::size_t used = parser->put(buffer.data(), error);
            buffer.consume(used);
            if (error == http::error::need_more) {
                error = {};
                return false;
            }
            if (error) return true;
            if (used == 0) return false;
        }
        return true;
    }

    void ReadHeader() {
        parser.emplace();
        parser->body_limit(owner->options.bodyLimit);
        parser->header_limit(kHeaderLimit);
        error_code error;
        if (ParseBuffered(error, [this] { return parser->is_header_done(); })) {
            if (error) return OnRead(error);
            return ReadBody();
        }
        // Only a request that did not come whole waits, and only then is a deadline needed.
        WaitAtMost(owner->options.headerTimeout);
        http::async_read_header(stream, buffer, *parser,
                                [self = this->shared_from_this()](const error_code& error, std::size_t) {
                                    if (error) return self->OnRead(error);
                                    self->ReadBody();
                                });
    }

    void ReadBody() {
        const auto& request = parser->get();
        const auto coding = request.find(http::field::transfer_encoding);
        if (coding != request.end() &&
            (request.count(http::field::transfer_encoding) > 1 ||
             !PlainChunked(std::string_view(coding->value().data(), coding->value().size())))) {
            if (owner->LogRefusal()) spdlog::warn("HTTP request refused: transfer coding other than chunked");
            return Answer(http::status::bad_request, request.version(), "!Bad request", false);
        }
        parser->eager(true);
        error_code error;
        if (ParseBuffered(error, [this] { return parser->is_done(); })) return OnRead(error);
        WaitAtMost(owner->options.readTimeout);
        http::async_read(stream, buffer, *parser,
                         [self = this->shared_from_this()](const error_code& error, std::size_t) {
                             self->OnRead(error);
                         });
    }

    void OnRead(const error_code& error) {
        // Nothing is awaited from the peer until the answer is written; a password check may
        // take longer than any of the waits.
        deadline = Clock::time_point::max();
        // A connection closed by the sweep or by Stop ends its read with one of the first two.
        if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor ||
            error == http::error::end_of_stream || error == asio::error::eof ||
            error == asio::error::connection_reset) {
            return Close();
        }
        if (error == http::error::body_limit) {
            if (owner->LogRefusal()) {
                spdlog::warn("HTTP request refused: body over {} bytes", owner->options.bodyLimit);
            }
            return Answer(http::status::payload_too_large, 11, "!Request body too large", false);
        }
        if (error.category() == http::make_error_code(http::error::bad_target).category()) {
            if (owner->LogRefusal()) spdlog::warn("HTTP request refused: {}", error.message());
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
            if (owner->LogRefusal()) spdlog::warn("HTTP request refused: unknown path");
            return Answer(http::status::not_found, request.version(), "!Not found", keepAlive);
        }
        if (request.method() != http::verb::post) {
            if (owner->LogRefusal()) {
                spdlog::warn("HTTP request refused: method {}",
                             std::string_view(request.method_string().data(), request.method_string().size()));
            }
            return Answer(http::status::method_not_allowed, request.version(), "!Only POST", keepAlive);
        }
        std::string sender = address;
        if (owner->Trusted(address)) {
            const auto forwarded = request.find("X-Forwarded-For");
            if (forwarded != request.end()) {
                std::string named = LastForwardedAddress(std::string_view(forwarded->value().data(), forwarded->value().size()));
                if (!named.empty()) sender = std::move(named);
            }
        }
        std::variant<gameserver::Answer, PendingRequest> begun =
            owner->server.Begin(path, request.body(), Clock::now(), sender);
        if (auto* answer = std::get_if<gameserver::Answer>(&begun)) {
            return Answer(http::status::ok, request.version(), std::move(*answer), keepAlive);
        }
        Verify(std::move(std::get<PendingRequest>(begun)), std::move(sender), request.version(), keepAlive);
    }

    // argon2id on the pool; the answer is made back on the I/O thread, which alone touches the
    // game server's state. The pool never holds the last reference to the connection.
    void Verify(PendingRequest pending, std::string sender, unsigned version, bool keepAlive) {
        asio::post(owner->passwordPool, [self = this->shared_from_this(), work = asio::make_work_guard(owner->io),
                                         pending = std::move(pending), sender = std::move(sender), version,
                                         keepAlive]() mutable {
            self->owner->server.Verify(pending);
            asio::io_context& io = self->owner->io;
            asio::post(io, [self = std::move(self), pending = std::move(pending), sender = std::move(sender), version,
                            keepAlive]() {
                const bool stillWanted = keepAlive && !self->owner->stopping;
                self->Answer(http::status::ok, version, self->owner->server.Finish(pending, Clock::now(), sender),
                             stillWanted);
            });
            work.reset();
        });
    }

    // The header is written by hand: Beast's serializer cost about as much as answering the
    // report itself. It says what Beast's own message would: status line, Server,
    // Content-Type, Allow on a 405, Connection when it differs from the version's default,
    // Content-Length.
    void Answer(http::status status, unsigned version, gameserver::Answer body, bool keepAlive) {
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
        // A connection keeps nothing of its request and answer between requests: with thousands
        // of players, each waiting most of the time, that memory would add up.
        parser.reset();
        const std::array<asio::const_buffer, 3> buffers{
            asio::buffer(header), asio::buffer(answer.text),
            answer.shared ? asio::buffer(*answer.shared) : asio::const_buffer()};
        std::size_t written = 0;
        if constexpr (!kSecure) {
            // An answer that fits the socket's buffer is out at once, and its memory goes back
            // before the next request is answered. Through the queue of completions it would
            // come back only after every request that was ready with this one: hundreds of
            // answers at 500 connections, far out of the cache.
            error_code error;
            written = Socket().write_some(buffers, error);
            if (error && error != asio::error::would_block && error != asio::error::try_again) return Written(error);
            if (written == header.size() + answer.size()) return Written({});
        }
        // The rest waits for the peer; `answer` holds the shared room data until it is out.
        beast::buffers_suffix<std::array<asio::const_buffer, 3>> rest(buffers);
        rest.consume(written);
        writing = true;
        WaitAtMost(owner->options.readTimeout);
        asio::async_write(stream, rest, [self = this->shared_from_this()](const error_code& error, std::size_t) {
            self->writing = false;
            self->Written(error);
        });
    }

    void Written(const error_code& error) {
        deadline = Clock::time_point::max();
        owner->server.Recycle(std::move(answer));
        answer = gameserver::Answer();
        if (error) return;
        if (!keepAliveAfter || owner->stopping) return Close();
        Read();
    }

    void Close() {
        error_code ignored;
        if (!Socket().is_open()) return;
        if constexpr (kSecure) {
            WaitAtMost(kLingerTime);
            stream.async_shutdown([self = this->shared_from_this()](const error_code&) {
                error_code closing;
                self->Socket().close(closing);
            });
        } else {
            Socket().shutdown(tcp::socket::shutdown_send, ignored);
            if (ignored || owner->stopping) {
                Socket().close(ignored);
                return;
            }
            WaitAtMost(kLingerTime);
            Linger();
        }
    }

    void Linger() {
        if (!scratch) scratch = std::make_unique<std::array<char, 4096>>();
        Socket().async_read_some(asio::buffer(*scratch),
                                 [self = this->shared_from_this()](const error_code& error, std::size_t bytes) {
                                     self->lingered += bytes;
                                     if (error || self->lingered > kLingerBytes || self->owner->stopping) {
                                         error_code closing;
                                         self->Socket().close(closing);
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
    gameserver::Answer answer;
    bool keepAliveAfter = false;
    bool writing = false;
    std::unique_ptr<std::array<char, 4096>> scratch;
    std::size_t lingered = 0;
};

// Growing the descriptor table waits for an RCU grace period, tens of milliseconds in which
// the thread that accepts answers nobody; growing it once up front, to room for every
// connection, keeps that wait out of a burst of newcomers. The table never shrinks.
void ReserveDescriptors(std::size_t connections) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(connections) + 64);
    if (wanted < 2) return;
    const int high = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(wanted - 1));
    if (high >= 0) ::close(high);
}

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
    error_code addressError;
    const std::string address = socket.remote_endpoint(addressError).address().to_string();
    const auto count = connectionsOf.find(address);
    const bool addressFull =
        count != connectionsOf.end() && count->second >= options.maxConnectionsPerAddress && !Trusted(address);
    const char* refusal = nullptr;
    if (addressError) {
        refusal = "the peer is gone";
    } else if (addressFull && !CloseOldestIdle(&address)) {
        refusal = "its address has the most connections allowed";
    } else if (!addressFull && connections.size() >= options.maxConnections && !CloseOldestIdle(nullptr)) {
        refusal = "the most connections allowed are open";
    }
    if (refusal) {
        if (LogRefusal()) spdlog::warn("Connection refused: {}", refusal);
        error_code ignored;
        socket.close(ignored);
    } else if (tls) {
        std::make_shared<HttpConnection<SecureStream>>(shared_from_this(), address, std::move(socket), *tls)->Begin();
    } else {
        std::make_shared<HttpConnection<PlainStream>>(shared_from_this(), address, std::move(socket))->Begin();
    }
    Accept();
}

void HttpListener::Impl::Sweep() {
    sweep.expires_after(kSweepPeriod);
    sweep.async_wait([self = shared_from_this()](const error_code& error) {
        if (error || (self->stopping && self->connections.empty())) return;
        const auto now = Clock::now();
        // Closing only cancels a connection's waits; none leaves the set during the loop.
        for (Connection* connection : self->connections) {
            if (connection->deadline <= now) connection->Expire();
        }
        self->Sweep();
    });
}

bool HttpListener::Impl::CloseOldestIdle(const std::string* address) {
    Connection* oldest = nullptr;
    for (Connection* connection : connections) {
        if (!connection->idle || (address && connection->address != *address)) continue;
        if (!oldest || connection->idleSince < oldest->idleSince) oldest = connection;
    }
    if (!oldest) return false;
    // It leaves the counts once its read ends, a moment later; until then the new one is extra.
    oldest->Stop();
    return true;
}

bool HttpListener::Impl::LogRefusal() {
    const auto now = Clock::now();
    if (const std::size_t heldBack = refusalLog.TakeHeldBack(now)) {
        spdlog::warn("{} more HTTP refusals in {} s were not logged", heldBack,
                     std::chrono::duration_cast<std::chrono::seconds>(kRefusalLogInterval).count());
    }
    return refusalLog.Allow(now);
}

void HttpListener::Impl::Stop() {
    if (stopping) return;
    stopping = true;
    error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    if (connections.empty()) sweep.cancel();
    const std::vector<Connection*> open(connections.begin(), connections.end());
    for (Connection* connection : open) connection->Stop();
}

HttpListener::HttpListener(asio::io_context& io, GameServer& server, ListenerOptions options)
    : passwordPool(std::make_unique<asio::thread_pool>(std::max<std::size_t>(1, options.passwordThreads))),
      impl(std::make_shared<Impl>(io, server, std::move(options), *passwordPool)) {}

HttpListener::~HttpListener() {
    impl->Stop();
    passwordPool->join();
}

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
    ReserveDescriptors(options.maxConnections);
    impl->Accept();
    impl->Sweep();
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

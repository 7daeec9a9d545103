/*
 * Runs a blocking HTTP/1.1 client on top of Beast's asynchronous calls, because the timers of a
 * Beast stream act only on those, and writes the certificate an HTTPS test needs. The constructor
 * decides between a plain and a TLS stream, and Connect has to succeed before a request is sent.
 * Post and Get build a request and hand it to Exchange, which writes it and reads the answer
 * through Step. Failures come back as text in the reply and in lastError.
 */
#include "loopback_client.h"

#include <cstdio>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace servertest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
constexpr auto kStepTimeout = std::chrono::seconds(5);
}

// Exactly one of plain and secure is set. Members are destroyed in reverse order, so the streams
// go before the TLS context and the io_context they were built on.
struct LoopbackClient::Impl {
    asio::io_context io;
    unsigned short port;
    std::optional<asio::ssl::context> tls;
    std::optional<beast::tcp_stream> plain;
    std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
    // Kept between exchanges, since a read may take in bytes beyond the end of one response.
    beast::flat_buffer buffer;

    // The timer belongs to the TCP stream, so deadlines are set there even under TLS.
    beast::tcp_stream& Lowest() { return secure ? beast::get_lowest_layer(*secure) : *plain; }

    // Runs one asynchronous step to its end.
    template <class Start>
    beast::error_code Step(Start start) {
        beast::error_code result = asio::error::would_block;
        // Set before the operation starts, and anew for each step: writing and reading get five
        // seconds each.
        Lowest().expires_after(kStepTimeout);
        start([&result](const beast::error_code& error, auto&&...) { result = error; });
        // A finished run() leaves the context stopped; without restart() the next run() would
        // return at once and result would stay would_block.
        io.restart();
        io.run();
        return result;
    }

    HttpReply Exchange(http::request<http::string_body>& request) {
        HttpReply reply;
        request.set(http::field::host, "127.0.0.1");
        // Sets Content-Length from the body, so it has to come after the body is filled in.
        request.prepare_payload();
        beast::error_code error = secure ? Step([&](auto handler) { http::async_write(*secure, request, handler); })
                                         : Step([&](auto handler) { http::async_write(*plain, request, handler); });
        // A server that refuses early may close before the whole request is written; its
        // answer is still there to read.
        if (error && error != asio::error::broken_pipe && error != asio::error::connection_reset) {
            reply.error = error.message();
            return reply;
        }
        http::response<http::string_body> response;
        error = secure ? Step([&](auto handler) { http::async_read(*secure, buffer, response, handler); })
                       : Step([&](auto handler) { http::async_read(*plain, buffer, response, handler); });
        if (error) {
            reply.error = error.message();
            return reply;
        }
        // Reached only with a complete response, so a status of 0 always comes with an error text.
        reply.status = static_cast<int>(response.result_int());
        reply.body = response.body();
        reply.keepAlive = response.keep_alive();
        return reply;
    }
};

LoopbackClient::LoopbackClient(unsigned short port) : impl(std::make_unique<Impl>()) {
    impl->port = port;
    impl->plain.emplace(impl->io);
}

LoopbackClient::LoopbackClient(unsigned short port, const std::string& caFile) : impl(std::make_unique<Impl>()) {
    impl->port = port;
    auto& tls = impl->tls.emplace(asio::ssl::context::tls_client);
    tls.set_verify_mode(asio::ssl::verify_peer);
    beast::error_code ignored;
    // A file that cannot be loaded leaves nothing to trust, so the failure shows up in Connect, as
    // a failed handshake.
    if (!caFile.empty()) tls.load_verify_file(caFile, ignored);
    impl->secure.emplace(impl->io, tls);
    // A trusted chain alone says nothing about the address. This check compares it with the IP
    // entries of the subject alternative name, not with the common name.
    X509_VERIFY_PARAM* checks = SSL_get0_param(impl->secure->native_handle());
    X509_VERIFY_PARAM_set1_ip_asc(checks, "127.0.0.1");
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
LoopbackClient::~LoopbackClient() = default;

bool LoopbackClient::Connect() {
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), impl->port);
    beast::error_code error =
        impl->Step([&](auto handler) { impl->Lowest().async_connect(endpoint, handler); });
    if (!error && impl->secure) {
        error = impl->Step(
            [&](auto handler) { impl->secure->async_handshake(asio::ssl::stream_base::client, handler); });
    }
    lastError = error ? error.message() : "";
    return !error;
}

HttpReply LoopbackClient::Post(std::string_view target, std::string_view body, bool keepAlive) {
    http::request<http::string_body> request(http::verb::post, beast::string_view(target.data(), target.size()), 11);
    request.set(http::field::content_type, "application/x-www-form-urlencoded");
    request.body() = std::string(body);
    request.keep_alive(keepAlive);
    HttpReply reply = impl->Exchange(request);
    lastError = reply.error;
    return reply;
}

HttpReply LoopbackClient::Get(std::string_view target) {
    http::request<http::string_body> request(http::verb::get, beast::string_view(target.data(), target.size()), 11);
    HttpReply reply = impl->Exchange(request);
    lastError = reply.error;
    return reply;
}

// Reads one byte with the caller's deadline in place of Step's. End of stream or a reset means
// closed; an arriving byte or a timeout gives false. Beast closes the socket on a timeout, so the
// connection cannot be used after one.
bool LoopbackClient::ClosedByServer(std::chrono::milliseconds wait) {
    char byte;
    beast::error_code result = asio::error::would_block;
    impl->Lowest().expires_after(wait);
    impl->Lowest().async_read_some(asio::buffer(&byte, 1),
                                   [&result](const beast::error_code& error, std::size_t) { result = error; });
    impl->io.restart();
    impl->io.run();
    lastError = result.message();
    return result == asio::error::eof || result == asio::error::connection_reset;
}

bool WriteSelfSignedCertificate(const std::string& certificateFile, const std::string& keyFile) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    bool written = false;
    if (key && certificate) {
        // The field counts from zero: 2 means X.509 version 3, which extensions require.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        // Valid from a minute ago until an hour from now, so a file kept longer than that fails
        // verification.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(certificate, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* altName = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
        if (altName) {
            // X509_add_ext stores a copy, so the original is still ours to free.
            X509_add_ext(certificate, altName, -1);
            X509_EXTENSION_free(altName);
        }
        // The signature covers everything set above, so it comes last.
        if (X509_sign(certificate, key, EVP_sha256()) > 0) {
            FILE* certOut = std::fopen(certificateFile.c_str(), "w");
            FILE* keyOut = std::fopen(keyFile.c_str(), "w");
            written = certOut && keyOut && PEM_write_X509(certOut, certificate) == 1 &&
                      PEM_write_PrivateKey(keyOut, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
            if (certOut) std::fclose(certOut);
            if (keyOut) std::fclose(keyOut);
        }
    }
    // Both functions accept null, so failed allocations end here too.
    X509_free(certificate);
    EVP_PKEY_free(key);
    return written;
}

}  // namespace servertest

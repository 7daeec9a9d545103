/*
 * Carries requests over libcurl without threads of its own. Start checks the URL and the CA file,
 * sets up one easy handle per request and adds it to a shared multi handle; Poll drives that
 * handle and reaps what has finished. A Transfer lives in the transfers list from Start until it
 * is removed, and the request's clientData points at it so that Cancel can find it. The curl
 * callbacks fill in body and status text, and Finish turns these and curl's result code into one
 * Complete call. Requests refused before a transfer exists complete inside Start itself.
 */
#include "backends/http_curl.h"

#include <curl/curl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace engine {

namespace {

// curl_global_init has to come before other libcurl work; call_once makes simultaneous first
// callers wait for the one run.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What a transfer parses CURLOPT_URL with.
constexpr unsigned int kTransferUrlFlags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;

// A part the URL lacks makes curl_url_get fail and comes back as an empty string. The value is
// curl's allocation, so it is copied, then released with curl_free.
std::string UrlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return {};
    std::string text(value);
    curl_free(value);
    return text;
}

// Folds ASCII letters only, whatever the process locale, so scheme and host compare the same
// everywhere; other bytes pass through unchanged.
std::string Lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

bool IsSuccessStatus(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::optional<HttpDestination> CurlDestinationOf(std::string_view url) {
    for (char ch : url) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass for a control
        // character and get the URL refused.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c == 0x7F || c == '\\') return std::nullopt;
    }
    GlobalInit();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed) return std::nullopt;
    // curl needs a terminating NUL, which a string_view does not promise. The loop above has
    // already refused an embedded NUL, so nothing is cut off.
    const std::string text(url);
    if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), kTransferUrlFlags) != CURLUE_OK) return std::nullopt;
    HttpDestination destination{Lowercase(UrlPart(parsed.get(), CURLUPART_SCHEME)),
                                Lowercase(UrlPart(parsed.get(), CURLUPART_HOST))};
    if (destination.scheme.empty() || destination.host.empty()) return std::nullopt;
    return destination;
}

// Checks go from missing to wrong type to unreadable, so the first that fails gives the most
// specific message. The content is not examined: a file without certificates passes here.
std::string CurlHttp::CaFileProblem(const std::string& caFile) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(caFile, error);
    if (!std::filesystem::exists(status)) return "CA file not found: " + caFile;
    if (!std::filesystem::is_regular_file(status)) return "CA file is not a file: " + caFile;
    if (!std::ifstream(caFile, std::ios::binary)) return "CA file cannot be read: " + caFile;
    return {};
}

// curl holds raw pointers to this object and its errorBuffer, so it must stay at one address. The
// list stores unique_ptrs for that reason: growth moves the pointers, not the transfers.
struct CurlHttp::Transfer {
    std::shared_ptr<HttpRequest> request;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    // The reason phrase of the last status line (a 100 Continue comes before the answer's).
    std::string statusText;
    std::size_t maxBody = 0;
    bool tooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Start may give up before either pointer is set. An easy handle that was added to the multi
    // handle must be taken out of it before this runs.
    ~Transfer() {
        if (headers) curl_slist_free_all(headers);
        if (easy) curl_easy_cleanup(easy);
    }

    // Called once per chunk. The limit counts bytes after decompression, as curl decodes before it
    // calls this. A body of exactly maxBody bytes is kept; one byte more ends the transfer.
    static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        std::size_t bytes = size * count;
        if (self->body.size() + bytes > self->maxBody) {
            self->tooLarge = true;
            return 0;  // makes curl stop with a write error
        }
        self->body.append(data, bytes);
        return bytes;
    }

    // "HTTP/1.1 404 Not Found\r\n": the text after the code; HTTP/2 answers carry none.
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        std::string_view line(data, bytes);
        // Other header lines are skipped, but the full count must still be returned: curl treats a
        // smaller one as a failure.
        if (line.substr(0, 5) != "HTTP/") return bytes;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        // In "HTTP/1.1 404 Not Found" codeAt is 8 and textAt is 12, so the text starts at 13.
        // Without a second space the text is cleared, which also drops one left by an earlier
        // status line.
        const std::size_t codeAt = line.find(' ');
        const std::size_t textAt = codeAt == std::string_view::npos ? codeAt : line.find(' ', codeAt + 1);
        self->statusText = textAt == std::string_view::npos ? std::string() : std::string(line.substr(textAt + 1));
        return bytes;
    }
};

struct CurlHttp::Impl {
    Options options;
    CURLM* multi = nullptr;
    std::vector<std::unique_ptr<Transfer>> transfers;

    // Reports the outcome through Complete once. The status stays 0 when no response came, and a
    // failure after the status line still passes that status on.
    void Finish(Transfer& t, CURLcode code) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        std::shared_ptr<HttpRequest> request = t.request;
        if (code == CURLE_OK) {
            if (IsSuccessStatus(status)) {
                request->Complete(HttpResult::Success, status, std::move(t.body), "", std::move(t.statusText));
                return;
            }
            // The server's own phrase wins over the standard one. With neither, the error line is
            // the bare number.
            const std::string text = t.statusText.empty() ? std::string(ReasonPhrase(status)) : t.statusText;
            std::string line = text.empty() ? std::to_string(status) : std::to_string(status) + " " + text;
            request->Complete(HttpResult::ProtocolError, status, std::move(t.body), std::move(line), text);
            return;
        }
        // OnData's refusal reaches here as a write error. The partial body is dropped rather than
        // handed over as if it were whole.
        if (t.tooLarge || code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_WRITE_ERROR) {
            request->Complete(HttpResult::DataProcessingError, status, "", "Unreadable answer body");
            return;
        }
        // errorBuffer tells more than the generic text for the code, but curl may leave it empty.
        std::string error = code == CURLE_OPERATION_TIMEDOUT ? "Request timeout"
                          : t.errorBuffer[0]                  ? std::string(t.errorBuffer)
                                                              : std::string(curl_easy_strerror(code));
        request->Complete(HttpResult::ConnectionError, status, "", std::move(error));
    }

    // The handle must leave the multi handle first, because erasing destroys the Transfer and
    // cleans the handle up. The pointer t is dangling afterwards.
    void Remove(Transfer* t) {
        curl_multi_remove_handle(multi, t->easy);
        std::erase_if(transfers, [&](const auto& p) { return p.get() == t; });
    }
};

CurlHttp::CurlHttp() : CurlHttp(Options{}) {}

CurlHttp::CurlHttp(Options options) : impl(std::make_unique<Impl>()) {
    GlobalInit();
    impl->options = std::move(options);
    impl->multi = curl_multi_init();
    // Caps the connections kept open for reuse, not the number of simultaneous transfers.
    curl_multi_setopt(impl->multi, CURLMOPT_MAXCONNECTS, 16L);
}

// Transfers still running are dropped without completing their requests. The order is libcurl's:
// detach the easy handles, clean them up, then the multi handle.
CurlHttp::~CurlHttp() {
    for (auto& t : impl->transfers) curl_multi_remove_handle(impl->multi, t->easy);
    impl->transfers.clear();
    curl_multi_cleanup(impl->multi);
}

std::optional<HttpDestination> CurlHttp::DestinationOf(std::string_view url) const { return CurlDestinationOf(url); }

void CurlHttp::Start(const std::shared_ptr<HttpRequest>& request) {
    const std::optional<HttpDestination> destination = CurlDestinationOf(request->url());
    if (!destination) {
        request->Complete(HttpResult::ConnectionError, 0, "", "Malformed request URL");
        return;
    }
    // Checked for each https request, so a file that disappears later is still reported by name,
    // and plain http works without it.
    if (destination->scheme == "https" && !impl->options.caFile.empty()) {
        if (std::string problem = CaFileProblem(impl->options.caFile); !problem.empty()) {
            request->Complete(HttpResult::ConnectionError, 0, "", std::move(problem));
            return;
        }
    }
    auto t = std::make_unique<Transfer>();
    t->request = request;
    t->maxBody = impl->options.maxBodyBytes;
    t->easy = curl_easy_init();
    if (!t->easy) {
        request->Complete(HttpResult::ConnectionError, 0, "", "Cannot start a transfer");
        return;
    }
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, request->url().c_str());
    // Keeps libcurl from using signals for timeouts, which would affect the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name; verifying the peer alone would accept a
    // valid certificate for another host.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!impl->options.caFile.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, impl->options.caFile.c_str());
        // That file alone: libcurl would also trust the CA folder it was built with.
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    // Plain http goes only to this machine: a proxy from the environment would carry it, in
    // the clear, to wherever the proxy is.
    if (destination->scheme == "http") curl_easy_setopt(e, CURLOPT_PROXY, "");
    // Covers the whole transfer, connecting included; 0 means no limit.
    curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(request->timeoutSeconds()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    // An empty string offers every encoding this libcurl can decode, and turns on decoding.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    if (request->method() == HttpRequest::Method::Post) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // curl keeps this pointer instead of copying, so the body must stay alive and unchanged
        // until the transfer ends. The explicit size lets it contain NUL bytes.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request->body().c_str());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->body().size()));
        std::string type = "Content-Type: " + request->contentType();
        t->headers = curl_slist_append(t->headers, type.c_str());
        // No "Expect: 100-continue" round trip for small forms.
        t->headers = curl_slist_append(t->headers, "Expect:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    request->clientData = t.get();
    curl_multi_add_handle(impl->multi, e);
    impl->transfers.push_back(std::move(t));
    // Start connecting now rather than a frame later.
    int running = 0;
    curl_multi_perform(impl->multi, &running);
}

// Does not complete the request. The pointer is only compared with live transfers, so a null one,
// as Poll leaves behind, changes nothing.
void CurlHttp::Cancel(HttpRequest& request) {
    auto* t = static_cast<Transfer*>(request.clientData);
    request.clientData = nullptr;
    auto it = std::find_if(impl->transfers.begin(), impl->transfers.end(), [&](const auto& p) { return p.get() == t; });
    if (it != impl->transfers.end()) impl->Remove(t);
}

void CurlHttp::Poll() {
    if (impl->transfers.empty()) return;
    int running = 0;
    curl_multi_perform(impl->multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(impl->multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
        if (!t) continue;
        // The message is curl's memory and becomes invalid once the handle is removed, so the code
        // is copied first.
        CURLcode code = message->data.result;
        // Cleared before completing, so a Cancel made during Complete finds no transfer and cannot
        // destroy the one Finish is using.
        t->request->clientData = nullptr;
        // Completing may release the last reference elsewhere; keep the transfer until done.
        impl->Finish(*t, code);
        impl->Remove(t);
    }
}

}  // namespace engine

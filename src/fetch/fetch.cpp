#include "fetch/fetch.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "fetch/socket.h"
#include "fetch/wire.h"
#include "util/strings.h"

namespace torvane {
namespace {

using wire::StartsWithNoCase;

int EffectiveTimeout(const FetchOptions& options) {
    return options.timeoutSeconds > 0 ? options.timeoutSeconds : kDefaultPageTimeoutSeconds;
}

size_t EffectiveCap(const FetchOptions& options) {
    return options.maxPageBytes > 0 ? options.maxPageBytes : kDefaultMaxPageBytes;
}

// ---------------------------------------------------------------------------------------------------
// libcurl

}  // namespace

void InitFetching() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

struct CurlRequest {
    std::string url;
    std::vector<std::string> headers;  // extra request header lines
    std::string userAgent;             // empty: none set
    std::string cookieFile;            // empty: cookie engine off
    bool followRedirects = true;
    bool acceptEncoding = true;
    bool keepConnection = false;  // FetchOptions::keepConnections
    int timeoutSeconds = kDefaultPageTimeoutSeconds;
    size_t maxPageBytes = kDefaultMaxPageBytes;
    std::shared_ptr<const std::atomic<bool>> cancel;
};

bool Cancelled(const std::shared_ptr<const std::atomic<bool>>& cancel) {
    return cancel && cancel->load();
}

// What the callbacks of one transfer collect.
struct Transfer {
    explicit Transfer(size_t cap) : body(cap) {}
    wire::BoundedBody body;
    wire::HeaderBudget headers;
    bool inHead = false;  // an answer's header block has begun and not ended
    std::string error;    // why a callback stopped the transfer (other than the page cap)
};

// libcurl hands over the body after decompression, a piece of at most CURL_MAX_WRITE_SIZE bytes at a
// time; refusing a piece stops the transfer before anything more is read or decompressed.
size_t OnBody(char* data, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const size_t n = size * count;
    try {
        if (!t->body.Add(std::string_view(data, n)))
            return 0;
    } catch (const std::bad_alloc&) {
        t->error = "out of memory";
        return 0;
    }
    return n;
}

// Called once per header line (status line and the empty line included) of every answer, redirects
// and interim answers too.
size_t OnHeader(char* data, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (StartsWithNoCase(line, "http/")) {
        t->headers.Reset();
        t->inHead = true;
    } else if (line == "\r\n" || line == "\n") {
        t->inHead = false;
    }
    if (!t->headers.Take(n)) {
        t->error = t->headers.error();
        return 0;
    }
    return n;
}

// libcurl's progress callback, set only for a cancellable transfer: non-zero stops the transfer.
int OnProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return Cancelled(static_cast<const CurlRequest*>(userdata)->cancel) ? 1 : 0;
}

std::string CurlErrorText(CURLcode rc, const char* detail, long osErrno) {
    const std::string reason = detail[0] ? detail : curl_easy_strerror(rc);
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
            return "time-out (" + reason + ")";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "unknown host (" + reason + ")";
        case CURLE_COULDNT_CONNECT:
            if (osErrno == ECONNREFUSED)
                return "connection refused (" + reason + ")";
            break;
        default:
            break;
    }
    return reason;
}

// The calling thread's easy handle, made on first use and freed when the thread ends (with the
// connection it may keep). Each call starts from curl_easy_reset and drops the cookies an earlier
// call may have received, so a call sees what a fresh handle would: only the cookie file's cookies.
// What the reuse saves is the handle's own setup (its wake-up socket pair, caches and buffers) on
// every page, and with FetchOptions::keepConnections the connection's.
class ThreadHandle {
public:
    ~ThreadHandle() {
        if (curl_)
            curl_easy_cleanup(curl_);
    }
    // The handle, reset, ready for a transfer with or without the cookie engine. A handle keeps every
    // cookie file it was ever given (and what it read from them) until it is freed, so a transfer
    // with cookies gets a handle of its own, freed with the next call.
    CURL* Take(bool withCookies) {
        if (curl_ && (withCookies || cookiesUsed_)) {
            curl_easy_cleanup(curl_);
            curl_ = nullptr;
        }
        if (!curl_) {
            curl_ = curl_easy_init();
        } else {
            curl_easy_reset(curl_);
        }
        cookiesUsed_ = curl_ && withCookies;
        return curl_;
    }

private:
    CURL* curl_ = nullptr;
    bool cookiesUsed_ = false;
};

// One transfer on the calling thread's easy handle. A failed or refused transfer gives an empty body.
FetchResult CurlFetch(const CurlRequest& request) {
    InitFetching();
    thread_local ThreadHandle handle;
    FetchResult result;
    // Without a cookie file (the usual case: the browser has written none) the cookie engine stays off.
    const bool withCookies = !request.cookieFile.empty() && access(request.cookieFile.c_str(), R_OK) == 0;
    CURL* curl = handle.Take(withCookies);
    if (!curl) {
        result.error = "cannot start a transfer (libcurl)";
        return result;
    }
    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers) {
        curl_slist* next = curl_slist_append(headers, h.c_str());
        if (!next) {
            curl_slist_free_all(headers);
            result.error = "out of memory";
            return result;
        }
        headers = next;
    }
    Transfer transfer(request.maxPageBytes);
    char detail[CURL_ERROR_SIZE] = "";
    const long timeout = request.timeoutSeconds;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (request.keepConnection) {
        curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    if (request.followRedirects) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_AUTOREFERER, 1L);
    }
    if (request.acceptEncoding)
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    if (!request.userAgent.empty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    // Read only: the embedded browser owns the file; no cookie jar is written back.
    if (withCookies)
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, request.cookieFile.c_str());
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.cancel) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);

    result.status = static_cast<int>(status);
    if (Cancelled(request.cancel)) {
        result.error = kCancelledText;
    } else if (transfer.body.cut()) {
        result.tooLarge = true;
        result.error = wire::TooLargeText(request.maxPageBytes);
        result.body = std::move(transfer.body.text());
    } else if (!transfer.error.empty()) {
        result.error = std::move(transfer.error);
    } else if (rc == CURLE_OUT_OF_MEMORY && transfer.inHead) {
        // libcurl refuses a header line longer than it can hold with this code and no message.
        result.error = "headers too large (a header line longer than " +
                       std::to_string(CURL_MAX_HTTP_HEADER) + " bytes)";
    } else if (rc != CURLE_OK) {
        result.error = CurlErrorText(rc, detail, osErrno);
    } else {
        result.body = std::move(transfer.body.text());
    }
    return result;
}

std::string RefererOf(std::string_view url) {
    size_t slash = url.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return std::string(url.substr(0, slash + 1));
}

FetchResult Failure(std::string error) {
    FetchResult r;
    r.error = std::move(error);
    return r;
}

// The fetch functions never throw: whatever escapes a transfer becomes its error text.
template <typename F>
FetchResult Guarded(F&& fetch) {
    try {
        return fetch();
    } catch (const std::bad_alloc&) {
        return Failure("out of memory");
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
}

}  // namespace

FetchOptions CrawlFetchOptions(int timeoutSeconds, int maxPageMB, const std::string& dataFolder) {
    FetchOptions options;
    options.timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : kDefaultPageTimeoutSeconds;
    options.maxPageBytes = maxPageMB > 0 ? static_cast<size_t>(maxPageMB) << 20 : kDefaultMaxPageBytes;
    options.cookieFile = dataFolder + "/" + kCookieFileName;
    return options;
}

FetchResult FetchPage(std::string_view sURL, const FetchOptions& options) {
    return Guarded([&] {
        if (Cancelled(options.cancel))
            return Failure(kCancelledText);
        std::string_view url = TrimBlanks(sURL);
        if (url.empty())
            return Failure("empty address");
        CurlRequest request;
        if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) {
            request.url = wire::EscapeRequestBytes(url);
        } else {
            request.url = "http://" + wire::EscapeRequestBytes(url);
        }
        request.userAgent = options.userAgent;
        request.cookieFile = options.cookieFile;
        request.timeoutSeconds = EffectiveTimeout(options);
        request.maxPageBytes = EffectiveCap(options);
        request.keepConnection = options.keepConnections;
        request.cancel = options.cancel;
        return CurlFetch(request);
    });
}

FetchResult FetchPageBySocket(std::string_view sURL, bool BoReferer, const FetchOptions& options) {
    return Guarded([&] {
        if (Cancelled(options.cancel))
            return Failure(kCancelledText);
        const std::string_view url = TrimBlanks(sURL);
        if (url.empty())
            return Failure("empty address");
        const std::string referer = BoReferer ? RefererOf(url) : std::string();
        const int timeout = EffectiveTimeout(options);

        if (StartsWithNoCase(url, "https://")) {
            // TLS is libcurl's job; the request keeps the socket path's header lines and, like it,
            // follows no redirect and asks for no compression. Without the Range line there is no
            // partial answer to ask again for.
            CurlRequest request;
            request.url = wire::EscapeRequestBytes(url);
            // ("Referer;" is libcurl's spelling of a header line sent with an empty value.)
            request.headers = {"Accept: */*", std::string("User-Agent: ") + kSocketUserAgent,
                               referer.empty() ? std::string("Referer;") : "Referer: " + referer,
                               kSocketCookieLine};
            request.followRedirects = false;
            request.acceptEncoding = false;
            request.timeoutSeconds = timeout;
            request.maxPageBytes = EffectiveCap(options);
            request.cancel = options.cancel;
            return CurlFetch(request);
        }

        std::string_view rest = url;
        if (StartsWithNoCase(rest, "http://"))
            rest.remove_prefix(7);
        const std::optional<socketpath::SocketTarget> target = socketpath::ParseSocketTarget(rest);
        if (!target)
            return Failure("bad address (no host, or a port that is not 1 to 65535)");
        return socketpath::SocketRequest(*target, referer, timeout, EffectiveCap(options), options.cancel);
    });
}

std::string DownloadPage(std::string_view sURL, const FetchOptions& options) {
    return FetchPage(sURL, options).body;
}

std::string SocketDownloadPage(std::string_view sURL, bool BoReferer, const FetchOptions& options) {
    return FetchPageBySocket(sURL, BoReferer, options).body;
}

}  // namespace torvane

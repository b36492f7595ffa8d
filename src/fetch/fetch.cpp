#include "fetch/fetch.h"

#include <curl/curl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "fetch/download.h"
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

// The outcome of readying libcurl, once for the process.
CURLcode GlobalInit() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

struct CurlRequest {
    std::string url;
    std::vector<std::string> headers;  // extra request header lines
    std::string userAgent;             // empty: none set
    std::string cookieFile;            // empty: cookie engine off
    bool followRedirects = true;
    bool acceptEncoding = true;
    bool keepConnection = false;  // FetchOptions::keepConnections
    bool direct = false;          // no proxy, whatever the environment says
    int timeoutSeconds = kDefaultPageTimeoutSeconds;
    size_t maxPageBytes = kDefaultMaxPageBytes;
    std::shared_ptr<const std::atomic<bool>> cancel;
};

bool Cancelled(const std::shared_ptr<const std::atomic<bool>>& cancel) {
    return cancel && cancel->load();
}

// ---------------------------------------------------------------------------------------------------
// Compressed pages. libcurl hands over the body as it came; a compressed one is inflated here, in one
// piece once it is complete (libdeflate: about twice as fast as zlib's inflate, which is a good part
// of what a crawl spends on a page). Only a page cut at the cap is inflated by zlib, as far as the cap.

// The content codings asked for.
constexpr const char* kAcceptEncodingLine = "Accept-Encoding: gzip, deflate";

// Room for a compressed body: its page may be up to the cap, and stored (incompressible) data, the
// gzip header's own fields and the trailer weigh a little more than what they carry.
size_t CompressedCap(size_t cap) {
    return cap + cap / 16 + (size_t{128} << 10);
}

enum class Coding { Gzip, Deflate };

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Inflates the whole of data into at most cap bytes. Null when data does not inflate in that room:
// it is broken, or its page is longer than cap (*tooLarge).
std::optional<std::string> InflateWhole(Coding coding, bool zlibWrapped, std::string_view data, size_t cap,
                                        bool* tooLarge) {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        throw std::bad_alloc();
    const size_t guess = std::min(cap, std::max<size_t>(4 * data.size(), 64 << 10));
    size_t room = guess;
    // A gzip member ends with the length of its page (modulo 4 GiB): a better first guess, when true.
    if (coding == Coding::Gzip && data.size() >= 18) {
        const auto* end = reinterpret_cast<const unsigned char*>(data.data() + data.size());
        const size_t length = end[-4] | end[-3] << 8 | end[-2] << 16 | static_cast<size_t>(end[-1]) << 24;
        room = std::min(cap, std::max(length, size_t{1}));
    }
    std::string out;
    for (;;) {
        out.resize(room);
        size_t in = 0;
        size_t produced = 0;
        libdeflate_result r;
        if (coding == Coding::Gzip)
            r = libdeflate_gzip_decompress_ex(decompressor.get(), data.data(), data.size(), out.data(), room,
                                              &in, &produced);
        else if (zlibWrapped)
            r = libdeflate_zlib_decompress_ex(decompressor.get(), data.data(), data.size(), out.data(), room,
                                              &in, &produced);
        else
            r = libdeflate_deflate_decompress_ex(decompressor.get(), data.data(), data.size(), out.data(),
                                                 room, &in, &produced);
        if (r == LIBDEFLATE_SUCCESS) {
            out.resize(produced);  // bytes after the compressed data are no part of the page
            return out;
        }
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE)
            return std::nullopt;
        if (room >= cap) {
            *tooLarge = true;
            return std::nullopt;
        }
        room = room > cap / 2 ? cap : std::max(2 * room, guess);
    }
}

// The first cap bytes of the page in data, which may end early (a body cut at its cap); as far as the
// data inflates when it is broken further on.
std::string InflatePrefix(Coding coding, bool zlibWrapped, std::string_view data, size_t cap) {
    z_stream z{};
    const int windowBits = coding == Coding::Gzip ? 16 + MAX_WBITS : zlibWrapped ? MAX_WBITS : -MAX_WBITS;
    if (inflateInit2(&z, windowBits) != Z_OK)
        throw std::bad_alloc();
    std::string out;
    char piece[1 << 14];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    while (out.size() < cap) {
        const size_t left = data.size() - (reinterpret_cast<const char*>(z.next_in) - data.data());
        z.avail_in = static_cast<uInt>(std::min<size_t>(left, 1 << 20));
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = static_cast<uInt>(std::min(sizeof piece, cap - out.size()));
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.append(piece, static_cast<size_t>(reinterpret_cast<char*>(z.next_out) - piece));
        if (rc != Z_OK)
            break;  // the end of the data, or broken data
    }
    inflateEnd(&z);
    return out;
}

// A deflate body may come with or without its zlib wrapper; libcurl took both.
bool ZlibWrapped(std::string_view data) {
    if (data.size() < 2)
        return false;
    const auto cmf = static_cast<unsigned char>(data[0]);
    const auto flg = static_cast<unsigned char>(data[1]);
    return (cmf & 0x0F) == Z_DEFLATED && (cmf * 256 + flg) % 31 == 0;
}

// What a compressed body holds.
struct Decoded {
    std::string page;
    bool tooLarge = false;
    std::string error;
};

// The codings a "Content-Encoding" value names, in lower case and in the order applied, without
// "identity" (which changes nothing).
std::vector<std::string> CodingNames(std::string_view codings) {
    std::vector<std::string> names;
    for (std::string_view rest = codings; !rest.empty();) {
        const size_t comma = rest.find(',');
        std::string name = AsciiLower(TrimBlanks(rest.substr(0, comma)));
        if (!name.empty() && name != "identity")
            names.push_back(std::move(name));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return names;
}

// The page in body, sent with the codings named (undone from the last). cutShort: the body was cut
// at its cap, so its page is longer than the cap.
Decoded DecodeBody(std::string body, const std::vector<std::string>& names, size_t cap, bool cutShort) {
    Decoded d;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        Coding coding;
        if (*it == "gzip" || *it == "x-gzip") {
            coding = Coding::Gzip;
        } else if (*it == "deflate") {
            coding = Coding::Deflate;
        } else {
            d.error = "unsupported content encoding (" + *it + ")";
            return d;
        }
        const bool zlibWrapped = coding == Coding::Deflate && ZlibWrapped(body);
        bool tooLarge = cutShort;
        std::optional<std::string> whole;
        if (!cutShort)
            whole = InflateWhole(coding, zlibWrapped, body, cap, &tooLarge);
        if (whole) {
            body = std::move(*whole);
        } else if (tooLarge) {
            body = InflatePrefix(coding, zlibWrapped, body, cap);
            d.tooLarge = true;
            cutShort = true;  // the codings before it are cut short too
        } else {
            d.error = "broken compressed page (" + *it + ")";
            return d;
        }
    }
    d.page = std::move(body);
    return d;
}

// What the callbacks of one transfer collect.
struct Transfer {
    Transfer(size_t cap, bool decodes) : body(cap), cap(cap), decodes(decodes) {}
    wire::BoundedBody body;
    wire::HeaderBudget headers;
    const size_t cap;
    const bool decodes;          // compressed pages were asked for: the body may come compressed
    std::string contentCodings;  // "Content-Encoding" of the answer being received
    bool bodyBegun = false;
    bool inHead = false;  // an answer's header block has begun and not ended
    std::string error;    // why a callback stopped the transfer (other than the page cap)

    bool compressed() const { return decodes && !CodingNames(contentCodings).empty(); }
};

// libcurl hands over the body a piece of at most CURL_MAX_WRITE_SIZE bytes at a time; refusing a
// piece stops the transfer before anything more is read.
size_t OnBody(char* data, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const size_t n = size * count;
    try {
        if (!t->bodyBegun) {
            t->bodyBegun = true;
            if (t->compressed())
                t->body = wire::BoundedBody(CompressedCap(t->cap));
        }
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
        t->contentCodings.clear();
    } else if (line == "\r\n" || line == "\n") {
        t->inHead = false;
    } else if (StartsWithNoCase(line, "content-encoding:")) {
        // Several lines name the codings in the order applied, as one line with commas would.
        const std::string_view value = TrimBlanks(line.substr(17));
        if (!value.empty())
            t->contentCodings += (t->contentCodings.empty() ? "" : ", ") + std::string(value);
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
    FetchResult result;
    if (const CURLcode init = GlobalInit(); init != CURLE_OK) {
        result.error = std::string("cannot start libcurl (") + curl_easy_strerror(init) + ")";
        return result;
    }
    thread_local ThreadHandle handle;
    // Without a cookie file (the usual case: the browser has written none) the cookie engine stays off.
    const bool withCookies = !request.cookieFile.empty() && access(request.cookieFile.c_str(), R_OK) == 0;
    CURL* curl = handle.Take(withCookies);
    if (!curl) {
        result.error = "cannot start a transfer (libcurl)";
        return result;
    }
    curl_slist* headers = nullptr;
    std::vector<std::string> headerLines = request.headers;
    if (request.acceptEncoding)
        headerLines.emplace_back(kAcceptEncodingLine);
    for (const std::string& h : headerLines) {
        curl_slist* next = curl_slist_append(headers, h.c_str());
        if (!next) {
            curl_slist_free_all(headers);
            result.error = "out of memory";
            return result;
        }
        headers = next;
    }
    Transfer transfer(request.maxPageBytes, request.acceptEncoding);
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
    if (!request.userAgent.empty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    if (request.direct)
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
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
    } else if (transfer.compressed() && transfer.error.empty() && (rc == CURLE_OK || transfer.body.cut()) &&
               !transfer.body.text().empty()) {
        Decoded page = DecodeBody(std::move(transfer.body.text()), CodingNames(transfer.contentCodings),
                                  request.maxPageBytes, transfer.body.cut());
        if (!page.error.empty()) {
            result.error = std::move(page.error);
        } else {
            result.tooLarge = page.tooLarge;
            if (page.tooLarge)
                result.error = wire::TooLargeText(request.maxPageBytes);
            result.body = std::move(page.page);
        }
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

void InitFetching() {
    GlobalInit();
}

FetchOptions CrawlFetchOptions(int timeoutSeconds, int maxPageMB, const std::string& dataFolder) {
    FetchOptions options;
    options.timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : kDefaultPageTimeoutSeconds;
    options.maxPageBytes = maxPageMB > 0 ? static_cast<size_t>(maxPageMB) << 20 : kDefaultMaxPageBytes;
    options.cookieFile = dataFolder + "/" + kCookieFileName;
    return options;
}

namespace {

FetchResult FetchPageWith(std::string_view sURL, const FetchOptions& options, bool direct) {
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
        request.direct = direct;
        request.cancel = options.cancel;
        return CurlFetch(request);
    });
}

}  // namespace

FetchResult FetchPage(std::string_view sURL, const FetchOptions& options) {
    return FetchPageWith(sURL, options, false);
}

FetchResult FetchText(std::string_view address, const FetchOptions& options) {
    FetchOptions direct = options;
    direct.userAgent.clear();
    direct.cookieFile.clear();
    return FetchPageWith(address, direct, true);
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

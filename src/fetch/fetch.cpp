#include "fetch/fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace torvane {
namespace {

using Clock = std::chrono::steady_clock;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i])
            return false;
    }
    return true;
}

std::string ToLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

// Spaces and control characters cannot travel in a request line: they are sent percent-encoded, as a
// browser sends them. Every other byte (also the bytes of Chinese text) goes out unchanged.
std::string EscapeRequestBytes(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int EffectiveTimeout(const FetchOptions& options) {
    return options.timeoutSeconds > 0 ? options.timeoutSeconds : kDefaultPageTimeoutSeconds;
}

// ---------------------------------------------------------------------------------------------------
// libcurl

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlRequest {
    std::string url;
    std::vector<std::string> headers;  // extra request header lines
    std::string userAgent;             // empty: none set
    std::string cookieFile;            // empty: cookie engine off
    bool followRedirects = true;
    bool acceptEncoding = true;
    int timeoutSeconds = kDefaultPageTimeoutSeconds;
};

size_t AppendBody(char* data, size_t size, size_t count, void* userdata) {
    auto* body = static_cast<std::string*>(userdata);
    try {
        body->append(data, size * count);
    } catch (...) {
        return 0;  // aborts the transfer
    }
    return size * count;
}

// The calling thread's easy handle, made on first use and freed when the thread ends. Each call
// starts from curl_easy_reset, drops the cookies an earlier call may have received and forbids
// connection reuse, so a call sees what a fresh handle would: only the cookie file's cookies, a new
// connection per page. What the reuse saves is the handle's own setup (its wake-up socket pair,
// caches and buffers) on every page.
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

// One transfer on the calling thread's easy handle. Any failure gives an empty text.
std::string CurlFetch(const CurlRequest& request) {
    InitCurlOnce();
    thread_local ThreadHandle handle;
    // Without a cookie file (the usual case: the browser has written none) the cookie engine stays off.
    const bool withCookies = !request.cookieFile.empty() && access(request.cookieFile.c_str(), R_OK) == 0;
    CURL* curl = handle.Take(withCookies);
    if (!curl)
        return {};
    std::string body;
    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers) {
        curl_slist* next = curl_slist_append(headers, h.c_str());
        if (!next) {
            curl_slist_free_all(headers);
            return {};
        }
        headers = next;
    }
    const long timeout = request.timeoutSeconds;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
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
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK)
        return {};
    return body;
}

// ---------------------------------------------------------------------------------------------------
// Plain socket

struct SocketTarget {
    std::string host;      // name or address to resolve (no brackets)
    std::string port;      // decimal
    std::string hostLine;  // value of the Host line: the host as written, with its port when given
    std::string path;      // request target, starting with "/"
};

// Splits an address without scheme: host[:port] up to the first "/", "?" or "#", then the path.
std::optional<SocketTarget> ParseSocketTarget(std::string_view rest) {
    size_t end = rest.find_first_of("/?#");
    std::string_view hostPort = rest.substr(0, end);
    std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (size_t hash = path.find('#'); hash != std::string_view::npos)
        path = path.substr(0, hash);
    if (size_t at = hostPort.rfind('@'); at != std::string_view::npos)
        hostPort.remove_prefix(at + 1);
    if (hostPort.empty())
        return std::nullopt;

    SocketTarget t;
    t.hostLine = ToLower(hostPort);
    std::string_view host = hostPort;
    std::string_view port;
    if (hostPort.front() == '[') {
        size_t close = hostPort.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = hostPort.substr(1, close - 1);
        std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    } else if (size_t colon = hostPort.rfind(':'); colon != std::string_view::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    if (host.empty())
        return std::nullopt;
    if (port.empty()) {
        t.port = "80";
        if (hostPort.back() == ':')
            t.hostLine.pop_back();
    } else {
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || ptr != port.data() + port.size() || value == 0 || value > 65535) {
            return std::nullopt;
        }
        t.port = std::to_string(value);
    }
    t.host = ToLower(host);
    if (path.empty()) {
        t.path = "/";
    } else if (path.front() == '?') {
        t.path = "/" + EscapeRequestBytes(path);
    } else {
        t.path = EscapeRequestBytes(path);
    }
    return t;
}

class Connection {
public:
    Connection(Clock::time_point deadline) : deadline_(deadline) {}
    ~Connection() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Connect(const SocketTarget& target) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &found) != 0 || !found)
            return false;
        bool ok = false;
        for (addrinfo* ai = found; ai && !ok; ai = ai->ai_next) {
            int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
            if (fd < 0)
                continue;
            if (ConnectOne(fd, ai->ai_addr, ai->ai_addrlen)) {
                fd_ = fd;
                ok = true;
            } else {
                ::close(fd);
            }
        }
        freeaddrinfo(found);
        return ok;
    }

    bool SendAll(std::string_view data) {
        while (!data.empty()) {
            if (!WaitFor(POLLOUT))
                return false;
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                    continue;
                return false;
            }
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // One line ended by CR LF (or a bare LF), without its line end; false when the connection ended
    // or went silent before a line end arrived.
    bool ReadLine(std::string& line) {
        line.clear();
        while (true) {
            size_t lf = buffer_.find('\n', pos_);
            if (lf != std::string::npos) {
                line.assign(buffer_, pos_, lf - pos_);
                pos_ = lf + 1;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return true;
            }
            if (!Fill()) {
                line.assign(buffer_, pos_, std::string::npos);
                pos_ = buffer_.size();
                return false;
            }
        }
    }

    // Appends up to count bytes to out; false when the connection ended or went silent first.
    bool ReadExact(size_t count, std::string& out) {
        while (count > 0) {
            if (pos_ >= buffer_.size() && !Fill())
                return false;
            size_t take = std::min(count, buffer_.size() - pos_);
            out.append(buffer_, pos_, take);
            pos_ += take;
            count -= take;
        }
        return true;
    }

    // Appends everything until the peer closes or goes silent.
    void ReadToEnd(std::string& out) {
        do {
            out.append(buffer_, pos_, std::string::npos);
            pos_ = buffer_.size();
        } while (Fill());
    }

private:
    bool ConnectOne(int fd, const sockaddr* addr, socklen_t len) {
        if (::connect(fd, addr, len) == 0)
            return true;
        if (errno != EINPROGRESS)
            return false;
        const int saved = fd_;
        fd_ = fd;
        bool ready = WaitFor(POLLOUT);
        fd_ = saved;
        if (!ready)
            return false;
        int error = 0;
        socklen_t errorLen = sizeof error;
        return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLen) == 0 && error == 0;
    }

    // Waits for the socket, at most kSocketReadTimeoutMs and never past the page's deadline.
    bool WaitFor(short events) {
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{fd_, events, 0};
            int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSocketReadTimeoutMs)));
            if (rc > 0)
                return true;
            if (rc == 0)
                return false;
            if (errno != EINTR)
                return false;
        }
    }

    bool Fill() {
        if (pos_ > 0 && pos_ == buffer_.size()) {
            buffer_.clear();
            pos_ = 0;
        }
        char chunk[8192];
        while (true) {
            if (!WaitFor(POLLIN))
                return false;
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer_.append(chunk, static_cast<size_t>(n));
                return true;
            }
            if (n == 0)
                return false;
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
        }
    }

    int fd_ = -1;
    Clock::time_point deadline_;
    std::string buffer_;
    size_t pos_ = 0;
};

struct ResponseHead {
    int status = 0;
    bool chunked = false;
    long long contentLength = -1;  // -1: not sent
};

bool ReadHead(Connection& conn, ResponseHead& head, std::string& body) {
    std::string line;
    while (true) {
        if (!conn.ReadLine(line) && line.empty())
            return false;
        if (!StartsWithNoCase(line, "http/")) {
            // No status line: a bare answer whose every byte is the page.
            body = line + "\r\n";
            conn.ReadToEnd(body);
            head.status = 0;
            return true;
        }
        size_t sp = line.find(' ');
        head.status = 0;
        if (sp != std::string::npos) {
            std::from_chars(line.data() + sp + 1, line.data() + line.size(), head.status);
        }
        head.chunked = false;
        head.contentLength = -1;
        while (true) {
            bool complete = conn.ReadLine(line);
            if (line.empty()) {
                if (!complete)
                    return false;
                break;
            }
            size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const std::string name = ToLower(Trim(std::string_view(line).substr(0, colon)));
            const std::string_view value = Trim(std::string_view(line).substr(colon + 1));
            if (name == "transfer-encoding") {
                head.chunked = ToLower(value).find("chunked") != std::string::npos;
            } else if (name == "content-length") {
                long long n = 0;
                auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
                if (ec == std::errc() && ptr == value.data() + value.size() && n >= 0)
                    head.contentLength = n;
            }
            if (!complete)
                return false;
        }
        // Interim answers (100 Continue and the like) are followed by the real one.
        if (head.status >= 100 && head.status < 200 && head.status != 101)
            continue;
        return true;
    }
}

void ReadChunkedBody(Connection& conn, std::string& body) {
    std::string line;
    while (true) {
        if (!conn.ReadLine(line))
            return;
        std::string_view size = Trim(line);
        if (size_t semi = size.find(';'); semi != std::string_view::npos)
            size = Trim(size.substr(0, semi));
        unsigned long long n = 0;
        auto [ptr, ec] = std::from_chars(size.data(), size.data() + size.size(), n, 16);
        if (ec != std::errc() || ptr == size.data())
            return;  // not a chunk size: stop here
        if (n == 0)
            return;  // last chunk; trailers are not needed
        if (!conn.ReadExact(n, body))
            return;
        if (!conn.ReadLine(line))
            return;  // the CR LF after the chunk data
    }
}

enum class Attempt { Done, AskWithoutRange };

Attempt SocketAttempt(const SocketTarget& target, const std::string& referer, bool withRange,
                      Clock::time_point deadline, std::string& body) {
    body.clear();
    Connection conn(deadline);
    if (!conn.Connect(target))
        return Attempt::Done;
    std::string request;
    request += "GET " + target.path + " HTTP/1.1\r\n";
    request += "Accept: */*\r\n";
    request += std::string("User-Agent: ") + kSocketUserAgent + "\r\n";
    request += "Referer: " + referer + "\r\n";
    if (withRange)
        request += std::string(kSocketRangeLine) + "\r\n";
    request += std::string(kSocketCookieLine) + "\r\n";
    request += "Host: " + target.hostLine + "\r\n";
    request += "\r\n";
    if (!conn.SendAll(request))
        return Attempt::Done;

    ResponseHead head;
    if (!ReadHead(conn, head, body))
        return Attempt::Done;
    if (withRange && (head.status == 206 || head.status == 416))
        return Attempt::AskWithoutRange;
    if (head.status == 204 || head.status == 304)
        return Attempt::Done;
    if (head.chunked) {
        ReadChunkedBody(conn, body);
    } else if (head.contentLength >= 0) {
        conn.ReadExact(static_cast<size_t>(head.contentLength), body);
    } else {
        conn.ReadToEnd(body);
    }
    return Attempt::Done;
}

std::string RefererOf(std::string_view url) {
    size_t slash = url.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return std::string(url.substr(0, slash + 1));
}

}  // namespace

FetchOptions CrawlFetchOptions(int timeoutSeconds, const std::string& dataFolder) {
    FetchOptions options;
    options.timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : kDefaultPageTimeoutSeconds;
    options.cookieFile = dataFolder + "/" + kCookieFileName;
    return options;
}

int PageTimeoutFromSetting(std::string_view value) {
    value = Trim(value);
    int n = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || ptr != value.data() + value.size() || n <= 0)
        return kDefaultPageTimeoutSeconds;
    return n;
}

std::string DownloadPage(std::string_view sURL, const FetchOptions& options) {
    try {
        std::string_view url = Trim(sURL);
        if (url.empty())
            return {};
        CurlRequest request;
        if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) {
            request.url = EscapeRequestBytes(url);
        } else {
            request.url = "http://" + EscapeRequestBytes(url);
        }
        request.userAgent = options.userAgent;
        request.cookieFile = options.cookieFile;
        request.timeoutSeconds = EffectiveTimeout(options);
        return CurlFetch(request);
    } catch (...) {
        return {};
    }
}

std::string SocketDownloadPage(std::string_view sURL, bool BoReferer, const FetchOptions& options) {
    try {
        const std::string_view url = Trim(sURL);
        if (url.empty())
            return {};
        const std::string referer = BoReferer ? RefererOf(url) : std::string();
        const int timeout = EffectiveTimeout(options);

        if (StartsWithNoCase(url, "https://")) {
            // TLS is libcurl's job; the request keeps the socket path's header lines and, like it,
            // follows no redirect and asks for no compression. Without the Range line there is no
            // partial answer to ask again for.
            CurlRequest request;
            request.url = EscapeRequestBytes(url);
            // ("Referer;" is libcurl's spelling of a header line sent with an empty value.)
            request.headers = {"Accept: */*", std::string("User-Agent: ") + kSocketUserAgent,
                               referer.empty() ? std::string("Referer;") : "Referer: " + referer,
                               kSocketCookieLine};
            request.followRedirects = false;
            request.acceptEncoding = false;
            request.timeoutSeconds = timeout;
            return CurlFetch(request);
        }

        std::string_view rest = url;
        if (StartsWithNoCase(rest, "http://"))
            rest.remove_prefix(7);
        const std::optional<SocketTarget> target = ParseSocketTarget(rest);
        if (!target)
            return {};
        const auto deadline = Clock::now() + std::chrono::seconds(timeout);
        std::string body;
        if (SocketAttempt(*target, referer, true, deadline, body) == Attempt::AskWithoutRange) {
            SocketAttempt(*target, referer, false, deadline, body);
        }
        return body;
    } catch (...) {
        return {};
    }
}

}  // namespace torvane

// Page download: the ordinary path (libcurl with the user's proxy, redirects, compression and the
// shared cookie file) and the plain-socket path that sends the directory sites' fixed request lines
// with an optional Referer. Both are called from every crawl thread at once; each call uses its own
// socket or its thread's own handle (reset for every call) and reads nothing but the options handed
// to it.
//
// Both paths keep a page within fixed bounds whatever the server sends: a page longer than
// FetchOptions::maxPageBytes, counted after decompression, is refused. The transfer stops as soon as
// the body passes the cap (nothing past it is read or decompressed, and no more than the cap is ever
// held); the socket path refuses an answer whose Content-Length is over the cap before reading its
// body. An answer's header block may hold at most kMaxHeaderBytes in at most kMaxHeaderLines lines.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace torvane {

// User agent of DownloadPage.
inline constexpr char kDownloadUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
// User agent line of SocketDownloadPage (fixed, like every other line of its request).
inline constexpr char kSocketUserAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)";
// The Range line of the socket request; a server that honours it answers 206 or 416 and is asked again
// without it.
inline constexpr char kSocketRangeLine[] = "Range: bytes=49451-";
// The fixed visitor cookie of the socket request.
inline constexpr char kSocketCookieLine[] =
    "Cookie: WT_FPC=id=3f2a9c4e7b1d4e0f8a6c5b2d9e1f7a30;lv=1262304000000;ss=1262304000000;";
// Name of the cookie file (Netscape format) in the data folder; the embedded browser writes it.
inline constexpr char kCookieFileName[] = "cookies.txt";
// Page time-out when the setting is missing or not a positive number of seconds.
inline constexpr int kDefaultPageTimeoutSeconds = 30;
// Longest wait for one read of the socket path.
inline constexpr int kSocketReadTimeoutMs = 8000;
// Page cap in megabytes when the setting "MaxPageMB" is missing or not a positive number.
inline constexpr int kDefaultMaxPageMB = 16;
inline constexpr size_t kDefaultMaxPageBytes = size_t{kDefaultMaxPageMB} << 20;
// Bounds of one answer's header block (status line, header lines and the empty line that ends it).
// Each answer of a redirect chain, and each interim answer, has bounds of its own.
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr int kMaxHeaderLines = 200;
// How often the socket path looks at FetchOptions::cancel while it waits.
inline constexpr int kCancelCheckMs = 100;
// The error of a cancelled fetch.
inline constexpr char kCancelledText[] = "cancelled";

struct FetchOptions {
    // Whole-page time-out in seconds (setting "SearchTimeOut"); 0 or less means the default.
    int timeoutSeconds = kDefaultPageTimeoutSeconds;
    // Netscape cookie file read (never written) by DownloadPage; empty: no cookies.
    std::string cookieFile;
    // User agent of DownloadPage.
    std::string userAgent = kDownloadUserAgent;
    // Longest page taken, in bytes after decompression (setting "MaxPageMB"); 0 means the default.
    size_t maxPageBytes = kDefaultMaxPageBytes;
    // DownloadPage keeps the calling thread's connection open after a page and takes it again for the
    // thread's next page to the same site (one idle connection a thread). Off: every page has a
    // connection of its own, closed after it, so that the connections open to a site are exactly the
    // pages being fetched from it.
    bool keepConnections = false;
    // When set and true, a transfer stops soon (the socket path within kCancelCheckMs, libcurl within
    // about a second) with an empty body and the error kCancelledText; one that starts then does not
    // connect at all. Lets a window drop the downloads it no longer waits for.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

// What one fetch brought back.
struct FetchResult {
    // The page as the callers use it: what DownloadPage and SocketDownloadPage return. Empty when the
    // fetch failed or the page was refused, except that the socket path keeps what arrived before its
    // connection ended or went silent.
    std::string body;
    // Status code of the last answer; 0 when no status line arrived (or the answer had none).
    int status = 0;
    // Why the page is empty or may be incomplete ("time-out (...)", "connection refused (...)",
    // "page cut at the page cap of N bytes", libcurl's reason ...); empty when the page arrived whole. An
    // HTTP error page is a page like any other: its status says what it is.
    std::string error;
    // The page was longer than the page cap: body holds its first cap bytes and error says it was cut.
    bool tooLarge = false;

    bool ok() const { return error.empty(); }
};

// Readies the transfer library (and its TLS library) for the process. Every fetch does this on
// first use; a program calls it once at start, before its threads fetch, so that the first
// search does not wait for it.
void InitFetching();

// Options as the crawl uses them: the given time-out, the page cap in megabytes (0 or less: the
// default) and the cookie file of the data folder.
FetchOptions CrawlFetchOptions(int timeoutSeconds, int maxPageMB, const std::string& dataFolder);

// Downloads sURL. An address without a scheme is fetched as "http://" plus the address; "https://"
// addresses are fetched over HTTPS. Redirects are followed; HTTP error pages are returned like any
// other page. Never throws.
FetchResult FetchPage(std::string_view sURL, const FetchOptions& options);

// Sends the fixed request lines on a plain TCP connection (port 80 unless the address names one).
// Chunked bodies are decoded and the body ends at Content-Length when the server sends one, else when
// the server closes or goes silent for kSocketReadTimeoutMs. With BoReferer the Referer line carries
// the address up to its last "/", else it is sent empty. Redirects are not followed (the redirect's
// own body is returned). A 206 or 416 answer to the Range line is asked again once without that line.
// "https://" addresses go through libcurl with the same header lines. Never throws.
FetchResult FetchPageBySocket(std::string_view sURL, bool BoReferer, const FetchOptions& options);

// The body of FetchPage: empty when the address is empty or cannot be fetched.
std::string DownloadPage(std::string_view sURL, const FetchOptions& options);

// The body of FetchPageBySocket: an unknown host or a refused connection gives an empty text; silence
// gives what arrived before the time-out.
std::string SocketDownloadPage(std::string_view sURL, bool BoReferer, const FetchOptions& options);

}  // namespace torvane

// Page download: the ordinary path (libcurl with the user's proxy, redirects, compression and the
// shared cookie file) and the plain-socket path that sends the directory sites' fixed request lines
// with an optional Referer. Both are called from every crawl thread at once; each call uses its own
// socket or its thread's own handle (reset for every call) and reads nothing but the options handed
// to it.
#pragma once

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

struct FetchOptions {
    // Whole-page time-out in seconds (setting "SearchTimeOut"); 0 or less means the default.
    int timeoutSeconds = kDefaultPageTimeoutSeconds;
    // Netscape cookie file read (never written) by DownloadPage; empty: no cookies.
    std::string cookieFile;
    // User agent of DownloadPage.
    std::string userAgent = kDownloadUserAgent;
};

// Options as the crawl uses them: the given time-out and the cookie file of the data folder.
FetchOptions CrawlFetchOptions(int timeoutSeconds, const std::string& dataFolder);

// Parses a stored "SearchTimeOut" value: its decimal number when that is a positive whole number,
// else kDefaultPageTimeoutSeconds.
int PageTimeoutFromSetting(std::string_view value);

// Downloads sURL and returns the body as received (decompressed), or an empty text when the address is
// empty or cannot be fetched. An address without a scheme is fetched as "http://" plus the address;
// "https://" addresses are fetched over HTTPS. Redirects are followed; HTTP error pages are returned
// like any other page. Never throws.
std::string DownloadPage(std::string_view sURL, const FetchOptions& options);

// Sends the fixed request lines on a plain TCP connection (port 80 unless the address names one) and
// returns the response body: chunked bodies are decoded and the body ends at Content-Length when the
// server sends one. With BoReferer the Referer line carries the address up to its last "/", else it
// is sent empty. Redirects are not followed (the redirect's own body is returned). A 206 or 416 answer
// to the Range line is asked again once without that line. "https://" addresses go through libcurl
// with the same header lines. An unknown host or a refused connection gives an empty text; silence
// gives what arrived before the time-out. Never throws.
std::string SocketDownloadPage(std::string_view sURL, bool BoReferer, const FetchOptions& options);

}  // namespace torvane

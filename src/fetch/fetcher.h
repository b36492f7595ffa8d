// The fetcher the crawl fetches every page through, and the politeness it keeps towards each host: at
// most a set number of connections at once, and an optional pause between the starts of two requests.
// The limits live here, in one place, and not as sleeps scattered over the crawl.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fetch/fetch.h"

namespace torvane {

// Which of the two fetch operations serves a page.
enum class FetchPath {
    Client,  // FetchPage (libcurl: proxy, redirects, compression, cookies)
    Socket,  // FetchPageBySocket (the fixed request lines)
};

struct PageRequest {
    std::string url;
    FetchPath path = FetchPath::Client;
    bool withReferer = false;  // Socket path only: send the Referer line with the address's folder
};

// Error text of a fetch that was given up because its stop was requested before it began.
inline constexpr char kFetchStoppedText[] = "stopped before the request was sent";

// Fetches pages for any number of threads at once. Tests replace it with their own.
class PageFetcher {
public:
    virtual ~PageFetcher() = default;
    // Fetches one page. A stop requested through stop while the fetch still waits for its turn ends
    // the wait at once: nothing is sent and the result's error is kFetchStoppedText. A transfer that
    // has begun runs to its own end (its time-out bounds it).
    virtual FetchResult Fetch(const PageRequest& request, std::stop_token stop) = 0;
};

struct HostLimits {
    // Requests to one host in progress at once; 0 or less: no limit.
    int connections = 0;
    // Least time between the starts of two requests to one host; 0: none.
    std::chrono::milliseconds pause{0};
};

// The host a limit applies to: the address's host name in lower case, without scheme, user, port or
// path ("http://Www.Example.com:8080/a" gives "www.example.com"). Addresses without a scheme are read
// as "http://" ones; every port of a host shares its limit.
std::string HostOfAddress(std::string_view url);

// The fetcher of the crawl: each request waits for a free connection of its host and for the host's
// pause, then fetches through FetchPage or FetchPageBySocket with the options it was built with.
class PoliteFetcher final : public PageFetcher {
public:
    PoliteFetcher(FetchOptions options, HostLimits limits);
    FetchResult Fetch(const PageRequest& request, std::stop_token stop) override;

    const FetchOptions& options() const { return options_; }
    const HostLimits& limits() const { return limits_; }

private:
    using Clock = std::chrono::steady_clock;
    struct HostState {
        int users = 0;   // requests waiting for the host or in progress
        int active = 0;  // requests in progress
        Clock::time_point nextStart{};
    };
    // Waits for the host's turn; false when stop was requested first.
    bool Enter(const std::string& host, std::stop_token& stop);
    void Leave(const std::string& host);

    const FetchOptions options_;
    const HostLimits limits_;
    std::mutex mutex_;
    std::condition_variable_any turn_;
    std::unordered_map<std::string, HostState> hosts_;
};

// The stored settings the crawl's fetcher is made from.
struct FetchSettings {
    int timeoutSeconds = kDefaultPageTimeoutSeconds;  // "SearchTimeOut"
    int maxPageMB = kDefaultMaxPageMB;                // "MaxPageMB"; 0 or less: the default
    int hostConnections = 0;                          // "HostConnections"; 0 or less: no limit
    int hostPauseMs = 0;                              // "HostPauseMs"; 0 or less: no pause
};

// Per-host limits from the settings: "HostConnections" when it is positive, else none of its own (the
// crawl's threads, "MaxThread" analysis threads and "MaxSearch" list slots, bound it then), and
// "HostPauseMs".
HostLimits CrawlHostLimits(const FetchSettings& settings);

// The crawl's fetcher: CrawlFetchOptions and CrawlHostLimits of the settings, with the cookie file of
// the data folder. The limits hold among the requests of one fetcher, so a search makes one and
// fetches every page through it.
std::shared_ptr<PageFetcher> MakeCrawlFetcher(const FetchSettings& settings, const std::string& dataFolder);

}  // namespace torvane

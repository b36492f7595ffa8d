#include "fetch/fetcher.h"

#include <algorithm>

#include "fetch/wire.h"
#include "util/strings.h"

namespace torvane {
namespace {

// Hosts remembered beyond this number are forgotten once idle with no pause pending.
constexpr size_t kHostsKept = 256;

}  // namespace

std::string HostOfAddress(std::string_view url) {
    url = TrimBlanks(url);
    if (size_t scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (size_t at = url.rfind('@'); at != std::string_view::npos)
        url.remove_prefix(at + 1);
    if (!url.empty() && url.front() == '[') {
        url = url.substr(1, url.find(']') - 1);
    } else if (size_t colon = url.rfind(':'); colon != std::string_view::npos) {
        url = url.substr(0, colon);
    }
    return AsciiLower(url);
}

PoliteFetcher::PoliteFetcher(FetchOptions options, HostLimits limits)
    : options_(std::move(options)), limits_(limits) {}

FetchResult PoliteFetcher::Fetch(const PageRequest& request, std::stop_token stop) {
    const std::string host = HostOfAddress(request.url);
    if (!Enter(host, stop)) {
        FetchResult stopped;
        stopped.error = kFetchStoppedText;
        return stopped;
    }
    struct Exit {
        PoliteFetcher* fetcher;
        const std::string& host;
        ~Exit() { fetcher->Leave(host); }
    } exit{this, host};
    return request.path == FetchPath::Socket ? FetchPageBySocket(request.url, request.withReferer, options_)
                                             : FetchPage(request.url, options_);
}

bool PoliteFetcher::Enter(const std::string& host, std::stop_token& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    // An entry with users is never erased, so the reference stays good while this request waits.
    HostState& h = hosts_[host];
    ++h.users;
    const auto slotFree = [&] { return limits_.connections <= 0 || h.active < limits_.connections; };
    while (true) {
        if (stop.stop_requested()) {
            --h.users;
            return false;
        }
        if (!slotFree()) {
            turn_.wait(lock, stop, slotFree);
            continue;
        }
        if (const Clock::time_point until = h.nextStart; Clock::now() < until) {
            // Woken only by the time or the stop: the pause is the host's, not this request's. The
            // wait reads its end without the lock, so it gets a copy that no other request moves.
            turn_.wait_until(lock, stop, until, [] { return false; });
            continue;
        }
        break;
    }
    ++h.active;
    if (limits_.pause.count() > 0)
        h.nextStart = Clock::now() + limits_.pause;
    return true;
}

void PoliteFetcher::Leave(const std::string& host) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = hosts_.find(host);
    if (it != hosts_.end()) {
        --it->second.active;
        --it->second.users;
    }
    if (hosts_.size() > kHostsKept) {
        const auto now = Clock::now();
        std::erase_if(hosts_, [&](const auto& entry) {
            return entry.second.users == 0 && entry.second.nextStart <= now;
        });
    }
    turn_.notify_all();
}

HostLimits CrawlHostLimits(const FetchSettings& settings) {
    HostLimits limits;
    limits.connections = std::max(0, settings.hostConnections);
    limits.pause = std::chrono::milliseconds(std::max(0, settings.hostPauseMs));
    return limits;
}

std::shared_ptr<PageFetcher> MakeCrawlFetcher(const FetchSettings& settings, const std::string& dataFolder) {
    const HostLimits limits = CrawlHostLimits(settings);
    FetchOptions options = CrawlFetchOptions(settings.timeoutSeconds, settings.maxPageMB, dataFolder);
    // Without a limit of its own a site sees at most one connection for each of the crawl's threads,
    // kept from page to page as a browser keeps it. With one, a connection lasts one page, so that
    // the connections open to a site never outnumber the limit.
    options.keepConnections = limits.connections <= 0;
    return std::make_shared<PoliteFetcher>(std::move(options), limits);
}

}  // namespace torvane

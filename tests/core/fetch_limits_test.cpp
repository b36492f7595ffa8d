// The bounds both fetch paths keep against hostile answers (decompression bombs, endless bodies,
// header floods), the fetch result's status and error, and the per-host limits of the crawl's
// fetcher.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "fetch/fetch.h"
#include "fetch/fetcher.h"
#include "support/gzip_bomb.h"
#include "support/raw_http_server.h"

namespace torvane {
namespace {

using testing::RawHttpServer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kCap = size_t{512} << 10;
// A fetch that stops as it should ends in milliseconds; one that waits for the socket path's read
// time-out (or for the page time-out) takes far longer than this.
constexpr milliseconds kPrompt{kSocketReadTimeoutMs / 4};

FetchOptions Options() {
    FetchOptions o;
    o.timeoutSeconds = 20;
    o.maxPageBytes = kCap;
    return o;
}

FetchResult Fetch(FetchPath path, const std::string& url, const FetchOptions& options = Options()) {
    return path == FetchPath::Socket ? FetchPageBySocket(url, false, options) : FetchPage(url, options);
}

const char* PathName(FetchPath path) {
    return path == FetchPath::Socket ? "socket" : "client";
}

// A port of 127.0.0.1 nothing listens on.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Sends text again and again until the client goes away.
void SendForever(RawHttpServer::Exchange& ex, const std::string& text) {
    while (ex.Send(text)) {
    }
}

const std::string& Bomb() {
    static const std::string bomb = testing::GzipOfZeros(1024);  // 1 GiB of zeros in about 1 MB
    return bomb;
}

// The hostile (and a few ordinary) answers, by request target.
void Hostile(RawHttpServer::Exchange& ex) {
    const std::string target = ex.target();
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
    if (target == "/bomb") {
        ex.Send(ok + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(Bomb().size()) +
                "\r\n\r\n");
        ex.Send(Bomb());
        ex.HoldOpen(milliseconds(20000));
    } else if (target == "/endless") {
        ex.Send(ok + "\r\n");
        SendForever(ex, std::string(65536, 'x'));
    } else if (target == "/endless-chunked") {
        ex.Send(ok + "Transfer-Encoding: chunked\r\n\r\n");
        SendForever(ex, "10000\r\n" + std::string(65536, 'x') + "\r\n");
    } else if (target == "/huge-length") {
        ex.Send(ok + "Content-Length: 10737418240\r\n\r\n");
        SendForever(ex, std::string(65536, 'x'));
    } else if (target == "/header-flood") {
        ex.Send(ok);
        SendForever(ex, "X-Filler: " + std::string(1000, 'f') + "\r\n");
    } else if (target == "/long-header-line") {
        ex.Send(ok + "X-Long: ");
        SendForever(ex, std::string(65536, 'a'));
    } else if (target == "/many-headers") {
        std::string head = ok;
        for (int i = 0; i < kMaxHeaderLines + 50; ++i)
            head += "X-Line-" + std::to_string(i) + ": v\r\n";
        ex.Send(head + "Content-Length: 4\r\n\r\nlate");
    } else if (target == "/missing") {
        ex.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 12\r\n\r\nno such page");
        ex.HoldOpen(milliseconds(20000));
    } else if (target == "/exact") {
        ex.Send(ok + "Content-Length: " + std::to_string(kCap) + "\r\n\r\n" + std::string(kCap, 'y'));
        ex.HoldOpen(milliseconds(20000));
    } else if (target == "/one-over") {
        ex.Send(ok + "\r\n" + std::string(kCap + 1, 'y'));  // ends when the server closes
    } else if (target == "/headers-at-the-bound") {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
        while (head.size() + 2 < kMaxHeaderBytes - 1000)
            head += "X-Pad: " + std::string(950, 'p') + "\r\n";
        ex.Send(head + "\r\nok");
        ex.HoldOpen(milliseconds(20000));
    }
}

struct HostileCase {
    const char* name;
    std::string target;  // empty: a refused connection
    size_t bodySize;
    bool tooLarge;
    int status;
    std::string error;  // a part of the error text; empty: no error
};

class FetchLimitsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Never route the loopback tests through a proxy of the environment.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }
};

// Every answer ends promptly and says what happened, on both paths: a page longer than the cap, a bomb
// too, is cut at the cap and said to be cut, one exactly at the cap is taken whole.
TEST_F(FetchLimitsTest, HostileAnswersEndPromptlyWithinTheBounds) {
    RawHttpServer server(Hostile);
    const std::string cut = "page cut at the page cap of " + std::to_string(kCap) + " bytes";
    for (FetchPath path : {FetchPath::Client, FetchPath::Socket}) {
        // The client path inflates the bomb and stops at the cap; the socket path asks for no
        // compression and cuts the gzip bytes (about twice the cap) at the cap.
        const std::vector<HostileCase> cases = {
            {"gzip bomb", "/bomb", kCap, true, 200, cut},
            {"endless body", "/endless", kCap, true, 200, cut},
            {"endless chunked body", "/endless-chunked", kCap, true, 200, cut},
            {"length of 10 GB", "/huge-length", kCap, true, 200, cut},
            {"body one byte over the cap", "/one-over", kCap, true, 200, cut},
            {"body exactly at the cap", "/exact", kCap, false, 200, ""},
            {"endless header block", "/header-flood", 0, false, 200, "header"},
            {"endless header line", "/long-header-line", 0, false, 200, "header"},
            {"too many header lines", "/many-headers", 0, false, 200, "too many header lines"},
            {"header block near the bound", "/headers-at-the-bound", 2, false, 200, ""},
            {"error page", "/missing", 12, false, 404, ""},
            {"refused connection", "", 0, false, 0, "connection refused"},
        };
        for (const HostileCase& c : cases) {
            SCOPED_TRACE(std::string(PathName(path)) + ": " + c.name);
            const std::string url = c.target.empty()
                                        ? "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"
                                        : server.Url(c.target);
            const auto start = Clock::now();
            const FetchResult r = Fetch(path, url);
            EXPECT_LT(Clock::now() - start, kPrompt);
            EXPECT_EQ(r.body.size(), c.bodySize);
            EXPECT_EQ(r.tooLarge, c.tooLarge);
            EXPECT_EQ(r.status, c.status);
            if (c.error.empty()) {
                EXPECT_EQ(r.error, "");
            } else {
                std::string lower = r.error;
                std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                EXPECT_NE(lower.find(c.error), std::string::npos) << r.error;
            }
        }
        EXPECT_EQ(Fetch(path, server.Url("/missing")).body, "no such page");
    }
    // The plain functions give a page cut at the cap, and an empty page on failure.
    EXPECT_EQ(DownloadPage(server.Url("/endless"), Options()).size(), kCap);
    EXPECT_EQ(SocketDownloadPage(server.Url("/one-over"), false, Options()).size(), kCap);
    EXPECT_EQ(SocketDownloadPage(server.Url("/header-flood"), false, Options()), "");
}

// A server that keeps the connection open after a framed answer: the body ends where the framing
// says, not when the read time-out expires.
TEST_F(FetchLimitsTest, FramedAnswerOnAnOpenConnectionEndsAtItsEnd) {
    RawHttpServer server([](RawHttpServer::Exchange& ex) {
        if (ex.target() == "/chunked") {
            ex.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\nHello, \r\n");
            ex.Sleep(milliseconds(50));  // the last chunk comes in a later packet
            ex.Send("5\r\nworld\r\n0\r\n\r\n");
        } else {
            ex.Send("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nHello, world");
        }
        ex.HoldOpen(milliseconds(3 * kSocketReadTimeoutMs));
    });
    for (FetchPath path : {FetchPath::Socket, FetchPath::Client}) {
        for (const char* target : {"/chunked", "/length"}) {
            SCOPED_TRACE(std::string(PathName(path)) + " " + target);
            FetchOptions options = Options();
            options.timeoutSeconds = 3 * kSocketReadTimeoutMs / 1000;
            const auto start = Clock::now();
            const FetchResult r = Fetch(path, server.Url(target), options);
            EXPECT_LT(Clock::now() - start, kPrompt);
            EXPECT_EQ(r.body, "Hello, world");
            EXPECT_TRUE(r.ok()) << r.error;
            EXPECT_EQ(r.status, 200);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Per-host limits of the crawl's fetcher.

RawHttpServer::Handler SlowOk(milliseconds hold) {
    return [hold](RawHttpServer::Exchange& ex) {
        ex.Sleep(hold);
        ex.EndCount();
        ex.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    };
}

// Fetches each address through fetcher on a thread of its own, all at once, alternating the two
// paths; returns the bodies in the order of the addresses.
std::vector<std::string> FetchFromThreads(PageFetcher& fetcher, const std::vector<std::string>& urls) {
    std::vector<std::string> bodies(urls.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < urls.size(); ++i) {
        threads.emplace_back([&, i] {
            const FetchPath path = i % 2 ? FetchPath::Socket : FetchPath::Client;
            bodies[i] = fetcher.Fetch(PageRequest{urls[i], path, false}, {}).body;
        });
    }
    for (std::thread& t : threads)
        t.join();
    return bodies;
}

TEST_F(FetchLimitsTest, ConnectionsToAHostStayWithinItsLimit) {
    struct Case {
        const char* name;
        int limit;
        std::vector<std::string> hosts;
        int threadsPerHost;
        int most;  // requests the server serves at once at the busiest moment
    };
    const Case cases[] = {
        {"three at once", 3, {"127.0.0.1"}, 12, 3},
        {"one at once per host", 1, {"127.0.0.1", "localhost"}, 4, 2},
        {"no limit", 0, {"127.0.0.1"}, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(SlowOk(milliseconds(400)));
        PoliteFetcher fetcher(Options(), HostLimits{c.limit, milliseconds(0)});
        std::vector<std::string> urls;
        for (int i = 0; i < c.threadsPerHost; ++i)
            for (const std::string& host : c.hosts)
                urls.push_back("http://" + host + ":" + std::to_string(server.port()) + "/p" +
                               std::to_string(i));
        const auto bodies = FetchFromThreads(fetcher, urls);
        EXPECT_EQ(bodies, std::vector<std::string>(urls.size(), "ok"));
        EXPECT_EQ(server.MostAtOnce(), c.most);
    }
}

TEST_F(FetchLimitsTest, PauseSpacesTheRequestsToEachHost) {
    constexpr milliseconds kPause{300};
    std::mutex mutex;
    std::map<std::string, std::vector<Clock::time_point>> arrivals;  // by Host line
    RawHttpServer server([&](RawHttpServer::Exchange& ex) {
        const std::string& head = ex.head();
        const size_t at = head.find("Host: ");
        const std::string host = head.substr(at + 6, head.find("\r\n", at) - at - 6);
        {
            std::lock_guard<std::mutex> lock(mutex);
            arrivals[host].push_back(Clock::now());
        }
        ex.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    PoliteFetcher fetcher(Options(), HostLimits{0, kPause});
    const std::string port = std::to_string(server.port());
    std::vector<std::string> urls;
    for (int i = 0; i < 3; ++i)
        for (const char* host : {"127.0.0.1", "localhost"})
            urls.push_back(std::string("http://") + host + ":" + port + "/p" + std::to_string(i));
    EXPECT_EQ(FetchFromThreads(fetcher, urls), std::vector<std::string>(urls.size(), "ok"));

    ASSERT_EQ(arrivals.size(), 2u);
    // Arrival stamps lag the starts by the time a connection takes; allow a little of it.
    const auto slack = milliseconds(50);
    std::vector<Clock::time_point> firsts;
    for (auto& [host, times] : arrivals) {
        SCOPED_TRACE(host);
        ASSERT_EQ(times.size(), 3u);
        std::sort(times.begin(), times.end());
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], kPause - slack);
        firsts.push_back(times.front());
    }
    // The pause is each host's own: the first requests of the two hosts do not wait for each other.
    EXPECT_LT(std::max(firsts[0], firsts[1]) - std::min(firsts[0], firsts[1]), kPause - slack);
}

TEST_F(FetchLimitsTest, StopEndsTheWaitForAHostAtOnce) {
    RawHttpServer server(SlowOk(milliseconds(1500)));
    const std::string url = server.Url("/slow");
    struct Case {
        const char* name;
        HostLimits limits;
    };
    const Case cases[] = {
        {"waiting for a connection", HostLimits{1, milliseconds(0)}},
        {"waiting for the pause", HostLimits{0, milliseconds(60000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoliteFetcher fetcher(Options(), c.limits);
        const size_t before = server.Arrivals().size();
        auto first = std::async(std::launch::async, [&] { return fetcher.Fetch(PageRequest{url}, {}); });
        while (server.Arrivals().size() == before)
            std::this_thread::sleep_for(milliseconds(5));
        std::stop_source stop;
        auto second =
            std::async(std::launch::async, [&] { return fetcher.Fetch(PageRequest{url}, stop.get_token()); });
        EXPECT_EQ(second.wait_for(milliseconds(200)), std::future_status::timeout);  // it waits its turn
        stop.request_stop();
        ASSERT_EQ(second.wait_for(milliseconds(1000)), std::future_status::ready);
        const FetchResult stopped = second.get();
        EXPECT_EQ(stopped.error, kFetchStoppedText);
        EXPECT_EQ(stopped.body, "");
        // The first request is still being served: the stopped one did not wait for it.
        EXPECT_EQ(first.wait_for(milliseconds(0)), std::future_status::timeout);
        EXPECT_EQ(first.get().body, "ok");
        EXPECT_EQ(server.Arrivals().size(), before + 1);
    }
    // A fetch whose stop was requested before it began sends nothing.
    PoliteFetcher fetcher(Options(), HostLimits{});
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(fetcher.Fetch(PageRequest{url}, stop.get_token()).error, kFetchStoppedText);
}

TEST(FetchSettingsTest, CrawlLimitsAndCapComeFromTheSettings) {
    struct Case {
        int hostConnections, hostPauseMs;
        int connections;
        long long pauseMs;
    };
    const Case cases[] = {
        {0, 0, 0, 0},    // unset: no limit of its own, no pause
        {-2, -5, 0, 0},  // nonsense counts as unset
        {3, 250, 3, 250},
        {20, 0, 20, 0},
    };
    for (const Case& c : cases) {
        FetchSettings s;
        s.hostConnections = c.hostConnections;
        s.hostPauseMs = c.hostPauseMs;
        const HostLimits limits = CrawlHostLimits(s);
        EXPECT_EQ(limits.connections, c.connections) << c.hostConnections;
        EXPECT_EQ(limits.pause.count(), c.pauseMs) << c.hostPauseMs;
    }
    EXPECT_EQ(CrawlFetchOptions(30, 0, "/data").maxPageBytes, kDefaultMaxPageBytes);
    EXPECT_EQ(CrawlFetchOptions(30, -1, "/data").maxPageBytes, kDefaultMaxPageBytes);
    EXPECT_EQ(CrawlFetchOptions(30, 3, "/data").maxPageBytes, size_t{3} << 20);
    EXPECT_EQ(kDefaultMaxPageBytes, size_t{16} << 20);

    // The crawl's fetcher carries all of it, with the cookie file of the data folder.
    const std::shared_ptr<PageFetcher> made = MakeCrawlFetcher(FetchSettings{12, 3, 4, 50}, "/data");
    const auto* polite = dynamic_cast<const PoliteFetcher*>(made.get());
    ASSERT_NE(polite, nullptr);
    EXPECT_EQ(polite->options().timeoutSeconds, 12);
    EXPECT_EQ(polite->options().maxPageBytes, size_t{3} << 20);
    EXPECT_EQ(polite->options().cookieFile, std::string("/data/") + kCookieFileName);
    EXPECT_EQ(polite->limits().connections, 4);
    EXPECT_EQ(polite->limits().pause.count(), 50);
    // A site with a connection limit gets a connection per page; without one, connections are kept.
    EXPECT_FALSE(polite->options().keepConnections);
    const std::shared_ptr<PageFetcher> unlimited = MakeCrawlFetcher(FetchSettings{12, 3, 0, 0}, "/data");
    EXPECT_TRUE(dynamic_cast<const PoliteFetcher&>(*unlimited).options().keepConnections);
}

// Pages of one thread share its connection only when the options keep connections; a connection the
// site closes is replaced without a failed page.
TEST(FetchConnectionTest, AThreadKeepsItsConnectionWhenAsked) {
    for (const bool keep : {false, true}) {
        RawHttpServer server(
            [](RawHttpServer::Exchange& ex) {
                ex.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok");
            },
            true);
        FetchOptions options = Options();
        options.keepConnections = keep;
        // A thread of its own: its connection closes with it.
        std::thread([&] {
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(FetchPage(server.Url("/p" + std::to_string(i)), options).body, "ok") << keep;
        }).join();
        EXPECT_EQ(server.Arrivals().size(), 5u) << keep;
        EXPECT_EQ(server.Accepted(), keep ? 1 : 5) << keep;
    }
    // A site that closes every connection after its answer costs a kept connection nothing.
    RawHttpServer closing([](RawHttpServer::Exchange& ex) {
        ex.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok");
    });
    FetchOptions options = Options();
    options.keepConnections = true;
    std::thread([&] {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(FetchPage(closing.Url("/p" + std::to_string(i)), options).body, "ok");
    }).join();
    EXPECT_EQ(closing.Accepted(), 5);
}

TEST(HostOfAddressTest, TheHostNameAlone) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://Www.Example.com:8080/a/b?c", "www.example.com"},
        {"www.example.com/list.asp", "www.example.com"},
        {"https://user:pw@shop.example.com", "shop.example.com"},
        {"http://[::1]:81/x", "::1"},
        {"  http://example.com?x=1  ", "example.com"},
        {"", ""},
    };
    for (const auto& [url, host] : cases)
        EXPECT_EQ(HostOfAddress(url), host) << url;
}

}  // namespace
}  // namespace torvane

// DownloadPage and SocketDownloadPage against the demo site served in-process on 127.0.0.1, and the
// socket path's exact request against a scripted server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>

#include "demo-site/demo_site.h"
#include "fetch/decode.h"
#include "fetch/fetch.h"
#include "support/demo_site_suite.h"

namespace torvane {
namespace {

using demo::DemoSite;

// A server that answers each connection with the next scripted reply, exactly as written, and then
// waits for the client to close (or closes at once with closeAfterReply). It records the request head
// of every connection.
class ScriptedServer {
public:
    // The replies are handed out one per connection, so a test scripts as many as it expects
    // requests. The socket already listens when the constructor returns, so a client may connect
    // at once, even before the thread reaches accept().
    explicit ScriptedServer(std::vector<std::string> replies, bool closeAfterReply = false)
        : closeAfterReply_(closeAfterReply), replies_(replies.begin(), replies.end()) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port; getsockname() below reads back which one, for
        // port() and Base().
        addr.sin_port = 0;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_, 8), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started in the body, not in the initialiser list: Serve() uses mutex_, replies_ and
        // requests_, which are declared after thread_ and so are constructed later than it.
        thread_ = std::thread([this] { Serve(); });
    }
    // Shutting the listening socket down wakes a poll() or accept() the thread still waits in, so
    // join() need not sit out the 20 seconds. The join itself is required: destroying a joinable
    // std::thread ends the program.
    ~ScriptedServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }

    int port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy made under the lock, as the server thread may still be appending.
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Runs on thread_ and serves one connection after another. It ends when the script is used up,
    // when no client comes within 20 seconds, or when accept() fails because the destructor shut
    // the socket down.
    void Serve() {
        while (true) {
            std::string reply;
            {
                std::lock_guard lock(mutex_);
                if (replies_.empty())
                    return;
                // The reply is taken out in a scope of its own, so the lock is not held during the
                // network waits below and Requests() does not block on them.
                reply = replies_.front();
                replies_.pop_front();
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0)
                return;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            std::string head;
            char buf[4096];
            // The head may arrive in several pieces. The search runs over all that was gathered,
            // so a blank line split between two recv() calls is still found. A client that closes
            // or falls silent ends the loop with a partial head, which is recorded as it is.
            while (head.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 10000) <= 0)
                    break;
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                head.append(buf, static_cast<size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                // Recorded before the reply goes out, so a test that has its page in hand also
                // finds the request in Requests().
                requests_.push_back(head);
            }
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            // Keep the connection open until the client is done with it (bounded).
            pollfd q{c, POLLIN, 0};
            // What the client still sends is read and dropped until it closes (recv() gives 0) or
            // stays silent for 10 seconds. With closeAfterReply_ the condition fails at once and
            // the close below marks the end of the reply.
            while (!closeAfterReply_ && ::poll(&q, 1, 10000) > 0 && ::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        }
    }

    bool closeAfterReply_ = false;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    // Guards replies_ and requests_. The other fields are set before the thread starts and do not
    // change afterwards, so they are read without it.
    std::mutex mutex_;
    std::deque<std::string> replies_;
    std::vector<std::string> requests_;
};

class FetchTest : public testing::DemoSiteSuite {
protected:
    // The site and its request log outlive a single test; without clearing, the request counts
    // below would include those of earlier tests.
    void SetUp() override { site_->ClearRequests(); }

    static std::string HostPort() { return "127.0.0.1:" + std::to_string(site_->Port()); }
    // The page as the site renders it, in UTF-8.
    static std::string Expected(const std::string& target) { return site_->PageText(target); }

    // Ten seconds is ample for a local page; the tests about silence pass their own value, 1 to
    // run into the time-out and 60 to keep it out of the way.
    static FetchOptions Options(int timeout = 10) {
        FetchOptions o;
        o.timeoutSeconds = timeout;
        return o;
    }
};

// The fetch functions return the bytes as the site sent them, while Expected() is UTF-8, so pages
// are decoded before they are compared. Encoding 0 fits the site's ordinary pages; the page asked
// for with enc=utf8 is decoded with 1 instead.
std::string Gbk(const std::string& page) {
    return DecodePage(page, 0, PageKind::Company);
}

// Addresses in the forms the engines and the tools hand over; both paths must fetch the same page.
TEST_F(FetchTest, AddressFormsFetchThePage) {
    struct Case {
        std::string url;
        std::string target;  // page expected
        std::string path;    // path the site must have been asked for
    };
    const std::vector<Case> cases = {
        {Url("/co/2.html"), "/co/2.html", "/co/2.html"},
        {HostPort() + "/co/4.html", "/co/4.html", "/co/4.html"},              // no scheme
        {"HTTP://" + HostPort() + "/co/5.html", "/co/5.html", "/co/5.html"},  // scheme in capitals
        {Url(""), "/", "/"},                                                  // bare host
        {Url("/co/6.html#contact"), "/co/6.html", "/co/6.html"},              // fragment stays local
        {"  " + Url("/co/7.html") + "\r\n", "/co/7.html", "/co/7.html"},      // blanks around
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string expected = Expected(c.target);
        // A failed fetch gives an empty page, so an empty expectation would let it pass as a
        // success.
        ASSERT_FALSE(expected.empty());
        site_->ClearRequests();
        EXPECT_EQ(Gbk(DownloadPage(c.url, Options())), expected);
        EXPECT_EQ(Gbk(SocketDownloadPage(c.url, false, Options())), expected);
        // This covers the requests of both paths, including the second one the socket path makes
        // after a Range answer.
        for (const auto& r : site_->Requests())
            EXPECT_EQ(r.path, c.path);
    }
}

// The address has no slash between the port and the question mark, so the client must put one in:
// "?enc=utf8" has to go out as "/?enc=utf8".
TEST_F(FetchTest, HostEndedByQueryAsksForTheRoot) {
    const std::string page = SocketDownloadPage(site_->BaseUrl() + "?enc=utf8", false, Options());
    EXPECT_EQ(DecodePage(page, 1, PageKind::List), Expected("/?enc=utf8"));
    const auto requests = site_->RequestsFor("/");
    ASSERT_FALSE(requests.empty());
    // The socket path may ask twice because of its Range line; the last request is the one that
    // brought the page.
    EXPECT_EQ(requests.back().target, "/?enc=utf8");
}

TEST_F(FetchTest, EmptyOrUnreachableAddressGivesEmptyPage) {
    // Port 99999 lies above 65535; cut to 16 bits it would become 34463, another port altogether,
    // so it has to be refused and not wrapped.
    const std::vector<std::string> urls = {
        "",
        "   ",
        "http://127.0.0.1:1/",      // nothing listens there
        "http://127.0.0.1:99999/",  // no such port
        "http:///co/1.html",        // no host
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(DownloadPage(url, Options()), "");
        EXPECT_EQ(SocketDownloadPage(url, true, Options()), "");
    }
    // None of these addresses may fall back to some default host or port and end up at the demo
    // site.
    EXPECT_TRUE(site_->Requests().empty());
}

TEST_F(FetchTest, SocketRequestHasExactlyTheFixedLines) {
    // Both replies are plain 200 answers, so neither call asks again and two calls make exactly
    // two requests. The connection stays open after "ok"; only the Content-Length of 2 ends the
    // body.
    ScriptedServer server(
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    // The second argument decides the Referer: with true it is the folder of the page, here the
    // base address plus "/co/" with the file name and query dropped; with false the line is sent
    // with no value.
    EXPECT_EQ(SocketDownloadPage(server.Base() + "/co/show.asp?id=9", true, Options()), "ok");
    EXPECT_EQ(SocketDownloadPage(host + "/a/b", false, Options()), "ok");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);

    // regex_match has to cover the whole head, so an added, missing or reordered line fails the
    // test. The groups are the request target (1), the Referer (2), the 13 digits after lv (3) and
    // the Host (4); \3 demands that ss repeats the digits of lv. Of the cookie only the shape is
    // checked.
    const std::regex form(
        "GET ([^ ]+) HTTP/1\\.1\r\n"
        "Accept: \\*/\\*\r\n"
        "User-Agent: Mozilla/4\\.0 \\(compatible; MSIE 6\\.0; Windows NT 5\\.1; \\.NET CLR "
        "1\\.0\\.3705\\)\r\n"
        "Referer: ([^\r\n]*)\r\n"
        "Range: bytes=49451-\r\n"
        "Cookie: WT_FPC=id=[0-9a-f]{32};lv=([0-9]{13});ss=\\3;\r\n"
        "Host: ([^\r\n]+)\r\n"
        "\r\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(requests[0], m, form)) << requests[0];
    EXPECT_EQ(m[1], "/co/show.asp?id=9");
    EXPECT_EQ(m[2], server.Base() + "/co/");
    EXPECT_EQ(m[4], host);
    ASSERT_TRUE(std::regex_match(requests[1], m, form)) << requests[1];
    EXPECT_EQ(m[1], "/a/b");
    EXPECT_EQ(m[2], "");  // the line is sent, empty
    // The second address came without a scheme, yet the Host line still carries the port.
    EXPECT_EQ(m[4], host);
}

// Bodies must end where the server says they end, even when the connection stays open and more bytes
// follow; the result tells the status and, when the body ended some other way, why.
TEST_F(FetchTest, SocketBodyEndsAsTheServerFramesIt) {
    struct Case {
        const char* name;
        std::string reply;
        std::string body;
        // Stays 0 when the answer has no status line, whether a bare page came or nothing at all.
        int status = 200;
        std::string error;  // start of the error text; empty: none
        bool serverCloses = false;
    };
    // In the chunked case the sizes 4, 5 and E (14) take "Wiki", "pedia" and " in", two line ends
    // and "chunks."; the line ends inside the last chunk are data, ";name=x" is skipped, and the 0
    // chunk ends the body before JUNK. A body cut short is kept together with its error: of 10
    // announced bytes "half" is returned.
    const std::vector<Case> cases = {
        {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloJUNK", "hello"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5;name=x\r\npedia\r\n"
         "E\r\n in\r\n\r\nchunks.\r\n0\r\n\r\nJUNK",
         "Wikipedia in\r\n\r\nchunks."},
        {"chunked, capital hex",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
        {"interim answer first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokJUNK", "ok"},
        {"no length, closed", "HTTP/1.0 200 OK\r\n\r\nline 1\nline 2\r\nend", "line 1\nline 2\r\nend", 200,
         "", true},
        {"no status line, closed", "<html>bare\npage</html>", "<html>bare\npage</html>", 0, "", true},
        {"error page kept", "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing", "missing", 404},
        {"not modified has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n", "", 304},
        {"closed before its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", "half", 200,
         "connection closed in the body", true},
        {"closed before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n",
         "Wiki", 200, "connection closed in the body", true},
        {"malformed chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\nzz\r\n",
         "Wiki", 200, "malformed chunk", true},
        {"closed in the headers", "HTTP/1.1 200 OK\r\nContent-Len", "", 200,
         "connection closed in the headers", true},
        {"closed without an answer", "", "", 0, "connection closed before the answer", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server with a single reply, so a fetch that asked a second time
        // would get no answer from it.
        ScriptedServer server({c.reply}, c.serverCloses);
        const FetchResult r = FetchPageBySocket(server.Base() + "/x", false, Options());
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.status, c.status);
        // Only the start of the error is compared, so its wording may go on. With no error
        // expected this compares two empty strings and proves nothing; the next line then demands
        // that there is none.
        EXPECT_EQ(r.error.substr(0, c.error.size()), c.error);
        EXPECT_EQ(r.error.empty(), c.error.empty()) << r.error;
        EXPECT_FALSE(r.tooLarge);
    }
}

// The fixed Range line makes a server that honours it answer 206 (long page) or 416 (short page);
// the page is then asked for again without that line.
TEST_F(FetchTest, SocketPathAsksAgainAfterRangeAnswer) {
    for (const std::string target : {"/co/2.html", "/big.html"}) {
        SCOPED_TRACE(target);
        site_->ClearRequests();
        EXPECT_EQ(Gbk(SocketDownloadPage(Url(target), false, Options())), Expected(target));
        const auto requests = site_->RequestsFor(target);
        // Exactly two: the first with the Range line, the second without. A third request would
        // mean that the repeat itself was repeated.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_TRUE(requests[0].HasHeader("Range"));
        EXPECT_EQ(requests[0].status, target == "/big.html" ? 206 : 416);
        EXPECT_FALSE(requests[1].HasHeader("Range"));
        EXPECT_EQ(requests[1].status, 200);
    }
    // The demo site cannot show which answer was kept as clearly as two different bodies can:
    // "tail" of the 206 must be dropped, not returned or joined to "whole page".
    ScriptedServer server({"HTTP/1.1 206 Partial Content\r\nContent-Length: 4\r\n\r\ntail",
                           "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nwhole page"});
    EXPECT_EQ(SocketDownloadPage(server.Base() + "/p", false, Options()), "whole page");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("Range: bytes=49451-\r\n"), std::string::npos);
    EXPECT_EQ(requests[1].find("Range:"), std::string::npos);
}

TEST_F(FetchTest, RedirectIsFollowedOnlyByDownloadPage) {
    const std::string url = Url("/old/co/3.html");
    EXPECT_EQ(Gbk(DownloadPage(url, Options())), Expected("/co/3.html"));
    const std::string socketPage = Gbk(SocketDownloadPage(url, false, Options()));
    EXPECT_EQ(socketPage, Expected("/old/co/3.html"));  // the redirect's own body
    // The single request is the one DownloadPage made when it followed the redirect; the socket
    // path must add none.
    EXPECT_EQ(site_->RequestsFor("/co/3.html").size(), 1u);
}

TEST_F(FetchTest, ConsecutiveSocketCallsAreIndependent) {
    const std::string first = Gbk(SocketDownloadPage(Url("/co/2.html"), true, Options()));
    const std::string second = Gbk(SocketDownloadPage(Url("/co/3.html"), true, Options()));
    EXPECT_EQ(first, Expected("/co/2.html"));
    EXPECT_EQ(second, Expected("/co/3.html"));
    // The page of company 3 must not hold the name of company 2, which it would if anything of the
    // first call were carried over into the second.
    EXPECT_EQ(second.find(site_->directory().Find(2)->name), std::string::npos);
}

TEST_F(FetchTest, ChunkedPagesArriveWhole) {
    for (const std::string target : {"/chunked.html", "/co/list_dianzi_1.html", "/list/fangzhi_2.html"}) {
        SCOPED_TRACE(target);
        const std::string expected = Expected(target);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(Gbk(SocketDownloadPage(Url(target), false, Options())), expected);
        EXPECT_EQ(Gbk(DownloadPage(Url(target), Options())), expected);
    }
}

TEST_F(FetchTest, DownloadPageAcceptsCompressionAndSendsItsUserAgent) {
    EXPECT_EQ(Gbk(DownloadPage(Url("/co/8.html"), Options())), Expected("/co/8.html"));
    const auto requests = site_->RequestsFor("/co/8.html");
    // DownloadPage gets its page with one request; the asking again belongs to the socket path.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].Header("Accept-Encoding").find("gzip"), std::string::npos);
    EXPECT_FALSE(requests[0].contentEncoding.empty());  // the page really came compressed
    EXPECT_EQ(requests[0].Header("User-Agent"), kDownloadUserAgent);
}

// data compressed by zlib: windowBits 31 gives gzip, 15 the zlib wrapper, -15 bare deflate; level 0
// stores the data uncompressed, in blocks that weigh a little more than it.
std::string Compressed(const std::string& data, int windowBits, int level = 6) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound() gives the largest size the output can take with the settings just made, so
    // the one deflate() call below can finish the stream and return Z_STREAM_END.
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    // zlib declares its input pointer without const but does not write through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // The buffer was sized for the worst case; total_out is what was really written.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A compressed page is inflated whole, whatever the coding and however it is named; a broken one or one
// in a coding never asked for is an error, not a page; one past the cap is cut at the cap.
TEST_F(FetchTest, CompressedPagesAreInflatedToTheCap) {
    constexpr size_t kCap = 50000;
    // The fixed seed gives the same noise in every run.
    std::mt19937 random(3);
    std::string noise(kCap, ' ');  // incompressible: stored, it weighs more than the cap
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::string page = "<html>" + std::string(3000, 'x') + "公司</html>";
    const std::string gzip = Compressed(page, 31);
    struct Case {
        const char* name;
        std::string codings;  // the "Content-Encoding" lines
        std::string body;
        std::string expected;
        bool tooLarge = false;
        std::string error;
    };
    // Codings are listed in the order they were applied, so "deflate, gzip" is a deflated page
    // gzipped again and must be undone from the last one back. The cap counts inflated bytes: the
    // stored noise is over 50000 bytes on the wire but passes, while 50001 inflated bytes are cut
    // to 50000 and flagged. The broken case keeps the 10 bytes of the gzip header and puts 200
    // letters in place of the data.
    const std::vector<Case> cases = {
        {"gzip", "Content-Encoding: gzip\r\n", gzip, page},
        {"x-gzip, any case", "Content-Encoding: X-Gzip\r\n", gzip, page},
        {"deflate with its zlib wrapper", "Content-Encoding: deflate\r\n", Compressed(page, 15), page},
        {"bare deflate", "Content-Encoding: deflate\r\n", Compressed(page, -15), page},
        {"identity", "Content-Encoding: identity\r\n", page, page},
        {"two codings on one line", "Content-Encoding: deflate, gzip\r\n",
         Compressed(Compressed(page, 15), 31), page},
        {"two codings on two lines", "Content-Encoding: deflate\r\nContent-Encoding: gzip\r\n",
         Compressed(Compressed(page, 15), 31), page},
        {"bytes after the gzip data", "Content-Encoding: gzip\r\n", gzip + "trailing", page},
        {"stored, exactly at the cap", "Content-Encoding: gzip\r\n", Compressed(noise, 31, 0), noise},
        {"one byte past the cap", "Content-Encoding: gzip\r\n", Compressed(noise + "!", 31), noise, true,
         "page cut at the page cap of 50000 bytes"},
        {"broken data", "Content-Encoding: gzip\r\n", gzip.substr(0, 10) + std::string(200, 'z'), "", false,
         "broken compressed page (gzip)"},
        {"coding never asked for", "Content-Encoding: br\r\n", page, "", false,
         "unsupported content encoding (br)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({"HTTP/1.1 200 OK\r\n" + c.codings +
                               "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body});
        FetchOptions options = Options();
        options.maxPageBytes = kCap;
        const FetchResult r = FetchPage(server.Base() + "/p", options);
        EXPECT_EQ(r.body, c.expected);
        EXPECT_EQ(r.tooLarge, c.tooLarge);
        EXPECT_EQ(r.error, c.error);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // Matching the line with its line ends shows that nothing else is offered, which is what
        // makes "br" a coding never asked for.
        EXPECT_NE(requests[0].find("\r\nAccept-Encoding: gzip, deflate\r\n"), std::string::npos);
    }
}

TEST_F(FetchTest, DownloadPageSendsCookiesOfTheCookieFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath(QStringLiteral("cookies.txt")).toStdString();
    {
        // The inner scope closes the stream, so the cookies are on disk before the fetch reads the
        // file.
        std::ofstream out(file);
        // The tab-separated fields are domain, subdomain flag, path, secure flag, expiry, name and
        // value. The expiry is the largest signed 32-bit number, so the cookies have not run out.
        out << "# Netscape HTTP Cookie File\n"
            << "127.0.0.1\tFALSE\t/\tFALSE\t2147483647\tsession\tabc123\n"
            << "other.example\tFALSE\t/\tFALSE\t2147483647\tforeign\tno\n";
    }
    FetchOptions o = Options();
    o.cookieFile = file;
    EXPECT_FALSE(DownloadPage(Url("/co/9.html"), o).empty());
    const auto requests = site_->RequestsFor("/co/9.html");
    ASSERT_EQ(requests.size(), 1u);
    // Comparing the whole header also shows that the cookie of other.example stays at home.
    EXPECT_EQ(requests[0].Header("Cookie"), "session=abc123");

    // A missing cookie file is no error.
    o.cookieFile = dir.filePath(QStringLiteral("absent.txt")).toStdString();
    EXPECT_EQ(Gbk(DownloadPage(Url("/co/9.html"), o)), Expected("/co/9.html"));
}

TEST_F(FetchTest, SilentServerEndsAtTheTimeOut) {
    // Both calls return (empty) instead of holding the thread; the site answers /never only when it
    // stops.
    EXPECT_EQ(DownloadPage(Url("/never"), Options(1)), "");
    EXPECT_EQ(SocketDownloadPage(Url("/never"), false, Options(1)), "");
}

TEST_F(FetchTest, CancelStopsAWaitingFetch) {
    // /never stays silent: only the cancel, turned on from another thread, ends the wait, long before
    // the page's time-out, and leaves nothing of the page.
    for (bool socket : {false, true}) {
        SCOPED_TRACE(socket);
        // The time-out of 60 seconds lies well beyond the 20 allowed below, so a fetch that ends
        // in time was ended by the cancel and not by the time-out.
        FetchOptions o = Options(60);
        // Shared between the options and the thread, which holds its own copy of the pointer, so
        // the flag lives as long as either needs it.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        o.cancel = cancel;
        std::thread canceller([cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel->store(true);
        });
        const auto started = std::chrono::steady_clock::now();
        const FetchResult r =
            socket ? FetchPageBySocket(Url("/never"), false, o) : FetchPage(Url("/never"), o);
        canceller.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.error, kCancelledText);
        // Once cancelled, a fetch does not begin.
        const FetchResult again =
            socket ? FetchPageBySocket(Url("/co/9.html"), false, o) : FetchPage(Url("/co/9.html"), o);
        // The options still carry the flag, now true, so even a page the site would serve at once
        // comes back empty.
        EXPECT_EQ(again.body, "");
        EXPECT_EQ(again.error, kCancelledText);
    }
}

TEST_F(FetchTest, ManyThreadsFetchAtOnce) {
    constexpr int kThreads = 12;
    // Sized before the threads start and not resized, so each thread can write its own two slots
    // without a lock: thread 3 fills 6 and 7.
    std::vector<std::string> pages(kThreads * 2);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([i, &pages] {
            const std::string target = "/co/" + std::to_string(10 + i) + ".html";
            pages[2 * i] = DownloadPage(Url(target), Options());
            // Even threads send a Referer and odd ones an empty one, so different requests are
            // under way at the same time.
            pages[2 * i + 1] = SocketDownloadPage(Url(target), (i % 2) == 0, Options());
        });
    }
    for (auto& t : threads)
        t.join();
    // Compared only after every thread has been joined, so no slot is still being written.
    for (int i = 0; i < kThreads; ++i) {
        const std::string expected = Expected("/co/" + std::to_string(10 + i) + ".html");
        EXPECT_EQ(Gbk(pages[2 * i]), expected) << i;
        EXPECT_EQ(Gbk(pages[2 * i + 1]), expected) << i;
    }
}

}  // namespace
}  // namespace torvane

// DownloadFile and FetchText against a scripted server on 127.0.0.1: whole files, cut, cancelled and
// refused downloads (which leave nothing behind), answers without a size, and the request lines.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "fetch/download.h"
#include "support/raw_http_server.h"

namespace torvane {
namespace {

using testing::RawHttpServer;

// Byte i is the letter i % 26 after 'a', so Body(28) ends in "zab". The changing pattern lets a
// comparison notice a missing or misplaced piece, which a body of one repeated letter would hide.
std::string Body(size_t n) {
    std::string body;
    for (size_t i = 0; i < n; ++i)
        body += static_cast<char>('a' + i % 26);
    return body;
}

// How the scripted file server answers.
struct Script {
    std::string body = Body(50000);
    bool headLength = true;   // HEAD announces Content-Length
    bool getLength = true;    // GET announces Content-Length
    // Goes through substr, so a value above the body's size sends the whole body. A smaller one
    // cuts the body while any announced length still gives the full size.
    size_t getBytes = 50000;  // body bytes the GET sends before it closes
    // Applies to the GET only; the HEAD is answered with 200 whatever stands here.
    int getStatus = 200;
};

class Download : public ::testing::Test {
protected:
    // May be called again within one test: assigning server_ drops the previous server. The
    // recorded heads are not cleared, so they add up over the calls. The script must be in place
    // before the server starts, because the handler reads it through this.
    void Serve(Script script) {
        script_ = std::move(script);
        server_ = std::make_unique<RawHttpServer>([this](RawHttpServer::Exchange& ex) {
            {
                // The head is recorded before the answer goes out, so once a download has been
                // answered, Heads() already holds its request.
                std::lock_guard<std::mutex> lock(mutex_);
                heads_.push_back(ex.head());
            }
            // rfind with position 0 tests only the start of the text, so this is a prefix check.
            const bool head = ex.head().rfind("HEAD ", 0) == 0;
            std::string answer;
            if (!head && script_.getStatus != 200) {
                ex.Send("HTTP/1.1 " + std::to_string(script_.getStatus) +
                        " Error\r\nContent-Length: 5\r\nConnection: close\r\n\r\nerror");
                return;
            }
            answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
            // The announced length is that of the whole body even when getBytes sends less; the
            // tests of a cut download depend on that mismatch.
            if (head ? script_.headLength : script_.getLength)
                answer += "Content-Length: " + std::to_string(script_.body.size()) + "\r\n";
            answer += "\r\n";
            if (!head)
                answer += script_.body.substr(0, script_.getBytes);
            ex.Send(answer);
        });
    }
    QString Target() const { return dir_.filePath(QStringLiteral("Velmora.zip")); }
    std::string Url() const { return server_->Url("/update/Velmora.zip"); }
    // The marker keeps an absent file from comparing equal to an empty one.
    QByteArray Read(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // WriteOnly truncates, so the content is exactly "old" whatever an earlier round left. A
    // failing ASSERT leaves only this helper, not the test that called it.
    void PutOldFile() {
        QFile f(Target());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("old"), 3);
    }
    // Every file of the folder, hidden part files too.
    QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // Returns a copy made under the lock, so the caller can inspect it while the handler goes on
    // recording.
    std::vector<std::string> Heads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heads_;
    }

    QTemporaryDir dir_;
    Script script_;
    std::mutex mutex_;
    std::vector<std::string> heads_;
    // Declared last so that it is destroyed first, while the script, mutex and list its handler
    // uses still exist.
    std::unique_ptr<RawHttpServer> server_;
};

TEST_F(Download, AWholeFileWithItsProgressAndTheRequestLines) {
    Serve({});
    // With an old file in place the test also shows that a successful download replaces it.
    PutOldFile();
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    DownloadOptions options;
    // Returning true lets the transfer go on; returning false cancels it, as the failure cases
    // below do.
    options.progress = [&](uint64_t received, uint64_t total) {
        reports.emplace_back(received, total);
        return true;
    };
    const DownloadResult r = DownloadFile(Url(), Target(), options);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.bytes, 50000u);
    EXPECT_EQ(r.total, 50000u);
    EXPECT_EQ(Read(Target()).toStdString(), script_.body);
    // The target is the only file left, so the part file is gone after success too.
    EXPECT_EQ(Files(), QStringList{QStringLiteral("Velmora.zip")});
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(uint64_t{50000}, uint64_t{50000}));
    // Equal neighbours are allowed: a report may repeat the byte count but may not go back.
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LE(reports[i - 1].first, reports[i].first);

    const std::vector<std::string> heads = Heads();
    // One download makes two requests, the HEAD for the size and then the GET for the body, and
    // the indexes below rely on that order.
    ASSERT_EQ(heads.size(), 2u);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port());
    EXPECT_EQ(heads[0].rfind("HEAD /update/Velmora.zip HTTP/1.1\r\n", 0), 0u) << heads[0];
    for (const char* line :
         {"\r\nPragma: no-cache", "\r\nCache-Control: no-cache",
          "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)"})
        EXPECT_NE(heads[0].find(line), std::string::npos) << line << " in " << heads[0];
    EXPECT_NE(heads[0].find(host), std::string::npos) << heads[0];
    EXPECT_EQ(heads[1].rfind("GET /update/Velmora.zip HTTP/1.1\r\n", 0), 0u) << heads[1];
    EXPECT_NE(heads[1].find("\r\nRange: bytes=0-"), std::string::npos) << heads[1];
    EXPECT_NE(heads[1].find(host), std::string::npos) << heads[1];
}

// A HEAD answer without Content-Length leaves the size unknown: the GET's body is the file, to its own
// length or, without one, until the server closes.
TEST_F(Download, AHeadWithoutContentLength) {
    for (const bool getLength : {true, false}) {
        SCOPED_TRACE(getLength ? "GET with a length" : "GET without a length");
        Script s;
        s.headLength = false;
        s.getLength = getLength;
        Serve(s);
        std::vector<uint64_t> totals;
        DownloadOptions options;
        options.progress = [&](uint64_t, uint64_t total) {
            totals.push_back(total);
            return true;
        };
        const DownloadResult r = DownloadFile(Url(), Target(), options);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(Read(Target()).toStdString(), s.body);
        // A total of 0 means unknown. The GET's own length fills it in when there is one;
        // otherwise it stays 0 although all 50000 bytes arrived.
        EXPECT_EQ(r.total, getLength ? 50000u : 0u);
        ASSERT_FALSE(totals.empty());
        // Even when the GET announces a length, the first report still carries 0, since the HEAD
        // gave no size.
        EXPECT_EQ(totals.front(), 0u);
    }
}

// A download cut halfway, cancelled, answered with an error or larger than the cap leaves the old file
// as it was and no part file.
TEST_F(Download, AFailedDownloadLeavesEverythingAsItWas) {
    struct Case {
        const char* name;
        Script script;
        uint64_t maxBytes;
        bool cancel;
        // A piece of text the error must contain, not the whole message.
        const char* error;
    };
    Script cut;
    cut.getBytes = 25000;
    Script cutWithoutLength = cut;
    // Without a length on the GET, the server's close looks like a normal end; only the 50000
    // announced by the HEAD shows that 25000 bytes are too few.
    cutWithoutLength.getLength = false;
    Script missing;
    missing.getStatus = 404;
    const std::vector<Case> cases = {
        {"cut halfway", cut, kDefaultMaxDownloadBytes, false, ""},
        {"cut halfway, only the HEAD gives the size", cutWithoutLength, kDefaultMaxDownloadBytes, false,
         "cut short (25000 of 50000 bytes)"},
        {"cancelled", Script{}, kDefaultMaxDownloadBytes, true, "cancelled"},
        {"an error answer", missing, kDefaultMaxDownloadBytes, false, "404"},
        {"larger than the cap", Script{}, 1000, false, "download cap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.script);
        PutOldFile();
        DownloadOptions options;
        options.maxBytes = c.maxBytes;
        // A report of 0 bytes is let through, and the first one with data returns false, so the
        // cancel strikes a transfer that has already begun.
        if (c.cancel)
            options.progress = [](uint64_t received, uint64_t) { return received == 0; };
        const DownloadResult r = DownloadFile(Url(), Target(), options);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        EXPECT_EQ(r.cancelled, c.cancel);
        EXPECT_EQ(Read(Target()), QByteArray("old"));
        EXPECT_EQ(Files(), QStringList{QStringLiteral("Velmora.zip")});
    }
}

// The HEAD announces 50000 bytes against a cap of 1000, which is enough to refuse the file without
// sending a GET.
TEST_F(Download, AFileLargerThanTheCapIsRefusedBeforeItsBody) {
    Serve({});
    DownloadOptions options;
    options.maxBytes = 1000;
    const DownloadResult r = DownloadFile(Url(), Target(), options);
    EXPECT_NE(r.error.find("more than the download cap"), std::string::npos) << r.error;
    EXPECT_EQ(Heads().size(), 1u);  // the HEAD alone
    EXPECT_TRUE(Files().isEmpty());
}

// An address with nothing after the host asks for the server's root, on the address's port; one
// without a scheme is an http:// address.
TEST_F(Download, AddressForms) {
    Serve({});
    const std::string bare = "127.0.0.1:" + std::to_string(server_->port());
    for (const std::string& address : {bare, "HTTP://" + bare, "  http://" + bare + "/  "}) {
        SCOPED_TRACE(address);
        // Emptied each round so that the expected count of two covers this address alone.
        heads_.clear();
        const DownloadResult r = DownloadFile(address, Target(), {});
        ASSERT_TRUE(r.ok()) << r.error;
        const std::vector<std::string> heads = Heads();
        ASSERT_EQ(heads.size(), 2u);
        EXPECT_EQ(heads[1].rfind("GET / HTTP/1.1\r\n", 0), 0u) << heads[1];
    }
    EXPECT_FALSE(DownloadFile("   ", Target(), {}).ok());
}

TEST_F(Download, NoServerIsAFailureNamingTheReason) {
    Serve({});
    // The port is noted before the server is destroyed, which gives an address where nothing is
    // expected to listen any more.
    const int port = server_->port();
    server_.reset();
    const DownloadResult r =
        DownloadFile("http://127.0.0.1:" + std::to_string(port) + "/x.zip", Target(), {});
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(Files().isEmpty());
}

// FetchText sends no user agent and goes to the server directly even when the environment names a
// proxy.
TEST(FetchText, DirectWithoutUserAgent) {
    std::mutex mutex;
    std::string seen;
    RawHttpServer server([&](RawHttpServer::Exchange& ex) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen = ex.head();
        }
        // The length sent is page.size(), which counts bytes: in UTF-8 the tag takes 3 and the
        // four characters 3 each, 15 in all.
        const std::string page = "<p>测试成功";
        ex.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                "\r\nConnection: close\r\n\r\n" + page);
    });
    const char* before = std::getenv("http_proxy");
    // Copied at once, because setenv may invalidate the text getenv pointed to. Afterwards the old
    // pointer serves only to tell "was set" from "was not set".
    const std::string saved = before ? before : "";
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    const FetchResult r = FetchText(server.Url("/update/test.html"), {});
    // The environment is restored before the first ASSERT, which could leave the test early and
    // pass the changed proxy on to later tests.
    if (before)
        setenv("http_proxy", saved.c_str(), 1);
    else
        unsetenv("http_proxy");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.body, "<p>测试成功");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen.rfind("GET /update/test.html HTTP/1.1\r\n", 0), 0u) << seen;
    EXPECT_EQ(seen.find("User-Agent"), std::string::npos) << seen;
}

}  // namespace
}  // namespace torvane

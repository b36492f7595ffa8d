// The local update server: the files of its folder at their paths, both version addresses whatever
// their query, nothing outside its folder, HEAD answered with the size; the program prints its port
// and ends on SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "fetch/download.h"
#include "support/update_packages.h"
#include "update-server/updateserver.h"

namespace torvane::updateserver {
namespace {

class UpdateServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(Path("site/update")));
        ASSERT_TRUE(testing::WriteFile(Path("site/getver.html"), "<!--date2026-12-1Main -->"));
        ASSERT_TRUE(testing::WriteFile(Path("site/update/test.html"), "测试成功"));
        ASSERT_TRUE(testing::WriteFile(Path("site/update/Velmora.zip"), QByteArray(100000, 'z')));
        ASSERT_TRUE(testing::WriteFile(Path("secret.txt"), "outside"));
    }
    QString Path(const char* relative) const { return dir_.filePath(QString::fromUtf8(relative)); }
    QTemporaryDir dir_;
};

TEST_F(UpdateServerTest, ServesTheFolder) {
    UpdateServer server(Path("site").toStdString());
    ASSERT_GT(server.Start(0), 0);
    const std::string base = server.BaseUrl();
    for (const char* path : {"/update/getver.asp?soft=Velmora", "/Update/getver.asp?x=1"}) {
        const FetchResult r = FetchText(base + path, {});
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.body, "<!--date2026-12-1Main -->") << path;
    }
    EXPECT_EQ(FetchText(base + "/update/test.html", {}).body, "测试成功");
    for (const char* path :
         {"/update/missing.zip", "/../secret.txt", "/update/%2e%2e/%2e%2e/secret.txt", "/"})
        EXPECT_EQ(FetchText(base + path, {}).status, 404) << path;

    // A download: the HEAD announces the size, the GET brings it whole.
    std::uint64_t announced = 0;
    DownloadOptions options;
    options.progress = [&](std::uint64_t, std::uint64_t total) {
        announced = total;
        return true;
    };
    const DownloadResult got = DownloadFile(base + "/update/Velmora.zip", Path("got.zip"), options);
    ASSERT_TRUE(got.ok()) << got.error;
    EXPECT_EQ(announced, 100000u);
    EXPECT_EQ(testing::ReadAll(Path("got.zip")), QByteArray(100000, 'z'));
}

// A server stopped as soon as it has started stops: its serving thread has begun when Start returns.
TEST_F(UpdateServerTest, StopsRightAfterStart) {
    for (int i = 0; i < 20; ++i) {
        UpdateServer server(Path("site").toStdString());
        ASSERT_GT(server.Start(0), 0);
        server.Stop();
    }
}

TEST_F(UpdateServerTest, TheProgramPrintsItsPortAndStopsOnSigterm) {
    QProcess server;
    server.start(QStringLiteral(TORVANE_BIN_DIR "/torvane-update-server"),
                 {Path("site"), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--latency-ms"),
                  QStringLiteral("10")});
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(server.waitForReadyRead(5000));
    const int port = server.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);
    const FetchResult r = FetchText("http://127.0.0.1:" + std::to_string(port) + "/update/getver.asp", {});
    EXPECT_EQ(r.body, "<!--date2026-12-1Main -->") << r.error;
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(5000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);

    QProcess bad;
    bad.start(QStringLiteral(TORVANE_BIN_DIR "/torvane-update-server"), {Path("no-such-folder")});
    ASSERT_TRUE(bad.waitForFinished(5000));
    EXPECT_EQ(bad.exitCode(), 2);
}

}  // namespace
}  // namespace torvane::updateserver

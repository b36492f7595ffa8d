// torvane-cli crawls the hostile directory site (served in-process) with its shipped engines: the
// crawl ends within its time-outs, its memory stays bounded, every company the site serves is stored
// exactly once, and every page that cannot be read whole or holds broken bytes is reported on the
// debug lines and in torvane.log.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>

#include <map>
#include <string>

#include "demo-site/hostile.h"
#include "support/test_context.h"

namespace torvane {
namespace {

using testing::TestFolder;
using testing::WithConnection;

constexpr int kHostileRegion = 9500;
constexpr int kPageTimeoutSeconds = 5;
// What the crawl may take at most: the pages that never end cost one page time-out each, a few at
// once; the rest is local. The sanitizers slow the crawl down and add their shadow memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kPeakLimitKb = 2048 * 1024;
constexpr qint64 kCrawlLimitSeconds = 480;
#else
constexpr long kPeakLimitKb = 512 * 1024;
constexpr qint64 kCrawlLimitSeconds = 120;
#endif

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

CliRun Cli(const QString& folder, const QStringList& arguments, int timeoutMs, const QString& outFile = {}) {
    QProcess cli;
    if (!outFile.isEmpty())
        cli.setStandardOutputFile(outFile);
    cli.start(QStringLiteral(TORVANE_BIN_DIR "/torvane-cli"),
              QStringList{QStringLiteral("--data-dir"), folder} + arguments);
    CliRun run;
    if (!cli.waitForFinished(timeoutMs)) {
        cli.kill();
        cli.waitForFinished();
        run.err = "did not finish within " + std::to_string(timeoutMs / 1000) + " s";
        return run;
    }
    run.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    run.out = cli.readAllStandardOutput().toStdString();
    run.err += cli.readAllStandardError().toStdString();
    return run;
}

std::string FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The shipped engine file of the hostile site, pointed at the site's port.
bool WriteEngineFile(const QString& path, const demo::HostileSite& site) {
    QFile shipped(QStringLiteral(TORVANE_SOURCE_DIR "/data/demo/hostile.cpt"));
    QFile file(path);
    if (!shipped.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes = shipped.readAll();
    bytes.replace("127.0.0.1:8098", QByteArray::fromStdString(site.BaseUrl().substr(7)));
    return file.write(bytes) == bytes.size() && file.flush();
}

TEST(HostileCrawl, EveryCompanyStoredOnceEveryBadPageReportedWithinTheTimeOuts) {
    demo::HostileSite site(0);
    TestFolder folder;
    ASSERT_TRUE(folder.installed());
    ASSERT_TRUE(folder.execMain(
        QStringLiteral("INSERT INTO dqb (id, name, parentid, sortid) VALUES (:id, '敌意', 0, 0)"),
        {{QStringLiteral(":id"), kHostileRegion}}));
    const QString engines = folder.file(QStringLiteral("hostile.cpt"));
    ASSERT_TRUE(WriteEngineFile(engines, site));
    const QString region = QString::number(kHostileRegion);
    CliRun imported = Cli(
        folder.path(),
        {QStringLiteral("engines"), QStringLiteral("import"), QStringLiteral("--region"), region, engines},
        60000);
    ASSERT_EQ(imported.exitCode, 0) << imported.out << imported.err;
    CliRun set = Cli(folder.path(),
                     {QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("SearchTimeOut"),
                      QString::number(kPageTimeoutSeconds)},
                     60000);
    ASSERT_EQ(set.exitCode, 0) << set.out << set.err;

    const QString debugLines = folder.file(QStringLiteral("crawl.out"));
    QElapsedTimer clock;
    clock.start();
    CliRun crawl =
        Cli(folder.path(),
            {QStringLiteral("crawl"), QStringLiteral("--region"), region, QStringLiteral("--debug")}, 600000,
            debugLines);
    const qint64 seconds = clock.elapsed() / 1000;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::cout << "hostile crawl: " << seconds << " s, peak memory of torvane-cli " << usage.ru_maxrss / 1024
              << " MB\n";
    RecordProperty("seconds", static_cast<int>(seconds));
    RecordProperty("peak_kb", static_cast<int>(usage.ru_maxrss));
    ASSERT_EQ(crawl.exitCode, 0) << crawl.err;
    EXPECT_LT(usage.ru_maxrss, kPeakLimitKb);
    EXPECT_LT(seconds, kCrawlLimitSeconds);

    // Every company once, and nothing else.
    std::map<std::string, int> stored;
    const QString openError = WithConnection(folder.companyFile(), [&](const QSqlDatabase& db) {
        QSqlQuery q(QStringLiteral("SELECT name FROM cominfo"), db);
        while (q.next())
            ++stored[q.value(0).toString().toStdString()];
    });
    ASSERT_TRUE(openError.isEmpty()) << openError.toStdString();
    const std::vector<std::string> names = demo::HostileSite::CompanyNames();
    int missing = 0;
    for (const std::string& name : names) {
        const auto it = stored.find(name);
        if (it == stored.end()) {
            if (++missing <= 10)
                ADD_FAILURE() << "not stored: " << name;
            continue;
        }
        EXPECT_EQ(it->second, 1) << name;
        stored.erase(it);
    }
    EXPECT_EQ(missing, 0);
    for (const auto& [name, count] : stored)
        ADD_FAILURE() << "stored from a bad page: " << name << " (" << count << ")";

    // Every bad page reported on a debug line and in the log.
    const std::string out = FileText(debugLines);
    const std::string log = FileText(folder.file(QStringLiteral("torvane.log")));
    for (const std::string& page : demo::HostileSite::BadPages()) {
        const std::string url = site.BaseUrl() + page;
        EXPECT_NE(out.find(url + " ("), std::string::npos) << "no debug line for " << url;
        EXPECT_NE(log.find("page " + url + ":"), std::string::npos) << "not in torvane.log: " << url;
    }
    for (const std::string& page : demo::HostileSite::BadlyEncodedPages()) {
        const std::string url = site.BaseUrl() + page;
        EXPECT_NE(out.find("页面编码有误：" + url), std::string::npos) << out.size();
        EXPECT_NE(log.find("page " + url + ": bytes that form no character"), std::string::npos) << url;
    }
}

}  // namespace
}  // namespace torvane

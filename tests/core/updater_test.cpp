// The program updater's steps and its unattended run against local update servers: the release
// check, the server test, the download with its signature and the install; the update server itself;
// the close request to the main program; the main program's version check over the network.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <sstream>
#include <thread>

#include "support/raw_http_server.h"
#include "support/update_site.h"
#include "update/closerequest.h"
#include "update/inifile.h"
#include "update/unattended.h"
#include "update/versioncheck.h"

namespace torvane::update {
namespace {

using testing::ReadAll;
using testing::UpdateSite;

QDate Today() {
    return QDate(2026, 12, 18);
}

struct RunOutcome {
    int rc;
    std::string out;
    std::string err;
};

RunOutcome Unattended(const UpdaterSetup& setup, std::function<bool(const QString&)> close = {}) {
    std::ostringstream out, err;
    UnattendedHooks hooks;
    hooks.closeMainProgram = std::move(close);
    const int rc = RunUnattendedUpdate(setup, Today(), hooks, out, err);
    return {rc, out.str(), err.str()};
}

QString LastUpdate(const UpdateSite& site) {
    return IniFile::Read(site.UpdateIni())->value(QStringLiteral("main"), QStringLiteral("LastUpdate"));
}

TEST(UpdaterSetupTest, ShippedValuesAndDefaults) {
    UpdateSite site;
    const UpdaterSetup setup = site.Setup({QStringLiteral("http://a:1"), QStringLiteral("http://b:2")});
    EXPECT_EQ(setup.title, QStringLiteral("Torvane"));
    EXPECT_EQ(setup.homePage, QStringLiteral("http://home.example/"));  // a "/" added
    EXPECT_EQ(setup.productCode, QStringLiteral("Velmora"));
    ASSERT_EQ(setup.servers.size(), 2);
    EXPECT_EQ(setup.servers[0].name, QStringLiteral("电信一"));
    EXPECT_EQ(setup.servers[1].base, QStringLiteral("http://b:2"));
    EXPECT_EQ(LocalPackage(setup), site.Path("data/update/Velmora.zip"));
    EXPECT_EQ(RemotePackage(setup, QStringLiteral("http://b:2")),
              QStringLiteral("http://b:2/update/Velmora.zip"));
}

// A release date equal to LastUpdate is nothing newer: the run ends at once and changes nothing.
TEST(UnattendedUpdate, NothingNewer) {
    UpdateSite site;
    site.SetLastUpdate("2026-12-1");
    ASSERT_TRUE(site.SetNewPrograms());
    const UpdaterSetup setup = site.Setup({site.Serve()});
    const Result<ReleaseCheck> check = CheckRelease(setup, FetchServerText);
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check->release, QDate(2026, 12, 1));
    EXPECT_FALSE(check->newer());
    const RunOutcome run = Unattended(setup);
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_NE(run.out.find("nothing newer"), std::string::npos) << run.out;
    EXPECT_TRUE(site.ProgramsUnchanged());
    EXPECT_FALSE(QFile::exists(LocalPackage(setup)));
    EXPECT_EQ(LastUpdate(site), QStringLiteral("2026-12-1"));
}

// A package holding the updater and the main program replaces both and writes LastUpdate; the
// running main program is asked to close first.
TEST(UnattendedUpdate, InstallsTheUpdaterAndTheMainProgram) {
    UpdateSite site;
    ASSERT_TRUE(site.SetNewPrograms());
    const UpdaterSetup setup = site.Setup({site.Serve()});
    QStringList asked;
    const RunOutcome run = Unattended(setup, [&](const QString& title) {
        asked << title;
        return true;
    });
    ASSERT_EQ(run.rc, 0) << run.out << run.err;
    EXPECT_EQ(ReadAll(site.Program("update")), QByteArray("new update"));
    EXPECT_EQ(ReadAll(site.Program("torvane")), QByteArray("new torvane"));
    EXPECT_TRUE(QFileInfo(site.Program("update")).isExecutable());
    EXPECT_EQ(LastUpdate(site), QStringLiteral("2026-12-18"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Torvane")});
    for (const char* line :
         {"release 2026-12-01 is newer than the installed 2026-01-01", "main program: asked to close",
          "replaced: update", "replaced: torvane", "LastUpdate: 2026-12-18"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in " << run.out;
}

// Packages that must not be installed: each run fails naming the package and changes nothing.
TEST(UnattendedUpdate, RefusedPackagesChangeNothing) {
    struct Case {
        const char* name;
        std::vector<testing::ZipEntry> entries;
        bool sign;
        bool tamper;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"unsigned", {{"torvane", "evil"}}, false, false, "Velmora.zip.sig"},
        {"tampered", {{"torvane", QByteArray(5000, 'e')}}, true, true, "Velmora.zip"},
        {"../x", {{"torvane", "new"}, {"../x", "evil"}}, true, false, "outside the program folder"},
        {"a link", {{"torvane", "/etc/passwd", S_IFLNK | 0777}}, true, false, "a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        ASSERT_TRUE(site.SetPackage(c.entries, c.sign));
        if (c.tamper) {
            QByteArray bytes = ReadAll(site.Package());
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
            ASSERT_TRUE(testing::WriteFile(site.Package(), bytes));
        }
        const RunOutcome run = Unattended(site.Setup({site.Serve()}));
        EXPECT_EQ(run.rc, 1);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_TRUE(site.ProgramsUnchanged());
        EXPECT_EQ(LastUpdate(site), QStringLiteral("2026-1-1"));
    }
}

// Two servers answering in 120 and 80 ms: the second is chosen and the package comes from it.
TEST(UnattendedUpdate, TheFasterServerIsChosen) {
    UpdateSite site;
    ASSERT_TRUE(site.SetNewPrograms());
    const QString slow = site.Serve(120);
    const QString fast = site.Serve(80);
    const UpdaterSetup setup = site.Setup({slow, fast});
    const std::optional<qint64> slowTime = TestServer(slow, FetchServerText);
    const std::optional<qint64> fastTime = TestServer(fast, FetchServerText);
    ASSERT_TRUE(slowTime && fastTime);
    EXPECT_GE(*slowTime, 120);
    EXPECT_GE(*fastTime, 80);
    EXPECT_EQ(FastestServer({slowTime, fastTime}), 1);
    const RunOutcome run = Unattended(setup);
    ASSERT_EQ(run.rc, 0) << run.err;
    EXPECT_NE(run.out.find("server chosen: " + fast.toStdString()), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("download: " + fast.toStdString() + "/update/Velmora.zip"), std::string::npos)
        << run.out;
}

TEST(UnattendedUpdate, FastestServerRule) {
    using Times = std::vector<std::optional<qint64>>;
    EXPECT_EQ(FastestServer(Times{}), -1);
    EXPECT_EQ(FastestServer(Times{std::nullopt, std::nullopt}), -1);
    EXPECT_EQ(FastestServer(Times{50, 50}), 0);  // the first of equal times
    EXPECT_EQ(FastestServer(Times{std::nullopt, 70, 60}), 2);
    EXPECT_EQ(FastestServer(Times{100000}), -1);
}

// No server that passes the test: the download uses the first; a server that cannot be reached at
// all fails the run.
TEST(UnattendedUpdate, ServersThatFail) {
    UpdateSite site;
    ASSERT_TRUE(site.SetNewPrograms());
    const QString base = site.Serve();
    QFile::remove(site.Path("site/update/test.html"));
    RunOutcome run = Unattended(site.Setup({base}));
    ASSERT_EQ(run.rc, 0) << run.err;
    EXPECT_NE(run.out.find(": connection failed"), std::string::npos) << run.out;

    UpdateSite unreachable;
    const RunOutcome none = Unattended(unreachable.Setup({QStringLiteral("http://127.0.0.1:1")}));
    EXPECT_EQ(none.rc, 1);
    EXPECT_NE(none.err.find("http://127.0.0.1:1/update/getver.asp?soft=Velmora"), std::string::npos)
        << none.err;
    EXPECT_TRUE(unreachable.ProgramsUnchanged());
}

// A download cut halfway leaves every file as it was, and no package behind.
TEST(UnattendedUpdate, ACutDownloadChangesNothing) {
    UpdateSite site;
    ASSERT_TRUE(site.SetPackage({{"torvane", QByteArray(300000, 'n')}, {"update", "new update"}}));
    const QByteArray package = ReadAll(site.Package());
    const QByteArray reply = ReadAll(site.Path("site/getver.html"));
    testing::RawHttpServer server([&](testing::RawHttpServer::Exchange& ex) {
        const std::string target = ex.target();
        std::string body;
        size_t length = 0;
        if (target.rfind("/update/getver.asp", 0) == 0) {
            body = reply.toStdString();
        } else if (target == "/update/test.html") {
            body = "测试成功";
        } else if (target == "/update/Velmora.zip") {
            length = static_cast<size_t>(package.size());
            body = ex.head().rfind("HEAD", 0) == 0 ? std::string()
                                                   : package.left(package.size() / 2).toStdString();
        }
        ex.Send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                std::to_string(length ? length : body.size()) + "\r\n\r\n" + body);
    });
    const UpdaterSetup setup = site.Setup({QString::fromStdString(server.Base())});
    const RunOutcome run = Unattended(setup);
    EXPECT_EQ(run.rc, 1);
    EXPECT_NE(run.err.find("download failed: " + server.Base() + "/update/Velmora.zip"), std::string::npos)
        << run.err;
    EXPECT_TRUE(site.ProgramsUnchanged());
    EXPECT_EQ(QDir(PackageFolder(setup)).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(LastUpdate(site), QStringLiteral("2026-1-1"));
}

TEST(UnattendedUpdate, NoPublicKeyInstallsNothing) {
    UpdateSite site;
    ASSERT_TRUE(site.SetNewPrograms());
    UpdaterSetup setup = site.Setup({site.Serve()});
    setup.publicKey.clear();
    const RunOutcome run = Unattended(setup);
    EXPECT_EQ(run.rc, 1);
    EXPECT_NE(run.err.find("UpdatePublicKey"), std::string::npos) << run.err;
    EXPECT_TRUE(site.ProgramsUnchanged());
}

// Programs the system's package manager installed are its to replace: a folder dpkg lists is
// refused, as is a folder that cannot be written (nothing is installed there, the run fails and says
// why); a folder of our own passes.
TEST(UnattendedUpdate, ProgramsOfTheSystemsPackagesAreLeftToThePackageManager) {
    UpdateSite site;
    ASSERT_TRUE(site.SetNewPrograms());
    UpdaterSetup setup = site.Setup({site.Serve()});
    EXPECT_TRUE(CheckProgramFolderIsOwn(setup.programFolder).ok());

    const Status system = CheckProgramFolderIsOwn(QStringLiteral("/usr/bin"));
    EXPECT_FALSE(system.ok());
    EXPECT_TRUE(system.message().contains(QStringLiteral("package manager")))
        << system.message().toStdString();

    setup.programFolder = site.Path("no-such-folder");
    const QString lastUpdate = LastUpdate(site);
    const RunOutcome run = Unattended(setup);
    EXPECT_EQ(run.rc, 1);
    EXPECT_NE(run.err.find("package manager"), std::string::npos) << run.err;
    EXPECT_FALSE(QFileInfo::exists(setup.programFolder));
    EXPECT_TRUE(site.ProgramsUnchanged());
    EXPECT_EQ(LastUpdate(site), lastUpdate);
}

// The program itself, as a script runs it: --unattended installs the package and exits 0; a usage
// error exits 2 without a display.
TEST(UnattendedUpdate, TheProgram) {
    UpdateSite site;
    ASSERT_TRUE(site.SetNewPrograms());
    ASSERT_TRUE(testing::WriteFile(site.Path("data/deployment.ini"),
                                   QStringLiteral("[deployment]\nUpdateServer=%1\nUpdatePublicKey=%2\n")
                                       .arg(site.Serve(), site.publicKey)
                                       .toUtf8()));
    QProcess update;
    update.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    update.start(QStringLiteral(TORVANE_BIN_DIR "/update"),
                 {QStringLiteral("--unattended"), QStringLiteral("--data-dir"), site.Path("data"),
                  QStringLiteral("--program-dir"), site.Path("bin")});
    ASSERT_TRUE(update.waitForFinished(30000));
    const QByteArray out = update.readAllStandardOutput();
    EXPECT_EQ(update.exitCode(), 0) << out.toStdString() << update.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("replaced: torvane")) << out.toStdString();
    EXPECT_EQ(ReadAll(site.Program("torvane")), QByteArray("new torvane"));
    EXPECT_EQ(LastUpdate(site), QDate::currentDate().toString(QStringLiteral("yyyy-M-d")));

    QProcess bad;
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.remove(QStringLiteral("DISPLAY"));
    noDisplay.remove(QStringLiteral("QT_QPA_PLATFORM"));
    bad.setProcessEnvironment(noDisplay);
    bad.start(QStringLiteral(TORVANE_BIN_DIR "/update"), {QStringLiteral("--bogus")});
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_EQ(bad.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bad.exitCode(), 2);
}

// The main program listens for the updater's close request; nothing listens for another title.
TEST(CloseRequest, TheMainProgramHearsIt) {
    const QString title = QStringLiteral("Torvane test %1").arg(QCoreApplication::applicationPid());
    int closes = 0;
    CloseRequestListener listener(title, [&] { ++closes; });
    ASSERT_TRUE(listener.isListening()) << listener.errorString().toStdString();
    EXPECT_FALSE(RequestMainProgramClose(title + QStringLiteral(" other")));
    // The request is sent from another thread, as the main program's event loop must answer it.
    std::atomic<bool> sent{false};
    std::thread updater([&] { sent = RequestMainProgramClose(title); });
    QElapsedTimer timer;
    timer.start();
    while (closes == 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    updater.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(closes, 1);
}

// The main program's version check over the network: a reply with only the release marker is a
// new release and no engine data; LastCheck 11 hours old asks nothing.
TEST(VersionCheckOnline, ReleaseMarkerOnly) {
    UpdateSite site;
    const QString base = site.Serve();
    const QDateTime now(QDate(2026, 12, 18), QTime(8, 0));
    auto fetch = [](const QString& url) { return FetchServerText(url).text; };
    ASSERT_TRUE(
        testing::WriteFile(site.UpdateIni(), "[main]\nLastUpdate=2026-1-1\nLastCheck=2026-12-17 21:00\n"));
    auto news = CheckNewVersion(site.Path("data"), base, QStringLiteral("Velmora"), fetch, now);
    ASSERT_TRUE(news.ok());
    EXPECT_FALSE(news->has_value());  // 11 hours
    ASSERT_TRUE(
        testing::WriteFile(site.UpdateIni(), "[main]\nLastUpdate=2026-1-1\nLastCheck=2026-12-17 19:00\n"));
    news = CheckNewVersion(site.Path("data"), base, QStringLiteral("Velmora"), fetch, now);
    ASSERT_TRUE(news.ok() && news->has_value());
    EXPECT_TRUE((*news)->newRelease);
    EXPECT_FALSE((*news)->newEngineData);
    EXPECT_EQ(IniFile::Read(site.UpdateIni())->value(QStringLiteral("main"), QStringLiteral("LastCheck")),
              QStringLiteral("2026-12-18 08:00"));
}

}  // namespace
}  // namespace torvane::update

// The engine updater's window (offscreen): the strip's place and flags, the run started by the
// timer and the program ended after it, "停止退出" clicked while the run waits for a search, a
// data folder whose databases cannot be opened, and a run whose list cannot be had.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "authoring/engineio.h"
#include "morlet/ui/morletwindow.h"
#include "store/folderlock.h"
#include "support/signed_files.h"
#include "support/test_context.h"
#include "update/inifile.h"
#include "util/deployment.h"

namespace torvane::morlet {
namespace {

using testing::SignedFiles;
using testing::TestFolder;

// Millisecond ticks in place of the ten-second ones.
constexpr int kTestTickMs = 20;

}  // namespace

// Tests build their window, and where needed a folder and a server, as locals, so nothing carries
// over between them. The window is declared last, so it is destroyed before the folder and server
// it works on.
class MorletWindowTest : public QObject {
    Q_OBJECT

private:
    // A data folder whose deployment names the test server and its key, opened.
    bool OpenFolder(TestFolder& folder, SignedFiles& server) {
        // The deployment has to be rewritten before open(), because the opened program reads its
        // update key from there. The callback answers for two keys and returns nullopt for the
        // rest.
        QString error;
        if (!folder.installed() || !server.ready() ||
            !RewriteDeploymentValues(
                folder.path(),
                [&](const QString& key, const QString&) -> std::optional<QString> {
                    if (key == QStringLiteral("UpdateServer"))
                        return SignedFiles::Base();
                    if (key == QStringLiteral("UpdatePublicKey"))
                        return server.publicKey();
                    return std::nullopt;
                },
                &error))
            return false;
        // Opening alone would also succeed with an old key, so the loaded key is compared with the
        // server's to prove that the rewrite arrived.
        return folder.open() != nullptr && folder.app().deployment().updatePublicKey == server.publicKey();
    }

    // Serves a list naming one engine, a copy of engine 9001 under identity "m1".
    bool ServeOneEngine(TestFolder& folder, SignedFiles& server) {
        // The record takes its columns from engine 9001, so it follows the table's current layout.
        // If that engine is missing, the helper returns false.
        const auto columns = folder.app().store().engines().engineColumns(9001);
        if (!columns.ok() || !columns->has_value())
            return false;
        EngineRecordRow row;
        for (const auto& [name, value] : **columns) {
            // Column names are compared without regard to case, so the identity is replaced
            // however the schema spells it. Null values stay nullopt and are not turned into empty
            // text.
            if (name.compare(QStringLiteral("engineid"), Qt::CaseInsensitive) == 0)
                row.push_back({name, QStringLiteral("m1")});
            else
                row.push_back(
                    {name, value.isNull() ? std::nullopt : std::optional<QString>(value.toString())});
        }
        // The list names the record by its file name, so the section "[m1.xml]" and the path
        // served here must change together.
        return server.serve(QStringLiteral("Update/Velmora/EngineXML/m1.xml"), EngineRecordXml({row})).ok() &&
               server
                   .serve(QStringLiteral("Update/Velmora/EngineXML/VelmoraUpdate.txt"),
                          "[m1.xml]\nLastUpdate=2026-01-01 08:00\n")
                   .ok();
    }

    static int EnginesOf(TestFolder& folder, const char* identity) {
        // A count tells three outcomes apart: 0 is not merged, 1 is merged once, and 2 would be a
        // duplicate.
        return folder
            .scalarMain(QStringLiteral("SELECT COUNT(*) FROM engine WHERE engineid=:e"),
                        {{QStringLiteral(":e"), QString::fromLatin1(identity)}})
            .toInt();
    }

private slots:
    void stripSitsAboveTheCornerOnTopWithoutATaskBarButton() {
        // Only this test passes true as the last argument, and only this one looks at the tray
        // icon.
        MorletWindow window(nullptr, {}, true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(kWindowWidth, kWindowHeight));
        QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(window.windowType(), Qt::Tool);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // QRect::right() and bottom() give the last pixel inside the rectangle, 799 for a screen
        // 800 wide starting at 0. Both sides use the same convention, so the difference is exactly
        // the margin.
        QCOMPARE(window.frameGeometry().right(), screen.right() - kRightMargin);
        QCOMPARE(window.frameGeometry().bottom(), screen.bottom() - kBottomMargin);
        QVERIFY(window.trayIcon() != nullptr);
        QCOMPARE(window.trayIcon()->toolTip(), window.statusText());
        QVERIFY(window.trayIcon()->contextMenu() != nullptr);
        QCOMPARE(window.trayIcon()->contextMenu()->actions().size(), 1);
        QCOMPARE(window.trayIcon()->contextMenu()->actions().first()->text(), QStringLiteral("停止退出"));
    }

    void theTimerRunsTheUpdateOnceAndTheProgramEndsAfterIt() {
        TestFolder folder;
        SignedFiles server;
        QVERIFY(OpenFolder(folder, server));
        QVERIFY(ServeOneEngine(folder, server));
        MorletWindow window(folder.context(), server.download(), false);
        // The normal interval is checked before it is shortened below; in the other order this
        // comparison would fail.
        QCOMPARE(window.timer().interval(), kTickMs);
        QCOMPARE(window.statusText(), QStringLiteral("准备升级搜索引擎."));
        // The spy is connected before the window is shown, so a quit signal sent early is still
        // counted.
        QSignalSpy quit(&window, &MorletWindow::quitRequested);
        window.timer().setInterval(kTestTickMs);
        window.show();

        // The 20 seconds are an upper limit: the macro keeps the event loop running and goes on as
        // soon as the count is 1.
        QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 20000);
        QVERIFY(window.runFinished());
        QCOMPARE(window.statusText(), QStringLiteral("引擎数据自动更新完成，共更新了 1 个引擎"));
        QCOMPARE(EnginesOf(folder, "m1"), 1);
        QVERIFY(!window.timer().isActive());
        const Result<update::IniFile> ini = update::IniFile::Read(folder.file(QStringLiteral("Update.ini")));
        QVERIFY(ini.ok());
        QVERIFY(!ini->value(QStringLiteral("main"), QStringLiteral("LastDataUpdate")).isEmpty());
    }

    void stopClickedWhileASearchHoldsTheFolderEndsWithoutMerging() {
        TestFolder folder;
        SignedFiles server;
        QVERIFY(OpenFolder(folder, server));
        QVERIFY(ServeOneEngine(folder, server));
        FolderLock search;
        // The test plays the search and does not release the lock in its body, so the run cannot
        // get past its wait unaided.
        QVERIFY(search.acquire(folder.path()).ok());
        MorletWindow window(folder.context(), server.download(), false);
        window.setLockPollMs(50);
        QSignalSpy quit(&window, &MorletWindow::quitRequested);
        window.timer().setInterval(kTestTickMs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Waiting for this text makes sure that the run is already held up by the lock. A click
        // before that would test a stop at a different point.
        QTRY_VERIFY_WITH_TIMEOUT(window.statusText().contains(QStringLiteral("搜索结束后继续升级搜索引擎")),
                                 20000);
        QCOMPARE(quit.count(), 0);

        auto* stop = window.findChild<QPushButton*>(QStringLiteral("stopButton"));
        QVERIFY(stop);
        QCOMPARE(stop->text(), QStringLiteral("停止退出"));
        QTest::mouseClick(stop, Qt::LeftButton);

        // The run has to notice the stop first, so the signal is waited for here, not expected
        // straight after the click.
        QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 20000);
        QVERIFY(window.outcome().stopped);
        QCOMPARE(EnginesOf(folder, "m1"), 0);
        const Result<update::IniFile> ini = update::IniFile::Read(folder.file(QStringLiteral("Update.ini")));
        QVERIFY(ini.ok());
        // A null and an empty QString compare equal, so this holds whether the key is absent or
        // has no value.
        QCOMPARE(ini->value(QStringLiteral("main"), QStringLiteral("LastDataUpdate")), QString());
    }

    void withoutItsDatabasesNothingRunsUntilTheUserEndsIt() {
        MorletWindow window(nullptr, {}, false);
        QSignalSpy quit(&window, &MorletWindow::quitRequested);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.statusText(), QStringLiteral("数据库连接不成功,无法升级搜索引擎."));
        QVERIFY(!window.timer().isActive());
        QVERIFY(!window.runStarted());

        // With no run to wind down, the signal must come during the click itself; the count is
        // read without waiting.
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("stopButton")), Qt::LeftButton);
        QCOMPARE(quit.count(), 1);
    }

    void aListThatCannotBeHadKeepsTheProgramOpenWithTheReason() {
        TestFolder folder;
        SignedFiles server;
        QVERIFY(OpenFolder(folder, server));
        // ServeOneEngine() is left out on purpose: the server is up and its key is accepted, but
        // there is no list to fetch.
        MorletWindow window(folder.context(), server.download(), false);
        QSignalSpy quit(&window, &MorletWindow::quitRequested);
        window.timer().setInterval(kTestTickMs);
        window.show();

        QTRY_VERIFY_WITH_TIMEOUT(window.statusText().startsWith(QStringLiteral("搜索引擎升级未完成：")),
                                 20000);
        QVERIFY(window.statusText().contains(QStringLiteral("VelmoraUpdate.txt")));
        QVERIFY(!window.timer().isActive());
        // 5 × 20 ms gives five ticks' time, in which a timer started again or a late quit would
        // show.
        QTest::qWait(5 * kTestTickMs);
        QCOMPARE(quit.count(), 0);
        QVERIFY(!window.runFinished());
    }
};

}  // namespace torvane::morlet

// QTEST_MAIN supplies main() with a QApplication. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(torvane::morlet::MorletWindowTest)
#include "morlet_ui_test.moc"

// The main program keeping current, against a local update server: the version check 30 seconds
// after start and its twelve-hour rule, the notice of a new release, the engine updater started for
// newer engine data, "在线升级(&U)" and the updater's close request.
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QWebEngineView>
#include <QtTest>

#include <thread>

#include "shell/ui/updatecommands.h"
#include "support/manual_clock.h"
#include "support/test_context.h"
#include "support/update_site.h"
#include "support/widget_driver.h"
#include "update/closerequest.h"
#include "update/inifile.h"
#include "widgets/messagebox.h"
#include "widgets/noticewindow.h"

namespace torvane {

// Each test gets its own update server, installed folder and host window, and decides when time
// passes. The usual order is SetReply(), SetUpdateIni(), Touch() for the programs that should
// exist, Start(), then RunCheck(). No program is really started: the start hook only notes its
// name in started_.
class UpdateCommandsUiTest : public QObject {
    Q_OBJECT

private:
    struct Message {
        MessageKind kind;
        QString text;
    };
    std::unique_ptr<testing::UpdateSite> site_;
    std::unique_ptr<testing::TestFolder> folder_;
    std::unique_ptr<QMainWindow> host_;
    // Shared by all tests and only ever moved forward, so a test counts from the moment it calls
    // Start(), not from zero.
    testing::ManualClock clock_;
    QTemporaryDir programs_;
    QStringList started_;
    QList<Message> messages_;
    UpdateCommands* commands_ = nullptr;
    // The time of day the commands see through hooks.now. It is fixed and independent of clock_,
    // which drives the timers: advancing the clock does not change the hours since the last check.
    const QDateTime now_{QDate(2026, 12, 18), QTime(9, 0)};
    QString title_;
    QString newFeatures_;

    // Writes the last check as a time before now_: 13 hours before 09:00 is 20:00 on the previous
    // day, 11 hours is 22:00. These lie on either side of the twelve-hour rule.
    void SetUpdateIni(int hoursSinceCheck) {
        QVERIFY(testing::WriteFile(
            folder_->file(QStringLiteral("Update.ini")),
            QStringLiteral("[main]\nLastUpdate=2026-1-1\nLastDataUpdate=2026-1-1 00:00:00\n"
                           "LastCheck=%1\n")
                .arg(now_.addSecs(-hoursSinceCheck * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                .toUtf8()));
    }
    // Must follow whatever the test prepares in Update.ini and the program folder. The update
    // action is put in a menu here, because theUpdateCommand() looks it up as a user would.
    void Start() {
        host_ = std::make_unique<QMainWindow>();
        UpdateCommandHooks hooks;
        hooks.programFolder = programs_.path();
        hooks.start = [this](const QString&, const QString& name) {
            started_ << name;
            return Status::Ok();
        };
        hooks.now = [this] { return now_; };
        hooks.clock = &clock_;
        hooks.noticeClock = &clock_;
        commands_ = new UpdateCommands(folder_->app(), host_.get(), hooks);
        host_->menuBar()->addMenu(QStringLiteral("帮助(&H)"))->addAction(commands_->updateAction());
        host_->show();
        commands_->startVersionTimer();
    }
    // Runs the timer to its tick and waits for the check to end.
    bool RunCheck() {
        QSignalSpy checked(commands_, &UpdateCommands::versionChecked);
        // Stops one millisecond short to prove that the check does not come early, then takes the
        // last step. False therefore means too early or not ended within ten seconds.
        clock_.advance(kVersionCheckDelayMs - 1);
        if (checked.count() != 0)
            return false;
        clock_.advance(1);
        return checked.wait(10000);
    }
    static QList<TfrmNotice*> Notices() {
        // The notices are found among the application's top-level windows, since the test holds no
        // pointer to them. Hidden ones are left out.
        QList<TfrmNotice*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* n = qobject_cast<TfrmNotice*>(w); n && n->isVisible())
                out << n;
        return out;
    }
    // Only the presence of the file matters, as the start hook never runs it.
    void Touch(const char* name) {
        QVERIFY(testing::WriteFile(QDir(programs_.path()).filePath(QLatin1String(name)), "x"));
    }

private slots:
    void init() {
        site_ = std::make_unique<testing::UpdateSite>();
        folder_ = std::make_unique<testing::TestFolder>();
        QVERIFY(folder_->installed());
        // The process id makes the title unique, so the close request in the last test cannot
        // reach a window of another run.
        title_ = QStringLiteral("Torvane test %1").arg(QCoreApplication::applicationPid());
        {
            // Written between installed() and open(), so that the settings are in place when the
            // app starts. The block destroys the QSettings object, which writes the file out
            // before open().
            QSettings ini(folder_->file(DeploymentFileName()), QSettings::IniFormat);
            const QString server = site_->Serve();
            newFeatures_ = server + QStringLiteral("/update/test.html");
            ini.setValue(QStringLiteral("deployment/UpdateServer"), server);
            ini.setValue(QStringLiteral("deployment/NewFeaturesPage"), newFeatures_);
            ini.setValue(QStringLiteral("deployment/ProductTitle"), title_);
        }
        QVERIFY2(folder_->open(), qPrintable(folder_->lastStartup().message));
        started_.clear();
        messages_.clear();
        SetMessageBoxHook([this](MessageKind kind, const QString& text) {
            messages_.append({kind, text});
            return true;
        });
    }
    void cleanup() {
        SetMessageBoxHook({});
        // Notices are top-level windows and are deleted by hand, before the host window and the
        // folder they were made with.
        for (TfrmNotice* n : Notices())
            delete n;
        host_.reset();
        folder_.reset();
        site_.reset();
        // programs_ lasts for the whole class, so the folder is emptied and made again at the same
        // path. A program touched in one test would otherwise be found by the next.
        QDir(programs_.path()).removeRecursively();
        QDir().mkpath(programs_.path());
    }

    void newReleaseAndEngineDataAfterThirtySeconds() {
        // Both marks are newer than those SetUpdateIni() writes, so the release notice and the
        // engine updater are both due.
        site_->SetReply("2026-12-1", "2026-12-2 10:00");
        SetUpdateIni(13);
        Touch("morlet");
        Start();
        QVERIFY(RunCheck());
        const QList<TfrmNotice*> notices = Notices();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0]->textLabel()->text(), NewReleaseNoticeText());
        QCOMPARE(notices[0]->kind(), kNoticeInfo);
        QLabel* link = notices[0]->linkLabel();
        QVERIFY(link && link->isVisible());
        QCOMPARE(started_, QStringList{QStringLiteral("morlet")});
        QCOMPARE(update::IniFile::Read(folder_->file(QStringLiteral("Update.ini")))
                     ->value(QStringLiteral("main"), QStringLiteral("LastCheck")),
                 QStringLiteral("2026-12-18 09:00"));
        QVERIFY(messages_.isEmpty());

        // The link opens the window of new features on the vendor's page.
        clock_.advance(1500);
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(10, link->height() / 2));
        // Nothing returns the new window, so it is looked for by type and title among the
        // top-level windows.
        QWebEngineView* page = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<QWebEngineView*>(w);
                v && v->windowTitle() == QStringLiteral("新版本功能"))
                page = v;
        QVERIFY(page);
        QVERIFY(page->isVisible());
        // Retried, because the page view takes on its address only as loading proceeds.
        QTRY_COMPARE(page->url(), QUrl(newFeatures_));
        page->close();
    }

    void releaseMarkerOnlyStartsNoEngineUpdater() {
        // The reply has no mark for engine data. The updater's file is there all the same, so its
        // absence cannot be the reason that nothing starts.
        site_->SetReply("2026-12-1");
        SetUpdateIni(13);
        Touch("morlet");
        Start();
        QVERIFY(RunCheck());
        QCOMPARE(Notices().size(), 1);
        QVERIFY(started_.isEmpty());
    }

    void checkedElevenHoursAgoAsksNothing() {
        site_->SetReply("2026-12-1", "2026-12-2 10:00");
        SetUpdateIni(11);
        // Comparing the bytes shows that the time of the last check is not moved on either;
        // otherwise each start would postpone the next real check.
        const QByteArray before = testing::ReadAll(folder_->file(QStringLiteral("Update.ini")));
        Touch("morlet");
        Start();
        // The end of the check is signalled even when the server is not asked, so RunCheck()
        // succeeds here too.
        QVERIFY(RunCheck());
        QVERIFY(Notices().isEmpty());
        QVERIFY(started_.isEmpty());
        QCOMPARE(testing::ReadAll(folder_->file(QStringLiteral("Update.ini"))), before);
    }

    void theUpdateCommand() {
        Start();
        QAction* command =
            testing::MenuCommand(*host_, QStringLiteral("帮助(&H)"), QStringLiteral("在线升级(&U)"));
        QVERIFY(command);
        command->trigger();
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(messages_[0].text, QStringLiteral("当前目录找不到升级程序文件，请检查"));
        QVERIFY(started_.isEmpty());
        // The same command now finds its program, without a restart: the folder is looked at when
        // the command is given.
        Touch("update");
        command->trigger();
        QCOMPARE(started_, QStringList{QStringLiteral("update")});
    }

    void theUpdatersCloseRequestClosesTheWindow() {
        Start();
        QVERIFY(host_->isVisible());
        std::atomic<bool> sent{false};
        // Sent from a second thread because this one has to keep handling events for the window to
        // close, which QTRY_VERIFY does while it waits. The result is read only after join().
        std::thread updater([&] { sent = update::RequestMainProgramClose(title_); });
        QTRY_VERIFY(!host_->isVisible());
        updater.join();
        QVERIFY(sent);
    }
};

}  // namespace torvane

// Stands outside the namespace, since it defines main(); the class is therefore named in full.
QTEST_MAIN(torvane::UpdateCommandsUiTest)
#include "updatecommands_ui_test.moc"

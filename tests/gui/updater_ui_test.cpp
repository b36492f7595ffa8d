// The window "在线升级" driven by mouse and keys against local update servers: nothing newer goes to
// the last page, a new release is tested, downloaded and installed, a tampered package is refused
// with nothing replaced, and closing asks first.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "support/update_site.h"
#include "support/widget_driver.h"
#include "update/inifile.h"
#include "updater/ui/updatewindow.h"
#include "widgets/messagebox.h"

namespace torvane::updater {

using testing::ReadAll;
using testing::UpdateSite;

// Each test builds its own UpdateSite and drives one UpdateWindow over it, mostly through page()
// and the next button. The pages met here are 0 at the start, 1 for testing servers, 3 for the
// results and 4 at the end. Work on a page goes on in the background, so the tests retry until the
// page is reached and the button is enabled before they press it.
class UpdaterUiTest : public QObject {
    Q_OBJECT

private:
    struct Message {
        MessageKind kind;
        QString text;
    };
    std::vector<Message> messages_;
    // Read at the moment a message appears, so a test can change the answer between two clicks.
    bool answer_ = true;

    // Found by object name because its caption changes: on the last page the same button reads
    // "确定(&O)".
    QPushButton* Next(UpdateWindow& w) { return w.findChild<QPushButton*>(QStringLiteral("btnNext")); }
    QStringList Results(UpdateWindow& w) {
        QStringList lines;
        auto* list = w.findChild<QListWidget*>(QStringLiteral("results"));
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }
    // Reads the file anew at each call, so it shows what the updater has really written and not a
    // remembered value.
    static QString LastUpdate(const UpdateSite& site) {
        return update::IniFile::Read(site.UpdateIni())
            ->value(QStringLiteral("main"), QStringLiteral("LastUpdate"));
    }

private slots:
    void init() {
        messages_.clear();
        answer_ = true;
        SetMessageBoxHook([this](MessageKind kind, const QString& text) {
            messages_.push_back({kind, text});
            return answer_;
        });
    }
    void cleanup() { SetMessageBoxHook({}); }

    void nothingNewerGoesToTheLastPage() {
        UpdateSite site;
        // Raises the installed mark so that the server has nothing newer to offer; the window can
        // then go from page 0 straight to page 4.
        site.SetLastUpdate("2026-12-1");
        UpdateWindow w(site.Setup({site.Serve()}), {});
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("在线升级"));
        QCOMPARE(w.page(), 0);
        QVERIFY(testing::ClickButton(&w, QStringLiteral("下一步(&N)>")));
        QTRY_COMPARE(w.page(), 4);
        QCOMPARE(Next(w)->text(), QStringLiteral("确定(&O)"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("homePage"))->text(),
                 QStringLiteral("http://home.example/"));
        QVERIFY(testing::ClickButton(&w, QStringLiteral("确定(&O)")));
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(messages_.empty());
        QVERIFY(site.ProgramsUnchanged());
    }

    void aNewReleaseIsTestedDownloadedAndInstalled() {
        UpdateSite site;
        QVERIFY(site.SetNewPrograms());
        // The slower server is listed first, so choosing simply the first row would not pass the
        // check of the selected one.
        const QString slow = site.Serve(120);
        const QString fast = site.Serve(80);
        QStringList closeRequests;
        // Stands in for closing the main program: it notes the title asked for and reports
        // success, which lets the installation go on.
        UpdateWindow w(site.Setup({slow, fast}), [&](const QString& title) {
            closeRequests << title;
            return true;
        });
        w.show();
        QVERIFY(testing::ClickButton(&w, QStringLiteral("下一步(&N)>")));
        QTRY_COMPARE(w.page(), 1);
        // The button is enabled only when the server test is over, so the times in column 3 can be
        // read after this.
        QTRY_VERIFY(Next(w)->isEnabled());
        auto* servers = w.findChild<QTreeWidget*>(QStringLiteral("servers"));
        QCOMPARE(servers->topLevelItemCount(), 2);
        for (int i = 0; i < 2; ++i)
            QVERIFY2(servers->topLevelItem(i)->text(3).endsWith(QStringLiteral("ms")),
                     qPrintable(servers->topLevelItem(i)->text(3)));
        QCOMPARE(servers->currentItem(), servers->topLevelItem(1));
        QCOMPARE(servers->currentItem()->text(2), fast);

        // A shortcut reaches only an active window, so the window is activated and waited for
        // before Alt+N.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_N, Qt::AltModifier);  // "下一步(&N)>"
        // The download moves on to the results by itself. Page 2 is not checked, as it may be over
        // before a retry sees it.
        QTRY_COMPARE(w.page(), 3);
        QTRY_VERIFY(Next(w)->isEnabled());
        QCOMPARE(closeRequests, QStringList{QStringLiteral("Torvane")});
        QCOMPARE(messages_.size(), size_t{1});
        QCOMPARE(messages_[0].text, QStringLiteral("检查到主程序正在运行中，为了完成升级，将自动关闭主程序"));
        QCOMPARE(Results(w), (QStringList{QStringLiteral("文件更新成功：update"),
                                          QStringLiteral("文件更新成功：torvane")}));
        QCOMPARE(ReadAll(site.Program("update")), QByteArray("new update"));
        QCOMPARE(ReadAll(site.Program("torvane")), QByteArray("new torvane"));
        // The mark becomes the day of installation, written without leading zeros, not the
        // release's own date.
        QCOMPARE(LastUpdate(site), QDate::currentDate().toString(QStringLiteral("yyyy-M-d")));
        const QString progress = w.findChild<QLabel*>(QStringLiteral("progressText"))->text();
        // The English locale groups the digits, so 1234567 is shown as 1,234,567. The size fills
        // both places of %1 below, as all bytes must have arrived.
        const QString size = QLocale(QLocale::English).toString(QFileInfo(site.Package()).size());
        QCOMPARE(progress, QStringLiteral("已完成 %1/%1 字节").arg(size));

        QVERIFY(testing::ClickButton(&w, QStringLiteral("下一步(&N)>")));
        QTRY_COMPARE(w.page(), 4);
    }

    void aTamperedPackageIsRefused() {
        UpdateSite site;
        QVERIFY(site.SetNewPrograms());
        QByteArray bytes = ReadAll(site.Package());
        // Flips the lowest bit of one byte a third of the way in. The length stays the same, so
        // only a check of the contents can notice the change.
        bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 1);
        QVERIFY(testing::WriteFile(site.Package(), bytes));
        UpdateWindow w(site.Setup({site.Serve()}), [](const QString&) { return false; });
        w.show();
        QVERIFY(testing::ClickButton(&w, QStringLiteral("下一步(&N)>")));
        QTRY_VERIFY(w.page() == 1 && Next(w)->isEnabled());
        QVERIFY(testing::ClickButton(&w, QStringLiteral("下一步(&N)>")));
        QTRY_VERIFY(w.page() == 3 && Next(w)->isEnabled());
        QCOMPARE(Results(w).size(), 1);
        QVERIFY2(Results(w)[0].startsWith(QStringLiteral("升级包未安装：")), qPrintable(Results(w)[0]));
        // The only message is the warning; the notice that the main program will be closed has not
        // appeared.
        QCOMPARE(messages_.size(), size_t{1});
        QCOMPARE(messages_[0].kind, MessageKind::Warning);
        QVERIFY(site.ProgramsUnchanged());
        // The mark is left alone as well, so the release still counts as not installed.
        QCOMPARE(LastUpdate(site), QStringLiteral("2026-1-1"));
    }

    // A package the server does not have: the install page says the download failed, nothing changes.
    void aFailedDownloadInstallsNothing() {
        UpdateSite site;
        QVERIFY(site.SetNewPrograms());
        // Removed after SetNewPrograms(), so the server still announces the release but cannot
        // deliver its package.
        QFile::remove(site.Package());
        UpdateWindow w(site.Setup({site.Serve()}), [](const QString&) { return false; });
        w.show();
        QVERIFY(testing::ClickButton(&w, QStringLiteral("下一步(&N)>")));
        QTRY_VERIFY(w.page() == 1 && Next(w)->isEnabled());
        QVERIFY(testing::ClickButton(&w, QStringLiteral("下一步(&N)>")));
        QTRY_VERIFY(w.page() == 3 && Next(w)->isEnabled());
        QCOMPARE(Results(w).size(), 1);
        QVERIFY2(Results(w)[0].startsWith(QStringLiteral("升级包下载失败：")), qPrintable(Results(w)[0]));
        // The reason names the path that was asked for, which tells a missing package from other
        // failures.
        QVERIFY2(Results(w)[0].contains(QStringLiteral("/update/Velmora.zip")), qPrintable(Results(w)[0]));
        QCOMPARE(messages_.size(), size_t{1});
        QCOMPARE(messages_[0].kind, MessageKind::Warning);
        QVERIFY(site.ProgramsUnchanged());
        QCOMPARE(LastUpdate(site), QStringLiteral("2026-1-1"));
        // A failed download does not hold the user on the page: the next button still leads to the
        // last one.
        QVERIFY(testing::ClickButton(&w, QStringLiteral("下一步(&N)>")));
        QTRY_COMPARE(w.page(), 4);
    }

    void closingAsksFirst() {
        UpdateSite site;
        UpdateWindow w(site.Setup({site.Serve()}), {});
        w.show();
        // Set before the click, as the hook answers while the click is still being handled.
        answer_ = false;
        QVERIFY(testing::ClickButton(&w, QStringLiteral("关闭(&C)")));
        QCOMPARE(messages_.size(), size_t{1});
        QCOMPARE(messages_[0].kind, MessageKind::Question);
        QCOMPARE(messages_[0].text, QStringLiteral("在线升级尚未完成，您确定要退出吗?"));
        QVERIFY(w.isVisible());
        // Escape must ask the same question as the button. The second message proves it was asked
        // again and that the first refusal was not remembered.
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(messages_.size(), size_t{2});
        QVERIFY(w.isVisible());
        answer_ = true;
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        QVERIFY(site.ProgramsUnchanged());
    }
};

}  // namespace torvane::updater

// Outside the namespace because it defines main(), which creates the QApplication the windows
// need.
QTEST_MAIN(torvane::updater::UpdaterUiTest)
#include "updater_ui_test.moc"

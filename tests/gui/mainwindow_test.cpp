// The main window on the real widgets (offscreen): modes, guards, and a search started and stopped
// from the window against the demo site.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "authoring/categorytree.h"
#include "authoring/ui/categorytreecontroller.h"
#include "crawl/crawlstore.h"
#include "shell/power.h"
#include "shell/ui/mainwindow.h"
#include "shell/ui/power_logind.h"
#include "store/settings.h"
#include "support/demo_data.h"
#include "widgets/messagebox.h"

using namespace torvane;

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<demo::DemoSite> site_;
    std::unique_ptr<testing::DemoDataFolder> data_;
    QStringList messages_;
    RecordingPowerActions power_;

    // A window with the demo region selected.
    std::unique_ptr<TfrmMain> openWindow() {
        auto w = std::make_unique<TfrmMain>();
        const QModelIndex node = w->tree().model()->findNode(9000, kSortRegion);
        if (!node.isValid() || !w->tree().selectNode(node))
            return nullptr;
        return w;
    }

    static bool waitFor(const std::function<bool()>& done, int ms = 20000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(20);
        return done();
    }

private slots:
    void initTestCase() {
        demo::DemoSiteOptions o;
        o.port = 0;
        o.latencyMs = 60;  // slow enough to stop in the middle
        site_ = std::make_unique<demo::DemoSite>(o);
        QVERIFY(site_->Start());
        SetPowerActionsForTest(&power_);
        SetMessageBoxHook([this](MessageKind, const QString& text) {
            messages_ << text;
            return true;
        });
    }
    void init() {
        data_ = std::make_unique<testing::DemoDataFolder>(*site_);
        QVERIFY(data_->ok());
        messages_.clear();
        WriteXTCS(QStringLiteral("AutoGJTX"), QStringLiteral("0"));
        Settings().autoGJTX = false;
    }
    void cleanup() { data_.reset(); }
    void cleanupTestCase() {
        SetMessageBoxHook({});
        SetPowerActionsForTest(nullptr);
        site_->Stop();
    }

    void startsInSearchModeWithTheDemoEngines() {
        auto w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->mode(), TfrmMain::Mode::Search);
        QCOMPARE(w->pages()->count(), 2);
        QCOMPARE(w->pages()->tabText(0), QStringLiteral("搜索引擎列表"));
        QCOMPARE(w->pages()->tabText(1), QStringLiteral("按关键字搜索"));
        QCOMPARE(w->categoryList().count(), 7);
        QCOMPARE(w->keywordList().count(), 1);
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("Torvane")));
    }

    void searchStartedAndStoppedFromTheWindow() {
        auto w = openWindow();
        QVERIFY(w);
        w->B1Click();
        QVERIFY(w->crawler().isSearching());
        QVERIFY(waitFor([&] { return w->resultView()->model()->rowCount() >= 5; }));
        QVERIFY(w->statusPanel(2)->text().startsWith(QStringLiteral("已搜索：")));

        // Guards while searching: no close, no customer-management mode.
        QVERIFY(!w->close());
        QCOMPARE(messages_.value(0), QStringLiteral("正在搜索过程中，不能关闭程序，请先结束搜索"));
        QVERIFY(!w->setMode(TfrmMain::Mode::Customer));
        QCOMPARE(messages_.value(1), QStringLiteral("正在搜索中，不能切换到客户管理模式"));
        QCOMPARE(w->pages()->tabText(0), QStringLiteral("搜索引擎列表"));

        w->S4Click();
        QVERIFY(!w->crawler().isSearching());
        int paused = 0;
        for (int row = 0; row < w->categoryList().count(); ++row)
            if (w->categoryList().statusText(row) == QStringLiteral("搜索暂停"))
                ++paused;
        QVERIFY(paused > 0);
        QVERIFY(CountCompanies() >= 5);
        w->crawler().waitForThreads();

        // Stopped: the window closes and keeps the keyword.
        QVERIFY(w->close());
    }

    void searchRunToTheEndShowsStoredRecordsOfAnEngine() {
        auto w = openWindow();
        QVERIFY(w);
        w->B1Click();
        w->crawler().waitForSearchEnd();
        w->crawler().waitForThreads();
        QCOMPARE(w->categoryList().CountUnfinishedEngines(), 0);
        QVERIFY(power_.calls.isEmpty());  // no power action while "AutoGJTX" is off

        // A click on an engine row shows its stored companies a page at a time.
        QTableView* engines = w->findChildren<QTableView*>().value(0);
        QVERIFY(engines);
        const int id = w->categoryList().engine(0).ID;
        w->records().showEngine(id);
        QCOMPARE(w->records().recordCount(), CountCompanies(id));
    }

    void keywordSearchNeedsAKeyword() {
        auto w = openWindow();
        QVERIFY(w);
        w->pages()->setCurrentIndex(TfrmMain::kKeywordTab);
        w->keywordBox()->setText(QStringLiteral("在这里输入关键字"));
        w->B1Click();
        QVERIFY(!w->crawler().isSearching());
        QCOMPARE(messages_, QStringList{QStringLiteral("请先输入关键字")});
    }

    void queryConditionAddsTheQueryPage() {
        auto w = openWindow();
        QVERIFY(w);
        QVERIFY(w->setMode(TfrmMain::Mode::Customer));
        QCOMPARE(w->pages()->count(), 1);
        QCOMPARE(w->pages()->tabText(0), QStringLiteral("客户信息"));
        w->showQueryPage();
        QCOMPARE(w->pages()->count(), 2);
        QCOMPARE(w->pages()->currentIndex(), 1);
        QCOMPARE(w->pages()->tabText(1), QStringLiteral("数据查询"));
        QVERIFY(w->setMode(TfrmMain::Mode::Search));
        QCOMPARE(w->pages()->count(), 2);
        QCOMPARE(w->pages()->tabText(1), QStringLiteral("按关键字搜索"));
    }

    void debugModeShowsTheMemo() {
        auto w = openWindow();
        QVERIFY(w);
        w->show();
        QVERIFY(!w->debugMemo()->isVisible());
        w->ToggleDebugMode();
        QVERIFY(w->debugMemo()->isVisible());
        QVERIFY(w->crawler().debugMode());
        w->ToggleDebugMode();
        QVERIFY(!w->debugMemo()->isVisible());
    }
};

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"

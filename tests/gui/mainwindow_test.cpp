// The main window on the real widgets (offscreen), driven by clicks as a user would: modes, guards,
// and a search started and stopped from the window against the demo site.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <optional>

#include "authoring/categorytree.h"
#include "authoring/ui/categorytreecontroller.h"
#include "shell/power.h"
#include "shell/ui/mainwindow.h"
#include "shell/ui/power_logind.h"
#include "store/settings.h"
#include "store/store.h"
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

    // A window on screen with the demo region selected.
    std::unique_ptr<TfrmMain> openWindow() {
        auto w = std::make_unique<TfrmMain>(data_->app());
        const QModelIndex node = w->tree().model()->findNode(9000, kSortRegion);
        if (!node.isValid() || !w->tree().selectNode(node))
            return nullptr;
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

    // A click on the visible button of the window with that text (mnemonic included); false when
    // there is no such button.
    static bool click(QWidget* w, const QString& text) {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            if (b->text() == text && b->isVisible()) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        }
        return false;
    }
    // A click on a page of the upper right page control.
    static void clickPage(TfrmMain& w, int index) {
        QTabBar* bar = w.pages()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    // A click on a row of a list.
    static void clickRow(QAbstractItemView* view, const QModelIndex& index) {
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    // The command of the window's menu bar with that text, run as the menu runs it.
    static bool runMenuCommand(TfrmMain& w, const QString& text) {
        for (QAction* menu : w.menuBar()->actions())
            for (QAction* a : menu->menu() ? menu->menu()->actions() : QList<QAction*>{})
                if (a->text() == text && a->isEnabled()) {
                    a->trigger();
                    return true;
                }
        return false;
    }

    // The stored companies, of one engine or of all.
    long long countCompanies(std::optional<long long> engineId = std::nullopt) {
        CompanyFilter filter;
        filter.engineId = engineId;
        const Result<long long> n = data_->store().companies().count(filter);
        if (!n)
            qWarning().noquote() << n.status().message();
        return n ? *n : -1;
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
        QVERIFY(WriteXTCS(data_->store().settings(), QStringLiteral("AutoGJTX"), QStringLiteral("0")).ok());
        data_->app().settings().autoGJTX = false;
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
        QVERIFY(click(w.get(), QStringLiteral("开始搜索(&B)")));
        QVERIFY(w->crawler().isSearching());
        QVERIFY(waitFor([&] { return w->resultView()->model()->rowCount() >= 5; }));
        QVERIFY(w->statusPanel(2)->text().startsWith(QStringLiteral("已搜索：")));

        // Guards while searching: no close, no customer-management mode.
        QVERIFY(!w->close());
        QCOMPARE(messages_.value(0), QStringLiteral("正在搜索过程中，不能关闭程序，请先结束搜索"));
        QVERIFY(click(w.get(), QStringLiteral("客户管理")));
        QCOMPARE(messages_.value(1), QStringLiteral("正在搜索中，不能切换到客户管理模式"));
        QCOMPARE(w->mode(), TfrmMain::Mode::Search);
        QCOMPARE(w->pages()->tabText(0), QStringLiteral("搜索引擎列表"));

        QVERIFY(click(w.get(), QStringLiteral("停止搜索(&S)")));
        QVERIFY(!w->crawler().isSearching());
        int paused = 0;
        for (int row = 0; row < w->categoryList().count(); ++row)
            if (w->categoryList().statusText(row) == QStringLiteral("搜索暂停"))
                ++paused;
        QVERIFY(paused > 0);
        // The stop hands the found companies to the writer thread; they are stored once it is done.
        w->crawler().waitForThreads();
        QCOMPARE(w->crawler().lastSaveError(), QString());
        QVERIFY(countCompanies() >= 5);

        // Stopped: the window closes and keeps the keyword.
        QVERIFY(w->close());
    }

    void searchRunToTheEndShowsStoredRecordsOfAnEngine() {
        auto w = openWindow();
        QVERIFY(w);
        QVERIFY(click(w.get(), QStringLiteral("开始搜索(&B)")));
        w->crawler().waitForSearchEnd();
        w->crawler().waitForThreads();
        QCOMPARE(w->categoryList().CountUnfinishedEngines(), 0);
        QVERIFY(power_.calls.isEmpty());  // no power action while "AutoGJTX" is off

        // A click on an engine row shows its stored companies a page at a time.
        QTableView* engines = nullptr;
        for (QTableView* view : w->findChildren<QTableView*>())
            if (view->model() == &w->categoryList())
                engines = view;
        QVERIFY(engines);
        const int id = w->categoryList().engine(0).ID;
        clickRow(engines, engines->model()->index(0, EngineListModel::kColName));
        QCOMPARE(w->records().recordCount(), countCompanies(id));
        QVERIFY(w->records().recordCount() > 0);
    }

    void keywordSearchNeedsAKeyword() {
        auto w = openWindow();
        QVERIFY(w);
        clickPage(*w, TfrmMain::kKeywordTab);
        QCOMPARE(w->pages()->currentIndex(), TfrmMain::kKeywordTab);
        // The box still holds its hint.
        QCOMPARE(w->keywordBox()->text(), QStringLiteral("在这里输入关键字"));
        QVERIFY(click(w.get(), QStringLiteral("开始搜索(&B)")));
        QVERIFY(!w->crawler().isSearching());
        QCOMPARE(messages_, QStringList{QStringLiteral("请先输入关键字")});
    }

    void queryConditionAddsTheQueryPage() {
        auto w = openWindow();
        QVERIFY(w);
        QVERIFY(click(w.get(), QStringLiteral("客户管理")));
        QCOMPARE(w->mode(), TfrmMain::Mode::Customer);
        QCOMPARE(w->pages()->count(), 1);
        QCOMPARE(w->pages()->tabText(0), QStringLiteral("客户信息"));
        QListWidget* customer = nullptr;
        for (QListWidget* list : w->findChildren<QListWidget*>())
            if (list->isVisible() && list->count() >= 2 &&
                list->item(1)->text().trimmed() == QStringLiteral("查询条件"))
                customer = list;
        QVERIFY(customer);
        QCOMPARE(customer->item(1)->text().trimmed(), QStringLiteral("查询条件"));
        clickRow(customer, customer->model()->index(1, 0));
        QCOMPARE(w->pages()->count(), 2);
        QCOMPARE(w->pages()->currentIndex(), 1);
        QCOMPARE(w->pages()->tabText(1), QStringLiteral("数据查询"));
        QVERIFY(click(w.get(), QStringLiteral("企业名录搜索")));
        QCOMPARE(w->mode(), TfrmMain::Mode::Search);
        QCOMPARE(w->pages()->count(), 2);
        QCOMPARE(w->pages()->tabText(1), QStringLiteral("按关键字搜索"));
    }

    void debugModeShowsTheMemo() {
        auto w = openWindow();
        QVERIFY(w);
        QVERIFY(!w->debugMemo()->isVisible());
        QVERIFY(runMenuCommand(*w, QStringLiteral("切换到调试模式")));
        QVERIFY(w->debugMemo()->isVisible());
        QVERIFY(w->crawler().debugMode());
        QVERIFY(runMenuCommand(*w, QStringLiteral("切换到正常模式")));
        QVERIFY(!w->debugMemo()->isVisible());
        QVERIFY(!w->crawler().debugMode());
    }
};

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"

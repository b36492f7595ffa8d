// The main window on the real widgets (offscreen), driven by clicks as a user would: modes, guards,
// and a search started and stopped from the window against the demo site.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <QtTest>

#include <optional>

#include "authoring/categorytree.h"
#include "authoring/ui/browserwindow.h"
#include "authoring/ui/categorytreecontroller.h"
#include "records/ui/detailpanel.h"
#include "records/ui/pagerbar.h"
#include "records/ui/queryform.h"
#include "shell/power.h"
#include "shell/ui/mainwindow.h"
#include "shell/ui/notifications.h"
#include "shell/ui/power_logind.h"
#include "shell/ui/progressstrip.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/demo_data.h"
#include "widgets/messagebox.h"
#include "widgets/translations.h"

using namespace torvane;

// Drives a TfrmMain with clicks, keys and menu choices and checks its modes, lists, status texts
// and messages. One demo site serves the whole run, while init() gives every test a fresh data
// folder and an empty message list. A test builds its window on that folder as a local, so the
// window is gone before cleanup() drops the folder. Message boxes are answered by a hook that
// records their texts, which tests then compare by position. Searches and page reads work on other
// threads, so tests poll with waitFor() or call a waitFor… method before reading results or the
// store.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Declared before data_, and so destroyed after it: each data folder is built on this running
    // site and must not outlive it.
    std::unique_ptr<demo::DemoSite> site_;
    // Replaced before and dropped after each test, so companies and settings written by one test
    // do not reach the next.
    std::unique_ptr<testing::DemoDataFolder> data_;
    // Texts passed to the message box hook, oldest first. Tests index into it or compare it whole,
    // so one additional message anywhere in a flow shifts the later positions.
    QStringList messages_;
    // Stands in for the real power actions during the whole run. Unlike messages_, it is not
    // emptied in init(), so its calls add up over the tests.
    RecordingPowerActions power_;

    // A window on screen with the demo region selected.
    std::unique_ptr<TfrmMain> openWindow() {
        // Needs init() to have run, since the window is built on the app of the current data
        // folder.
        auto w = std::make_unique<TfrmMain>(data_->app());
        const QModelIndex node = w->tree().model()->findNode(9000, kSortRegion);
        // A null return, here or below, is caught by the QVERIFY(w) that follows each call, so the
        // failure is reported in the test itself and not as a crash further on.
        if (!node.isValid() || !w->tree().selectNode(node))
            return nullptr;
        w->show();
        // Clicks are aimed at on-screen geometry, and click() passes over buttons that are not
        // visible, so the window must be exposed before a test uses it.
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

    // A click on the visible button of the window with that text (mnemonic included); false when
    // there is no such button.
    static bool click(QWidget* w, const QString& text) {
        // The search goes through all descendants and takes the first visible match. The
        // visibility test matters because pages that are not in front may hold buttons too. The
        // text must match exactly, so "开始搜索(&B)" needs its "(&B)".
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            if (b->text() == text && b->isVisible()) {
                // Press and release are delivered before this returns, so directly connected slots
                // have already run. If they open a modal dialog, the call returns only after it
                // closes; tests that expect one queue a timer first.
                QTest::mouseClick(b, Qt::LeftButton);
                // True means the click was sent, not that it had an effect: a refused mode change
                // also gives true. Callers check the outcome separately.
                return true;
            }
        }
        return false;
    }
    // A click on a page of the upper right page control.
    static void clickPage(TfrmMain& w, int index) {
        QTabBar* bar = w.pages()->tabBar();
        // tabRect() is in the tab bar's own coordinates, so the click goes to the bar and not to
        // the page control around it.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    // A click on a row of a list.
    static void clickRow(QAbstractItemView* view, const QModelIndex& index) {
        // visualRect() describes the row where it is now, which may be outside the viewport.
        // Scrolling first puts the centre somewhere a click can land.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    // The command of the window's menu bar with that text, run as the menu runs it.
    static bool runMenuCommand(TfrmMain& w, const QString& text) {
        // Only the direct entries of each top-level menu are looked at, not those of submenus. A
        // bar entry without a menu contributes an empty list.
        for (QAction* menu : w.menuBar()->actions())
            for (QAction* a : menu->menu() ? menu->menu()->actions() : QList<QAction*>{})
                if (a->text() == text && a->isEnabled()) {
                    // No menu is opened here; the action fires directly and its slots run before
                    // the call returns. A disabled command is skipped above, so it ends in false.
                    a->trigger();
                    return true;
                }
        return false;
    }

    // A command chosen from the menu bar with the mouse: the menu's title, then the item.
    static bool chooseMenuCommand(TfrmMain& w, const QString& menuTitle, const QString& text) {
        // Unlike runMenuCommand(), this opens the menu and clicks the item, without looking at
        // whether it is enabled. True says the item was found and clicked; its effect is for the
        // test to check.
        QMenuBar* bar = w.menuBar();
        for (QAction* title : bar->actions()) {
            QMenu* menu = title->menu();
            if (title->text() != menuTitle || !menu)
                continue;
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
            // The item's rectangle is needed next, and the click must reach a menu that is on
            // screen, so the popup is waited for and a menu that stays hidden gives false.
            if (!QTest::qWaitFor([menu] { return menu->isVisible(); }))
                return false;
            for (QAction* a : menu->actions())
                if (a->text() == text) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    return true;
                }
            // The item is not in this menu. An open popup grabs the mouse and would take the
            // clicks that follow, so it is closed before going on.
            menu->close();
        }
        return false;
    }
    // The view of a list of the window.
    static QTableView* viewOf(TfrmMain& w, const QAbstractItemModel* model) {
        // Models are compared by address, so this finds only a view set directly on the model, not
        // one that shows it through a proxy.
        for (QTableView* view : w.findChildren<QTableView*>())
            if (view->model() == model)
                return view;
        return nullptr;
    }
    // A click on a column header of a table.
    static void clickHeader(QTableView* view, int column) {
        QHeaderView* header = view->horizontalHeader();
        // The middle of the section keeps clear of its edges, where a press would start a resize
        // instead of a sort. A section at 100 that is 80 wide is clicked at x = 140. The viewport
        // position already allows for horizontal scrolling.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    // The texts of a column of the result list, in the order shown.
    static QStringList columnTexts(TfrmMain& w, int column) {
        QStringList texts;
        // The view changes models between a search's live rows and stored records, so the model is
        // fetched anew here. For stored records it holds the current page, not every record.
        const QAbstractItemModel* m = w.resultView()->model();
        for (int row = 0; row < m->rowCount(); ++row)
            texts << m->index(row, column).data().toString();
        return texts;
    }
    // The column of the list with that caption; -1 when there is none.
    static int columnOf(const QAbstractItemModel* m, const QString& caption) {
        // Looking columns up by caption keeps the tests independent of the column order.
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == caption)
                return c;
        return -1;
    }
    // Stores companies of an engine named by the texts, each with a source address.
    void storeCompanies(int engineId, const QStringList& names) {
        std::vector<Company> companies;
        for (const QString& name : names) {
            Company c;
            c[CompanyField::Name] = name.toStdString();
            c[CompanyField::Tel] = "0571-" + std::to_string(companies.size());
            c[CompanyField::Source] = "http://example.test/" + std::to_string(companies.size());
            c.engineId = engineId;
            companies.push_back(c);
        }
        const Result<SaveOutcome> saved = data_->store().companies().save(companies, {});
        // A failed QVERIFY returns from this helper only. The test is marked as failed, but its
        // remaining lines still run.
        QVERIFY2(saved, qPrintable(saved.status().message()));
    }

    // A click on the engine's row of the category list: its records are shown.
    static void showEngineRecords(TfrmMain& w, int engineId) {
        // The engine must be in the category list at this moment, which for the tests means under
        // the selected demo region. If it is not there, no row is clicked and the earlier records
        // stay.
        QTableView* engines = viewOf(w, &w.categoryList());
        for (int row = 0; row < w.categoryList().count(); ++row)
            if (w.categoryList().engine(row).ID == engineId)
                clickRow(engines, engines->model()->index(row, EngineListModel::kColName));
        // The page is read on the view's loader thread.
        w.records().waitForPage();
    }
    // "客户管理", then "查询条件": the query page.
    static QueryForm* openQueryPage(TfrmMain& w) {
        // The window is left in customer management mode, so a caller that wants to search again
        // has to go back to "企业名录搜索" first. The switch is refused while a search runs.
        if (!click(&w, QStringLiteral("客户管理")))
            return nullptr;
        // The window has more than one list widget; only those on screen are tried. The match is
        // by containment because the item's text can have blanks around it.
        for (QListWidget* list : w.findChildren<QListWidget*>()) {
            if (!list->isVisible())
                continue;
            const QList<QListWidgetItem*> items =
                list->findItems(QStringLiteral("查询条件"), Qt::MatchContains);
            if (!items.isEmpty())
                clickRow(list, list->model()->index(list->row(items.first()), 0));
        }
        return w.findChild<QueryForm*>();
    }

    // The stored companies, of one engine or of all.
    long long countCompanies(std::optional<long long> engineId = std::nullopt) {
        // Without an engine the filter stays unrestricted and the count covers all companies.
        CompanyFilter filter;
        filter.engineId = engineId;
        const Result<long long> n = data_->store().companies().count(filter);
        if (!n)
            qWarning().noquote() << n.status().message();
        // A failed read gives -1, which no real count can equal, so checks such as ">= 5" fail
        // instead of passing by chance.
        return n ? *n : -1;
    }

    // Polls every 20 ms. qWait() runs the event loop, which lets results queued by other threads
    // reach the window. The condition is tested once more after the time is up, so one met during
    // the last wait still counts. A condition that already holds returns at once, without
    // processing any events.
    static bool waitFor(const std::function<bool()>& done, int ms = 20000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(20);
        return done();
    }

private slots:
    void initTestCase() {
        // The send window never asks the user's keyring.
        qputenv("TORVANE_KEYRING", "off");
        demo::DemoSiteOptions o;
        // Port 0 asks the system for any free port, so parallel runs do not collide on a fixed
        // one.
        o.port = 0;
        o.latencyMs = 60;  // slow enough to stop in the middle
        site_ = std::make_unique<demo::DemoSite>(o);
        QVERIFY(site_->Start());
        // Set before the first window exists, so that a search that ends can't reach the machine's
        // real power actions.
        SetPowerActionsForTest(&power_);
        // As the program does: Qt's own texts in Chinese.
        QVERIFY(InstallQtTranslations());
        // Answering true also confirms questions: the compaction test depends on it to get past
        // "确实要压缩吗?".
        SetMessageBoxHook([this](MessageKind, const QString& text) {
            messages_ << text;
            return true;
        });
    }
    void init() {
        data_ = std::make_unique<testing::DemoDataFolder>(*site_);
        QVERIFY(data_->ok());
        messages_.clear();
        // Switched off both in the stored settings and in the values already held by the app, so
        // that neither source asks for a power action when a search ends.
        QVERIFY(WriteXTCS(data_->store().settings(), QStringLiteral("AutoGJTX"), QStringLiteral("0")).ok());
        data_->app().settings().autoGJTX = false;
    }
    // Runs after the test function has returned, also after a failed one, so the test's local
    // window is already destroyed.
    void cleanup() { data_.reset(); }
    void cleanupTestCase() {
        // The hook captures this object and the power actions point at a member of it. Both are
        // taken back before the object goes away.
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
        // Seven engines and one keyword are what the demo data holds for the selected region; a
        // change to that data has to be followed here.
        QCOMPARE(w->categoryList().count(), 7);
        QCOMPARE(w->keywordList().count(), 1);
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("Torvane")));
    }

    void searchStartedAndStoppedFromTheWindow() {
        auto w = openWindow();
        QVERIFY(w);
        // The floating strip shown: its icon turns only while the search runs.
        QVERIFY(runMenuCommand(*w, QStringLiteral("显示搜索提示栏")));
        const ProgressStrip& strip = w->notices().strip();
        QVERIFY(strip.isVisible());
        QVERIFY(!strip.animation().running());
        QVERIFY(click(w.get(), QStringLiteral("开始搜索(&B)")));
        QVERIFY(w->crawler().isSearching());
        QVERIFY(strip.animation().running());
        // Five rows make sure that the stop further down has something to hand over; the count
        // after it expects at least as many stored companies.
        QVERIFY(waitFor([&] { return w->resultView()->model()->rowCount() >= 5; }));
        QVERIFY(w->statusPanel(2)->text().startsWith(QStringLiteral("已搜索：")));
        // The strip's caption mirrors the progress panels.
        QCOMPARE(strip.caption(),
                 w->statusPanel(2)->text() + QStringLiteral("  ") + w->statusPanel(3)->text());

        // Guards while searching: no close, no customer-management mode.
        QVERIFY(!w->close());
        QCOMPARE(messages_.value(0), QStringLiteral("正在搜索过程中，不能关闭程序，请先结束搜索"));
        // The button takes the click even though the switch is refused, so the mode and the first
        // tab are checked afterwards to show that nothing changed.
        QVERIFY(click(w.get(), QStringLiteral("客户管理")));
        QCOMPARE(messages_.value(1), QStringLiteral("正在搜索中，不能切换到客户管理模式"));
        QCOMPARE(w->mode(), TfrmMain::Mode::Search);
        QCOMPARE(w->pages()->tabText(0), QStringLiteral("搜索引擎列表"));
        // Nor clearing the selected engine or every engine: each refusal says why.
        QTableView* engines = viewOf(*w, &w->categoryList());
        // "清空数据" works on the selected engine, so one is chosen first; the refusal then comes from
        // the running search and not from a missing selection.
        clickRow(engines, engines->model()->index(0, EngineListModel::kColName));
        QVERIFY(chooseMenuCommand(*w, QStringLiteral("引擎(&L)"), QStringLiteral("清空数据(&R)")));
        QCOMPARE(messages_.value(2), QStringLiteral("正在搜索中，不能清空数据，请先停止搜索"));
        QVERIFY(chooseMenuCommand(*w, QStringLiteral("引擎(&L)"), QStringLiteral("全部清空(&A)")));
        QCOMPARE(messages_.value(3), QStringLiteral("正在搜索中，不能清空数据，请先停止搜索"));
        // Four refusals gave four messages: close, mode switch, clear one, clear all. The click on
        // the engine row added none.
        QCOMPARE(messages_.size(), 4);
        QVERIFY(w->crawler().isSearching());

        QVERIFY(click(w.get(), QStringLiteral("停止搜索(&S)")));
        QVERIFY(!w->crawler().isSearching());
        QVERIFY(!strip.animation().running());
        int paused = 0;
        for (int row = 0; row < w->categoryList().count(); ++row)
            if (w->categoryList().statusText(row) == QStringLiteral("搜索暂停"))
                ++paused;
        // How many engines were under way at the stop depends on timing, so only "at least one" is
        // required.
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
        // Two waits in this order: first the engines finish, then the threads that store what they
        // found. Counting after the first alone could miss companies that are still being written.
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
        w->records().waitForPage();
        // The record count is the engine's total and not the rows of the page, so it must equal
        // what the store counts for the same engine.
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
        // Comparing the whole list proves both the text and that it was shown exactly once. The
        // hint in the box counts as no keyword.
        QCOMPARE(messages_, QStringList{QStringLiteral("请先输入关键字")});
    }

    void queryConditionAddsTheQueryPage() {
        auto w = openWindow();
        QVERIFY(w);
        QVERIFY(click(w.get(), QStringLiteral("客户管理")));
        QCOMPARE(w->mode(), TfrmMain::Mode::Customer);
        // The change of mode replaces the pages: the two search pages give way to a single one
        // until the query page is asked for.
        QCOMPARE(w->pages()->count(), 1);
        QCOMPARE(w->pages()->tabText(0), QStringLiteral("客户信息"));
        QListWidget* customer = nullptr;
        // The list is recognised by its second entry; the size test comes first because item(1) is
        // null on a shorter list.
        for (QListWidget* list : w->findChildren<QListWidget*>())
            if (list->isVisible() && list->count() >= 2 &&
                list->item(1)->text().trimmed() == QStringLiteral("查询条件"))
                customer = list;
        QVERIFY(customer);
        QCOMPARE(customer->item(1)->text().trimmed(), QStringLiteral("查询条件"));
        clickRow(customer, customer->model()->index(1, 0));
        // The click adds the query page behind "客户信息" and brings it to the front.
        QCOMPARE(w->pages()->count(), 2);
        QCOMPARE(w->pages()->currentIndex(), 1);
        QCOMPARE(w->pages()->tabText(1), QStringLiteral("数据查询"));
        QVERIFY(click(w.get(), QStringLiteral("企业名录搜索")));
        QCOMPARE(w->mode(), TfrmMain::Mode::Search);
        // Still two pages, but the second is the keyword page again: the query page went with the
        // customer mode.
        QCOMPARE(w->pages()->count(), 2);
        QCOMPARE(w->pages()->tabText(1), QStringLiteral("按关键字搜索"));
    }

    void captionIsTheProductTitleAndVersionAndStockTextsAreChinese() {
        auto w = openWindow();
        QVERIFY(w);
        QVERIFY2(QRegularExpression(QStringLiteral("^Torvane \\d+\\.\\d+(\\.\\d+)?$"))
                     .match(w->windowTitle())
                     .hasMatch(),
                 qPrintable(w->windowTitle()));
        // The native window carries its own title, which is what the desktop shows; it must match
        // the widget's.
        QCOMPARE(w->windowHandle()->title(), w->windowTitle());
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Yes | QDialogButtonBox::No);
        // A standard button takes its text from Qt's translations, so this fails if those
        // installed in initTestCase() do not take effect. "是" and "否" are compared by prefix since
        // a mnemonic may follow.
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QVERIFY(buttons.button(QDialogButtonBox::Yes)->text().startsWith(QStringLiteral("是")));
        QVERIFY(buttons.button(QDialogButtonBox::No)->text().startsWith(QStringLiteral("否")));
    }

    void detailPanelFollowsTheSelectedRowAndActivatesItsTab() {
        const int engine = 9001;
        storeCompanies(engine,
                       {QStringLiteral("甲公司"), QStringLiteral("乙公司"), QStringLiteral("丙公司")});
        auto w = openWindow();
        QVERIFY(w);
        auto* panel = w->findChild<RecordDetailPanel*>();
        QVERIFY(panel);
        showEngineRecords(*w, engine);
        QCOMPARE(w->resultView()->model()->rowCount(), 3);

        // Customer management with the query page in front: a click on a row shows "客户信息".
        openQueryPage(*w);
        QCOMPARE(w->pages()->tabText(w->pages()->currentIndex()), QStringLiteral("数据查询"));
        QTableView* list = w->resultView();
        const int name = columnOf(list->model(), QStringLiteral("公司名称"));
        clickRow(list, list->model()->index(0, name));
        QCOMPARE(w->pages()->tabText(w->pages()->currentIndex()), QStringLiteral("客户信息"));
        QCOMPARE(panel->fieldText(QStringLiteral("公司名称：")),
                 list->model()->index(0, name).data().toString());

        // The keyboard moves the selection; the panel follows.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(panel->fieldText(QStringLiteral("公司名称：")),
                 list->model()->index(1, name).data().toString());
        // Ctrl+End jumps to the last row, here index 2. The source address ending in 2 below shows
        // that this is the third company stored.
        QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(panel->fieldText(QStringLiteral("公司名称：")),
                 list->model()->index(2, name).data().toString());
        QCOMPARE(panel->fieldText(QStringLiteral("信息来源：")), QStringLiteral("http://example.test/2"));
    }

    void detailPanelFollowsTheRowsASearchFinds() {
        auto w = openWindow();
        QVERIFY(w);
        auto* panel = w->findChild<RecordDetailPanel*>();
        QVERIFY(click(w.get(), QStringLiteral("开始搜索(&B)")));
        // Three rows leave row 1 with a neighbour on both sides, so the selection can be moved up
        // from it with a key.
        QVERIFY(waitFor([&] { return w->resultView()->model()->rowCount() >= 3; }));
        QTableView* list = w->resultView();
        const int name = columnOf(list->model(), QStringLiteral("公司名称"));
        QVERIFY(name >= 0);
        clickRow(list, list->model()->index(1, name));
        const QString second = list->model()->index(1, name).data().toString();
        QVERIFY(!second.isEmpty());
        QCOMPARE(panel->fieldText(QStringLiteral("公司名称：")), second);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(panel->fieldText(QStringLiteral("公司名称：")),
                 list->model()->index(0, name).data().toString());
        QVERIFY(click(w.get(), QStringLiteral("停止搜索(&S)")));
        // The stop still has found companies to store. Waiting here lets that finish while the
        // window and its data folder exist.
        w->crawler().waitForThreads();
    }

    void pagerAndCountDescribeWhatTheListShows() {
        // Two per page and five companies give three pages, (5 + 1) / 2 = 3, the last one holding
        // a single record.
        data_->app().settings().maxPerPage = 2;
        const int engine = 9001;
        storeCompanies(engine, {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"),
                                QStringLiteral("丁"), QStringLiteral("戊")});
        auto w = openWindow();
        QVERIFY(w);
        auto* pager = w->findChild<PagerBar*>();
        QVERIFY(pager);
        showEngineRecords(*w, engine);
        QCOMPARE(pager->label()->text(), QStringLiteral("第 1/3 页"));
        QVERIFY(pager->nextButton()->isEnabled());
        QCOMPARE(w->statusPanel(0)->text(), QStringLiteral("共找到 [5] 条记录"));

        // A search's live rows: no pager and no count over them, during the search and after it.
        QVERIFY(click(w.get(), QStringLiteral("开始搜索(&B)")));
        QVERIFY(waitFor([&] { return w->resultView()->model()->rowCount() >= 3; }));
        // Reads the widgets afresh at each call, so the same check serves during the search, after
        // the stop and after the second search. Panel 0 may show other text, only not the record
        // count.
        auto pagerCleared = [&] {
            return pager->label()->text().isEmpty() && !pager->firstButton()->isEnabled() &&
                   !pager->previousButton()->isEnabled() && !pager->nextButton()->isEnabled() &&
                   !pager->lastButton()->isEnabled() &&
                   !w->statusPanel(0)->text().startsWith(QStringLiteral("共找到"));
        };
        QVERIFY(pagerCleared());
        QVERIFY(click(w.get(), QStringLiteral("停止搜索(&S)")));
        w->crawler().waitForThreads();
        // Gives updates queued by the stop time to arrive; one that wrongly refilled the pager
        // would show up in the check below.
        QTest::qWait(50);
        QVERIFY(pagerCleared());
        QVERIFY(w->resultView()->model() != w->records().model());

        // Stored records again: the pager and the count return.
        const long long stored = countCompanies(engine);
        showEngineRecords(*w, engine);
        QCOMPARE(w->resultView()->model(), w->records().model());
        QCOMPARE(pager->label()->text(), QStringLiteral("第 1/%1 页").arg((stored + 1) / 2));
        QVERIFY(pager->nextButton()->isEnabled());
        QCOMPARE(w->statusPanel(0)->text(), QStringLiteral("共找到 [%1] 条记录").arg(stored));

        // A query run over a search's rows: the list, the pager and the count are the query's.
        QVERIFY(click(w.get(), QStringLiteral("开始搜索(&B)")));
        QVERIFY(waitFor([&] { return w->resultView()->model()->rowCount() >= 1; }));
        QVERIFY(click(w.get(), QStringLiteral("停止搜索(&S)")));
        w->crawler().waitForThreads();
        QVERIFY(pagerCleared());
        QueryForm* form = openQueryPage(*w);
        QVERIFY(form);
        // The box is ticked with a real click so that the condition takes part in the query; the
        // text is then typed into its field.
        QTest::mouseClick(form->checkBox(RecordQuery::Tel), Qt::LeftButton);
        QTest::keyClicks(form->edit(RecordQuery::Tel), QStringLiteral("0571-3"));  // "丁" alone
        QTest::mouseClick(form->queryButton(), Qt::LeftButton);
        w->records().waitForPage();
        // The page wait covers the rows only. The total is counted separately in the background
        // and must be in before the count and the pager are compared.
        QVERIFY(waitFor([&] { return !w->records().isCounting(); }));
        QCOMPARE(w->resultView()->model(), w->records().model());
        QCOMPARE(w->records().recordCount(), 1);
        QCOMPARE(pager->label()->text(), QStringLiteral("第 1/1 页"));
        QCOMPARE(w->statusPanel(0)->text(), QStringLiteral("共找到 [1] 条记录"));
    }

    void theKeyboardChoosesEnginesAndUpDownFollowTheRow() {
        auto w = openWindow();
        QVERIFY(w);
        QTableView* engines = viewOf(*w, &w->categoryList());
        QToolBar* toolbar = w->findChild<QToolBar*>();
        QVERIFY(toolbar);
        // A toolbar holds actions; a click or an enabled check as the user sees it needs the
        // widget made for the action.
        auto toolButton = [&](const QString& text) -> QWidget* {
            for (QAction* a : toolbar->actions())
                if (a->text() == text)
                    return toolbar->widgetForAction(a);
            return nullptr;
        };
        QWidget* up = toolButton(QStringLiteral("上移"));
        QWidget* down = toolButton(QStringLiteral("下移"));
        QVERIFY(up && down);
        QVERIFY(!up->isEnabled() && !down->isEnabled());  // nothing selected

        clickRow(engines, engines->model()->index(0, EngineListModel::kColName));
        QCOMPARE(w->records().engineId(), w->categoryList().engine(0).ID);
        // The first row has nowhere to go up, the last none to go down, and a row in between can
        // do both. The selection is walked through all three cases.
        QVERIFY(!up->isEnabled());
        QVERIFY(down->isEnabled());
        QTest::keyClick(engines, Qt::Key_Down);
        QCOMPARE(w->records().engineId(), w->categoryList().engine(1).ID);
        QVERIFY(up->isEnabled() && down->isEnabled());
        QTest::keyClick(engines, Qt::Key_End, Qt::ControlModifier);
        const int last = w->categoryList().count() - 1;
        QCOMPARE(w->records().engineId(), w->categoryList().engine(last).ID);
        QVERIFY(up->isEnabled());
        QVERIFY(!down->isEnabled());
        // "上移" moves the engine; it stays selected and its records stay shown.
        const int moved = w->categoryList().engine(last).ID;
        QTest::mouseClick(up, Qt::LeftButton);
        // The engine has changed places with the one above it: of seven engines, the one at index
        // 6 is now at 5. The comparison is by ID, because the row numbers themselves stay the
        // same.
        QCOMPARE(w->categoryList().engine(last - 1).ID, moved);
        QCOMPARE(w->records().engineId(), moved);
        QVERIFY(up->isEnabled() && down->isEnabled());
    }

    void headerClickSortsChineseByPinyinAndNumbersByValue() {
        const int engine = 9001;
        QStringList names;
        // The order given differs from the expected one. Sorting by code point would not give it
        // either: 南 (U+5357) would come before 成 (U+6210), and capitals before small letters.
        for (const char* n : {"南京公司", "合肥公司", "宁波公司", "广州公司", "成都公司", "北京公司", "a",
                              "B", "c", "D", "e", "F"})
            names << QString::fromUtf8(n);
        storeCompanies(engine, names);
        auto w = openWindow();
        QVERIFY(w);
        showEngineRecords(*w, engine);
        QTableView* list = w->resultView();
        const int name = columnOf(list->model(), QStringLiteral("公司名称"));
        const int number = columnOf(list->model(), QStringLiteral("序号"));
        clickHeader(list, name);
        // By pinyin: Beijing, Chengdu, Guangzhou, Hefei, Nanjing, Ningbo. Latin names follow,
        // without regard to case.
        QCOMPARE(columnTexts(*w, name).join(QLatin1Char(',')),
                 QStringLiteral("北京公司,成都公司,广州公司,合肥公司,南京公司,宁波公司,a,B,c,D,e,F"));
        clickHeader(list, number);
        // Twelve rows are needed to tell the two orders apart: sorted as text, 10, 11 and 12 would
        // come right after 1.
        QCOMPARE(columnTexts(*w, number).join(QLatin1Char(',')),
                 QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12"));
    }

    void hidingWithoutANotificationAreaMinimises() {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("this desktop has a notification area");
        auto w = openWindow();
        QVERIFY(w);
        QVERIFY(chooseMenuCommand(*w, QStringLiteral("导出(&F)"), QStringLiteral("隐藏窗口到任务栏(&T)")));
        // A minimised window still counts as visible while a hidden one does not, so the two
        // checks together tell them apart. Without a tray icon there would be nothing to bring a
        // hidden window back.
        QVERIFY(w->isVisible());
        QVERIFY(w->isMinimized());
    }

    void theScheduleSwitchesToSearchModeBeforeItSearches() {
        SettingsValues& s = data_->app().settings();
        const QDateTime now(QDate(2024, 3, 4), QTime(8, 30, 0));  // a Monday
        // The schedule is set up before the window is opened, and its start time is the very
        // minute the fixed clock shows.
        s.teskAuto = true;
        s.teskAutoZone = QStringLiteral("1,");
        s.teskStartTime = QTime(8, 30);
        s.teskEngineId = QStringLiteral("9001");
        auto w = openWindow();
        QVERIFY(w);
        // The clock stands still at the scheduled minute, so the result does not depend on the day
        // or hour at which the test runs.
        w->schedule().setClock([now] { return now; });
        QVERIFY(click(w.get(), QStringLiteral("客户管理")));
        QCOMPARE(w->mode(), TfrmMain::Mode::Customer);
        // Nothing clicks the start button here; the window's own schedule has to notice the time,
        // leave customer mode and begin, within five seconds.
        QVERIFY(waitFor([&] { return w->crawler().isSearching(); }, 5000));
        QCOMPARE(w->mode(), TfrmMain::Mode::Search);
        QCOMPARE(w->pages()->tabText(w->pages()->currentIndex()), QStringLiteral("搜索引擎列表"));
        // The list is narrowed from the region's engines to the single one named in the schedule.
        QCOMPARE(w->categoryList().count(), 1);
        QCOMPARE(w->categoryList().engine(0).ID, 9001);
        QVERIFY(click(w.get(), QStringLiteral("停止搜索(&S)")));
        w->crawler().waitForThreads();
    }

    void busyCursorWhileAPageOrACountLoads() {
        data_->app().settings().maxPerPage = 2;
        const int engine = 9001;
        storeCompanies(engine, {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"),
                                QStringLiteral("丁"), QStringLiteral("戊")});
        auto w = openWindow();
        QVERIFY(w);
        QList<int> shapes;
        // Takes the cursor's shape at the very moment the model is reset, which could not be seen
        // from outside once the load is over. -1 stands for no override cursor.
        connect(w->records().model(), &QAbstractItemModel::modelReset, this, [&] {
            shapes << (QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1);
        });
        showEngineRecords(*w, engine);
        // The list empties when the load starts and fills under the busy cursor when the page is in.
        QVERIFY(!shapes.isEmpty());
        // Only the last reset is checked, as that is the one that fills the list; the earlier one
        // merely empties it.
        QCOMPARE(shapes.last(), int(Qt::WaitCursor));
        QVERIFY(!QApplication::overrideCursor());

        // A query searching text in a column: its first page at once, the count in the background.
        QueryForm* form = openQueryPage(*w);
        QTest::mouseClick(form->checkBox(RecordQuery::Tel), Qt::LeftButton);
        QTest::keyClicks(form->edit(RecordQuery::Tel), QStringLiteral("0571"));
        QTest::mouseClick(form->queryButton(), Qt::LeftButton);
        w->records().waitForPage();
        // Checked directly after the first page, while the count is still running. A wait put in
        // between could let it finish and make this fail.
        QVERIFY(w->records().isCounting());
        QVERIFY(QApplication::overrideCursor());
        // A count in the background shows the busy cursor, with which the window stays usable, and
        // not the wait cursor of a page load.
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QVERIFY(waitFor([&] { return !w->records().isCounting(); }));
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(w->records().recordCount(), 5);
    }

    // A source address the system cannot open is shown in the program's own browser.
    void anAddressThatCannotBeOpenedIsBrowsed() {
        const int engine = 9001;
        storeCompanies(engine, {QStringLiteral("甲公司")});
        auto w = openWindow();
        QVERIFY(w);
        showEngineRecords(*w, engine);
        QTableView* list = w->resultView();
        const QRect cell = list->visualRect(list->model()->index(0, 1));
        // This platform opens no address: the system's handler fails.
        QString shown;
        // Queued before the double click because the browser is modal: the click does not return
        // until it closes, and the timer fires inside its event loop. If another window or none is
        // active, the text stays empty and the comparison below fails.
        QTimer::singleShot(0, this, [&] {
            auto* browser = qobject_cast<TfrmBrowser*>(QApplication::activeModalWidget());
            if (!browser)
                return;
            // Read before the close, while the browser certainly still exists.
            shown = browser->addressBox()->currentText();
            browser->close();
        });
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(shown, QStringLiteral("http://example.test/0"));
        QVERIFY(messages_.isEmpty());
    }

    void compactionFromTheMenu() {
        auto w = openWindow();
        QVERIFY(w);
        // Refused while a search runs.
        QVERIFY(click(w.get(), QStringLiteral("开始搜索(&B)")));
        QVERIFY(waitFor([&] { return w->resultView()->model()->rowCount() >= 3; }));
        QVERIFY(chooseMenuCommand(*w, QStringLiteral("工具(&T)"), QStringLiteral("压缩数据库(&C)")));
        QCOMPARE(messages_, QStringList{QStringLiteral("正在搜索中，不能压缩数据库，请先停止搜索")});
        QVERIFY(click(w.get(), QStringLiteral("停止搜索(&S)")));
        w->crawler().waitForThreads();
        // The refusal is dropped so that the compaction's own messages start at index 0.
        messages_.clear();

        // The search's writer and a query counted in the background have used connections of
        // their own; then many records are deleted.
        QStringList many;
        // The long names make the file grow: 2000 times 200 characters is about 400 KB. Deleting
        // them must leave enough free space for the file to shrink by more than half.
        for (int i = 0; i < 2000; ++i)
            many << QStringLiteral("公司%1").arg(i) + QString(200, QLatin1Char('x'));
        storeCompanies(9002, many);
        data_->app().settings().maxPerPage = 10;
        QueryForm* form = openQueryPage(*w);
        QTest::mouseClick(form->checkBox(RecordQuery::Tel), Qt::LeftButton);
        QTest::keyClicks(form->edit(RecordQuery::Tel), QStringLiteral("0571"));
        QTest::mouseClick(form->queryButton(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !w->records().isCounting(); }));
        // Deleted directly in the company file, so the window takes no part in it. The space stays
        // allocated until the compaction gives it back.
        QVERIFY(data_->folder().execCominfo(QStringLiteral("DELETE FROM cominfo WHERE engineid = 9002")));
        const QString file = data_->folder().companyFile();
        // In SQLite's write-ahead mode, recent pages may still be in the "-wal" file, so both are
        // added up. A missing file counts as 0 bytes.
        const qint64 before = QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size();
        // Taken after the deletion: the compaction must keep exactly these companies.
        const long long kept = countCompanies();

        QVERIFY(chooseMenuCommand(*w, QStringLiteral("工具(&T)"), QStringLiteral("压缩数据库(&C)")));
        w->records().waitForPage();  // the list is read again after the compaction
        // One question, which the hook confirms, and one report of the result.
        QCOMPARE(messages_.size(), 2);
        QCOMPARE(messages_[0], QStringLiteral("压缩数据库将回收被已删除数据占用的磁盘空间，确实要压缩吗?"));
        QVERIFY2(messages_[1].startsWith(QStringLiteral("数据库压缩完成：") + file),
                 qPrintable(messages_[1]));
        QVERIFY(waitFor([] { return !QApplication::overrideCursor(); }));  // the list read again
        // The main file alone is compared with the earlier sum, so the smaller size must have
        // reached that file.
        QVERIFY(QFileInfo(file).size() < before / 2);
        QCOMPARE(countCompanies(), kept);
        // The window goes on reading and searching.
        QVERIFY(click(w.get(), QStringLiteral("企业名录搜索")));
        QVERIFY(click(w.get(), QStringLiteral("开始搜索(&B)")));
        // Also ends when the search itself ends, so few remaining results do not use up the full
        // wait.
        QVERIFY(waitFor(
            [&] { return w->resultView()->model()->rowCount() >= 3 || !w->crawler().isSearching(); }));
        QVERIFY(click(w.get(), QStringLiteral("停止搜索(&S)")));
        w->crawler().waitForThreads();
        QCOMPARE(w->crawler().lastSaveError(), QString());
        // Strictly more than before: the search after the compaction really wrote to the new file.
        QVERIFY(countCompanies() > kept);
    }

    // The mail commands of the window: "邮件模板(&M)" of the settings menu opens the template dialog,
    // and "发送邮件" of the detail panel refuses a company without an e-mail address.
    void mailCommandsOpenFromTheWindow() {
        auto w = openWindow();
        QVERIFY(w);
        QString opened;
        // Queued first, since the command opens a modal dialog and returns only when it is closed.
        // The timer runs in the dialog's loop, notes the title and cancels it.
        QTimer::singleShot(0, this, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            opened = dialog->windowTitle();
            click(dialog, QStringLiteral("取消(&C)"));
        });
        QVERIFY(runMenuCommand(*w, QStringLiteral("邮件模板(&M)")));
        QCOMPARE(opened, QStringLiteral("邮件模板"));

        QVERIFY(click(w.get(), QStringLiteral("客户管理")));
        QCOMPARE(w->pages()->tabText(w->pages()->currentIndex()), QStringLiteral("客户信息"));
        // No row has been chosen, so the panel has no company with an address. No timer is queued:
        // the refusal has to come without a window that waits to be closed.
        QVERIFY(click(w.get(), QStringLiteral("发送邮件")));
        QCOMPARE(messages_, QStringList{QStringLiteral("当前公司没有电子邮件信息")});
        QVERIFY(!QApplication::activeModalWidget());
    }

    // "发送邮件" for a company shown in the detail panel: the send window opens with its address and
    // the default template merged with its name and contact person.
    void mailToTheCompanyOfTheDetailPanel() {
        auto w = openWindow();
        QVERIFY(w);
        QVERIFY(data_->store()
                    .mail()
                    .writeTemplate({QStringLiteral("致COMPANY_NAME"), QStringLiteral("LINKNAME您好")})
                    .ok());
        const int engineId = w->categoryList().engine(0).ID;
        Company company;
        company.engineId = engineId;
        company[CompanyField::Name] = "某某公司";
        company[CompanyField::Contact] = "张三";
        // The blanks around the address are deliberate; the send window is expected to show it
        // without them.
        company[CompanyField::Email] = " info@example.com ";
        QVERIFY(data_->store().companies().save({company}, {}).ok());

        QTableView* engines = nullptr;
        for (QTableView* view : w->findChildren<QTableView*>())
            if (view->model() == &w->categoryList())
                engines = view;
        QVERIFY(engines);
        clickRow(engines, engines->model()->index(0, EngineListModel::kColName));
        w->records().waitForPage();
        QAbstractItemModel* list = w->resultView()->model();
        QModelIndex row;
        // The company is searched for by its text, as its row is not known. The outer loop ends at
        // the first row that holds it.
        for (int r = 0; r < list->rowCount() && !row.isValid(); ++r)
            for (int c = 0; c < list->columnCount(); ++c)
                if (list->index(r, c).data().toString() == QStringLiteral("某某公司"))
                    row = list->index(r, c);
        QVERIFY(row.isValid());
        clickRow(w->resultView(), row);
        // The row is chosen before the mode changes; the panel must go on showing its company,
        // since the mail button takes the address from there.
        QVERIFY(click(w.get(), QStringLiteral("客户管理")));

        QString title, to, subject;
        QTimer::singleShot(0, this, [&] {
            QWidget* window = QApplication::activeModalWidget();
            if (!window)
                return;
            title = window->windowTitle();
            // The boxes are found by object name, so renaming them in the send window means
            // changing these strings as well.
            to = window->findChild<QLineEdit*>(QStringLiteral("edtTo"))->text();
            subject = window->findChild<QLineEdit*>(QStringLiteral("edtSubject"))->text();
            window->close();
        });
        QVERIFY(click(w.get(), QStringLiteral("发送邮件")));
        QCOMPARE(title, QStringLiteral("发送邮件"));
        QCOMPARE(to, QStringLiteral("info@example.com"));
        // COMPANY_NAME in the template's subject has been replaced by the company's name:
        // "致COMPANY_NAME" becomes "致某某公司".
        QCOMPARE(subject, QStringLiteral("致某某公司"));
        QVERIFY(messages_.isEmpty());
    }

    void debugModeShowsTheMemo() {
        auto w = openWindow();
        QVERIFY(w);
        QVERIFY(!w->debugMemo()->isVisible());
        QVERIFY(runMenuCommand(*w, QStringLiteral("切换到调试模式")));
        QVERIFY(w->debugMemo()->isVisible());
        QVERIFY(w->crawler().debugMode());
        // Found by its text and only if enabled, so the way back must be offered in the menu once
        // debug mode is on.
        QVERIFY(runMenuCommand(*w, QStringLiteral("切换到正常模式")));
        QVERIFY(!w->debugMemo()->isVisible());
        QVERIFY(!w->crawler().debugMode());
    }
};

// Supplies main() with a QApplication and runs the private slots in the order they are declared.
// The moc file has to be included because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"

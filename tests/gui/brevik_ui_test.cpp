// The query tool's windows driven as a user drives them: the grid and its columns, the search panel
// and the four page buttons, deletion, the column chooser, the record editor, find and replace, the
// operation log and the export of a page.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>

#include "brevik/commandline.h"
#include "brevik/ui/columnchooser.h"
#include "brevik/ui/findreplace.h"
#include "brevik/ui/operationlog.h"
#include "brevik/ui/querywindow.h"
#include "brevik/ui/recordeditor.h"
#include "brevik/ui/searchpanel.h"
#include "reports/ui/reportpreview.h"
#include "store/folderlock.h"
#include "support/export_readers.h"
#include "support/test_context.h"
#include "support/widget_driver.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

// The id is left unset, so tests read it back from the store. The fixed fax gives every row a
// known value that a test can change behind the window's back, and the fixed loadDate is what the
// time condition compares unless a test sets its own.
Company MakeCompany(const QString& name, const QString& tel = {}) {
    Company c;
    c[CompanyField::Name] = name.toStdString();
    c[CompanyField::Tel] = tel.toStdString();
    c[CompanyField::Fax] = "fax";
    c.engineId = 1;
    c.loadDate = "2024-03-05 10:00";
    return c;
}

}  // namespace

// Qt Test runs init() before and cleanup() after each test function, so each one starts with a new
// folder, an empty message list and no window. A test stores rows and settings first, then opens
// the window, then drives it through real mouse and key events, and checks both the widgets and
// the database file. Values that tests expect in the grid come from the model, and values in the
// order read come from the pager.
class BrevikUiTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these two by name and also calls them around each data row of commandLine.
    void init();
    void cleanup();
    void firstStartShowsOnlyTheName();
    void showFieldListingOnlyTelShowsTelAndTheChooserListsIt();
    void uncheckingAColumnHidesItAndIsKept();
    void pagesOf2500RowsByIdBounds();
    void noMatchingRowsSaysBothEnds();
    void searchConditionsSelectRows();
    void deletingThreeSelectedRowsLogsThree();
    void typingIntoACellWritesItAndAFailedWriteRestoresIt();
    void readsAndEditsWhileASearchHoldsTheFolder();
    void editorStepsInGridOrder();
    void editorAddThenCancelLeavesNoRecord();
    void findTwiceThenNothingLeft();
    void replaceAllChangesOnlyThePage();
    void logQueryTakesWholeDaysFromMidnight();
    void exportWritesTheVisibleColumnsAsText();
    void gridLayoutIsKeptInSettingIni();
    void searchPanelSlidesOverTheGridAndDocks();
    void columnReportPrintsTheRangeOfTheLastLabelCommand();
    // Qt Test pairs this with commandLine by the _data suffix: it fills the table, and commandLine
    // then runs once per row.
    void commandLine_data();
    void commandLine();

private:
    CompanyStore& companies() { return folder_->app().store().companies(); }
    // QVERIFY2 returns from this helper, not from the test that called it; the failure is recorded
    // all the same.
    void store(const std::vector<Company>& rows) {
        const Result<SaveOutcome> saved = companies().save(rows, {});
        QVERIFY2(saved.ok(), qPrintable(saved.status().message()));
    }
    // Opens the main window as the program does.
    QueryWindow* openWindow() {
        // The new window is built before the assignment destroys the old one. A test that opens a
        // second window therefore sees what the first had saved by that moment, not what its
        // destructor might save.
        window_ = std::make_unique<QueryWindow>(folder_->app());
        window_->show();
        // The null result lets the caller's own QVERIFY end the test. A QVERIFY in here would
        // leave the caller running without a window.
        if (!QTest::qWaitForWindowExposed(window_.get()))
            return nullptr;
        return window_.get();
    }
    // Finds the button by its object name, which does not change with the caption or its
    // accelerator.
    void clickButton(const char* name) {
        auto* b = Child<QPushButton>(window_.get(), name);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // A click on the tab "查询选项" slides the panel out, as the mouse over it does.
    void openSearchPanel() {
        // The slide takes time, so the state is polled instead of read once after the click.
        SearchPanel* panel = window_->searchPanel();
        QTest::mouseClick(window_->searchTab(), Qt::LeftButton);
        QTRY_VERIFY(panel->isSlidOut());
        QVERIFY(panel->isVisible());
    }
    // Runs the search with whatever conditions the panel holds. Conditions stay ticked between
    // calls, so a test that searches twice must untick what it no longer wants.
    void search() {
        openSearchPanel();
        clickButton("btnSearch");
    }
    // The ids of the grid's rows in the order read (the model's rows sorted by id as the page read them).
    std::vector<qint64> pageIds() const {
        // After btnLast and btnPrevious the page is read backwards, so these ids can be
        // descending; they are left unsorted so that tests can see it.
        std::vector<qint64> ids;
        for (const Company& c : window_->pager().rows())
            ids.push_back(c.id);
        return ids;
    }
    // The grid sorts its rows by name. Sorting the ids here lets a test compare which rows it
    // holds without depending on that order.
    std::vector<qint64> gridIds() const {
        std::vector<qint64> ids;
        for (int r = 0; r < window_->model()->count(); ++r)
            ids.push_back(window_->model()->row(r).id());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // A caption without a column gives a negative index and counts as not visible, so !visible()
    // holds for a hidden column and for an absent one.
    bool visible(const QString& caption) const {
        const int c = window_->columnOfCaption(caption);
        return c >= 0 && !window_->grid()->isColumnHidden(c);
    }
    // The texts of the message boxes in the order shown, as long as the hook from init() is in
    // place.
    QStringList messages_;
    // Owned here: created in init() and deleted in cleanup(), after the window that works on its
    // app.
    testing::TestFolder* folder_ = nullptr;
    std::unique_ptr<QueryWindow> window_;
};

// The message box hook stands in for the user: it notes the text and returns true, which answers
// the deletion question with yes. A test that needs a no sets its own hook.
void BrevikUiTest::init() {
    folder_ = new testing::TestFolder;
    QVERIFY(folder_->installed());
    QVERIFY2(folder_->open(), qPrintable(folder_->lastStartup().message));
    messages_.clear();
    SetMessageBoxHook([this](MessageKind, const QString& text) {
        messages_ << text;
        return true;
    });
}

// The window goes first because it was built on the folder's app. The hooks are cleared because
// they capture this object or locals of the finished test by reference, and must not be called
// after those are gone.
void BrevikUiTest::cleanup() {
    window_.reset();
    SetMessageBoxHook({});
    SetFileDialogHook({});
    delete folder_;
    folder_ = nullptr;
}

// The showfield setting is not written here, so this is the state of a new folder. A company is
// stored, yet the label says 0/0 and the model is empty: opening the window does not search.
void BrevikUiTest::firstStartShowsOnlyTheName() {
    store({MakeCompany(QStringLiteral("甲公司"), QStringLiteral("010-1"))});
    QVERIFY(openWindow());
    QCOMPARE(window_->windowTitle(), QStringLiteral("名录查询"));
    QCOMPARE(window_->pageLabel()->text(), QStringLiteral("第 0/0 页"));
    QStringList shown;
    for (const RecordModelColumn& c : window_->visibleColumns())
        shown << c.caption;
    QCOMPARE(shown, QStringList{QStringLiteral("单位名称")});
    QCOMPARE(window_->model()->count(), 0);  // no rows before the first search
}

void BrevikUiTest::showFieldListingOnlyTelShowsTelAndTheChooserListsIt() {
    // The setting is a list of captions with a comma after each, also after the last one.
    QVERIFY(
        folder_->app().store().settings().write(QStringLiteral("showfield"), QStringLiteral("电话,")).ok());
    QVERIFY(openWindow());
    QVERIFY(visible(QStringLiteral("电话")));
    QVERIFY(!visible(QStringLiteral("传真")));
    // The name column is shown although the setting does not list it, and further down the chooser
    // does not offer it either.
    QVERIFY(visible(QStringLiteral("单位名称")));

    QStringList checked;
    QStringList listed;
    // The handler has to be set before the action is triggered. The trigger returns only after the
    // dialog is closed, so the lambda must click the close button itself; the lists it fills are
    // checked afterwards.
    WhenModal<ColumnChooserDialog>([&](ColumnChooserDialog* d) {
        checked = d->checkedCaptions();
        for (int i = 0; i < d->list()->count(); ++i)
            listed << d->list()->item(i)->text();
        ClickButton(d, QStringLiteral("关闭(&C)"));
    });
    window_->grid()->findChild<QAction*>(QStringLiteral("pmiColumns"))->trigger();
    QCOMPARE(checked, QStringList{QStringLiteral("电话")});
    QVERIFY(!listed.contains(QStringLiteral("单位名称")));
    QVERIFY(listed.contains(QStringLiteral("简介")));
    // Opening and closing the chooser without a change leaves the setting as it was.
    QCOMPARE(folder_->app().store().settings().read(QStringLiteral("showfield"))->value_or(QString()),
             QStringLiteral("电话,"));
}

// Starts with 电话 shown and 传真 hidden, and flips both with the same key. The setting must go from
// "电话," to "传真,", so one run covers removing a caption and adding one.
void BrevikUiTest::uncheckingAColumnHidesItAndIsKept() {
    QVERIFY(
        folder_->app().store().settings().write(QStringLiteral("showfield"), QStringLiteral("电话,")).ok());
    QVERIFY(openWindow());
    WhenModal<ColumnChooserDialog>([&](ColumnChooserDialog* d) {
        QListWidget* list = d->list();
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            if (item->text() == QStringLiteral("电话") || item->text() == QStringLiteral("传真")) {
                // The space key on the item, as a user ticks it.
                list->setFocus();
                // The space key acts on the current item, so the item is made current before the
                // key is sent.
                list->setCurrentItem(item);
                QTest::keyClick(list, Qt::Key_Space);
            }
        }
        // Checked while the dialog is still open: a tick takes effect in the grid at once, not on
        // closing.
        QVERIFY(!visible(QStringLiteral("电话")));
        QVERIFY(visible(QStringLiteral("传真")));
        ClickButton(d, QStringLiteral("关闭(&C)"));
    });
    window_->grid()->findChild<QAction*>(QStringLiteral("pmiColumns"))->trigger();
    QCOMPARE(folder_->app().store().settings().read(QStringLiteral("showfield"))->value_or(QString()),
             QStringLiteral("传真,"));
    // The next start shows what was chosen.
    QVERIFY(openWindow());
    // These columns belong to a newly built window, so the choice must have come back from the
    // settings.
    QVERIFY(visible(QStringLiteral("传真")));
    QVERIFY(!visible(QStringLiteral("电话")));
}

// A page has 1000 rows, so 2500 rows make 3 pages. Going forward, page 2 is rows 1001 to 2000.
// btnLast reads the 1000 highest ids backwards, rows 2500 down to 1501, and btnPrevious goes on
// from there with 1500 down to 501. The same page number thus holds different rows depending on
// the direction it was reached from.
void BrevikUiTest::pagesOf2500RowsByIdBounds() {
    std::vector<Company> rows;
    for (int i = 1; i <= 2500; ++i)
        rows.push_back(MakeCompany(QStringLiteral("公司%1").arg(i)));
    store(rows);
    // The database hands out the ids, so the expected ones are counted from the lowest. If that
    // were 7, range(1, 3, false) would give 7, 8, 9; this relies on the rows getting consecutive
    // ids.
    const qint64 first = folder_->scalarCominfo(QStringLiteral("SELECT MIN(id) FROM cominfo")).toLongLong();
    auto range = [first](qint64 from, qint64 to, bool descending) {
        std::vector<qint64> ids;
        for (qint64 i = from; i <= to; ++i)
            ids.push_back(first + i - 1);
        if (descending)
            std::reverse(ids.begin(), ids.end());
        return ids;
    };
    QVERIFY(openWindow());
    search();
    QCOMPARE(window_->pageLabel()->text(), QStringLiteral("第 1/3 页"));
    QCOMPARE(window_->countLabel()->text(), QStringLiteral("共[2500]条记录"));
    QCOMPARE(pageIds(), range(1, 1000, false));
    QCOMPARE(window_->model()->count(), 1000);

    clickButton("btnNext");
    QCOMPARE(window_->pageLabel()->text(), QStringLiteral("第 2/3 页"));
    QCOMPARE(pageIds(), range(1001, 2000, false));

    clickButton("btnLast");
    QCOMPARE(window_->pageLabel()->text(), QStringLiteral("第 3/3 页"));
    // The last page is full, not the 500 rows left over after two pages: it is counted back from
    // the end.
    QCOMPARE(pageIds(), range(1501, 2500, true));
    // The same rows as in the line before, now in the model; only the sorted order differs.
    QCOMPARE(gridIds(), range(1501, 2500, false));

    // A step past the end is refused with a message and keeps the page.
    clickButton("btnNext");
    QCOMPARE(messages_, QStringList{QStringLiteral("已经是最后一页了")});
    QCOMPARE(window_->pageLabel()->text(), QStringLiteral("第 3/3 页"));

    clickButton("btnPrevious");
    QCOMPARE(window_->pageLabel()->text(), QStringLiteral("第 2/3 页"));
    QCOMPARE(pageIds(), range(501, 1500, true));

    clickButton("btnFirst");
    QCOMPARE(window_->pageLabel()->text(), QStringLiteral("第 1/3 页"));
    QCOMPARE(pageIds(), range(1, 1000, false));
    // Also refused, and not logged. The pages read are the search, next, last, previous and first,
    // which gives the five log entries counted below; each read 1000 rows.
    clickButton("btnPrevious");
    QCOMPARE(messages_.last(), QStringLiteral("已经是第一页了"));
    QCOMPARE(pageIds(), range(1, 1000, false));

    // Every page shown is in the operation log.
    QCOMPARE(
        folder_->scalarCominfo(QStringLiteral("SELECT COUNT(*) FROM log WHERE type='查询数据[1000]条记录'"))
            .toInt(),
        5);
}

// With no rows the label is 0/0, so the pager stands at both ends at once and either step gives
// its own message.
void BrevikUiTest::noMatchingRowsSaysBothEnds() {
    store({MakeCompany(QStringLiteral("甲公司"))});
    QVERIFY(openWindow());
    openSearchPanel();
    // Here the box is ticked by a click before the text is typed; the typing must leave it ticked.
    QTest::mouseClick(window_->searchPanel()->checkBox(ToolSearch::Name), Qt::LeftButton);
    window_->searchPanel()->edit(ToolSearch::Name)->setFocus();
    TypeText(window_->searchPanel()->edit(ToolSearch::Name), QStringLiteral("没有这家"));
    search();
    QCOMPARE(window_->pageLabel()->text(), QStringLiteral("第 0/0 页"));
    QCOMPARE(window_->countLabel()->text(), QStringLiteral("共[0]条记录"));
    clickButton("btnPrevious");
    clickButton("btnNext");
    QCOMPARE(messages_, (QStringList{QStringLiteral("已经是第一页了"), QStringLiteral("已经是最后一页了")}));
}

// The three load dates lie around the limits of 5 March: one days before, one in its last minute
// and one at the midnight that ends it. The conditions pile up in the panel, so each search starts
// from what the steps before it left ticked.
void BrevikUiTest::searchConditionsSelectRows() {
    Company old = MakeCompany(QStringLiteral("北京甲科技"), QStringLiteral("010-1"));
    old.loadDate = "2024-03-01 09:00";
    Company recent = MakeCompany(QStringLiteral("上海乙科技"), QStringLiteral("021-2"));
    recent.loadDate = "2024-03-05 23:59";
    Company quote = MakeCompany(QStringLiteral("丙's公司"), QStringLiteral("021-3"));
    quote.loadDate = "2024-03-06 00:00";
    store({old, recent, quote});
    QVERIFY(openWindow());
    SearchPanel* panel = window_->searchPanel();
    openSearchPanel();
    // Taken from the pager, so the names come in the order stored and not in the grid's sorting.
    auto names = [this] {
        QStringList n;
        for (const Company& c : window_->pager().rows())
            n << QString::fromStdString(c[CompanyField::Name]);
        return n;
    };
    // Typing a condition ticks its box.
    panel->edit(ToolSearch::Tel)->setFocus();
    // The number 021 matches the second and third company and leaves out the first, which has
    // 010-1.
    TypeText(panel->edit(ToolSearch::Tel), QStringLiteral("021"));
    QVERIFY(panel->checkBox(ToolSearch::Tel)->isChecked());
    search();
    QCOMPARE(names(), (QStringList{QStringLiteral("上海乙科技"), QStringLiteral("丙's公司")}));

    // The time condition: from the start day's midnight through the midnight after the end day.
    panel->fromEdit()->setDate(QDate(2024, 3, 5));
    // From and to are the same day. The upper limit includes the next midnight, so 2024-03-06
    // 00:00 is still found; the operation log's query leaves that moment out.
    panel->toEdit()->setDate(QDate(2024, 3, 5));
    QTest::mouseClick(panel->timeCheckBox(), Qt::LeftButton);
    search();
    QCOMPARE(names(), (QStringList{QStringLiteral("上海乙科技"), QStringLiteral("丙's公司")}));
    // Now the start, 7 March, is after the end, 5 March. Such a range finds nothing and is no
    // error.
    panel->fromEdit()->setDate(QDate(2024, 3, 7));
    search();
    QCOMPARE(names(), QStringList());

    // A quote in a text is a value, not statement text.
    QTest::mouseClick(panel->timeCheckBox(), Qt::LeftButton);
    panel->edit(ToolSearch::Name)->setFocus();
    TypeText(panel->edit(ToolSearch::Name), QStringLiteral("'s"));
    search();
    QCOMPARE(names(), QStringList{QStringLiteral("丙's公司")});
}

// Rows 0, 2 and 4 of A1 to A5 are selected, so A2 and A4 must remain. The deletion asks once for
// the whole selection and writes a single log entry with the count 3.
void BrevikUiTest::deletingThreeSelectedRowsLogsThree() {
    store({MakeCompany(QStringLiteral("A1")), MakeCompany(QStringLiteral("A2")),
           MakeCompany(QStringLiteral("A3")), MakeCompany(QStringLiteral("A4")),
           MakeCompany(QStringLiteral("A5"))});
    QVERIFY(openWindow());
    search();
    QCOMPARE(window_->model()->count(), 5);
    QTableView* grid = window_->grid();
    // An item view takes its mouse events on the viewport, and visualRect() gives viewport
    // coordinates, so the click goes there and not to the grid itself.
    auto clickRow = [grid](int row, Qt::KeyboardModifiers modifiers) {
        const QRect r = grid->visualRect(grid->model()->index(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, r.center());
    };
    clickRow(0, Qt::NoModifier);
    clickRow(2, Qt::ControlModifier);
    clickRow(4, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(messages_, QStringList{QStringLiteral("您确定要删除该记录吗？删除后不可恢复")});
    QCOMPARE(window_->model()->count(), 2);
    QCOMPARE(ColumnOn(folder_->companyFile(), QStringLiteral("SELECT name FROM cominfo ORDER BY name")),
             (QStringList{QStringLiteral("A2"), QStringLiteral("A4")}));
    QCOMPARE(ColumnOn(folder_->companyFile(), QStringLiteral("SELECT type FROM log WHERE type LIKE '删除%'")),
             QStringList{QStringLiteral("删除数据[3]条")});

    // "No" deletes nothing.
    SetMessageBoxHook([](MessageKind, const QString&) { return false; });
    // This click without a modifier selects one row, so a yes would have brought the count down to
    // 1.
    clickRow(0, Qt::NoModifier);
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(window_->model()->count(), 2);
}

// Two edits of the same cell: the first is stored, the second meets a record that was changed in
// between.
void BrevikUiTest::typingIntoACellWritesItAndAFailedWriteRestoresIt() {
    QVERIFY(
        folder_->app().store().settings().write(QStringLiteral("showfield"), QStringLiteral("电话,")).ok());
    store({MakeCompany(QStringLiteral("甲公司"), QStringLiteral("111"))});
    QVERIFY(openWindow());
    search();
    QTableView* grid = window_->grid();
    const int tel = window_->columnOfCaption(QStringLiteral("电话"));
    // Edits a cell of the first row by keyboard. F2 opens the cell's editor, which then has the
    // focus. Qt's delegate commits after Return through a queued call, so the event loop must run
    // for a moment before the database is read.
    auto typeInto = [grid](int column, const QString& text) {
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, column));
        QTest::keyClick(grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        TypeInto(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(50);
    };
    typeInto(tel, QStringLiteral("222"));
    QCOMPARE(folder_->scalarCominfo(QStringLiteral("SELECT tel FROM cominfo")).toString(),
             QStringLiteral("222"));

    // Another program changes the record meanwhile: the edit is refused, said, and the cell shows
    // what was there.
    QVERIFY(folder_->execCominfo(QStringLiteral("UPDATE cominfo SET fax='elsewhere'")));
    // Only the fax was changed from outside, while this edit is to the tel. It is refused all the
    // same, so a write depends on the whole record being as it was read, not just on the edited
    // field.
    typeInto(tel, QStringLiteral("333"));
    QCOMPARE(folder_->scalarCominfo(QStringLiteral("SELECT tel FROM cominfo")).toString(),
             QStringLiteral("222"));
    // One message in all, so the first edit, which succeeded, said nothing.
    QCOMPARE(messages_.size(), 1);
    // The message must name the company, so that the user knows which record was not written.
    QVERIFY2(messages_[0].contains(QStringLiteral("甲公司")), qPrintable(messages_[0]));
    QCOMPARE(grid->model()->index(0, tel).data().toString(), QStringLiteral("222"));
}

// The folder lock is held from before the window opens until the end. Opening, searching and
// editing must all work without it.
void BrevikUiTest::readsAndEditsWhileASearchHoldsTheFolder() {
    store({MakeCompany(QStringLiteral("甲公司"), QStringLiteral("111"))});
    FolderLock searching;
    QVERIFY(searching.acquire(folder_->path()).ok());
    QVERIFY(openWindow());
    search();
    QCOMPARE(window_->model()->count(), 1);
    // Goes through the model directly; row 0, column 0 is the name of the only record.
    QVERIFY(window_->model()->setData(window_->model()->index(0, 0), QStringLiteral("乙公司")));
    QCOMPARE(folder_->scalarCominfo(QStringLiteral("SELECT name FROM cominfo")).toString(),
             QStringLiteral("乙公司"));
    // The lock was not given up along the way, so the write really happened beside it.
    QVERIFY(searching.held());
}

// The editor must step through the grid's order and not through the ids. A next at the end and a
// previous at the start give a message and stay on the record.
void BrevikUiTest::editorStepsInGridOrder() {
    // Stored in another order than the names sort in: the grid lists 丙, 甲, 乙 (pinyin order).
    store({MakeCompany(QStringLiteral("乙公司")), MakeCompany(QStringLiteral("丙公司")),
           MakeCompany(QStringLiteral("甲公司"))});
    QVERIFY(openWindow());
    search();
    QTableView* grid = window_->grid();
    QCOMPARE(window_->model()->row(0).company[CompanyField::Name], std::string("丙公司"));
    QStringList seen;
    // Five names are noted: 丙 on opening, 甲 and 乙 after two steps, 乙 again because the third step
    // is refused, and 乙 after the jump to the last record.
    WhenModal<RecordEditorDialog>([&](RecordEditorDialog* d) {
        auto name = [d] { return d->textOf(CompanyField::Name); };
        seen << name();
        ClickButton(d, QStringLiteral("下一条(&N)"));
        seen << name();
        ClickButton(d, QStringLiteral("下一条(&N)"));
        seen << name();
        ClickButton(d, QStringLiteral("下一条(&N)"));
        seen << name();
        ClickButton(d, QStringLiteral("第一条(&F)"));
        // Pressed on the first record, so it only gives the message; the jump to the end follows
        // from there.
        ClickButton(d, QStringLiteral("上一条(&P)"));
        ClickButton(d, QStringLiteral("末一条(&L)"));
        seen << name();
        // Editing: the stepping buttons rest until the record is saved.
        ClickButton(d, QStringLiteral("修改&M)"));
        QVERIFY(!ClickButton(d, QStringLiteral("下一条(&N)")));
        // The record shown is 乙公司, reached by the last-record button, so the query at the end
        // looks for the number on that company.
        TypeInto(d->editorOf(CompanyField::Tel), QStringLiteral("555"));
        ClickButton(d, QStringLiteral("保存(&S)"));
        ClickButton(d, QStringLiteral("关闭(&C)"));
    });
    const QRect first = grid->visualRect(grid->model()->index(0, 0));
    // A real double-click starts with a press on the same cell.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(seen, (QStringList{QStringLiteral("丙公司"), QStringLiteral("甲公司"), QStringLiteral("乙公司"),
                                QStringLiteral("乙公司"), QStringLiteral("乙公司")}));
    QCOMPARE(messages_,
             (QStringList{QStringLiteral("已经是最后一条数据"), QStringLiteral("已经是第一条数据")}));
    // The double-click was on row 0. The grid's current row has followed the editor to 乙公司.
    QCOMPARE(grid->currentIndex().row(), 2);
    QCOMPARE(folder_->scalarCominfo(QStringLiteral("SELECT tel FROM cominfo WHERE name='乙公司'")).toString(),
             QStringLiteral("555"));
}

// Adds twice, cancelling the first and saving the second. Only 丁公司 may join 甲公司 in the table; 新公司
// must leave no trace.
void BrevikUiTest::editorAddThenCancelLeavesNoRecord() {
    store({MakeCompany(QStringLiteral("甲公司"))});
    QVERIFY(openWindow());
    search();
    WhenModal<RecordEditorDialog>([&](RecordEditorDialog* d) {
        ClickButton(d, QStringLiteral("添加(&A)"));
        TypeInto(d->editorOf(CompanyField::Name), QStringLiteral("新公司"));
        ClickButton(d, QStringLiteral("取消(&X)"));
        // Cancelling goes back to the record shown before the add.
        QCOMPARE(d->textOf(CompanyField::Name), QStringLiteral("甲公司"));
        ClickButton(d, QStringLiteral("添加(&A)"));
        TypeInto(d->editorOf(CompanyField::Name), QStringLiteral("丁公司"));
        ClickButton(d, QStringLiteral("保存(&S)"));
        ClickButton(d, QStringLiteral("关闭(&C)"));
    });
    window_->grid()->findChild<QAction*>(QStringLiteral("pmiView"))->trigger();
    QCOMPARE(ColumnOn(folder_->companyFile(), QStringLiteral("SELECT name FROM cominfo ORDER BY id")),
             (QStringList{QStringLiteral("甲公司"), QStringLiteral("丁公司")}));
    // The saved record is in the grid without a new search.
    QCOMPARE(window_->model()->count(), 2);
}

// Finding follows the grid's order: first 甲科技, then 乙科技. The third search does not start again
// from the top; it gives a message and leaves the current cell where it was.
void BrevikUiTest::findTwiceThenNothingLeft() {
    QVERIFY(
        folder_->app().store().settings().write(QStringLiteral("showfield"), QStringLiteral("电话,")).ok());
    // By id: 乙科技, 丙公司, 甲科技; the grid lists 丙, 甲, 乙.
    store({MakeCompany(QStringLiteral("乙科技")), MakeCompany(QStringLiteral("丙公司")),
           MakeCompany(QStringLiteral("甲科技"))});
    QVERIFY(openWindow());
    search();
    QStringList found;
    WhenModal<FindReplaceDialog>([&](FindReplaceDialog* d) {
        d->findEdit()->setFocus();
        TypeText(d->findEdit(), QStringLiteral("科技"));
        d->fieldBox()->setCurrentText(QStringLiteral("单位名称"));
        for (int i = 0; i < 3; ++i) {
            ClickButton(d, QStringLiteral("查找(&F)"));
            // Read while the dialog is open: each find moves the grid's current cell to the match.
            found << window_->grid()->currentIndex().data().toString();
        }
        ClickButton(d, QStringLiteral("关闭"));
    });
    window_->findChild<QAction*>(QStringLiteral("mmiFind"))->trigger();
    QCOMPARE(found,
             (QStringList{QStringLiteral("甲科技"), QStringLiteral("乙科技"), QStringLiteral("乙科技")}));
    QCOMPARE(messages_, QStringList{QStringLiteral("找不到记录")});
}

// The remainder of i by 500 is 1 for 1, 501 and 1001, so these three names contain the searched
// text. The page ends at row 1000, so the third one matches but must stay as it is.
void BrevikUiTest::replaceAllChangesOnlyThePage() {
    std::vector<Company> rows;
    for (int i = 1; i <= 1001; ++i)
        rows.push_back(MakeCompany(i % 500 == 1 ? QStringLiteral("甲%1有限公司").arg(i)
                                                : QStringLiteral("乙%1").arg(i)));
    store(rows);  // 甲1有限公司 and 甲501有限公司 on page 1, 甲1001有限公司 beyond it
    QVERIFY(openWindow());
    search();
    QCOMPARE(window_->model()->count(), 1000);
    WhenModal<FindReplaceDialog>([&](FindReplaceDialog* d) {
        d->findEdit()->setFocus();
        TypeText(d->findEdit(), QStringLiteral("有限公司"));
        d->replaceEdit()->setFocus();
        TypeText(d->replaceEdit(), QStringLiteral("公司"));
        d->fieldBox()->setCurrentText(QStringLiteral("单位名称"));
        ClickButton(d, QStringLiteral("替换全部"));
        ClickButton(d, QStringLiteral("关闭"));
    });
    window_->findChild<QAction*>(QStringLiteral("mmiFind"))->trigger();
    // Read from the file, because the grid does not hold the row beyond the page.
    QCOMPARE(ColumnOn(folder_->companyFile(),
                      QStringLiteral("SELECT name FROM cominfo WHERE name LIKE '甲%' ORDER BY id")),
             (QStringList{QStringLiteral("甲1公司"), QStringLiteral("甲501公司"),
                          QStringLiteral("甲1001有限公司")}));
    QVERIFY(messages_.isEmpty());
}

// Four entries lie around the limits of one day: the minute before it, its first moment, its last
// minute and the next midnight. Only the middle two belong to the day, so the end is exclusive
// here.
void BrevikUiTest::logQueryTakesWholeDaysFromMidnight() {
    LogStore& log = folder_->app().store().log();
    const QDate day(2024, 6, 10);
    for (const QDateTime& when : {QDateTime(day.addDays(-1), QTime(23, 59)), QDateTime(day, QTime(0, 0)),
                                  QDateTime(day, QTime(23, 59)), QDateTime(day.addDays(1), QTime(0, 0))})
        QVERIFY(log.write({QStringLiteral("查询数据[1]条记录"), {}, when}).ok());
    // Written last but dated noon, so its place between the other two shows that the list is
    // ordered by time.
    QVERIFY(log.write({QStringLiteral("删除数据[2]条"), {}, QDateTime(day, QTime(12, 0))}).ok());
    // The dialog needs just the log store, so no main window is opened. It is shown without a
    // modal loop, and the test drives it directly.
    OperationLogDialog dialog(log);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto times = [&dialog] {
        QStringList t;
        for (int r = 0; r < dialog.table()->rowCount(); ++r)
            t << dialog.table()->item(r, 0)->text() + QLatin1Char(' ') + dialog.table()->item(r, 1)->text();
        return t;
    };
    dialog.fromEdit()->setDate(day);
    dialog.toEdit()->setDate(day);
    ClickButton(&dialog, QStringLiteral("查询"));
    QCOMPARE(times(), (QStringList{QStringLiteral("2024-06-10 00:00:00 查询数据[1]条记录"),
                                   QStringLiteral("2024-06-10 12:00:00 删除数据[2]条"),
                                   QStringLiteral("2024-06-10 23:59:00 查询数据[1]条记录")}));
    // The type narrows the result within the same day, as the dates are left set.
    dialog.typeEdit()->setFocus();
    TypeText(dialog.typeEdit(), QStringLiteral("删除"));
    ClickButton(&dialog, QStringLiteral("查询"));
    QCOMPARE(times(), QStringList{QStringLiteral("2024-06-10 12:00:00 删除数据[2]条")});
}

// Exports the same page twice through one command, as .xlsx and as .xls; the file name returned by
// the dialog hook decides the format. Both must give the same cells.
void BrevikUiTest::exportWritesTheVisibleColumnsAsText() {
    QVERIFY(
        folder_->app().store().settings().write(QStringLiteral("showfield"), QStringLiteral("电话,")).ok());
    store({MakeCompany(QStringLiteral("乙公司"), QStringLiteral("13800138000")),
           MakeCompany(QStringLiteral("甲公司"), QStringLiteral("0101234"))});
    QVERIFY(openWindow());
    search();
    const QString path = folder_->file(QStringLiteral("page.xlsx"));
    SetFileDialogHook([&](const FileDialogRequest&) { return path; });
    window_->findChild<QAction*>(QStringLiteral("mmiExport"))->trigger();
    const std::optional<Grid> sheet = ReadXlsx(path);
    // A missing value means the file could not be read back; it is checked before the value is
    // used.
    QVERIFY(sheet);
    // The page's order (by id), every value a text cell as stored.
    const Grid expected = {{TextCell("单位名称"), TextCell("电话")},
                           {TextCell("乙公司"), TextCell("13800138000")},
                           {TextCell("甲公司"), TextCell("0101234")}};
    // Text cells matter for the phone numbers: as a number, 0101234 would lose its leading zero.
    QCOMPARE(*sheet, expected);
    QCOMPARE(
        folder_->scalarCominfo(QStringLiteral("SELECT COUNT(*) FROM log WHERE type='导出数据到Excel文件'"))
            .toInt(),
        1);

    const QString xls = folder_->file(QStringLiteral("page.xls"));
    SetFileDialogHook([&](const FileDialogRequest&) { return xls; });
    window_->findChild<QAction*>(QStringLiteral("mmiExport"))->trigger();
    const std::optional<Grid> old = ReadXls(xls);
    QVERIFY(old);
    QCOMPARE(*old, expected);

    // A file that cannot be written is said, with the reason.
    const QString blocked = folder_->file(QStringLiteral("folder.xls"));
    // A folder with the file's name makes the path impossible to write as a file.
    QVERIFY(QDir().mkdir(blocked));
    SetFileDialogHook([&](const FileDialogRequest&) { return blocked; });
    window_->findChild<QAction*>(QStringLiteral("mmiExport"))->trigger();
    // One message in all, so the two exports that succeeded said nothing.
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].startsWith(QStringLiteral("文件已存在且无法覆盖")), qPrintable(messages_[0]));
}

void BrevikUiTest::gridLayoutIsKeptInSettingIni() {
    QVERIFY(
        folder_->app().store().settings().write(QStringLiteral("showfield"), QStringLiteral("电话,")).ok());
    QVERIFY(openWindow());
    QHeaderView* header = window_->grid()->horizontalHeader();
    const int tel = window_->columnOfCaption(QStringLiteral("电话"));
    header->resizeSection(tel, 231);
    // The width has to be saved on closing. openWindow() builds the next window before it destroys
    // this one, so saving in the destructor would come too late.
    window_->close();
    QVERIFY(QFileInfo::exists(folder_->file(QStringLiteral("setting.ini"))));
    QVERIFY(openWindow());
    QCOMPARE(window_->grid()->horizontalHeader()->sectionSize(tel), 231);
    QVERIFY(!visible(QStringLiteral("传真")));
}

// Covers the two states of the panel. With auto-hide it lies over the grid and goes away on a
// click outside; docked, it takes its space from the grid and stays.
void BrevikUiTest::searchPanelSlidesOverTheGridAndDocks() {
    QVERIFY(openWindow());
    SearchPanel* panel = window_->searchPanel();
    QTableView* grid = window_->grid();
    QVERIFY(panel->isAutoHide());
    QVERIFY(!panel->isVisible());
    // The width without the panel, against which both states are measured.
    const int gridWidth = grid->width();

    QTest::mouseMove(window_->searchTab());
    // The position is compared only after the slide has ended. QRect::right() is the last pixel
    // inside the panel, hence the added 1: a panel at x 100 and 200 wide has right() 299 and
    // touches a tab at 300.
    QTRY_VERIFY(panel->isSlidOut());
    // Out to the left of the tab, over the grid, which keeps its width.
    QCOMPARE(panel->geometry().right() + 1, window_->searchTab()->x());
    QCOMPARE(panel->width(), SearchPanel::kOutWidth);
    QCOMPARE(grid->width(), gridWidth);

    // A click in the grid sends the panel back in; its shown width is polled down to 0 before
    // visibility is checked.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_COMPARE(panel->shownWidth(), 0);
    QVERIFY(!panel->isVisible());

    // Docked: the panel stands beside the grid, which shrinks.
    openSearchPanel();
    QTest::mouseClick(panel->pinButton(), Qt::LeftButton);
    QVERIFY(!panel->isAutoHide());
    // The grid must lose more than kOutWidth minus 30 pixels; the 30 leaves room for small
    // differences in the layout. The layout follows later, so this is polled.
    QTRY_VERIFY(grid->width() < gridWidth - SearchPanel::kOutWidth + 30);
    // The same click that closed the panel before. The wait gives a wrong slide the time to begin
    // before the panel is checked.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(100);
    QVERIFY(panel->isVisible());
    // Both edges are mapped to the window's coordinates, since positions relative to different
    // parents cannot be compared.
    QVERIFY(panel->mapTo(window_.get(), QPoint(0, 0)).x() >=
            grid->mapTo(window_.get(), QPoint(grid->width(), 0)).x());
}

// The column report has no range of its own: after mmiLabel it prints the current record, after
// mmiLabels the whole page. Each report is therefore checked right after the label command that
// sets its range.
void BrevikUiTest::columnReportPrintsTheRangeOfTheLastLabelCommand() {
    QVERIFY(
        folder_->app().store().settings().write(QStringLiteral("showfield"), QStringLiteral("电话,")).ok());
    store({MakeCompany(QStringLiteral("乙公司"), QStringLiteral("222")),
           MakeCompany(QStringLiteral("甲公司"), QStringLiteral("111"))});
    QVERIFY(openWindow());
    search();
    QTableView* grid = window_->grid();
    // The grid lists 甲 before 乙: the second row is current.
    const QRect second = grid->visualRect(grid->model()->index(1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    // Joins the texts of all pages in layout order, so comparing the list also checks that the
    // captions come before the rows and that the rows are in the grid's order.
    auto texts = [](const reports::ReportPreviewDialog* preview) {
        QStringList t;
        for (const reports::LaidOutPage& page : preview->layout().pages)
            for (const reports::PlacedItem& item : page.items)
                t << QString::fromStdString(item.text);
        return t;
    };
    // Returns the preview that the command opened. Earlier previews are still open, so the windows
    // are listed before the trigger and those already there are passed over; null means that no
    // new one came.
    auto print = [this](const char* command) -> reports::ReportPreviewDialog* {
        const auto before = QApplication::topLevelWidgets();
        window_->findChild<QAction*>(QString::fromLatin1(command))->trigger();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* preview = qobject_cast<reports::ReportPreviewDialog*>(w);
                preview && !before.contains(w))
                return preview;
        }
        return nullptr;
    };
    reports::ReportPreviewDialog* labels = print("mmiLabel");
    QVERIFY(labels);
    QVERIFY(texts(labels).join(QLatin1Char(' ')).contains(QStringLiteral("乙公司")));
    QVERIFY(!texts(labels).join(QLatin1Char(' ')).contains(QStringLiteral("甲公司")));
    reports::ReportPreviewDialog* report = print("mmiReport");
    QVERIFY(report);
    QCOMPARE(texts(report), (QStringList{QStringLiteral("单位名称"), QStringLiteral("电话"),
                                         QStringLiteral("乙公司"), QStringLiteral("222")}));
    QVERIFY(print("mmiLabels"));
    reports::ReportPreviewDialog* all = print("mmiReport");
    QVERIFY(all);
    QCOMPARE(texts(all),
             (QStringList{QStringLiteral("单位名称"), QStringLiteral("电话"), QStringLiteral("甲公司"),
                          QStringLiteral("111"), QStringLiteral("乙公司"), QStringLiteral("222")}));
    // The two label commands are logged under this type; the two reports do not add to it.
    QCOMPARE(folder_->scalarCominfo(QStringLiteral("SELECT COUNT(*) FROM log WHERE type='打印标签'")).toInt(),
             2);
    // The previews are windows of their own and cleanup() resets just the main one, so they are
    // closed here and do not stay open into the next test.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<reports::ReportPreviewDialog*>(w))
            w->close();
    }
}

// An empty dataDir stands for no folder given, and refused means that the parser must set an error
// text. The folder is accepted as a separate argument and after an equals sign; the option without
// a value is refused, as is an unknown one.
void BrevikUiTest::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("help");
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<bool>("refused");
    QTest::newRow("none") << QStringList{} << false << QString() << false;
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << true << QString() << false;
    // The path has characters outside ASCII, so this row also checks that the bytes come through
    // unchanged.
    QTest::newRow("folder") << QStringList{QStringLiteral("--data-dir"), QStringLiteral("/tmp/数据")} << false
                            << QStringLiteral("/tmp/数据") << false;
    QTest::newRow("folder with =") << QStringList{QStringLiteral("--data-dir=/srv/d")} << false
                                   << QStringLiteral("/srv/d") << false;
    QTest::newRow("folder missing") << QStringList{QStringLiteral("--data-dir")} << false << QString()
                                    << true;
    QTest::newRow("unknown") << QStringList{QStringLiteral("--frobnicate")} << false << QString() << true;
}

void BrevikUiTest::commandLine() {
    QFETCH(QStringList, arguments);
    // The parser takes raw bytes, as a program receives them, so the table's strings are turned
    // into UTF-8 first and the folder is turned back for the comparison.
    std::vector<QByteArray> bytes;
    for (const QString& a : arguments)
        bytes.push_back(a.toUtf8());
    const QueryToolArguments parsed = ParseQueryToolArguments(bytes);
    // QTEST compares with the named column of the current row, so these two need no QFETCH.
    QTEST(parsed.help, "help");
    QTEST(!parsed.error.isEmpty(), "refused");
    QFETCH(QString, dataDir);
    // A folder that was not given is turned into an empty string to match the table. An option set
    // to an empty folder would look the same here.
    QCOMPARE(parsed.dataDir ? QString::fromUtf8(*parsed.dataDir) : QString(), dataDir);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(BrevikUiTest)
#include "brevik_ui_test.moc"

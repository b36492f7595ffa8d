// Record views: the pager over one engine's records, a favourites folder and a query; paging by
// seeking from known pages; the query form's criteria bound as data; the store's name index
// answering queries by name; sorting a page; the detail panel's fields and the address a
// double-click opens.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "records/recordview.h"
#include "store/sqlite/nameindex.h"
#include "store/sqlite/sqlitestore.h"
#include "support/company_store_proxy.h"
#include "support/test_context.h"

namespace torvane {
namespace {

// Literals here are UTF-8 and often Chinese, so they are converted explicitly before they are
// compared with the Qt strings of a view.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

std::string U(const QString& s) {
    return s.toStdString();
}

// Tel and Source contain the name, so a search in either field finds records by part of their
// name. The tests of slow searches use this: the telephone field gives the same matches as the
// name but has no index.
Company MakeCompany(const QString& name, qint64 engineId,
                    const QString& loadDate = QStringLiteral("2024-03-05 10:00")) {
    Company c;
    c[CompanyField::Name] = U(name);
    c.engineId = engineId;
    c.loadDate = U(loadDate);
    c[CompanyField::Tel] = U(QStringLiteral("tel-") + name);
    c[CompanyField::Source] = U(QStringLiteral("http://example.test/") + name);
    return c;
}

// The highest possible id, so that a lookup in the name index leaves no record out.
constexpr qint64 kNoCeiling = std::numeric_limits<qint64>::max();

// What a view tells the status bar, in order.
struct StatusSpy {
    using Told = std::pair<RecordViewStatus, qint64>;
    // Records from the moment it is made, so tests create it after the signals they want to
    // ignore. The lambda keeps a pointer to this object, which must therefore stay where it is
    // while the view can still emit.
    explicit StatusSpy(RecordView& view) {
        QObject::connect(&view, &RecordView::statusChanged,
                         [this](RecordViewStatus status, qint64 count) { told.emplace_back(status, count); });
    }
    std::vector<Told> told;
};

class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.installed());
        ASSERT_NE(folder_.open(), nullptr) << U(folder_.lastStartup().message);
        // A whole page is 200 records unless a test sets another size, and the record counts in
        // the tests, such as 201, 401 or 452, are chosen around it. Tests that want another size
        // set it before showing a set.
        settings().maxPerPage = 200;
    }

    CompanyStore& companies() { return folder_.app().store().companies(); }
    SettingsValues& settings() { return folder_.app().settings(); }

    // An ASSERT in a helper leaves the helper, not the test. Callers that cannot go on without the
    // records wrap the call in ASSERT_NO_FATAL_FAILURE.
    void Save(const std::vector<Company>& records) {
        const Result<SaveOutcome> saved = companies().save(records, {});
        ASSERT_TRUE(saved.ok()) << U(saved.status().message());
        ASSERT_EQ(saved->stored, static_cast<int>(records.size()));
    }

    // n companies of the engine, named prefix1 … prefixN.
    void AddCompanies(int n, qint64 engineId, const QString& prefix = QStringLiteral("c")) {
        std::vector<Company> records;
        for (int i = 1; i <= n; ++i)
            records.push_back(MakeCompany(prefix + QString::number(i), engineId));
        Save(records);
    }

    // A statement on cominfo.jdb, on a connection of its own (as another program would run it).
    void Exec(const QString& sql) { ASSERT_TRUE(folder_.execCominfo(sql)) << U(sql); }

    // The ids of the records meeting the condition, ascending, read from the file.
    QList<qint64> IdsWhere(const QString& condition) {
        // group_concat gives NULL when no row matches, which becomes an empty string and, with the
        // empty parts skipped, an empty list. It promises no order of its own, hence the sort
        // before the ids are compared with pages.
        const QString joined =
            folder_
                .scalarCominfo(QStringLiteral("SELECT group_concat(id) FROM cominfo WHERE %1").arg(condition))
                .toString();
        QList<qint64> ids;
        for (const QString& id : joined.split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids << id.toLongLong();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    qint64 StoredCount() {
        return folder_.scalarCominfo(QStringLiteral("SELECT COUNT(*) FROM cominfo")).toLongLong();
    }

    // The name index answers now (it is read and current).
    bool IndexAnswers() { return companies().findNames(QStringLiteral("x"), kNoCeiling).has_value(); }

    // In the order shown, so comparing with the ascending list of IdsWhere checks the order of the
    // page along with its contents.
    static QList<qint64> PageIds(const RecordView& view) {
        QList<qint64> ids;
        for (int i = 0; i < view.model()->count(); ++i)
            ids << view.model()->row(i).id();
        return ids;
    }

    static QStringList Column(const RecordView& view, int column) {
        QStringList cells;
        for (int i = 0; i < view.model()->count(); ++i)
            cells << view.model()->row(i)[column];
        return cells;
    }

    static QStringList Names(const RecordView& view) { return Column(view, kColName); }

    // Keeps this thread's events running while it waits, since the view has to be told the result
    // of a count made on another thread. After ten seconds the test fails instead of hanging.
    static void WaitCounted(RecordView& view) {
        const QDeadlineTimer deadline(10000);
        while (view.isCounting() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_FALSE(view.isCounting());
    }

    testing::TestFolder folder_;
};

// --- the pager ----------------------------------------------------------------------------------

struct PagerCase {
    const char* name;
    int records;
    // May be 0, for a stored setting that cannot be used as a page size.
    int pageSize;
    int page;  // shown by ShowRecords
    const char* label;
    // Whether each of the four buttons is enabled, in the order in which they stand in the pager.
    bool first, previous, next, last;
    int rowsShown;
    const char* firstNumber;  // "序号" of the first row shown
};

class PagerEdgeTest : public RecordsTest, public ::testing::WithParamInterface<PagerCase> {};

TEST_P(PagerEdgeTest, LabelButtonsAndRows) {
    const PagerCase& c = GetParam();
    AddCompanies(c.records, 7);
    AddCompanies(5, 8, QStringLiteral("other"));  // another engine's records stay out
    settings().maxPerPage = c.pageSize;
    RecordView view(companies(), settings());
    // Made after the view and before the first load, so the list compared at the end is the
    // complete sequence of one load: Loading first, then Counted.
    StatusSpy status(view);
    view.ShowRecords(7, c.page, std::nullopt, 0);
    view.waitForPage();
    EXPECT_EQ(view.pager().label, Q(c.label));
    EXPECT_EQ(view.pager().firstEnabled, c.first);
    EXPECT_EQ(view.pager().previousEnabled, c.previous);
    EXPECT_EQ(view.pager().nextEnabled, c.next);
    EXPECT_EQ(view.pager().lastEnabled, c.last);
    // Fatal, because the next check reads row 0 and must not do so on a page that has fewer rows
    // than expected.
    ASSERT_EQ(view.model()->count(), c.rowsShown);
    if (c.rowsShown > 0) {
        EXPECT_EQ(view.model()->row(0)[kColNumber], Q(c.firstNumber));
    }
    // Counted carries the size of the whole set and not of the page: with 401 records on page 3 it
    // says 401 although one row is shown.
    EXPECT_EQ(status.told, (std::vector<StatusSpy::Told>{{RecordViewStatus::Loading, 0},
                                                         {RecordViewStatus::Counted, c.records}}));
}

// With 401 records at 200 a page there are three pages, and the last holds one row numbered 2 *
// 200 + 1 = 401. Asking for page 9 ends on page 3. A page size of 0 is treated as 200, so 201
// records make two pages.
INSTANTIATE_TEST_SUITE_P(
    Records, PagerEdgeTest,
    ::testing::Values(
        PagerCase{"NoRecords", 0, 200, 1, "第 0/0 页", false, false, false, false, 0, ""},
        PagerCase{"ExactlyOnePage", 200, 200, 1, "第 1/1 页", false, false, false, false, 200, "1"},
        PagerCase{"OneMoreThanAPage", 201, 200, 1, "第 1/2 页", false, false, true, true, 200, "1"},
        PagerCase{"LastOfThree", 401, 200, 3, "第 3/3 页", true, true, false, false, 1, "401"},
        PagerCase{"MiddleOfThree", 401, 200, 2, "第 2/3 页", true, true, true, true, 200, "201"},
        PagerCase{"PageBeyondTheEnd", 401, 200, 9, "第 3/3 页", true, true, false, false, 1, "401"},
        PagerCase{"StoredPageSizeBelowOne", 201, 0, 1, "第 1/2 页", false, false, true, true, 200, "1"}),
    [](const ::testing::TestParamInfo<PagerCase>& info) { return std::string(info.param.name); });

TEST_F(RecordsTest, PagerButtonsLoadTheirTargetsAndDoNothingWhenDisabled) {
    AddCompanies(401, 3);
    RecordView view(companies(), settings());
    // Counts finished loads. A button that is disabled has to leave this number alone, which says
    // more than an unchanged page number, since a needless reload would keep that too.
    int loads = 0;
    QObject::connect(&view, &RecordView::pageLoaded, [&] { ++loads; });
    // Nothing shown yet: the buttons do nothing.
    view.nextPage();
    view.waitForPage();
    view.lastPage();
    view.waitForPage();
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(view.pager().label, Q("第 0/0 页"));

    view.showEngine(3);
    view.waitForPage();
    view.previousPage();  // disabled on page 1
    view.waitForPage();
    view.firstPage();
    view.waitForPage();
    // One load, from showEngine: both the previous and the first button are disabled on page 1.
    EXPECT_EQ(loads, 1);
    view.lastPage();
    view.waitForPage();
    EXPECT_EQ(view.page(), 3);
    view.nextPage();  // disabled on the last page
    view.waitForPage();
    EXPECT_EQ(loads, 2);
    view.previousPage();
    view.waitForPage();
    EXPECT_EQ(view.page(), 2);
    EXPECT_EQ(view.model()->row(0)[kColNumber], QStringLiteral("201"));
    view.firstPage();
    view.waitForPage();
    EXPECT_EQ(view.page(), 1);
    // One load each for showing the engine, the last page, the previous page and the first page.
    // The calls on disabled buttons added none.
    EXPECT_EQ(loads, 4);
}

// --- paging by seeking ----------------------------------------------------------------------------

TEST_F(RecordsTest, EveryRecordOnceInOrderWhicheverWayThePagesAreWalked) {
    // Engine 5's records interleaved with others, so that its ids have gaps.
    std::vector<Company> records;
    // Every third record, starting with the first, goes to engine 6. That is 346 of 1037, which
    // leaves 691 for engine 5, or 69 full pages of ten and a last page with one record.
    for (int i = 0; i < 1037; ++i)
        records.push_back(MakeCompany(QStringLiteral("r%1").arg(i), i % 3 == 0 ? 6 : 5));
    ASSERT_NO_FATAL_FAILURE(Save(records));
    const QList<qint64> expected = IdsWhere(QStringLiteral("engineid=5"));
    ASSERT_EQ(expected.size(), 691);
    settings().maxPerPage = 10;

    RecordView view(companies(), settings());
    view.showEngine(5);
    view.waitForPage();
    ASSERT_EQ(view.pageCount(), 70);

    QList<qint64> forward;
    QStringList numbers;
    for (;;) {
        forward << PageIds(view);
        numbers << Column(view, kColNumber);
        if (!view.pager().nextEnabled)
            break;
        view.nextPage();
        view.waitForPage();
        // A page next to a known one is found by seeking from that page's ids, so no rows are read
        // just to be passed over. A value above 0 means the view fell back to skipping, which gets
        // slower the further the page is from the start.
        EXPECT_EQ(view.lastSkipped(), 0) << "page " << view.page();
    }
    EXPECT_EQ(forward, expected);
    QStringList counting;
    for (int i = 1; i <= expected.size(); ++i)
        counting << QString::number(i);
    // The numbers run from 1 to 691 without a gap or repeat, so they are right across page borders
    // and not just within a page.
    EXPECT_EQ(numbers, counting);

    // Backward from the last page.
    view.showEngine(5);
    view.waitForPage();
    view.lastPage();
    view.waitForPage();
    EXPECT_EQ(view.page(), 70);
    EXPECT_EQ(view.model()->count(), 1);
    // The last page is reached from the end of the set, without passing over the 690 records
    // before it.
    EXPECT_EQ(view.lastSkipped(), 0);
    QList<qint64> backward;
    for (;;) {
        // Pages arrive from last to first while the rows within each are ascending, so each page
        // is put in front of those gathered so far.
        backward = PageIds(view) + backward;
        if (!view.pager().previousEnabled)
            break;
        view.previousPage();
        view.waitForPage();
        EXPECT_EQ(view.lastSkipped(), 0) << "page " << view.page();
    }
    EXPECT_EQ(backward, expected);

    // A page asked for without a neighbour shown holds the same records as when walked to.
    for (int page : {2, 35, 36, 69}) {
        view.ShowRecords(5, page, std::nullopt, 0);
        view.waitForPage();
        // Page 36, for example, must hold the ten ids from position 350 on, and its first row the
        // number 351. Pages 35 and 36 lie on either side of the middle of the 70, while 2 and 69
        // are next to the ends.
        EXPECT_EQ(PageIds(view), expected.mid((page - 1) * 10, 10)) << "page " << page;
        EXPECT_EQ(view.model()->row(0)[kColNumber], QString::number((page - 1) * 10 + 1));
    }
    // Going on from there, and coming back to a page already seen.
    view.ShowRecords(5, 35, std::nullopt, 0);
    view.waitForPage();
    view.nextPage();
    view.waitForPage();
    view.nextPage();
    view.waitForPage();
    // Two steps on from page 35 is page 37, whose records start at position 360. The three steps
    // back end on page 34, at position 330, passing page 35 on the way, which was loaded before.
    EXPECT_EQ(PageIds(view), expected.mid(360, 10));
    view.previousPage();
    view.waitForPage();
    view.previousPage();
    view.waitForPage();
    view.previousPage();
    view.waitForPage();
    EXPECT_EQ(PageIds(view), expected.mid(330, 10));
}

TEST_F(RecordsTest, RecordsSavedWhileAViewIsShownWaitForReload) {
    // Fifteen records make two pages, the second with room for five more. Records added later get
    // higher ids, so they would appear on page 2 if the view did not keep to the set as it was
    // when shown.
    AddCompanies(15, 4);
    settings().maxPerPage = 10;
    RecordView view(companies(), settings());
    view.showEngine(4);
    view.waitForPage();
    AddCompanies(10, 4, QStringLiteral("late"));
    view.nextPage();
    view.waitForPage();
    EXPECT_EQ(view.pager().label, Q("第 2/2 页"));
    EXPECT_EQ(Names(view), (QStringList{QStringLiteral("c11"), QStringLiteral("c12"), QStringLiteral("c13"),
                                        QStringLiteral("c14"), QStringLiteral("c15")}));
    view.reload();
    view.waitForPage();
    // The reload keeps the page number but takes the set anew: 25 records, three pages. Page 2 now
    // holds c11 to c15 followed by the first five late ones, so late1 is in row 5.
    EXPECT_EQ(view.pager().label, Q("第 2/3 页"));
    EXPECT_EQ(view.recordCount(), 25);
    EXPECT_EQ(view.model()->count(), 10);
    EXPECT_EQ(view.model()->row(5)[kColName], QStringLiteral("late1"));
}

TEST_F(RecordsTest, AFailedQueryLeavesTheListEmptyWithThePagerOfTheAttempt) {
    AddCompanies(3, 2);
    RecordView view(companies(), settings());
    view.showEngine(2);
    view.waitForPage();
    ASSERT_EQ(view.model()->count(), 3);
    EXPECT_TRUE(view.lastError().ok());
    // Done on another connection while the view is open, so the next load fails in the database
    // itself.
    Exec(QStringLiteral("DROP TABLE cominfo"));
    StatusSpy status(view);
    view.ShowRecords(2, 2, std::nullopt, 0);
    view.waitForPage();
    EXPECT_FALSE(view.lastLoadOk());
    EXPECT_EQ(view.model()->count(), 0);
    // The page is the one asked for, and the page count is 0 because nothing could be counted. It
    // differs from the "第 0/0 页" of a set that is empty without an error.
    EXPECT_EQ(view.pager().label, Q("第 2/0 页"));
    EXPECT_EQ(status.told.back(), (StatusSpy::Told{RecordViewStatus::Blank, 0}));
    // The failure names the file and says why.
    EXPECT_EQ(view.lastError().file(), folder_.companyFile());
    EXPECT_TRUE(view.lastError().reason().contains(QStringLiteral("cominfo")))
        << U(view.lastError().message());
}

// --- sources --------------------------------------------------------------------------------------

TEST_F(RecordsTest, FolderAndConditionComeBeforeTheEngine) {
    AddCompanies(4, 1, QStringLiteral("e"));
    // Puts two of the four records into folder 9 directly in the table, enough for the view to
    // tell the folder from the engine.
    Exec(QStringLiteral("UPDATE cominfo SET favid=9 WHERE name IN ('e2', 'e4')"));
    RecordView view(companies(), settings());
    // Engine 1 and folder 9 are both given. Had the engine won, four names would be shown.
    view.ShowRecords(1, 1, std::nullopt, 9);
    view.waitForPage();
    EXPECT_EQ(Names(view), (QStringList{QStringLiteral("e2"), QStringLiteral("e4")}));
    EXPECT_TRUE(view.showsFolder());

    RecordQuery q;
    // The record e3 is not in folder 9, so finding it shows that the query replaces the folder and
    // does not narrow it.
    q[RecordQuery::Name] = {true, QStringLiteral("3")};
    view.ShowRecords(1, 1, q, 9);
    view.waitForPage();
    EXPECT_EQ(Names(view), QStringList{QStringLiteral("e3")});

    view.ShowRecords(1, 1, std::nullopt, 0);
    view.waitForPage();
    EXPECT_EQ(view.model()->count(), 4);
    EXPECT_FALSE(view.showsFolder());

    // Nothing chosen: an empty list and a disabled pager.
    view.ShowRecords(0, 1, std::nullopt, 0);
    view.waitForPage();
    EXPECT_FALSE(view.hasView());
    EXPECT_EQ(view.model()->count(), 0);
    EXPECT_FALSE(view.pager().nextEnabled);
}

// --- the query form -------------------------------------------------------------------------------

class QueryTest : public RecordsTest {
protected:
    void SetUp() override {
        RecordsTest::SetUp();
        std::vector<Company> records;
        // The third argument goes into the contact field. The load dates sit at and around
        // midnight to test the bounds of the time search, and 100% 纯棉 Co_Ltd has a twin that
        // differs just where % and _ would act as wildcards.
        auto add = [&](const char* name, const char* address, const char* lxr, const char* loadDate) {
            Company c = MakeCompany(Q(name), 1, Q(loadDate));
            c[CompanyField::Address] = address;
            c[CompanyField::Contact] = lxr;
            records.push_back(c);
        };
        add("杭州电子有限公司", "杭州市文一路", "王先生", "2024-03-04 23:59");
        add("宁波电子厂", "宁波市中山路", "李女士", "2024-03-05 00:00");
        add("杭州机械公司", "杭州市西湖区", "王小姐", "2024-03-05 18:30");
        add("100% 纯棉 Co_Ltd", "上海", "Zhang", "2024-03-06 00:00");
        add("1000 纯棉 CoXLtd", "上海", "zhang", "2024-03-06 00:01");
        add("O'Brien's ! Trading", "Dublin", "Pat", "2024-03-07 09:00");
        add("x' OR '1'='1", "", "", "2024-03-07 09:00");
        ASSERT_NO_FATAL_FAILURE(Save(records));
    }

    // Names the query finds, in id order (the count taken on the counting thread when it runs
    // there). A name is looked up both in the name index and in the records, as while the index is
    // being built: the two find the same.
    QStringList Find(const RecordQuery& q) {
        RecordView view(companies(), settings());
        view.prepareNameSearch();
        // Without this wait the query might run before the index is ready and read the records
        // instead. Both lookups of this helper would then take the same path and their comparison
        // would prove nothing.
        companies().waitForNameIndex();
        view.showQuery(q);
        view.waitForPage();
        WaitCounted(view);
        EXPECT_TRUE(view.isQueryShown());
        // Holds as long as the result fits on one page, so this helper is for queries that find at
        // most 200 records.
        EXPECT_EQ(view.recordCount(), view.model()->count());
        const QStringList names = Names(view);

        // Stands in front of the same store but gives no answer from the name index, so the set
        // below has to search the records. Any difference between the two, in letter case or in
        // wildcards for instance, fails the test that called Find.
        testing::WithoutNameIndex withoutIndex(companies());
        RecordSet read(&withoutIndex, RecordSource::Choose(0, q, 0), 200);
        QStringList readNames;
        for (const RecordRow& row : read.load(1).rows)
            readNames << row[kColName];
        EXPECT_EQ(readNames, names);
        return names;
    }

    // A criterion counts when its tick is set and its text is not blank. This sets the tick for
    // one field and leaves the others unticked.
    static RecordQuery With(RecordQuery::Field f, const char* text) {
        RecordQuery q;
        q[f] = {true, Q(text)};
        return q;
    }
};

TEST_F(QueryTest, TickedFieldsFindTheirTextAnywhere) {
    EXPECT_EQ(Find(With(RecordQuery::Name, "电子")), (QStringList{Q("杭州电子有限公司"), Q("宁波电子厂")}));
    EXPECT_EQ(Find(With(RecordQuery::Address, "杭州")),
              (QStringList{Q("杭州电子有限公司"), Q("杭州机械公司")}));
    // The text as typed: a space before it is part of what is searched for.
    EXPECT_EQ(Find(With(RecordQuery::Name, " 纯棉")),
              (QStringList{Q("100% 纯棉 Co_Ltd"), Q("1000 纯棉 CoXLtd")}));
    // The source address contains the company's name, so this matches across the border between
    // the fixed part of the address and the name.
    EXPECT_EQ(Find(With(RecordQuery::Source, "example.test/杭州机械")), QStringList{Q("杭州机械公司")});
    // Criteria are joined with AND.
    RecordQuery both = With(RecordQuery::Address, "杭州");
    both[RecordQuery::Contact] = {true, Q("王先生")};
    EXPECT_EQ(Find(both), QStringList{Q("杭州电子有限公司")});
}

TEST_F(QueryTest, BlankOrUntickedFieldsAreLeftOut) {
    // The two ways of being left out: ticked with nothing but spaces, and filled in but not
    // ticked. Seven is the number of records made in SetUp.
    RecordQuery q = With(RecordQuery::Name, "  ");
    q[RecordQuery::Address] = {false, Q("宁波")};
    EXPECT_EQ(Find(q).size(), 7);
    // Compares the filter itself, since finding seven records would also result from a criterion
    // that happens to match everything.
    EXPECT_EQ(QueryFilter(q), CompanyFilter{});
    EXPECT_EQ(Find(RecordQuery{}).size(), 7);
}

TEST_F(QueryTest, SearchTimeTakesWholeDaysWithBothBoundsIncluded) {
    RecordQuery q;
    q.timeTicked = true;
    // For a single day the record of 3-4 23:59 is out, both records of 3-5 are in, and so is the
    // one at exactly 3-6 0:00. The one a minute later is out.
    q.from = q.to = QDate(2024, 3, 5);
    // From 3-5 0:00 through 3-6 0:00.
    EXPECT_EQ(Find(q), (QStringList{Q("宁波电子厂"), Q("杭州机械公司"), Q("100% 纯棉 Co_Ltd")}));
    q.to = QDate(2024, 3, 6);
    // The upper bound is now 3-7 0:00, which adds the record of 3-6 00:01 and still leaves out the
    // two of 3-7 09:00.
    EXPECT_EQ(Find(q).size(), 4);
    q[RecordQuery::Name] = {true, Q("杭州")};
    // Two names contain 杭州, but the other one was loaded on 3-4, so the time and the name are
    // joined with AND.
    EXPECT_EQ(Find(q), QStringList{Q("杭州机械公司")});
}

TEST_F(QueryTest, EndDateBeforeStartDateIsRefused) {
    RecordQuery q;
    q.from = QDate(2024, 3, 5);
    q.to = QDate(2024, 3, 4);
    EXPECT_TRUE(CheckQuery(q).ok());  // not ticked: the dates do not count
    q.timeTicked = true;
    const QueryCheck check = CheckQuery(q);
    EXPECT_EQ(check.message, Q("结束日期不能早于开始日期"));
    // Besides the message, the check says which field the form should put the cursor in.
    EXPECT_EQ(check.focus, QueryCheck::EndDate);
    q.to = q.from;
    EXPECT_TRUE(CheckQuery(q).ok());
}

TEST_F(QueryTest, InputThatLooksLikeSqlOrPatternsIsPlainText) {
    struct Case {
        const char* text;
        QStringList found;
    };
    // Each text must be found as typed or not at all. As wildcards, % and _ would match all seven
    // records, and "Co_L" would also find the twin with an X in that place. A quote must not end
    // the text, and text that looks like a bound parameter's name must not be taken for one.
    const Case cases[] = {
        {"%", {Q("100% 纯棉 Co_Ltd")}},
        {"_", {Q("100% 纯棉 Co_Ltd")}},
        {"Co_L", {Q("100% 纯棉 Co_Ltd")}},
        // Latin letters in either case, as LIKE compares them.
        {"co_ltd", {Q("100% 纯棉 Co_Ltd")}},
        {"o'brien'S ! TRADING", {Q("O'Brien's ! Trading")}},
        {"!", {Q("O'Brien's ! Trading")}},
        {"O'Brien's", {Q("O'Brien's ! Trading")}},
        {"' OR '1'='1", {Q("x' OR '1'='1")}},
        {"x' OR name LIKE '%", {}},
        {"'; DROP TABLE cominfo; --", {}},
        {":like_name", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(With(RecordQuery::Name, c.text)), c.found) << c.text;
    // The table and its records are still there after the text with DROP TABLE was searched for.
    EXPECT_EQ(Find(RecordQuery{}).size(), 7);
}

// Telephone numbers are searched in the records themselves (AddCompanies and Company store "tel-"
// and the name).
TEST_F(QueryTest, ATextQueryShowsItsFirstPageBeforeItIsCounted) {
    // With the two records from SetUp whose telephone field contains the same text, 452 match: two
    // pages of 200 and one of 52. The first page is full, so the view cannot tell the total from
    // it.
    AddCompanies(450, 2, QStringLiteral("电子"));
    RecordView view(companies(), settings());
    QList<qint64> counted;
    StatusSpy status(view);
    QObject::connect(&view, &RecordView::recordsCounted, [&](qint64 n) { counted << n; });
    view.showQuery(With(RecordQuery::Tel, "电子"));
    view.waitForPage();
    // The page is there but the count is still open. This holds because the count's result is not
    // taken in while waiting for the page, but later, in WaitCounted.
    ASSERT_TRUE(view.isCounting());
    EXPECT_EQ(view.model()->count(), 200);
    EXPECT_EQ(view.pager().label, Q("第 1/? 页"));
    // While the number of pages is unknown, the pager shows a question mark for it and offers no
    // way forward, as it has no last page to go to.
    EXPECT_FALSE(view.pager().nextEnabled);
    EXPECT_FALSE(view.pager().lastEnabled);
    WaitCounted(view);
    EXPECT_EQ(counted, QList<qint64>{452});
    EXPECT_EQ(view.pager().label, Q("第 1/3 页"));
    EXPECT_TRUE(view.pager().lastEnabled);
    EXPECT_EQ(status.told.back(), (StatusSpy::Told{RecordViewStatus::Counted, 452}));
    view.lastPage();
    view.waitForPage();
    EXPECT_EQ(view.model()->count(), 52);
    EXPECT_EQ(view.model()->row(51)[kColName], QStringLiteral("电子450"));

    // A count that arrives after another view was shown is dropped.
    view.showQuery(With(RecordQuery::Tel, "电子"));
    view.waitForPage();
    view.showEngine(1);
    view.waitForPage();
    ASSERT_FALSE(view.isCounting());
    // Gives a late count 300 ms to arrive and be handled. Without running the events the checks
    // would pass even if the old count were about to overwrite the new set's seven records.
    const QDeadlineTimer settle(300);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(view.recordCount(), 7);
    EXPECT_EQ(view.pager().label, Q("第 1/1 页"));
    // The one entry is from the first query. Neither the dropped count nor the engine's view has
    // added another.
    EXPECT_EQ(counted.size(), 1);
}

TEST_F(QueryTest, AShortFirstPageIsTheWholeSetAndNeedsNoCount) {
    AddCompanies(450, 2, QStringLiteral("电子"));
    RecordView view(companies(), settings());
    QList<qint64> counted;
    QObject::connect(&view, &RecordView::recordsCounted, [&](qint64 n) { counted << n; });
    // 电子12 is contained in 电子12 itself and in 电子120 to 电子129, eleven in all. Each result is
    // shorter than a page of 200, so its number of rows is already the total, and recordsCounted
    // reports it without a count being run, for an empty result too.
    for (const auto& [text, found] :
         {std::pair{"电子12", 11}, std::pair{"电子449", 1}, std::pair{"没有", 0}}) {
        counted.clear();
        view.showQuery(With(RecordQuery::Tel, text));
        view.waitForPage();
        EXPECT_FALSE(view.isCounting()) << text;
        EXPECT_EQ(view.model()->count(), found) << text;
        EXPECT_EQ(view.recordCount(), found) << text;
        EXPECT_EQ(counted, QList<qint64>{found}) << text;
        EXPECT_EQ(view.pager().label, found > 0 ? Q("第 1/1 页") : Q("第 0/0 页")) << text;
        EXPECT_FALSE(view.pager().nextEnabled) << text;
    }
}

// --- the name index -------------------------------------------------------------------------------

TEST_F(RecordsTest, NameIndexReadsOnlyWhatChangedSinceItsLastLook) {
    AddCompanies(3, 1, QStringLiteral("Alpha"));
    // The index reads on the store's connection of this thread; the changes below come from
    // connections of their own, as from another program.
    auto& store = dynamic_cast<sqlite::SqliteStore&>(folder_.app().store());
    sqlite3* db = sqlite::Connections::handle(store.connections().get(sqlite::DbFile::Cominfo));
    ASSERT_NE(db, nullptr);
    // An index of the test's own, apart from the one the store keeps, so that nothing but the
    // calls below updates it.
    sqlite::NameIndex index;
    using Up = sqlite::NameIndex::Update;
    // The second argument allows reading all names again. Without it an index that would need this
    // says so and changes nothing, which lets a caller answer by other means and rebuild later.
    EXPECT_EQ(index.update(db, false), Up::NeedsRebuild);  // nothing read yet
    ASSERT_EQ(index.update(db, true), Up::Current);
    // The condition 1 is true for each row, so these are the ids of all three records, ascending.
    const QList<qint64> alpha = IdsWhere(QStringLiteral("1"));
    auto find = [&](const char* text, qint64 ceiling = 1LL << 62) {
        const std::vector<qint64> ids = index.find(Q(text), ceiling);
        return QList<qint64>(ids.begin(), ids.end());
    };
    EXPECT_EQ(find("alpha"), alpha);
    EXPECT_EQ(find("ALPHA2"), QList<qint64>{alpha[1]});
    // Up to the ceiling only.
    EXPECT_EQ(find("Alpha", alpha[1]), alpha.mid(0, 2));

    // Records added are appended.
    AddCompanies(2, 1, QStringLiteral("Beta"));
    // New records have ids above the highest one read, so they can be added without permission to
    // rebuild.
    EXPECT_EQ(index.update(db, false), Up::Current);
    EXPECT_EQ(index.size(), 5u);
    EXPECT_EQ(find("beta").size(), 2);
    // A name written again unchanged is no rename.
    Exec(QStringLiteral("UPDATE cominfo SET name=name, tel='x'"));
    // The statement writes the name column of every row and changes another column, but no name
    // differs afterwards. If it counted as a rename, each edit of a telephone number would cost a
    // complete rebuild.
    EXPECT_EQ(index.update(db, false), Up::Current);

    struct Change {
        const char* label;
        const char* sql;
        const char* text;  // looked for after the rebuild
        qsizetype found;
    };
    // The cases build on each other: after the rename Alpha2 and Alpha3 are left, after the
    // deletion Alpha3 alone, and then none. In the last case one record goes and Delta1 comes, so
    // the number of records is four before and after, and a check of the count alone would miss
    // the deletion.
    const Change changes[] = {
        {"renamed", "UPDATE cominfo SET name='Gamma' WHERE name='Alpha1'", "gamma", 1},
        {"deleted", "DELETE FROM cominfo WHERE name='Alpha2'", "alpha", 1},
        // As many records as before, the newest id higher: one deleted below it.
        {"deleted and added", "DELETE FROM cominfo WHERE name='Alpha3'", "alpha", 0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.label);
        Exec(Q(c.sql));
        if (QByteArray(c.label) == "deleted and added")
            AddCompanies(1, 1, QStringLiteral("Delta"));
        const size_t before = index.size();
        EXPECT_EQ(index.update(db, false), Up::NeedsRebuild);
        // The refusal leaves the old contents in place and does not empty or half update them.
        EXPECT_EQ(index.size(), before);  // left as it was
        ASSERT_EQ(index.update(db, true), Up::Current);
        EXPECT_EQ(find(c.text).size(), c.found);
        // After a rebuild the index holds one entry per stored record, so names that are gone have
        // not stayed behind.
        EXPECT_EQ(static_cast<qint64>(index.size()), StoredCount());
    }
    EXPECT_EQ(find("delta").size(), 1);

    // Without the rename count the index cannot tell renames and refuses.
    Exec(QStringLiteral("DROP TABLE namechanges"));
    const size_t before = index.size();
    // Fails even though a rebuild is allowed: it could read the names now but would not notice a
    // later rename. The old contents stay here too.
    EXPECT_EQ(index.update(db, true), Up::Failed);
    EXPECT_EQ(index.size(), before);
}

TEST_F(QueryTest, TheNameIndexListsANameAloneAndBoundsFurtherCriteria) {
    companies().prepareNameIndex();
    companies().waitForNameIndex();
    ASSERT_TRUE(IndexAnswers());
    RecordQuery q = With(RecordQuery::Name, "电子");
    RecordSet alone(&companies(), RecordSource::Choose(0, q, 0), 200);
    // Has to be called before the set is asked: this is where the index is consulted. For a query
    // by name alone its answer is the complete list of ids, so the set is counted before any page
    // is loaded.
    alone.lookUpNames();
    EXPECT_TRUE(alone.isListed());
    EXPECT_TRUE(alone.isCounted());

    q[RecordQuery::Address] = {true, Q("杭州")};
    RecordSet both(&companies(), RecordSource::Choose(0, q, 0), 200);
    both.lookUpNames();
    // The index knows nothing of addresses, so its ids are just candidates and the set is not a
    // finished list. There are few enough of them to check that counting is not slow.
    EXPECT_FALSE(both.isListed());
    EXPECT_FALSE(both.countIsSlow());
    const RecordPage page = both.load(1);
    // Two names contain 电子, but the address of 宁波电子厂 is in 宁波, so one candidate passes the second
    // criterion.
    EXPECT_EQ(page.recordCount, 1);
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0][kColName], Q("杭州电子有限公司"));

    // Without the index every record is read.
    testing::WithoutNameIndex withoutIndex(companies());
    RecordSet read(&withoutIndex, RecordSource::Choose(0, q, 0), 200);
    read.lookUpNames();
    EXPECT_TRUE(read.countIsSlow());
}

TEST_F(QueryTest, AQueryByNameIsCountedAtOnceAndFollowsChangesToTheRecords) {
    AddCompanies(450, 2, QStringLiteral("电子"));
    RecordView view(companies(), settings());
    // Before the names are read, a query by name reads the records (and counts them on the
    // counting thread) and starts reading the names.
    view.showQuery(With(RecordQuery::Name, "电子"));
    view.waitForPage();
    // Nothing has prepared the index in this test yet, so this first query takes the slow way.
    // Asking is also what starts the index, which the wait below relies on.
    EXPECT_TRUE(view.isCounting());
    EXPECT_EQ(view.model()->count(), 200);
    WaitCounted(view);
    EXPECT_EQ(view.recordCount(), 452);
    companies().waitForNameIndex();
    ASSERT_TRUE(IndexAnswers());

    StatusSpy status(view);
    view.showQuery(With(RecordQuery::Name, "电子"));
    view.waitForPage();
    // The same query as before, now answered by the index: the total is there with the first page,
    // and the pager goes straight to three pages.
    EXPECT_FALSE(view.isCounting());
    EXPECT_EQ(view.recordCount(), 452);
    EXPECT_EQ(view.pager().label, Q("第 1/3 页"));
    EXPECT_EQ(status.told.back(), (StatusSpy::Told{RecordViewStatus::Counted, 452}));
    EXPECT_EQ(Names(view).mid(0, 3), (QStringList{Q("杭州电子有限公司"), Q("宁波电子厂"), Q("电子1")}));
    view.nextPage();
    view.waitForPage();
    EXPECT_EQ(Column(view, kColNumber).first(), QStringLiteral("201"));
    // Two records from SetUp come first in id order, so row 201 of the result is the 199th of the
    // numbered ones.
    EXPECT_EQ(Names(view).first(), Q("电子199"));
    view.lastPage();
    view.waitForPage();
    EXPECT_EQ(view.model()->count(), 52);
    EXPECT_EQ(Column(view, kColNumber).first(), QStringLiteral("401"));
    EXPECT_EQ(Names(view).last(), Q("电子450"));

    // Records saved since are found on reload.
    AddCompanies(3, 2, QStringLiteral("新电子"));
    view.reload();
    view.waitForPage();
    EXPECT_FALSE(view.isCounting());
    // The three new records were appended to the index, so the count is again there at once. The
    // view stays on page 3, the last one, where the newest records are at the end.
    EXPECT_EQ(view.recordCount(), 455);
    EXPECT_EQ(Names(view).last(), Q("新电子3"));

    // A renamed or deleted record: the records are read while the index reads every name again,
    // then the index answers again.
    const char* const changes[] = {"UPDATE cominfo SET name='杭州机械电子' WHERE name='杭州机械公司'",
                                   "DELETE FROM cominfo WHERE name LIKE '新电子%'"};
    // The rename turns a record that did not match into one that does, 455 + 1 = 456. The deletion
    // then removes the three saved last, which leaves 453.
    const qint64 counts[] = {456, 453};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(changes[i]);
        Exec(Q(changes[i]));
        view.reload();
        view.waitForPage();
        // Right after such a change the index cannot answer, so this reload may count on the other
        // thread, as the first query did. The total has to be right either way.
        WaitCounted(view);
        EXPECT_EQ(view.recordCount(), counts[i]);
        companies().waitForNameIndex();
        ASSERT_TRUE(IndexAnswers());
        view.showQuery(With(RecordQuery::Name, "电子"));
        view.waitForPage();
        EXPECT_FALSE(view.isCounting());
        EXPECT_EQ(view.recordCount(), counts[i]);
        // Results are in id order, and the renamed record was the third one saved. It therefore
        // comes third and not at the end, where it would be if a rebuild listed renamed records
        // last.
        EXPECT_EQ(Names(view)[2], Q("杭州机械电子"));
    }
}

// --- the list -------------------------------------------------------------------------------------

TEST_F(RecordsTest, ColumnsAndCells) {
    QStringList captions;
    for (int c = 0; c < kRecordColumnCount; ++c)
        captions << RecordColumnCaption(c);
    EXPECT_EQ(
        captions.join(QLatin1Char(',')),
        Q("序号,公司名称,联系电话,传真,联系地址,邮政编码,联系人,职务,手机,主营业务,邮件地址,公司主页,简介,"
          "来源,引擎ID,流水号ID,附加1,附加2,附加3,附加4,附加5,附加6,附加7,附加8"));

    // Each field gets a text of its own, so two columns exchanged or shifted by one show in the
    // joined line below.
    Company r = MakeCompany(Q("甲公司"), 12);
    r[CompanyField::Fax] = "fax";
    r[CompanyField::Address] = "address";
    r[CompanyField::Postcode] = "postcode";
    r[CompanyField::Contact] = "lxr";
    r[CompanyField::Position] = "zw";
    r[CompanyField::Mobile] = "mobile";
    r[CompanyField::Scope] = "jyfw";
    r[CompanyField::Email] = "email";
    r[CompanyField::Url] = "url";
    r[CompanyField::Profile] = "jj";
    for (int i = 1; i <= 8; ++i)
        r[ExtraField(i)] = "cs" + std::to_string(i);
    ASSERT_NO_FATAL_FAILURE(Save({r}));
    RecordView view(companies(), settings());
    view.showEngine(12);
    view.waitForPage();
    ASSERT_EQ(view.model()->count(), 1);
    const qint64 id = IdsWhere(QStringLiteral("1")).value(0);
    EXPECT_EQ(Column(view, kColNumber).value(0), QStringLiteral("1"));
    QStringList cells;
    // Starts after the number column, which is checked by itself above because it belongs to the
    // row's place in the list and is not stored.
    for (int c = kColName; c < kRecordColumnCount; ++c)
        cells << view.model()->row(0)[c];
    EXPECT_EQ(cells.join(QLatin1Char(',')), Q("甲公司,tel-甲公司,fax,address,postcode,lxr,zw,mobile,jyfw,"
                                              "email,url,jj,http://example.test/甲公司,12,") +
                                                QString::number(id) +
                                                QStringLiteral(",cs1,cs2,cs3,cs4,cs5,cs6,cs7,cs8"));

    // Alternate rows: light blue at even positions.
    AddCompanies(3, 12);
    view.showEngine(12);
    view.waitForPage();
    QList<QVariant> backgrounds;
    for (int i = 0; i < 4; ++i)
        backgrounds << view.model()->index(i, 3).data(RecordPageModel::kBackgroundRgbRole);
    // The other rows give an invalid QVariant, meaning that the model names no colour and leaves
    // the background to the view.
    EXPECT_EQ(backgrounds, (QList<QVariant>{0xE9F1FC, QVariant(), 0xE9F1FC, QVariant()}));
}

TEST_F(RecordsTest, SortingFollowsTheChineseCollationAndStaysForThePagesThatFollow) {
    std::vector<Company> records;
    for (const char* name :
         {"beta", "Alpha", "gamma", "alpha2", "Delta", "charlie", "Echo", "bravo", "a", "B", "c", "d"})
        records.push_back(MakeCompany(Q(name), 1));
    ASSERT_NO_FATAL_FAILURE(Save(records));
    // One less than the twelve names, so that "d", saved last, falls on the second page. It is
    // missing from the sorted names below, which shows that sorting arranges the page and not the
    // whole set.
    settings().maxPerPage = 11;
    RecordView view(companies(), settings());
    view.showEngine(1);
    view.waitForPage();
    view.sortByColumn(kColName);
    EXPECT_EQ(Names(view).join(QLatin1Char(',')),
              QStringLiteral("a,Alpha,alpha2,B,beta,bravo,c,charlie,Delta,Echo,gamma"));
    // The row numbers stay with their records and sort by their value.
    view.sortByColumn(kColNumber);
    // Sorted as text, 10 and 11 would come straight after 1. Row 1 is Alpha, the second record
    // saved, so each number has moved together with its record.
    EXPECT_EQ(Column(view, kColNumber).join(QLatin1Char(',')), QStringLiteral("1,2,3,4,5,6,7,8,9,10,11"));
    EXPECT_EQ(view.model()->row(1)[kColName], QStringLiteral("Alpha"));

    view.sortByColumn(kColName);
    view.nextPage();
    view.waitForPage();
    view.previousPage();
    view.waitForPage();
    // The page was loaded afresh on the way back and is sorted by name again without another
    // click.
    EXPECT_EQ(Names(view).first(), QStringLiteral("a"));
    // Another set starts unsorted.
    view.showEngine(1);
    view.waitForPage();
    // The same engine shown anew counts as another set, so the records are back in id order.
    EXPECT_EQ(Names(view).first(), QStringLiteral("beta"));

    // Chinese by pinyin, not by code point (北 南 合 宁 广 成).
    std::vector<Company> chinese;
    for (const char* name : {"南京公司", "合肥公司", "宁波公司", "广州公司", "成都公司", "北京公司"})
        chinese.push_back(MakeCompany(Q(name), 2));
    ASSERT_NO_FATAL_FAILURE(Save(chinese));
    view.showEngine(2);
    view.waitForPage();
    view.sortByColumn(kColName);
    // Read as Beijing, Chengdu, Guangzhou, Hefei, Nanjing and Ningbo. By code point 南京 would come
    // second and 成都 last.
    EXPECT_EQ(Names(view).join(QLatin1Char(',')), Q("北京公司,成都公司,广州公司,合肥公司,南京公司,宁波公司"));
}

TEST_F(RecordsTest, DetailPanelAndTheAddressADoubleClickOpens) {
    Company r = MakeCompany(Q("乙公司"), 3);
    r[CompanyField::Contact] = "赵经理";
    r[CompanyField::Position] = "经理";
    r[CompanyField::Mobile] = "13900000000";
    r[CompanyField::Fax] = "0571-1";
    r[CompanyField::Email] = "a@b.test";
    r[CompanyField::Postcode] = "310000";
    r[CompanyField::Url] = "www.b.test";
    r[CompanyField::Address] = "某路1号";
    r[CompanyField::Scope] = "五金";
    r[CompanyField::Profile] = "简介文字";
    ASSERT_NO_FATAL_FAILURE(Save({r}));
    RecordView view(companies(), settings());
    view.showEngine(3);
    view.waitForPage();
    QStringList shown;
    // Caption and text are joined, so the comparison covers the order of the fields, the wording
    // of the captions and the spaces that pad the shorter ones.
    for (const DetailField& f : view.detail(0))
        shown << f.caption + f.text;
    EXPECT_EQ(shown, (QStringList{Q("公司名称：乙公司"), Q("联 系 人：赵经理"), Q("职    务：经理"),
                                  Q("联系电话：tel-乙公司"), Q("手    机：13900000000"),
                                  Q("传真号码：0571-1"), Q("电子邮件：a@b.test"), Q("邮政编码：310000"),
                                  Q("公司主页：www.b.test"), Q("通信地址：某路1号"), Q("经营范围：五金"),
                                  Q("公司简介：简介文字"), Q("信息来源：http://example.test/乙公司")}));
    // A row past the end gives no fields instead of an error, so the panel can be asked about a
    // row that does not exist.
    EXPECT_TRUE(view.detail(1).empty());

    // Selecting the same record again does not refill the panel; a new page starts afresh.
    EXPECT_TRUE(view.selectRow(0));
    EXPECT_FALSE(view.selectRow(0));
    view.showEngine(3);
    view.waitForPage();
    // The same record as before, but on a page loaded again. The remembered selection belongs to
    // the page, so the panel is filled once more.
    EXPECT_TRUE(view.selectRow(0));

    struct Case {
        const char* source;
        bool complete;
        const char* opened;
    };
    // The test is whether the text starts with "http" in small letters, at its very first
    // character. So "httpx" passes, while capitals, a leading space or another scheme give an
    // empty text, meaning nothing is opened. An address marked as not complete is not opened
    // either, however good it looks.
    const Case cases[] = {
        {"http://a.test/1.html", true, "http://a.test/1.html"},
        {"https://a.test/", true, "https://a.test/"},
        {"httpx", true, "httpx"},
        {"HTTP://a.test/", true, ""},
        {"ftp://a.test/", true, ""},
        {" http://a.test/", true, ""},
        {"", true, ""},
        {"http://a.test/", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SourceAddressToOpen(Q(c.source), c.complete), Q(c.opened)) << c.source;
    // The row's own source passes the same rule, and the Chinese characters in it are handed on as
    // stored.
    EXPECT_EQ(view.sourceAddress(0), Q("http://example.test/乙公司"));
}

}  // namespace
}  // namespace torvane

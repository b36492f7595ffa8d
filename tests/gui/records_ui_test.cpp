// The record views' windows: the query form's checks on "查询(&S)", the pager bar's label and
// buttons, the detail panel "客户信息", and the result list's double-click and header click.
#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <limits>
#include <string>
#include <vector>

#include "records/recordview.h"
#include "records/ui/detailpanel.h"
#include "records/ui/pagerbar.h"
#include "records/ui/queryform.h"
#include "records/ui/recordtable.h"
#include "support/company_store_proxy.h"
#include "support/test_context.h"
#include "widgets/messagebox.h"

using namespace torvane;

namespace {
// Reads a narrow literal as UTF-8, so Chinese expected text can be compared with what the widgets
// return.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// The way back from Q: toStdString yields UTF-8, the same form as the narrow literals assigned to
// Company fields elsewhere in these tests.
std::string U(const QString& s) {
    return s.toStdString();
}

// One call of the message box hook, kept so that a test can check both how many messages came and
// what they said.
struct Message {
    MessageKind kind;
    QString text;
};

// Counts the calls that start reading the name index.
class WatchedStore : public testing::CompanyStoreProxy {
public:
    using CompanyStoreProxy::CompanyStoreProxy;
    int prepared = 0;
    void prepareNameIndex() override {
        // Counted before forwarding, so the wrapped store still does the reading and the index can
        // be waited for and queried afterwards.
        ++prepared;
        CompanyStoreProxy::prepareNameIndex();
    }
};
}  // namespace

// Receives the addresses the programs hand to the system's handler.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by the name "open" given to setUrlHandler. It has to stay a slot
    // taking one QUrl, and a rename here must be made in those strings too, as the compiler does
    // not check them.
    void open(const QUrl& url) { opened << url; }
};

// Qt Test runs init before and cleanup after each test function, and for a data-driven one around
// each row. Every test therefore starts with a new folder, an empty message list and 200 records a
// page.
class RecordsUiTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void queryFormRefusesAnEndDateBeforeTheStart();
    void queryFormIgnoresATickedBlankField();
    void queryFormClearEmptiesOnlyTheFields();
    void pagerButtonsFollowThePage_data();
    void pagerButtonsFollowThePage();
    void pagerButtonsWalkThePages();
    void detailPanelShowsTheRowAndOpensItsSource();
    void listDoubleClickOpensTheSourceAndHeaderClickSorts();

private:
    // The reference lives inside folder_, so it is good only between init and cleanup. The tests
    // keep their views and stores as locals, which are gone before cleanup deletes the folder.
    CompanyStore& companies() { return folder_->app().store().companies(); }
    SettingsValues& settings() { return folder_->app().settings(); }
    void save(const std::vector<Company>& records);
    void addCompanies(int n, qint64 engineId, const QString& prefix = QStringLiteral("c"));

    testing::TestFolder* folder_ = nullptr;
    std::vector<Message> messages_;
};

void RecordsUiTest::init() {
    folder_ = new testing::TestFolder;
    QVERIFY(folder_->installed());
    QVERIFY2(folder_->open(), qPrintable(folder_->lastStartup().message));
    // The pager tests count on this size: 401 records make pages of 200, 200 and 1.
    settings().maxPerPage = 200;
    messages_.clear();
    // The hook captures this test object and answers true to each message. It stays installed
    // until cleanup replaces it with an empty one.
    SetMessageBoxHook([this](MessageKind kind, const QString& text) {
        messages_.push_back({kind, text});
        return true;
    });
}

void RecordsUiTest::cleanup() {
    SetMessageBoxHook({});
    delete folder_;
    folder_ = nullptr;
}

// A failing QVERIFY or QCOMPARE returns from this helper, not from the test that called it: the
// failure is recorded, but the caller runs on.
void RecordsUiTest::save(const std::vector<Company>& records) {
    const Result<SaveOutcome> saved = companies().save(records, {});
    QVERIFY2(saved.ok(), qPrintable(saved.status().message()));
    // Each record passed in must be counted as stored. An empty list is allowed and must give 0,
    // which the "no records" pager row relies on.
    QCOMPARE(saved->stored, static_cast<int>(records.size()));
}

// Names run from prefix1 to prefixN and also end the source address: n = 2 with "甲" gives 甲1 and
// 甲2. A second call with the same prefix repeats names, whatever the engine id.
void RecordsUiTest::addCompanies(int n, qint64 engineId, const QString& prefix) {
    std::vector<Company> records;
    for (int i = 1; i <= n; ++i) {
        const QString name = prefix + QString::number(i);
        Company c;
        c[CompanyField::Name] = U(name);
        c.engineId = engineId;
        c[CompanyField::Source] = U(QStringLiteral("http://example.test/") + name);
        records.push_back(c);
    }
    save(records);
}

void RecordsUiTest::queryFormRefusesAnEndDateBeforeTheStart() {
    addCompanies(3, 1);
    WatchedStore store(companies());
    RecordView view(store, settings());
    QueryForm form(&view);
    QCOMPARE(form.fromEdit()->date(), QDate::currentDate());
    QCOMPARE(form.toEdit()->date(), QDate::currentDate());
    QSignalSpy queried(&form, &QueryForm::queried);
    QCOMPARE(store.prepared, 0);
    form.show();
    // A widget reports hasFocus only in the active window, so the focus check further down needs
    // the form to be active, not merely visible.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Showing the form reads the names for queries by name.
    QCOMPARE(store.prepared, 1);
    // The index has to be ready before findNames is asked. The check looks at whether there is an
    // answer at all, not at the names in it.
    store.waitForNameIndex();
    QVERIFY(store.findNames(QStringLiteral("c"), std::numeric_limits<qint64>::max()).has_value());
    form.timeCheckBox()->setChecked(true);
    // The start date is still today, as compared above, so the range now ends one day before it
    // starts.
    form.toEdit()->setDate(QDate::currentDate().addDays(-1));
    // Focus is first put somewhere else, so that finding it on the end date later shows that the
    // refusal moved it there.
    form.edit(RecordQuery::Name)->setFocus();
    QTest::mouseClick(form.queryButton(), Qt::LeftButton);
    // No page is expected, but waiting means one requested by mistake would have come in before
    // hasView is checked.
    view.waitForPage();
    QCOMPARE(messages_.size(), size_t(1));
    QCOMPARE(messages_[0].kind, MessageKind::Warning);
    QCOMPARE(messages_[0].text, Q("结束日期不能早于开始日期"));
    QVERIFY(form.toEdit()->hasFocus());
    QCOMPARE(queried.count(), 0);
    QVERIFY(!view.hasView());

    // Without the box ticked the dates do not count.
    form.timeCheckBox()->setChecked(false);
    QTest::mouseClick(form.queryButton(), Qt::LeftButton);
    view.waitForPage();
    QCOMPARE(messages_.size(), size_t(1));
    QCOMPARE(queried.count(), 1);
    QCOMPARE(view.model()->count(), 3);
}

// A field takes part in the query when its box is ticked and its text is more than spaces. Here
// the name is ticked but blank and the address is filled but not ticked, so neither narrows the
// result and all 2 + 1 records appear.
void RecordsUiTest::queryFormIgnoresATickedBlankField() {
    addCompanies(2, 1, QStringLiteral("甲"));
    addCompanies(1, 2, QStringLiteral("乙"));
    RecordView view(companies(), settings());
    QueryForm form(&view);
    form.checkBox(RecordQuery::Name)->setChecked(true);
    form.edit(RecordQuery::Name)->setText(QStringLiteral("   "));
    form.checkBox(RecordQuery::Address)->setChecked(false);
    form.edit(RecordQuery::Address)->setText(Q("没有这个地址"));
    QTest::mouseClick(form.queryButton(), Qt::LeftButton);
    view.waitForPage();
    QVERIFY(messages_.empty());
    QCOMPARE(view.model()->count(), 3);
    // Even with no condition left, the view treats the result as a query and not as an engine's
    // list.
    QVERIFY(view.isQueryShown());

    // The name box is still ticked, so the text now counts and leaves 乙1 alone of the three
    // records.
    form.edit(RecordQuery::Name)->setText(Q("乙"));
    QTest::mouseClick(form.queryButton(), Qt::LeftButton);
    view.waitForPage();
    // The total is counted apart from reading the page, so waitForPage is not enough: the page
    // label is compared once counting has ended.
    QTRY_VERIFY(!view.isCounting());
    QCOMPARE(view.model()->count(), 1);
    QCOMPARE(view.pager().label, Q("第 1/1 页"));
}

void RecordsUiTest::queryFormClearEmptiesOnlyTheFields() {
    QueryForm form;
    RecordQuery q;
    // Ticks alternate and each text carries its field's index, so a field lost or swapped between
    // setQuery and query shows up in the comparison.
    for (int f = 0; f < RecordQuery::kFieldCount; ++f)
        q.fields[static_cast<size_t>(f)] = {f % 2 == 0, QStringLiteral("text%1").arg(f)};
    q.timeTicked = true;
    q.from = QDate(2024, 1, 2);
    q.to = QDate(2024, 1, 3);
    form.setQuery(q);
    // The round trip is proved before the click, so a difference found afterwards comes from the
    // clear button.
    QCOMPARE(form.query(), q);
    QTest::mouseClick(form.clearButton(), Qt::LeftButton);
    // Starts from the full query and blanks the texts alone: the ticks, the time box and both
    // dates must survive the clear.
    RecordQuery expected = q;
    for (QueryField& f : expected.fields)
        f.text.clear();
    QCOMPARE(form.query(), expected);
}

// The column names must match the QFETCH names in the test. The "next" value is expected of both
// the next and the last button.
void RecordsUiTest::pagerButtonsFollowThePage_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("next");
    QTest::addRow("no records") << 0 << Q("第 0/0 页") << false;
    // The boundary case: 200 records fill one page exactly and must not announce an empty second
    // one.
    QTest::addRow("exactly a page") << 200 << Q("第 1/1 页") << false;
    QTest::addRow("401 at 200 a page") << 401 << Q("第 1/3 页") << true;
}

void RecordsUiTest::pagerButtonsFollowThePage() {
    QFETCH(int, records);
    QFETCH(QString, label);
    QFETCH(bool, next);
    addCompanies(records, 5);
    RecordView view(companies(), settings());
    PagerBar bar(&view);
    // Before an engine is shown the bar reads 0/0 with every button off, the same state that an
    // engine without records gives.
    QCOMPARE(bar.label()->text(), Q("第 0/0 页"));
    for (QPushButton* b : {bar.firstButton(), bar.previousButton(), bar.nextButton(), bar.lastButton()})
        QVERIFY(!b->isEnabled());
    view.showEngine(5);
    view.waitForPage();
    QCOMPARE(bar.label()->text(), label);
    // The view opens on its first page, so there is no way back in any row, however many records
    // there are.
    QVERIFY(!bar.firstButton()->isEnabled());
    QVERIFY(!bar.previousButton()->isEnabled());
    QCOMPARE(bar.nextButton()->isEnabled(), next);
    QCOMPARE(bar.lastButton()->isEnabled(), next);
    QCOMPARE(bar.firstButton()->text(), Q("第一页"));
    QCOMPARE(bar.previousButton()->text(), Q("前一页"));
    QCOMPARE(bar.nextButton()->text(), Q("后一页"));
    QCOMPARE(bar.lastButton()->text(), Q("最后一页"));
}

void RecordsUiTest::pagerButtonsWalkThePages() {
    addCompanies(401, 5);
    RecordView view(companies(), settings());
    PagerBar bar(&view);
    view.showEngine(5);
    view.waitForPage();
    QTest::mouseClick(bar.lastButton(), Qt::LeftButton);
    view.waitForPage();
    QCOMPARE(bar.label()->text(), Q("第 3/3 页"));
    QCOMPARE(view.model()->count(), 1);
    // Row numbers run on across pages: the single row of page 3 follows the 400 rows of pages 1
    // and 2.
    QCOMPARE(view.model()->row(0)[kColNumber], QStringLiteral("401"));
    QVERIFY(bar.firstButton()->isEnabled());
    QVERIFY(bar.previousButton()->isEnabled());
    QVERIFY(!bar.nextButton()->isEnabled());
    QVERIFY(!bar.lastButton()->isEnabled());
    // Page 2 of 3 has neighbours on both sides, the one place in this walk where all four buttons
    // are enabled.
    QTest::mouseClick(bar.previousButton(), Qt::LeftButton);
    view.waitForPage();
    QCOMPARE(bar.label()->text(), Q("第 2/3 页"));
    for (QPushButton* b : {bar.firstButton(), bar.previousButton(), bar.nextButton(), bar.lastButton()})
        QVERIFY(b->isEnabled());
    QTest::mouseClick(bar.firstButton(), Qt::LeftButton);
    view.waitForPage();
    QCOMPARE(bar.label()->text(), Q("第 1/3 页"));
    QCOMPARE(view.model()->row(0)[kColNumber], QStringLiteral("1"));
}

void RecordsUiTest::detailPanelShowsTheRowAndOpensItsSource() {
    Company r;
    r[CompanyField::Name] = "丙公司";
    r[CompanyField::Contact] = "钱女士";
    r[CompanyField::Profile] = "公司简介";
    r.engineId = 4;
    r[CompanyField::Source] = "http://example.test/丙";
    save({r});
    RecordView view(companies(), settings());
    view.showEngine(4);
    view.waitForPage();
    RecordDetailPanel panel;
    panel.showRow(view, 0);
    QCOMPARE(panel.fieldText(Q("公司名称：")), Q("丙公司"));
    QCOMPARE(panel.fieldText(Q("联 系 人：")), Q("钱女士"));
    QCOMPARE(panel.fieldText(Q("公司简介：")), Q("公司简介"));
    // The record was saved without an e-mail address, so its field reads empty. QString comparison
    // treats null and empty text as equal.
    QCOMPARE(panel.fieldText(Q("电子邮件：")), QString());
    QCOMPARE(panel.fieldText(Q("信息来源：")), QStringLiteral("http://example.test/丙"));
    QVERIFY(panel.sourceLink()->text().contains(QStringLiteral("http://example.test/丙")));
    const auto edits = panel.findChildren<QLineEdit*>();
    // findChildren searches at every depth, so adding or removing a line edit anywhere in the
    // panel changes this count.
    QCOMPARE(edits.size(), 12);
    for (QLineEdit* e : edits)
        QVERIFY(e->isReadOnly());

    UrlCatcher catcher;
    // While this handler is set, http addresses passed to QDesktopServices::openUrl reach the
    // catcher and no browser starts.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    // The link is given as "#", yet the record's own address must be opened: the panel takes it
    // from the row it shows, not from the signal's argument.
    emit panel.sourceLink()->linkActivated(QStringLiteral("#"));
    // Unset before comparing, because a failing QCOMPARE returns at once and would leave the
    // handler set for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("http://example.test/丙"))});

    // The page has one row, so 5 is out of range, and the panel must empty itself and not keep the
    // previous record.
    panel.showRow(view, 5);
    QCOMPARE(panel.fieldText(Q("公司名称：")), QString());
    QCOMPARE(panel.sourceLink()->text(), QString());
}

void RecordsUiTest::listDoubleClickOpensTheSourceAndHeaderClickSorts() {
    std::vector<Company> records;
    // Saved out of order, so that rows 0 and 1 are "b" and "A" for the double-clicks and the
    // header click has something to sort.
    for (const std::string name : {"b", "A", "c"}) {
        Company r;
        r[CompanyField::Name] = name;
        r.engineId = 6;
        r[CompanyField::Source] = name == "A" ? "ftp://example.test/A" : "http://example.test/" + name;
        records.push_back(r);
    }
    save(records);
    RecordView view(companies(), settings());
    QTableView table;
    QStringList failed;
    SetupRecordTable(&table, &view, [&](const QString& a) { failed << a; });
    view.showEngine(6);
    view.waitForPage();
    table.resize(800, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QCOMPARE(table.horizontalHeader()->count(), 24);
    QCOMPARE(table.model()->headerData(15, Qt::Horizontal).toString(), Q("流水号ID"));
    QCOMPARE(table.columnWidth(kColName), 150);
    QCOMPARE(table.selectionMode(), QAbstractItemView::ExtendedSelection);

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    // ftp is caught as well, so an ftp address that did get opened would land in the list and fail
    // the comparison.
    QDesktopServices::setUrlHandler(QStringLiteral("ftp"), &catcher, "open");
    auto doubleClick = [&](int row) {
        const QRect cell = table.visualRect(table.model()->index(row, kColName));
        // A real double-click starts with a press on the same cell.
        QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    };
    doubleClick(0);  // "b"
    doubleClick(1);  // "A": an ftp source is not opened
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("ftp"));
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("http://example.test/b"))});
    // The ftp source is passed over quietly: it is not opened, and it is not reported through the
    // callback either.
    QVERIFY(failed.isEmpty());

    const QHeaderView* header = table.horizontalHeader();
    // Aims at the middle of the column's header, away from the section edges, where a press would
    // start a resize.
    const int x = header->sectionViewportPosition(kColName) + header->sectionSize(kColName) / 2;
    QTest::mouseClick(table.horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(x, header->height() / 2));
    QStringList names;
    for (int i = 0; i < 3; ++i)
        names << table.model()->index(i, kColName).data().toString();
    // "A" comes before "b" with or without regard to case, so this proves that the rows are sorted
    // but not which case rule is used.
    QCOMPARE(names, (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c")}));
    // A second click keeps the order ascending.
    QTest::mouseClick(table.horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(x, header->height() / 2));
    // Had the second click turned the order round, "c" would be first.
    QCOMPARE(table.model()->index(0, kColName).data().toString(), QStringLiteral("A"));
}

// Supplies main with a QApplication, which the widgets need. The .moc include after it is required
// because the Q_OBJECT classes are defined in a .cpp file.
QTEST_MAIN(RecordsUiTest)
#include "records_ui_test.moc"

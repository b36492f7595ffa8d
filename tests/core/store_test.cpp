// Data store: connections, start-up sequence, schema upgrade of older files, identifiers,
// compaction, region codes, company rows, and two processes writing cominfo.jdb at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
#include <optional>

#include "store/appcontext.h"
#include "store/install.h"
#include "store/settings.h"
#include "store/sqlite/checkpoint.h"
#include "store/sqlite/compact.h"
#include "store/sqlite/parts.h"
#include "store/sqlite/sqlitestore.h"
#include "store/store.h"
#include "support/test_context.h"

namespace torvane {
namespace {

// Decodes UTF-8 at run time. The test tables keep their texts as plain C strings, many of them
// Chinese, and QStringLiteral takes nothing but a literal, so values read from a table come
// through here.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// Runs statements on a file of the test's own (created when missing), outside the store.
void RunSql(const QString& path, const QStringList& statements) {
    // Qt keeps connections in one registry for the whole process, and adding a name that is
    // already there replaces the older connection. The counter gives every call a name of its own:
    // fixture-1, fixture-2 and so on.
    static int counter = 0;
    const QString name = QStringLiteral("fixture-%1").arg(++counter);
    {
        // The handle and the query live in this inner block so that both are gone before
        // removeDatabase runs; Qt warns that a connection is still in use when a copy of it
        // remains. An ASSERT that fails here returns from this helper, not from the test that
        // called it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& s : statements)
            ASSERT_TRUE(q.exec(s)) << s.toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// One query's rows, each as its columns joined by "|".
QStringList Rows(const QString& path, const QString& query) {
    // The result tells its cases apart by convention: a NULL value becomes the text "NULL", a
    // query that SQLite rejects gives the single row "ERROR " plus the query, and a file that
    // cannot be opened gives an empty list. A comparison with expected rows therefore fails
    // visibly when the SQL itself is wrong.
    static int counter = 0;
    const QString name = QStringLiteral("reader-%1").arg(++counter);
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Opened read-only so that looking at a file cannot create it: without this option SQLite
        // makes a new empty database when the path does not exist.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(query)) {
                while (q.next()) {
                    QStringList cols;
                    for (int i = 0; i < q.record().count(); ++i)
                        cols << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
                    rows << cols.join(QLatin1Char('|'));
                }
            } else {
                rows << QStringLiteral("ERROR ") + query;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Gives the first row, with its columns still joined by "|". When there is no row the result is a
// null QString, which Qt compares as equal to empty text, so a test that must tell a missing row
// from an empty value has to count rows instead.
QString Scalar(const QString& path, const QString& query) {
    const QStringList r = Rows(path, query);
    return r.isEmpty() ? QString() : r.first();
}

QSet<QString> Columns(const QString& path, const QString& table) {
    QSet<QString> names;
    for (const QString& row :
         Rows(path, QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table)))
        names.insert(row.toLower());
    return names;
}

// Every table's definition and rows: what "nothing changed" compares.
QStringList Dump(const QString& path) {
    // The first part holds the SQL of tables, indexes and triggers alike, so a trigger that is
    // added or dropped shows as a difference too. Sorting by name, and the rows by rowid, makes
    // two dumps comparable as plain lists, and the "== table" lines keep rows of neighbouring
    // tables apart.
    QStringList out = Rows(path, QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name"));
    for (const QString& t : Rows(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                                                      "AND name NOT LIKE 'sqlite_%' ORDER BY name"))) {
        out << QStringLiteral("== ") + t;
        out << Rows(path, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(t));
    }
    return out;
}

// The shipped files are found relative to the build's binary folder, which is compiled in as a
// macro; cleanPath resolves the ".." so the result can be compared and extended as a normal path.
QString ShareDir() {
    return QDir::cleanPath(QStringLiteral(TORVANE_BIN_DIR "/../share/torvane"));
}

using sqlite::CompactStep;
using sqlite::DbFile;
using sqlite::OpenFailure;
using sqlite::OpenProblem;
using sqlite::SqliteStore;

// Gives each test a temporary folder and at most one running context on it. Nothing is installed
// or started by SetUp: a test calls Install or writes old files first, may then change them with
// RunSql, and calls Start last, because many tests need the files altered before start-up sees
// them.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Set again for every test, since the install test points this variable at a folder that
        // does not exist and leaves it so.
        qputenv("TORVANE_SHARE_DIR", ShareDir().toLocal8Bit());
        // The failure switch is shared by the whole process. It is cleared here and in TearDown,
        // so a test that stops on an ASSERT between setting and clearing it does not make the
        // compactions of later tests fail.
        sqlite::SetCompactFailureForTest(CompactStep::None);
    }
    void TearDown() override {
        // Ends the context while its folder still exists, so connections are closed before the
        // temporary folder is deleted.
        context_.reset();
        sqlite::SetCompactFailureForTest(CompactStep::None);
    }
    void Install() {
        const InstallResult r = InstallShippedFiles(dir_.path());
        ASSERT_TRUE(r.ok) << r.error.toStdString();
    }
    // Runs the start-up sequence on the test's folder (or another one).
    AppContext* Start(const QString& folder = QString(), StartupResult* result = nullptr) {
        // A caller that wants the outcome passes its own result; otherwise this local one takes
        // it. The returned pointer is null when start-up failed and does not own the context. The
        // new context is built before the assignment drops an old one, so a test that starts twice
        // on one folder resets context_ first.
        StartupResult r;
        context_ = AppContext::Start(folder.isEmpty() ? dir_.path() : folder, result ? result : &r);
        return context_.get();
    }
    // Dereferences context_ without a check, so a test may call this only after a Start that it
    // has asserted.
    Store& store() { return context_->store(); }
    QString MainPath() const { return dir_.filePath(QStringLiteral("main.jdb")); }
    QString CominfoPath() const { return dir_.filePath(QStringLiteral("cominfo.jdb")); }

    // Declared before context_, and members are destroyed in reverse order, so the folder outlives
    // the context even without TearDown.
    QTemporaryDir dir_;
    std::unique_ptr<AppContext> context_;
};

// Companies of an engine, named with a prefix.
std::vector<Company> Companies(int n, int engineId, const QString& prefix = QStringLiteral("公司")) {
    // Numbers run from 0: n = 3 with the prefix 甲 gives 甲0, 甲1 and 甲2. Tests that save several
    // batches use a different prefix for each, which keeps the names of the batches distinct.
    std::vector<Company> rows(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        rows[static_cast<size_t>(i)][CompanyField::Name] = (prefix + QString::number(i)).toStdString();
        rows[static_cast<size_t>(i)][CompanyField::Source] =
            QStringLiteral("http://h/%1/%2").arg(prefix).arg(i).toStdString();
        rows[static_cast<size_t>(i)].engineId = engineId;
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Files of older versions, made from SQL.

struct OldSchema {
    // Also becomes the name of the test instance, where googletest accepts letters, digits and
    // underscores and requires each name to be unique within the suite.
    const char* label;
    // Optional rather than an empty string, because a file without the row and a file whose
    // version cannot be read as a number are separate cases of the upgrade.
    std::optional<const char*> softVer;  // nullopt: no SoftVer row
    bool engineUpdateDate;               // engine has updateDate and engineid
    bool enginePageNoreferer;
    int engineCs;   // 0, 6 or 8 extra template columns
    int cominfoCs;  // 0, 6 or 8 extra company columns
    int captions;   // 0, 6 or 8 "附加" rows in fieldcaption
    bool msgMod;    // MsgMod and LinkLog exist
    bool sortid;    // hyb and dqb have sortid
};

// Collects the statements for each file in a list and runs each list through one RunSql call, so
// both files are complete and closed before start-up opens them. The flags of the schema decide
// which columns, tables and rows are left out.
void WriteOldFiles(const QString& dir, const OldSchema& s) {
    // Each column brings its own leading comma, so the result can be appended to any column list:
    // cs(2) gives ", cs1 TEXT, cs2 TEXT" and cs(0) gives nothing.
    auto cs = [](int n) {
        QString cols;
        for (int i = 1; i <= n; ++i)
            cols += QStringLiteral(", cs%1 TEXT").arg(i);
        return cols;
    };
    QStringList main;
    main << QStringLiteral(
                "CREATE TABLE engine (id INTEGER PRIMARY KEY, name VARCHAR(50), hy INTEGER, dq INTEGER, "
                "bz INTEGER, sort INTEGER, bm INTEGER, pagecount INTEGER, pageindex INTEGER, "
                "wcpage INTEGER, zt INTEGER, resultcount INTEGER, wxresult INTEGER, plid INTEGER, "
                "tableurl TEXT, tabletemplate TEXT, indexurl TEXT, pagecs TEXT, cookie TEXT, "
                "plurl TEXT, plvalue TEXT, note TEXT, comname TEXT, comlxr TEXT, comzw TEXT, "
                "comjyfw TEXT, comtel TEXT, comfax TEXT, comaddress TEXT, compostcode TEXT, "
                "comemail TEXT, comurl TEXT, commobile TEXT, jj TEXT, refererbz SMALLINT, "
                "zdy SMALLINT%1%2%3)")
                .arg(s.engineUpdateDate ? QStringLiteral(", updateDate TIMESTAMP, engineid VARCHAR(50)")
                                        : QString(),
                     s.enginePageNoreferer ? QStringLiteral(", PageNorefererbz SMALLINT") : QString(),
                     cs(s.engineCs));
    // The id is 7 rather than 1 so that the outcome can be read from the value: an engineid of "7"
    // was derived from the row's own id by the upgrade, while "shared-7" is the one written below
    // and must have been kept.
    main << QStringLiteral("INSERT INTO engine (id, name) VALUES (7, 'old engine')");
    if (s.engineUpdateDate)
        main << QStringLiteral("UPDATE engine SET engineid='shared-7'");
    const QString sortid = s.sortid ? QStringLiteral(", sortid INTEGER") : QString();
    main << QStringLiteral("CREATE TABLE hyb (id INTEGER PRIMARY KEY, name VARCHAR(50), parentid INTEGER%1)")
                .arg(sortid);
    main << QStringLiteral("CREATE TABLE dqb (id INTEGER PRIMARY KEY, name VARCHAR(50), parentid INTEGER%1)")
                .arg(sortid);
    main << QStringLiteral("INSERT INTO dqb (id, name, parentid) VALUES (1, '广东省', 0)");
    main << QStringLiteral("CREATE TABLE dqlist (name VARCHAR(50), sortid INTEGER)");
    main << QStringLiteral("CREATE TABLE dqdyb (engineid INTEGER, dqname VARCHAR(50), dycode VARCHAR(100))");
    main << QStringLiteral(
        "CREATE TABLE fieldcaption (id INTEGER PRIMARY KEY, tablename VARCHAR(50), fieldname "
        "VARCHAR(50), fieldcaption VARCHAR(50), comname VARCHAR(50), keyword TEXT)");
    // An ordinary caption that does not begin with 附加, so the check of the extra captions leaves
    // it out.
    main << QStringLiteral(
        "INSERT INTO fieldcaption VALUES (1, 'cominfo', 'comname', '公司名称', 'name', '公司名称')");
    // Caption n takes id 13 + n: with s.captions = 6 the rows have ids 14 to 19, and start-up has
    // to supply 20 and 21. The keyword 'kept' marks rows that were there before, because the rows
    // start-up adds have NULL in that column.
    for (int n = 1; n <= s.captions; ++n)
        main << QStringLiteral(
                    "INSERT INTO fieldcaption VALUES (%1, 'cominfo', 'cs%2', '附加%2', 'cs%2', 'kept')")
                    .arg(13 + n)
                    .arg(n);
    RunSql(dir + QStringLiteral("/main.jdb"), main);

    QStringList com;
    com << QStringLiteral(
               "CREATE TABLE cominfo (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(50), lxr "
               "VARCHAR(16), tel VARCHAR(26), fax VARCHAR(26), address VARCHAR(100), postcode VARCHAR(10), "
               "email VARCHAR(30), url VARCHAR(200), jj TEXT, notefrom VARCHAR(200), engineid INTEGER, "
               "mobile VARCHAR(30), zw VARCHAR(16), jyfw VARCHAR(150), loaddate TIMESTAMP, favid INTEGER%1)")
               .arg(cs(s.cominfoCs));
    // The one company whose name, and cs1 where the column exists, must come through the upgrade
    // unchanged.
    com << QStringLiteral("INSERT INTO cominfo (name, engineid) VALUES ('甲公司', 7)");
    if (s.cominfoCs > 0)
        com << QStringLiteral("UPDATE cominfo SET cs1='extra'");
    com << QStringLiteral("CREATE TABLE XTCS (CSMC VARCHAR(50), ZFCS TEXT)");
    // With no version given the XTCS table still exists but holds no SoftVer row.
    if (s.softVer)
        com << QStringLiteral("INSERT INTO XTCS VALUES ('SoftVer', '%1')").arg(Q(*s.softVer));
    com << QStringLiteral(
        "CREATE TABLE fav (id INTEGER, name VARCHAR(100), parentid INTEGER, imageindex INTEGER)");
    com << QStringLiteral("CREATE TABLE mailmb (title VARCHAR(255), body TEXT)");
    if (s.msgMod) {
        com << QStringLiteral("CREATE TABLE MsgMod (modCode INTEGER PRIMARY KEY AUTOINCREMENT, tag INTEGER)");
        com << QStringLiteral(
            "CREATE TABLE LinkLog (code INTEGER PRIMARY KEY AUTOINCREMENT, LDate TIMESTAMP)");
    }
    RunSql(dir + QStringLiteral("/cominfo.jdb"), com);
}

struct UpgradeCase {
    OldSchema schema;
    const char* softVerAfter;
    bool updateDateAfter;       // engine has updateDate after start-up
    const char* engineIdAfter;  // engine 7's engineid after start-up ("" when there is no column)
};

// Joins the folder and helpers of StoreTest with a parameter, so every upgrade case gets a fresh
// folder and its own entry in the test report.
class UpgradeTest : public StoreTest, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(UpgradeTest, StartUpBringsOldFilesUpToDate) {
    const UpgradeCase& c = GetParam();
    WriteOldFiles(dir_.path(), c.schema);
    ASSERT_TRUE(Start());

    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT ZFCS FROM XTCS WHERE CSMC='SoftVer'")),
              Q(c.softVerAfter));
    // Counted separately because Scalar shows the first row alone: a step that inserted its
    // version instead of replacing the old one would leave two rows and could still pass the check
    // above.
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT count(*) FROM XTCS WHERE CSMC='SoftVer'")),
              QStringLiteral("1"));

    const QSet<QString> engine = Columns(MainPath(), QStringLiteral("engine"));
    // Compared as a value, not just expected to be true, since one case demands that the column
    // stays missing. The names in the set are lower case, hence "updatedate".
    EXPECT_EQ(engine.contains(QStringLiteral("updatedate")), c.updateDateAfter);
    EXPECT_TRUE(engine.contains(QStringLiteral("pagenorefererbz")));
    for (int i = 1; i <= 8; ++i) {
        EXPECT_TRUE(engine.contains(QStringLiteral("cs%1").arg(i))) << i;
        EXPECT_TRUE(Columns(CominfoPath(), QStringLiteral("cominfo")).contains(QStringLiteral("cs%1").arg(i)))
            << i;
    }
    // Without the column the SELECT would fail and Rows would return its "ERROR" text, so the
    // value is read in those cases alone where the column is expected.
    if (c.updateDateAfter) {
        EXPECT_EQ(Scalar(MainPath(), QStringLiteral("SELECT engineid FROM engine WHERE id=7")),
                  Q(c.engineIdAfter));
    }
    EXPECT_TRUE(Columns(MainPath(), QStringLiteral("hyb")).contains(QStringLiteral("sortid")));
    EXPECT_TRUE(Columns(MainPath(), QStringLiteral("dqb")).contains(QStringLiteral("sortid")));
    EXPECT_FALSE(Columns(CominfoPath(), QStringLiteral("MsgMod")).isEmpty());
    EXPECT_FALSE(Columns(CominfoPath(), QStringLiteral("LinkLog")).isEmpty());

    // The eight extra captions, each once, with ids 14 … 21; rows that were there stay as they were.
    QStringList expected;
    // With six captions in the old file, n = 6 expects "19|cs6|附加6|cs6|kept" and n = 7 expects
    // "20|cs7|附加7|cs7|NULL". Comparing the whole list also catches a caption that was added twice
    // or got another id.
    for (int n = 1; n <= 8; ++n)
        expected << QStringLiteral("%1|cs%2|附加%2|cs%2|%3")
                        .arg(13 + n)
                        .arg(n)
                        .arg(n <= c.schema.captions ? QStringLiteral("kept") : QStringLiteral("NULL"));
    EXPECT_EQ(Rows(MainPath(),
                   QStringLiteral("SELECT id, fieldname, fieldcaption, comname, keyword FROM fieldcaption "
                                  "WHERE fieldcaption LIKE '附加%' ORDER BY id")),
              expected);
    // Data survives.
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT name FROM cominfo")), Q("甲公司"));
    if (c.schema.cominfoCs > 0) {
        EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT cs1 FROM cominfo")), Q("extra"));
    }
}

// SoftVer follows the steps that had something to do, not the newest version known: "cs1to6"
// already has PageNorefererbz and stays at 3.6, while "v36" lacks it and moves to 3.7. New cases
// need softVerAfter worked out in the same way.
INSTANTIATE_TEST_SUITE_P(
    Store, UpgradeTest,
    ::testing::Values(
        // The oldest file: every step runs; the 3.5 step gives existing engines their own id.
        UpgradeCase{{"oldest", std::nullopt, false, false, 0, 0, 0, false, false}, "3.7", true, "7"},
        // Company file with cs1 … cs6 only gains cs7 and cs8.
        UpgradeCase{{"cs1to6", "3.6", true, true, 6, 6, 6, true, true}, "3.6", true, "shared-7"},
        // 3.5 without MsgMod: the table comes, SoftVer becomes 3.6, the 3.5 step does not run
        // again (updateDate stays missing).
        UpgradeCase{{"v35", "3.5", false, true, 8, 8, 8, false, true}, "3.6", false, ""},
        // No SoftVer, columns present: only the 3.6 step writes (engineid is not overwritten).
        UpgradeCase{{"noversion", std::nullopt, true, true, 8, 8, 8, true, true}, "3.6", true, "shared-7"},
        // A version that is not a number counts as 2.6.
        UpgradeCase{{"garbage", "3.x", true, true, 8, 8, 8, true, true}, "3.6", true, "shared-7"},
        // 3.6 without PageNorefererbz: only the 3.7 step runs; captions 7 and 8 are added alone.
        UpgradeCase{{"v36", "3.6", true, false, 8, 8, 6, true, true}, "3.7", true, "shared-7"}),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) { return std::string(info.param.schema.label); });

TEST_F(StoreTest, UpgradedOldFileHasEveryColumnOfTheShippedFile) {
    WriteOldFiles(dir_.path(), {"oldest", std::nullopt, false, false, 0, 0, 0, false, false});
    ASSERT_TRUE(Start());
    const QString shipped = ShareDir();
    // Sets are compared, so a column too many fails as well as one too few; the order and the
    // types of the columns are not checked.
    for (const char* table : {"engine", "hyb", "dqb", "dqlist", "dqdyb", "fieldcaption"})
        EXPECT_EQ(Columns(MainPath(), Q(table)), Columns(shipped + QStringLiteral("/main.jdb"), Q(table)))
            << table;
    // The old file has no namechanges, log or zd, so for these three the check covers tables that
    // start-up creates from nothing.
    for (const char* table : {"cominfo", "XTCS", "fav", "mailmb", "namechanges", "log", "zd"})
        EXPECT_EQ(Columns(CominfoPath(), Q(table)),
                  Columns(shipped + QStringLiteral("/cominfo.jdb"), Q(table)))
            << table;
    // The rename count starts at 0 and its trigger counts a changed name.
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT n FROM namechanges")), QStringLiteral("0"));
    // The rename goes through a connection outside the store, which shows that the counting is
    // done by a trigger in the file and works for whoever writes to it.
    RunSql(CominfoPath(), {QStringLiteral("UPDATE cominfo SET name='乙公司'")});
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT n FROM namechanges")), QStringLiteral("1"));
}

// An old company file gains the query tool's columns (ids 0 on the records it holds) and the
// dictionary with the rows the shipped file has.
TEST_F(StoreTest, UpgradeAddsTheQueryToolColumnsAndTheShippedDictionary) {
    WriteOldFiles(dir_.path(), {"oldest", std::nullopt, false, false, 0, 0, 0, false, false});
    ASSERT_TRUE(Start());
    // The number columns read 0 on a record that was stored before they existed, while the two
    // text columns read NULL.
    EXPECT_EQ(Rows(CominfoPath(), QStringLiteral("SELECT hyfl, dq, qygm, jjlb, hyfl2, note FROM cominfo")),
              QStringList{QStringLiteral("0|0|0|0|NULL|NULL")});
    const QString dictionary = QStringLiteral("SELECT id, lb, name FROM zd ORDER BY id");
    const QStringList shipped = Rows(ShareDir() + QStringLiteral("/cominfo.jdb"), dictionary);
    // Guards the comparison below: if the query failed or found nothing in both files, the two
    // lists would be equal and prove nothing.
    EXPECT_EQ(shipped.size(), 15);
    EXPECT_EQ(Rows(CominfoPath(), dictionary), shipped);
}

TEST_F(StoreTest, DictionaryListsTheValuesOfOneKindInIdOrder) {
    Install();
    ASSERT_TRUE(Start());
    // The row is added after the shipped ones but its id 20 lies below their 21 to 24, so it can
    // come first in the result only if the list is ordered by id.
    RunSql(CominfoPath(),
           {QStringLiteral("INSERT INTO zd (id, lb, name) VALUES (20, '企业规模', '特大型企业')")});
    const Result<std::vector<DictionaryEntry>> sizes =
        store().dictionary().entries(QString::fromUtf8(kEnterpriseSizeKind));
    ASSERT_TRUE(sizes.ok()) << sizes.status().message().toStdString();
    const std::vector<DictionaryEntry> expected = {{20, Q("特大型企业")},
                                                   {21, Q("大型企业")},
                                                   {22, Q("中型企业")},
                                                   {23, Q("小型企业")},
                                                   {24, Q("微型企业")}};
    EXPECT_EQ(*sizes, expected);
    const auto economic = store().dictionary().entries(QString::fromUtf8(kEconomicTypeKind));
    ASSERT_TRUE(economic.ok());
    ASSERT_EQ(economic->size(), 11u);
    EXPECT_EQ(economic->front(), (DictionaryEntry{1, Q("国有企业")}));
    // A kind that nobody has used is a successful read with no entries, not an error.
    const auto none = store().dictionary().entries(QStringLiteral("无此类别"));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

// The query tool's fields are stored and read like the others: ids as numbers (0 for none), texts
// as texts; a crawl's company (which has none of them) stores ids 0.
TEST_F(StoreTest, QueryToolFieldsAreStoredAndReadBack) {
    Install();
    ASSERT_TRUE(Start());
    // Company holds its fields as strings, also those whose columns are numbers; the ids are given
    // as "800" or "22" here, and the conversion is the store's work.
    Company withTool;
    withTool[CompanyField::Name] = "甲公司";
    withTool[CompanyField::Industry] = "800";
    withTool[CompanyField::IndustryText] = "通用机械";
    withTool[CompanyField::Note] = "备注文字";
    withTool[CompanyField::Region] = "12";
    withTool[CompanyField::Size] = "22";
    withTool[CompanyField::EconomicType] = "7";
    Company crawled;
    crawled[CompanyField::Name] = "乙公司";
    const Result<SaveOutcome> saved = store().companies().save({withTool, crawled}, {});
    ASSERT_TRUE(saved.ok()) << saved.status().message().toStdString();
    // typeof shows the stored class, which the value alone would hide, since "800" and 800 print
    // alike. In the second row the empty places between the bars are empty text: a NULL would be
    // printed as "NULL" by Rows.
    EXPECT_EQ(
        Rows(CominfoPath(), QStringLiteral("SELECT typeof(hyfl), hyfl, hyfl2, note, dq, qygm, jjlb FROM "
                                           "cominfo ORDER BY id")),
        (QStringList{Q("integer|800|通用机械|备注文字|12|22|7"), Q("integer|0|||0|0|0")}));
    const auto page = store().companies().readPage({}, {}, false, 10);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page->size(), 2u);
    // Reading gives strings again, and a company saved without an industry comes back with "0",
    // not with an empty field.
    EXPECT_EQ((*page)[0][CompanyField::IndustryText], "通用机械");
    EXPECT_EQ((*page)[0][CompanyField::Size], "22");
    EXPECT_EQ((*page)[1][CompanyField::Industry], "0");

    // An edit of an id field stores a number.
    const auto edited = store().companies().updateRecord((*page)[1], {{CompanyField::Region, "5"}});
    ASSERT_TRUE(edited.ok());
    // The status and written() are checked separately: the first says that the call worked, the
    // second that the record was really changed.
    EXPECT_TRUE(edited->written());
    EXPECT_EQ(
        Scalar(CominfoPath(), QStringLiteral("SELECT typeof(dq) || dq FROM cominfo WHERE name='乙公司'")),
        Q("integer5"));
}

// An import deletes the records named before it began and inserts its own in one transaction,
// with its log line; without a commit nothing of it stays.
TEST_F(StoreTest, AnImportIsOneTransactionWithItsDeletionsAndItsLogLine) {
    Install();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(store().companies().save(Companies(3, 1, Q("旧")), {}).ok());  // 旧0, 旧1, 旧2
    const QString names = QStringLiteral("SELECT name FROM cominfo ORDER BY id");
    const QStringList before = Rows(CominfoPath(), names);
    // The pass without a commit comes first and must leave the table as it was, because the second
    // pass starts from the same three records and expects the same counts.
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        // The import object holds the open transaction. Resetting it at the end of each pass ends
        // the transaction, and everything not committed by then is dropped.
        auto import = store().companies().beginImport();
        ASSERT_TRUE(import.ok()) << import.status().message().toStdString();
        Company added;
        added[CompanyField::Name] = "旧1";
        const Result<ImportInsert> inserted = (*import)->insert(added);
        ASSERT_TRUE(inserted.ok());
        EXPECT_TRUE(inserted->stored);
        // The record just inserted has the name too, but only the one stored before goes.
        const Result<long long> deleted = (*import)->deleteNamed({Q("旧1"), Q("旧2"), Q("无此公司")});
        ASSERT_TRUE(deleted.ok());
        EXPECT_EQ(*deleted, 2);
        if (commit) {
            ASSERT_TRUE(
                (*import)->commit({Q("从Excel文件中导入数据"), {}, QDateTime::currentDateTime()}).ok());
        }
        import->reset();
        if (!commit) {
            EXPECT_EQ(Rows(CominfoPath(), names), before);
            EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT count(*) FROM log")), Q("0"));
        }
    }
    // Of the old records 旧0 is left; the 旧1 in this list is the imported one, which has the higher
    // id and so comes last.
    EXPECT_EQ(Rows(CominfoPath(), names), (QStringList{Q("旧0"), Q("旧1")}));
    // A single line in the log: the pass that was rolled back contributed none.
    EXPECT_EQ(Rows(CominfoPath(), QStringLiteral("SELECT type FROM log")),
              QStringList{Q("从Excel文件中导入数据")});
}

TEST_F(StoreTest, StoredNamesAreFoundExactly) {
    Install();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(store().companies().save(Companies(3, 1, Q("甲")), {}).ok());  // 甲0, 甲1, 甲2
    // The question holds a mere beginning (甲), a name with a trailing space and a name given
    // twice. Neither of the first two may match, and the repeated name may appear once in the
    // answer.
    Result<std::vector<QString>> found =
        store().companies().storedNames({Q("甲1"), Q("甲"), Q("甲2 "), Q("甲2"), Q("甲1")});
    ASSERT_TRUE(found.ok());
    // Sorted before comparing, so the test does not depend on the order in which the names are
    // returned.
    std::sort(found->begin(), found->end());
    EXPECT_EQ(*found, (std::vector<QString>{Q("甲1"), Q("甲2")}));
}

TEST(CompanyFieldTable, QueryToolCaptionsAndTheResultList) {
    EXPECT_EQ(FieldOfToolCaption("行业分类"), CompanyField::Industry);
    EXPECT_EQ(FieldOfToolCaption("地区"), CompanyField::Region);
    EXPECT_EQ(FieldOfToolCaption("单位名称"), CompanyField::Name);
    EXPECT_EQ(FieldOfToolCaption("备注"), CompanyField::Note);
    // A caption the table does not know, and an empty one, give nullopt rather than some default
    // field.
    EXPECT_EQ(FieldOfToolCaption("部门"), std::nullopt);
    EXPECT_EQ(FieldOfToolCaption(""), std::nullopt);
    // The column is written hyfl2 in the SQL of these tests; asking for it in capitals checks that
    // case does not matter.
    EXPECT_EQ(FieldOfColumn("HYFL2"), CompanyField::IndustryText);
    // The result list of a search keeps its columns: none of the query tool's fields.
    for (const CompanyListColumn& column : CompanyListColumns(true)) {
        if (column.kind == CompanyListColumn::Field) {
            // Compares positions in the enum, so it relies on Industry being the first of the
            // query tool's fields and on the ordinary ones standing before it. A new list field
            // declared after Industry would fail here.
            EXPECT_LT(static_cast<int>(column.field), static_cast<int>(CompanyField::Industry));
        }
    }
    EXPECT_EQ(CompanyListColumns(true).size(), 24u);
}

TEST_F(StoreTest, AStartUpCutShortBeforeTheRenameCountTriggerIsCompletedByTheNext) {
    // Where a start can be cut short: after the table (before its row), after the row.
    const QStringList cuts[] = {
        {QStringLiteral("DROP TRIGGER cominfo_name_changed"), QStringLiteral("DELETE FROM namechanges")},
        {QStringLiteral("DROP TRIGGER cominfo_name_changed")},
    };
    for (const QStringList& cut : cuts) {
        SCOPED_TRACE(cut.join(QStringLiteral("; ")).toStdString());
        // A new folder for each cut, so the second does not start from a file that the first has
        // already repaired.
        QTemporaryDir dir;
        ASSERT_TRUE(InstallShippedFiles(dir.path()).ok);
        const QString path = dir.filePath(QStringLiteral("cominfo.jdb"));
        // The company is inserted before the cut is made; it gives the rename further down a
        // record to work on.
        RunSql(path, QStringList{QStringLiteral("INSERT INTO cominfo (name) VALUES ('甲公司')")} + cut);
        ASSERT_TRUE(Start(dir.path()));
        context_.reset();
        // Compared as a whole list, so it also fails when the completing start adds a second row
        // to a table that already had one, which is the danger in the second cut.
        EXPECT_EQ(Rows(path, QStringLiteral("SELECT n FROM namechanges")), QStringList{QStringLiteral("0")});
        RunSql(path, {QStringLiteral("UPDATE cominfo SET name='乙公司'")});
        EXPECT_EQ(Rows(path, QStringLiteral("SELECT n FROM namechanges")), QStringList{QStringLiteral("1")});
    }
}

TEST_F(StoreTest, SecondStartUpChangesNothing) {
    // Shipped files, and an old file after its first upgrade.
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        QTemporaryDir dir;
        if (variant == 0) {
            ASSERT_TRUE(InstallShippedFiles(dir.path()).ok);
        } else {
            WriteOldFiles(dir.path(), {"oldest", std::nullopt, false, false, 0, 0, 0, false, false});
        }
        // The first start is allowed to write, and does so for the old file. The dumps are taken
        // after it, so what is compared is the state before and after the second start.
        ASSERT_TRUE(Start(dir.path()));
        // The context is ended before each dump, so what is read is what a finished run leaves in
        // the files.
        context_.reset();
        const QStringList mainBefore = Dump(dir.filePath(QStringLiteral("main.jdb")));
        const QStringList cominfoBefore = Dump(dir.filePath(QStringLiteral("cominfo.jdb")));
        ASSERT_TRUE(Start(dir.path()));
        context_.reset();
        EXPECT_EQ(Dump(dir.filePath(QStringLiteral("main.jdb"))), mainBefore);
        EXPECT_EQ(Dump(dir.filePath(QStringLiteral("cominfo.jdb"))), cominfoBefore);
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up and connections.

// ---------------------------------------------------------------------------------------------
// Start-up and connections.

TEST_F(StoreTest, OldDataMarkerEndsStartUpBeforeAnythingIsOpened) {
    Install();
    // The temporary QFile creates an empty file and closes it at the end of the statement; its
    // presence is all that this test sets up as the marker.
    QFile(dir_.filePath(QStringLiteral("olddata.jdb"))).open(QIODevice::WriteOnly);
    // The converter leaves a trace in its working folder.
    const QString converter = dir_.filePath(QStringLiteral("solvane"));
    {
        // The block closes the file, which flushes the script to disk before start-up tries to run
        // it.
        QFile f(converter);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\ntouch \"$PWD/converter-ran\"\n");
    }
    ::chmod(QFile::encodeName(converter).constData(), 0700);
    // Taken as a baseline instead of expecting an empty list, because the registry belongs to the
    // whole process.
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();

    QStringList shown;
    StartupResult r;
    EXPECT_FALSE(AppContext::Start(dir_.path(), &r, [&](const QString& m) { shown << m; }));
    EXPECT_EQ(r.outcome, StartupOutcome::OldData);
    EXPECT_EQ(r.message, Q("系统检测到升级程序包，请先运行数据升级程序升级"));
    EXPECT_EQ(shown, QStringList{r.message});
    EXPECT_TRUE(r.converterStarted);
    // The converter is a process of its own and may finish after Start has returned, so its trace
    // is awaited with short sleeps for up to ten seconds. The loop ends as soon as the file
    // appears.
    const QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(dir_.filePath(QStringLiteral("converter-ran"))) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(QFileInfo::exists(dir_.filePath(QStringLiteral("converter-ran"))));
    // Nothing was opened: no connection, and SQLite made no -wal/-shm file beside the databases.
    EXPECT_EQ(QSqlDatabase::connectionNames(), connectionsBefore);
    EXPECT_FALSE(QFileInfo::exists(MainPath() + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(CominfoPath() + QStringLiteral("-shm")));
}

TEST_F(StoreTest, OldDataMarkerWithoutConverterStillEnds) {
    Install();
    QFile(dir_.filePath(QStringLiteral("olddata.jdb"))).open(QIODevice::WriteOnly);
    bool started = false;
    StartupResult r;
    // Passes an empty function for showing the message, and a launcher that merely records that it
    // was called. With no converter in the folder the launcher must not be reached, yet the
    // outcome is the same as with one.
    EXPECT_FALSE(AppContext::Start(dir_.path(), &r, {},
                                   [&](const QString&, const QString&) { return started = true; }));
    EXPECT_EQ(r.outcome, StartupOutcome::OldData);
    EXPECT_FALSE(r.converterStarted);
    EXPECT_FALSE(started);
}

// A file that is not one of ours, or cannot be used, ends start-up with the file, its folder and
// the reason, and is left exactly as it was.
struct StartupFailureCase {
    const char* label;
    const char* file;                               // the file the failure names
    // Runs after the shipped files are installed, so each case spoils a file that was good.
    std::function<void(const QString& path)> make;  // spoils it (path of that file)
    const char* reason;                             // text the message holds
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failed case would be printed as raw bytes.
void PrintTo(const StartupFailureCase& c, std::ostream* os) {
    *os << c.label;
}

class StartupFailureTest : public StoreTest, public ::testing::WithParamInterface<StartupFailureCase> {};

TEST_P(StartupFailureTest, NamesTheFileAndTheReasonAndLeavesItUntouched) {
    const StartupFailureCase& c = GetParam();
    // rfind with position 0 tests for a prefix, so this covers both read_only_file and
    // read_only_folder. Permission bits do not stop the superuser, so for root these two starts
    // would not fail.
    if (::geteuid() == 0 && std::string(c.label).rfind("read_only", 0) == 0)
        GTEST_SKIP() << "the superuser writes read-only files";
    Install();
    const QString path = dir_.filePath(Q(c.file));
    c.make(path);
    // Read after the file has been spoiled, since that is the state start-up must preserve. For a
    // missing file the array stays empty.
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QStringList shown;
    StartupResult r;
    // For the read-only folder case the mode is put back directly after this call, ahead of the
    // checks, because the temporary folder cannot be emptied and removed without write permission.
    EXPECT_FALSE(AppContext::Start(dir_.path(), &r, [&](const QString& m) { shown << m; }));
    ::chmod(QFile::encodeName(dir_.path()).constData(), 0700);
    EXPECT_EQ(r.outcome, StartupOutcome::ConnectFailed);
    EXPECT_TRUE(r.message.startsWith(Q("数据库连接失败，请重新安装本软件!"))) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(Q("文件：") + path)) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(Q("文件夹：") + dir_.path())) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(Q(c.reason))) << r.message.toStdString();
    EXPECT_EQ(shown, QStringList{r.message});
    // Not a byte changed, and no log or shared-memory file beside it.
    QFile after(path);
    // When the file cannot be opened afterwards, it must have been unreadable before as well. For
    // the missing-file cases this means that start-up did not create one in its place.
    if (after.open(QIODevice::ReadOnly))
        EXPECT_EQ(after.readAll(), before);
    else
        EXPECT_TRUE(before.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
}

INSTANTIATE_TEST_SUITE_P(
    Store, StartupFailureTest,
    ::testing::Values(
        StartupFailureCase{"missing_main", "main.jdb", [](const QString& p) { QFile::remove(p); },
                           "文件不存在"},
        StartupFailureCase{"missing_cominfo", "cominfo.jdb", [](const QString& p) { QFile::remove(p); },
                           "文件不存在"},
        StartupFailureCase{
            "empty_main", "main.jdb",
            [](const QString& p) { QFile(p).open(QIODevice::WriteOnly | QIODevice::Truncate); },
            "文件是空的"},
        StartupFailureCase{"foreign_database", "main.jdb",
                           [](const QString& p) {
                               // Removed first, so RunSql creates a new database that has none of
                               // our tables.
                               QFile::remove(p);
                               RunSql(p, {QStringLiteral("CREATE TABLE photos (id INTEGER, path TEXT)"),
                                          QStringLiteral("INSERT INTO photos VALUES (1, 'a.jpg')")});
                           },
                           "不是本软件的数据库文件"},
        StartupFailureCase{"engine_table_of_another_kind", "main.jdb",
                           [](const QString& p) {
                               QFile::remove(p);
                               // Both table names exist in our own file, but the columns are
                               // different. The case passes only if start-up looks further than
                               // the names of the tables.
                               RunSql(p, {QStringLiteral("CREATE TABLE engine (id INTEGER, speed REAL)"),
                                          QStringLiteral("CREATE TABLE hyb (id INTEGER)")});
                           },
                           "不是本软件的数据库文件"},
        StartupFailureCase{"no_cominfo_table", "cominfo.jdb",
                           [](const QString& p) { RunSql(p, {QStringLiteral("DROP TABLE cominfo")}); },
                           "不是本软件的数据库文件"},
        StartupFailureCase{"not_a_database", "cominfo.jdb",
                           [](const QString& p) {
                               QFile f(p);
                               f.open(QIODevice::WriteOnly | QIODevice::Truncate);
                               // Two pages' worth of bytes without SQLite's header: not empty, and
                               // not a database either, so it must be told apart from the
                               // empty-file case.
                               f.write(QByteArray(8192, 'x'));
                           },
                           "不是本软件的数据库文件"},
        StartupFailureCase{"truncated", "main.jdb",
                           [](const QString& p) {
                               QFile f(p);
                               // ReadWrite, because QFile empties a file that is opened for
                               // writing alone, and this case needs the first part to stay.
                               f.open(QIODevice::ReadWrite);
                               // A third of the file keeps the header and the start of the
                               // content, so it is still recognised as a database and has to be
                               // reported as damaged instead of foreign.
                               f.resize(f.size() / 3);
                           },
                           "数据库文件已损坏"},
        StartupFailureCase{"read_only_file", "cominfo.jdb",
                           [](const QString& p) { ::chmod(QFile::encodeName(p).constData(), 0400); }, "只读"},
        StartupFailureCase{"read_only_folder", "main.jdb",
                           [](const QString& p) {
                               ::chmod(QFile::encodeName(QFileInfo(p).absolutePath()).constData(), 0500);
                           },
                           "只读"}),
    [](const ::testing::TestParamInfo<StartupFailureCase>& info) { return std::string(info.param.label); });

TEST_F(StoreTest, InstallCopiesMissingFilesPrivatelyAndNeverOverwrites) {
    // Neither a nor b exists yet, so the installation has to create the whole path.
    const QString folder = dir_.filePath(QStringLiteral("a/b"));
    InstallResult r = InstallShippedFiles(folder);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.installed, (QStringList{QStringLiteral("main.jdb"), QStringLiteral("cominfo.jdb"),
                                        QStringLiteral("deployment.ini"), QStringLiteral("hint.txt"),
                                        QStringLiteral("rpt.rmf"), QStringLiteral("cover.rmf")}));
    struct stat dirStat {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &dirStat), 0);
    // The mask removes the file-type bits of st_mode and leaves the permissions: 0700 means access
    // for the owner alone.
    EXPECT_EQ(dirStat.st_mode & 0777, 0700u);
    for (const QString& f : r.installed) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder + QLatin1Char('/') + f).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f.toStdString();
    }
    // A user's file stays; only the missing one comes again.
    QFile::remove(folder + QStringLiteral("/deployment.ini"));
    // The extra row makes this main.jdb differ from the shipped one, so an overwrite would be
    // noticed by the count below.
    RunSql(folder + QStringLiteral("/main.jdb"), {QStringLiteral("INSERT INTO dqlist VALUES ('mine', 99)")});
    r = InstallShippedFiles(folder);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.installed, QStringList{QStringLiteral("deployment.ini")});
    EXPECT_EQ(Scalar(folder + QStringLiteral("/main.jdb"),
                     QStringLiteral("SELECT count(*) FROM dqlist WHERE name='mine'")),
              QStringLiteral("1"));
    // Without the shipped files nothing is half installed.
    qputenv("TORVANE_SHARE_DIR", dir_.filePath(QStringLiteral("nowhere")).toLocal8Bit());
    // The source folder does not exist now. The call has to fail without leaving even the first
    // file of the list behind.
    r = InstallShippedFiles(dir_.filePath(QStringLiteral("c")));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("c/main.jdb"))));
}

TEST_F(StoreTest, ConnectionsAreSharedFilesInWalModeWithPrivateSideFiles) {
    Install();
    ASSERT_TRUE(Start());
    // The tests of the SQLite side reach connections() through this cast; it is valid because the
    // context started here runs on a SqliteStore.
    auto& sqlite = static_cast<SqliteStore&>(store());
    QSqlQuery q(sqlite.connections().get(DbFile::Cominfo));
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
    q.finish();
    // A write is needed because the -wal file is what the next check looks at. SQLite gives its
    // side files the permissions of the database file, so the 0600 set at installation carries
    // over.
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO fav (id, name) VALUES (1, 'x')")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(CominfoPath() + QStringLiteral("-wal")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, LongLogIsFoldedBackAndStartsOver) {
    Install();
    ASSERT_TRUE(Start());
    // The count runs for the whole process, so the test looks at the difference and not at the
    // value.
    const long before = sqlite::CheckpointsRun();
    // About a page per row.
    std::vector<Company> batch = Companies(500, 1);
    for (Company& c : batch)
        c[CompanyField::Profile] = std::string(3800, 'x');
    // Allowance for one batch beyond the limit: (500 + 16) × 4096 = 2,113,536 bytes, one page for
    // each row and 16 for the other pages a save touches. The log can pass the limit by the batch
    // that is being committed.
    const qint64 batchBytes = qint64(batch.size() + 16) * 4096;
    int stored = 0;
    // The log never grows past the size at which the writer folds it back itself.
    for (int done = 0; done < sqlite::kCheckpointPages + sqlite::kCheckpointPages / 4;
         done += static_cast<int>(batch.size())) {
        const Result<SaveOutcome> saved = store().companies().save(batch, {});
        ASSERT_TRUE(saved) << saved.status().message().toStdString();
        stored += saved->stored;
        // Checked after every batch, not just at the end, because the log could grow too far in
        // between and be cut back again before the loop is over.
        EXPECT_LE(QFileInfo(CominfoPath() + QStringLiteral("-wal")).size(),
                  qint64(sqlite::kCheckpointPagesOnCommit) * 4096 + batchBytes);
    }
    // The checkpoint thread was asked and ran.
    sqlite::WaitForCheckpoints();
    EXPECT_GT(sqlite::CheckpointsRun(), before);
    // The next write copies what is left; the one after starts the log over and cuts its file back.
    for (int i = 0; i < 2; ++i) {
        const Result<SaveOutcome> saved = store().companies().save(batch, {});
        ASSERT_TRUE(saved);
        stored += saved->stored;
    }
    EXPECT_LE(QFileInfo(CominfoPath() + QStringLiteral("-wal")).size(),
              qint64(sqlite::kCheckpointPages) * 4096 + batchBytes);
    // The count goes by the length of the profile and must equal the sum of what the saves
    // reported, so a row lost while the log was folded back would show.
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT count(*) FROM cominfo WHERE length(jj)=3800")),
              QString::number(stored));
}

TEST_F(StoreTest, WorkerThreadGetsItsOwnConnectionReleasedWhenItEnds) {
    Install();
    ASSERT_TRUE(Start());
    auto& connections = static_cast<SqliteStore&>(store()).connections();
    const QString mine = connections.get(DbFile::Main).connectionName();
    QString theirs;
    int regions = 0;
    // Qt allows a connection to be used only in the thread that created it, so asking for the same
    // file in here must give another one. The local handle and query are gone when the function
    // returns, before the connection is released.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QSqlDatabase db = connections.get(DbFile::Main);
        theirs = db.connectionName();
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT count(*) FROM dqb")) && q.next())
            regions = q.value(0).toInt();
    }));
    worker->start();
    // The wait has to come before the checks: it guarantees that the worker has finished writing
    // theirs and regions, and that its connection has been removed from the registry.
    ASSERT_TRUE(worker->wait(10000));
    // The shipped region table has more than 300 rows, so this shows that the worker's connection
    // really read the file; regions would stay 0 otherwise.
    EXPECT_GT(regions, 300);
    EXPECT_NE(theirs, mine);
    EXPECT_FALSE(theirs.isEmpty());
    EXPECT_FALSE(QSqlDatabase::connectionNames().contains(theirs));
    EXPECT_TRUE(QSqlDatabase::connectionNames().contains(mine));
}

// ---------------------------------------------------------------------------------------------
// What the store reports.

TEST_F(StoreTest, FailedStatementsNameTheFileAndTheReason) {
    Install();
    ASSERT_TRUE(Start());
    auto& connections = static_cast<SqliteStore&>(store()).connections();
    const Status bad = sqlite::Exec(connections, DbFile::Main, QStringLiteral("this is not SQL"));
    EXPECT_FALSE(bad.ok());
    // The failure carries the full path of the file, so with two databases open the message can
    // say which one was concerned.
    EXPECT_EQ(bad.file(), MainPath());
    EXPECT_TRUE(bad.reason().contains(QStringLiteral("syntax error"))) << bad.reason().toStdString();
    const Status missing =
        sqlite::Exec(connections, DbFile::Cominfo, QStringLiteral("INSERT INTO nosuch VALUES (1)"));
    EXPECT_EQ(missing.file(), CominfoPath());
    EXPECT_TRUE(missing.reason().contains(QStringLiteral("no such table"))) << missing.reason().toStdString();
    // Values are bound, never pasted into a statement.
    const QString hostile = Q("O'Neil'); DROP TABLE XTCS; --");
    ASSERT_TRUE(store().settings().write(QStringLiteral("who"), hostile).ok());
    const Result<std::optional<QString>> read = store().settings().read(QStringLiteral("who"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value_or(QString()), hostile);
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT count(*) FROM XTCS WHERE CSMC='who'")),
              QStringLiteral("1"));
}

TEST_F(StoreTest, NewIdsComeFromTheDatabaseAsLargestPlusOne) {
    Install();
    ASSERT_TRUE(Start());
    EngineStore& engines = store().engines();
    const int maxRegion = Scalar(MainPath(), QStringLiteral("SELECT max(id) FROM dqb")).toInt();
    const Result<int> region = engines.insertCategory(CategoryTable::Region, Q("新地区"), 0);
    ASSERT_TRUE(region);
    EXPECT_EQ(*region, maxRegion + 1);
    // The new region's sort number must be the largest as well, which puts it at the end of the
    // list.
    EXPECT_EQ(Scalar(MainPath(), QStringLiteral("SELECT sortid = (SELECT max(sortid) FROM dqb) FROM dqb "
                                                "WHERE id=%1")
                                     .arg(*region)),
              QStringLiteral("1"));
    // Emptied by another connection while the store is open. The first engine then has to get id 1
    // and the second id 2, which a counter kept in memory since start-up would miss.
    RunSql(MainPath(), {QStringLiteral("DELETE FROM engine")});
    TEngine e;
    e.NAME = "first";
    e.ComName = "<h1>(.*?)</h1>";
    const Result<int> first = engines.insertEngine(e, 0, *region, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 1);
    const Result<int> second = engines.insertEngine(e, 0, *region, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 2);
    // The engine's identity is its own id; its name template is stored enciphered and read back plain.
    EXPECT_EQ(Scalar(MainPath(), QStringLiteral("SELECT engineid FROM engine WHERE id=2")),
              QStringLiteral("2"));
    EXPECT_NE(Scalar(MainPath(), QStringLiteral("SELECT comname FROM engine WHERE id=2")),
              Q("<h1>(.*?)</h1>"));
    // Two levels to check: the Result says whether the read worked, and the optional inside it
    // whether there is an engine with this id.
    const Result<std::optional<TEngine>> back = engines.loadEngine(2);
    ASSERT_TRUE(back && *back);
    EXPECT_EQ((*back)->ComName, "<h1>(.*?)</h1>");
}

TEST_F(StoreTest, RegionCodeIsLookedUpByEngineAndBoundName) {
    Install();
    // Engine 1 has two rows for 北京, and the lookup must return the one stored first, 'bj'. The
    // doubled quote is SQL's way of writing O'Brien, which is then asked for with a single one.
    RunSql(MainPath(), {QStringLiteral("INSERT INTO dqdyb VALUES (1, '北京', 'bj'), (2, '北京', 'beijing'), "
                                       "(1, 'O''Brien', 'ob'), (1, '北京', 'second')")});
    ASSERT_TRUE(Start());
    struct Case {
        const char* region;
        int engine;
        const char* code;
    };
    // Besides the hits there is a name that would turn a pasted condition true for every row, a
    // region without a code, and an engine without any. The last three give an empty code and no
    // error.
    for (const Case& c : {Case{"北京", 1, "bj"}, Case{"北京", 2, "beijing"}, Case{"O'Brien", 1, "ob"},
                          Case{"' OR '1'='1", 1, ""}, Case{"上海", 1, ""}, Case{"北京", 3, ""}}) {
        const Result<QString> code = store().engines().regionCode(Q(c.region), c.engine);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, Q(c.code)) << c.region << " " << c.engine;
    }
}

// ---------------------------------------------------------------------------------------------
// Saving companies.

TEST_F(StoreTest, SavingSkipsARowRefusedAloneAndCutsLongNames) {
    Install();
    // Stands for a row that the database itself rejects. ABORT undoes the one statement and leaves
    // the transaction open, which is what allows the other rows of the batch to be stored.
    RunSql(CominfoPath(),
           {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON cominfo WHEN NEW.name='bad' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")});
    ASSERT_TRUE(Start());
    // A value longer than the connection takes refuses its row alone.
    sqlite3_limit(
        sqlite::Connections::handle(static_cast<SqliteStore&>(store()).connections().get(DbFile::Cominfo)),
        SQLITE_LIMIT_LENGTH, 1000);
    std::vector<Company> rows(4);
    rows[0][CompanyField::Name] = "甲公司";
    rows[0][CompanyField::Profile] = "short profile";
    rows[0].engineId = 5;
    rows[0][CompanyField::Extra8] = "eighth";
    rows[1][CompanyField::Name] = "bad";
    rows[2][CompanyField::Name] = QString(200, QChar(0x4E59)).toStdString();  // 200 × "乙": GBK width 400
    rows[2][CompanyField::Tel] = "电话 0755-1";
    rows[2].engineId = 6;
    rows[2].loadDate = "2024-03-05 09:07";
    rows[3][CompanyField::Name] = "too long";
    // One character more than the limit of 1000 set above, so this row fails through its size
    // while the name is harmless.
    rows[3][CompanyField::Profile] = std::string(1001, 'y');
    const Result<SaveOutcome> saved = store().companies().save(rows, {});
    ASSERT_TRUE(saved) << saved.status().message().toStdString();
    // Rows 0 and 2 are stored; row 1 is refused by the trigger and row 3 by the length limit. The
    // save as a whole still succeeds.
    EXPECT_EQ(saved->stored, 2);
    EXPECT_EQ(saved->refused, 2);
    // Empty fields are empty text; a company without a time is stored with the time of the save.
    EXPECT_EQ(Rows(CominfoPath(), QStringLiteral("SELECT engineid, length(name), tel, cs8, cs1 IS NULL, "
                                                 "length(loaddate) FROM cominfo ORDER BY id")),
              (QStringList{QStringLiteral("5|3||eighth|0|16"), Q("6|75|电话 0755-1||0|16")}));
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT name FROM cominfo WHERE engineid=6")),
              QString(75, QChar(0x4E59)));
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT loaddate FROM cominfo WHERE engineid=6")),
              QStringLiteral("2024-03-05 09:07"));
}

TEST_F(StoreTest, NamesAreCutToTheirGbkWidthWhateverTheirLengthInCharacters) {
    Install();
    ASSERT_TRUE(Start());
    const QString wide(QChar(0x4E59));  // "乙": GBK width 2
    const QString dot(QChar(0x00B7));   // "·": two bytes in UTF-8 as in GBK
    struct Case {
        QString name;
        QString stored;
    };
    // The limit is a GBK width of 150. For 80 letters and 40 wide characters, 80 + 80 = 160 is too
    // much, and 35 wide ones fill it exactly: 80 + 70 = 150. With 149 letters the wide character
    // would end at 151 and is dropped whole. The last case has 113 characters and a width of 76 +
    // 74 = 150, so it stays.
    const Case cases[] = {
        {QString(100, QLatin1Char('a')), QString(100, QLatin1Char('a'))},
        {QString(150, QLatin1Char('a')), QString(150, QLatin1Char('a'))},
        {QString(151, QLatin1Char('a')), QString(150, QLatin1Char('a'))},
        // 76 to 150 characters, wider than 150.
        {wide.repeated(76), wide.repeated(75)},
        {wide.repeated(100), wide.repeated(75)},
        {wide.repeated(150), wide.repeated(75)},
        {dot.repeated(80), dot.repeated(75)},
        {QString(80, QLatin1Char('a')) + wide.repeated(40),
         QString(80, QLatin1Char('a')) + wide.repeated(35)},
        // Never inside a character.
        {QString(149, QLatin1Char('a')) + wide, QString(149, QLatin1Char('a'))},
        {wide.repeated(75) + QLatin1Char('a'), wide.repeated(75)},
        {QString(76, QLatin1Char('a')) + wide.repeated(37),
         QString(76, QLatin1Char('a')) + wide.repeated(37)},
    };
    std::vector<Company> rows;
    for (const Case& c : cases) {
        Company company;
        company[CompanyField::Name] = c.name.toStdString();
        rows.push_back(company);
    }
    const Result<SaveOutcome> saved = store().companies().save(rows, {});
    ASSERT_TRUE(saved) << saved.status().message().toStdString();
    // Every row must be stored, as the loop below matches stored names to cases by position.
    ASSERT_EQ(saved->stored, static_cast<int>(std::size(cases)));
    const QStringList stored = Rows(CominfoPath(), QStringLiteral("SELECT name FROM cominfo ORDER BY id"));
    ASSERT_EQ(stored.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(stored[static_cast<qsizetype>(i)], cases[i].stored) << "case " << i;
}

TEST_F(StoreTest, CompaniesAndProgressAreSavedTogetherOrNotAtAll) {
    Install();
    ASSERT_TRUE(Start());
    const int engine = Scalar(MainPath(), QStringLiteral("SELECT min(id) FROM engine")).toInt();
    ProgressUpdate u;
    u.engineId = engine;
    // The six values reappear in the engine table's copy as zt 1, resultcount 3, wcpage 2,
    // pageindex 1, pagecount 5 and walkstart 17. All but the status and the page index differ, so
    // most mix-ups of columns would show.
    u.progress = {kStatusSearching, 3, 2, 1, 5, 17};
    u.withPageCount = true;
    const Result<SaveOutcome> saved = store().companies().save(Companies(3, engine), {u});
    ASSERT_TRUE(saved) << saved.status().message().toStdString();
    EXPECT_TRUE(saved->copyFailure.ok());
    const Result<std::optional<EngineProgress>> progress = store().engines().readProgress(engine);
    ASSERT_TRUE(progress && *progress);
    EXPECT_EQ(**progress, u.progress);
    // The engine table holds a copy.
    EXPECT_EQ(
        Scalar(MainPath(), QStringLiteral("SELECT zt||'|'||resultcount||'|'||wcpage||'|'||pageindex||'|'||"
                                          "pagecount||'|'||walkstart FROM engine WHERE id=%1")
                               .arg(engine)),
        QStringLiteral("1|3|2|1|5|17"));

    // The progress cannot be saved: the companies of the batch are not stored either.
    RunSql(CominfoPath(), {QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON crawlprogress "
                                          "BEGIN SELECT RAISE(ABORT, 'no progress'); END")});
    // Changed from 2 to 3, so the later reads can tell whether they see this update or the first
    // one.
    u.progress.pagesDone = 3;
    const Result<SaveOutcome> refused = store().companies().save(Companies(4, engine, Q("后")), {u});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.status().file(), CominfoPath());
    EXPECT_TRUE(refused.status().reason().contains(QStringLiteral("no progress")));
    // Three rows are those of the first save; the four companies of the refused batch were rolled
    // back with the progress.
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT count(*) FROM cominfo")), QStringLiteral("3"));
    RunSql(CominfoPath(), {QStringLiteral("DROP TRIGGER refuse")});

    // The engine table refuses its copy: the save stands, says so, and the saved progress is read.
    RunSql(MainPath(), {QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON engine "
                                       "BEGIN SELECT RAISE(ABORT, 'no copy'); END")});
    // The same batch again. Companies and progress are in cominfo.jdb and go in now, while the
    // copy belongs to main.jdb, so its failure is reported in copyFailure and does not undo the
    // save.
    const Result<SaveOutcome> copied = store().companies().save(Companies(4, engine, Q("后")), {u});
    ASSERT_TRUE(copied) << copied.status().message().toStdString();
    EXPECT_FALSE(copied->copyFailure.ok());
    EXPECT_EQ(copied->copyFailure.file(), MainPath());
    const Result<std::optional<EngineProgress>> after = store().engines().readProgress(engine);
    ASSERT_TRUE(after && *after);
    EXPECT_EQ((*after)->pagesDone, 3);
    // An engine shows the saved progress too.
    const Result<std::optional<TEngine>> loaded = store().engines().loadEngine(engine);
    ASSERT_TRUE(loaded && *loaded);
    // The row in the engine table still holds the 2 of the first save, because its update was
    // refused. The 3 has to come from the saved progress, which takes precedence when an engine is
    // loaded.
    EXPECT_EQ((*loaded)->wcpage, 3);
}

// A save the files cannot take fails as a whole, says why, and keeps everything stored before.
struct SaveFailureCase {
    const char* label;
    const char* reason;  // part of the failure's reason
};

void PrintTo(const SaveFailureCase& c, std::ostream* os) {
    *os << c.label;
}

// Opens the store directly instead of through AppContext, because it needs to choose the busy
// time-out. With a short one the locked case fails quickly instead of waiting.
class SaveFailureTest : public StoreTest, public ::testing::WithParamInterface<SaveFailureCase> {
protected:
    // Opens the folder with a short busy time-out, stores a first batch.
    void Prepare() {
        Install();
        sqlite::OpenFailure failure;
        store_ = SqliteStore::Open(dir_.path(), "A1B2C3D4E5F60718", &failure, 300);
        ASSERT_TRUE(store_) << failure.reason.toStdString();
        // The ten companies are the content that a failed save must leave alone. An ASSERT in this
        // function ends Prepare, not the test.
        ASSERT_TRUE(store_->companies().save(Companies(10, 1, Q("先")), {}));
    }
    // Belongs to the derived class and is therefore destroyed before the base's temporary folder.
    std::unique_ptr<SqliteStore> store_;
};

TEST_P(SaveFailureTest, FailsWholeAndLosesNothing) {
    const std::string label = GetParam().label;
    Prepare();
    sqlite3* raw = nullptr;
    rlimit limit{};
    // 200 profiles of 2000 characters come to some 400,000 bytes, so the save has to write many
    // pages. The same batch is used again after the cause is removed.
    const std::vector<Company> batch = [&] {
        std::vector<Company> rows = Companies(200, 1, Q("后"));
        for (Company& c : rows)
            c[CompanyField::Profile] = std::string(2000, 'z');
        return rows;
    }();
    if (label == "locked") {
        // Another program holds the write lock longer than the busy time-out.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(CominfoPath()).constData(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else if (label == "disk_full") {
        // No file of the process may grow past its size now.
        ::signal(SIGXFSZ, SIG_IGN);
        // The signal is ignored because its default action would kill the process; ignored, the
        // write past the limit returns an error that SQLite can report. The old limit is kept so
        // that it can be restored.
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        rlimit small = limit;
        // Lowers the soft limit alone, because an ordinary process may raise that again up to the
        // hard limit, which it could not get back once lowered.
        small.rlim_cur = static_cast<rlim_t>(QFileInfo(CominfoPath()).size() + 8192);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    } else if (label == "damaged_index") {
        // The store has to be closed before the bytes are changed, so it holds no open connection
        // or cached copy of the page.
        store_.reset();
        const int root =
            Scalar(CominfoPath(),
                   QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name='cominfo_engineid'"))
                .toInt();
        // An index that is not found gives 0 here, and page 1 holds the file header and the
        // schema, so overwriting either offset would test something else.
        ASSERT_GT(root, 1);
        // Moves everything from the log into the file and empties the log. A good copy of the page
        // left in the log would be read in place of the damaged one.
        RunSql(CominfoPath(), {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")});
        QFile f(CominfoPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // SQLite numbers pages from 1, so page 5 begins at 4 × 4096 = 16384. Exactly one page is
        // overwritten, and it belongs to an index, so the file can still be opened and the damage
        // is met when the save updates that index.
        f.seek(qint64(root - 1) * 4096);
        f.write(QByteArray(4096, '\x5a'));
        f.close();
        sqlite::OpenFailure failure;
        store_ = SqliteStore::Open(dir_.path(), "A1B2C3D4E5F60718", &failure, 300);
        ASSERT_TRUE(store_) << failure.reason.toStdString();
    }
    const Result<SaveOutcome> saved = store_->companies().save(batch, {});
    // The limit and the lock are undone before the first ASSERT. An ASSERT that fails leaves the
    // function at once, and the limit would then stay in force for all later tests of the process.
    if (label == "disk_full")
        ::setrlimit(RLIMIT_FSIZE, &limit);
    if (raw) {
        sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.status().file(), CominfoPath());
    EXPECT_TRUE(saved.status().reason().contains(Q(GetParam().reason)))
        << saved.status().reason().toStdString();
    if (label == "damaged_index")
        return;  // the file itself is damaged: what it holds is not the question
    // Nothing of the batch, everything before it; and once the cause is gone the same batch goes in.
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT count(*) FROM cominfo")), QStringLiteral("10"));
    const Result<SaveOutcome> again = store_->companies().save(batch, {});
    ASSERT_TRUE(again) << again.status().message().toStdString();
    // All 200 rows go in at the second try, which with the 10 from Prepare makes the 210 checked
    // below.
    EXPECT_EQ(again->stored, 200);
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT count(*) FROM cominfo")), QStringLiteral("210"));
}

// The reasons are fragments of SQLite's own messages, such as "database is locked". "disk" is kept
// short because it fits both "disk I/O error" and "database or disk is full".
INSTANTIATE_TEST_SUITE_P(Store, SaveFailureTest,
                         ::testing::Values(SaveFailureCase{"locked", "locked"},
                                           SaveFailureCase{"disk_full", "disk"},
                                           SaveFailureCase{"damaged_index", "malformed"}),
                         [](const ::testing::TestParamInfo<SaveFailureCase>& info) {
                             return std::string(info.param.label);
                         });

// ---------------------------------------------------------------------------------------------
// Compaction.

void FillAndThin(const QString& path) {
    // One transaction around the inserts: otherwise each of the 3000 would be committed to disk by
    // itself.
    QStringList s{QStringLiteral("BEGIN")};
    for (int i = 0; i < 3000; ++i)
        s << QStringLiteral("INSERT INTO cominfo (name, jj, engineid) VALUES ('公司%1', '%2', %3)")
                 .arg(i)
                 .arg(QString(300, QLatin1Char('x')))
                 .arg(i % 7);
    // Deletes every third id, spread over the whole table. In a table that was empty 1000 of 3000
    // rows go and leave free space between the others, which is what compaction can win back.
    s << QStringLiteral("COMMIT") << QStringLiteral("DELETE FROM cominfo WHERE id % 3 = 0");
    RunSql(path, s);
}

TEST_F(StoreTest, CompactionKeepsEveryRowAndShrinksTheFile) {
    Install();
    FillAndThin(CominfoPath());
    // Brings the whole content into the main file, so that the size measured next is not missing
    // pages that are still in the log.
    RunSql(CominfoPath(), {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")});
    const QStringList before = Dump(CominfoPath());
    const qint64 sizeBefore = QFileInfo(CominfoPath()).size();

    ASSERT_TRUE(Start());
    const Status compacted = store().companies().compact();
    ASSERT_TRUE(compacted.ok()) << compacted.message().toStdString();
    EXPECT_LT(QFileInfo(CominfoPath()).size(), sizeBefore);
    // The start-up's own writes (SoftVer) aside, every row is as it was.
    QStringList after = Dump(CominfoPath());
    EXPECT_EQ(after, before);
    // Looks for working files of the compaction by their prefix; Hidden is included so that none
    // is overlooked.
    EXPECT_TRUE(QDir(dir_.path()).entryList({QStringLiteral("~SM*")}, QDir::Files | QDir::Hidden).isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(CominfoPath()).constData(), &st), 0);
    // Compaction puts a new file in the place of the old one, so the permissions have to be set on
    // it afresh and are checked again.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The connection works again, in WAL mode.
    ASSERT_TRUE(WriteXTCS(store().settings(), QStringLiteral("after"), QStringLiteral("compaction")).ok());
    // The write and the read both go through the store, which shows that its connection was
    // reopened on the new file.
    EXPECT_EQ(ReadXTCS(store().settings(), QStringLiteral("after"), QString()).valueOr(QString()),
              QStringLiteral("compaction"));
    QSqlQuery q(static_cast<SqliteStore&>(store()).connections().get(DbFile::Cominfo));
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
}

TEST_F(StoreTest, CompactionFailureAtAnyStepLeavesTheFileWholeAndUsable) {
    for (CompactStep step : {CompactStep::Exclusive, CompactStep::Copy, CompactStep::Lock, CompactStep::Sync,
                             CompactStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        QTemporaryDir dir;
        ASSERT_TRUE(InstallShippedFiles(dir.path()).ok);
        const QString path = dir.filePath(QStringLiteral("cominfo.jdb"));
        FillAndThin(path);
        ASSERT_TRUE(Start(dir.path()));
        const QStringList before = Dump(path);

        // Switched on for a single call and off directly after it, before the checks, because the
        // test compacts once more further down and expects that to work.
        sqlite::SetCompactFailureForTest(step);
        const Status failed = store().companies().compact();
        sqlite::SetCompactFailureForTest(CompactStep::None);
        EXPECT_FALSE(failed.ok());
        EXPECT_EQ(failed.file(), path);
        EXPECT_FALSE(failed.reason().isEmpty());

        EXPECT_EQ(Dump(path), before);
        // Equal dumps show that the rows are intact; this asks SQLite to check the structure and
        // the indexes too, and it answers with one row "ok" when it finds nothing.
        EXPECT_EQ(Scalar(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_TRUE(
            QDir(dir.path()).entryList({QStringLiteral("~SM*")}, QDir::Files | QDir::Hidden).isEmpty());
        ASSERT_TRUE(WriteXTCS(store().settings(), QStringLiteral("after"), QStringLiteral("failure")).ok());
        EXPECT_EQ(ReadXTCS(store().settings(), QStringLiteral("after"), QString()).valueOr(QString()),
                  QStringLiteral("failure"));
        // And a compaction without failure works afterwards.
        EXPECT_TRUE(store().companies().compact().ok());
        // The folder of this round is a local variable and goes at the end of the loop body, so
        // the context has to be closed before it.
        context_.reset();
    }
}

TEST_F(StoreTest, CompactionRefusesWhileAnotherConnectionIsOpen) {
    Install();
    FillAndThin(CominfoPath());
    ASSERT_TRUE(Start());
    const QStringList before = Dump(CominfoPath());
    auto& connections = static_cast<SqliteStore&>(store()).connections();
    // A second connection to the same file, separate from the one the store uses itself.
    QSqlDatabase other = connections.openFresh(DbFile::Cominfo);
    ASSERT_TRUE(other.isOpen());
    {
        // SQLite opens a file only when it is first needed, so the connection reads once. The
        // block then ends the query, which leaves a connection that is open but idle: that alone
        // must be enough for the refusal.
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM cominfo")) && q.next());
    }
    const Status refused = store().companies().compact();
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.file(), CominfoPath());
    // The other connection still writes into the file that is in use.
    {
        // Had the file been replaced by a new one, this insert would still succeed but go into the
        // old file, which no longer has a name. The read by path further down is what shows that
        // it arrived.
        QSqlQuery q(other);
        EXPECT_TRUE(q.exec(QStringLiteral("INSERT INTO fav (id, name) VALUES (1, 'still here')")));
    }
    sqlite::Connections::closeFresh(other);
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT name FROM fav")), QStringLiteral("still here"));
    QStringList after = Dump(CominfoPath());
    // Takes the row written on purpose out of the dump and checks that it was there exactly once;
    // the rest must match the state before the refused compaction.
    EXPECT_EQ(after.removeAll(QStringLiteral("1|still here|0|0")), 1);
    EXPECT_EQ(after, before);
}

// ---------------------------------------------------------------------------------------------
// Two processes write cominfo.jdb at once: this test program, started twice in a helper mode.

constexpr int kChildBatches = 60;
// With 60 batches each child stores 60 × 25 = 1500 companies, committed in many small transactions
// so that the two processes meet often.
constexpr int kChildBatchSize = 25;

// The DISABLED_ prefix keeps this out of ordinary runs. The test below starts it by passing the
// flag that runs disabled tests together with a filter for this name, and hands over the folder
// and a tag in the environment.
TEST(StoreChild, DISABLED_Writer) {
    const QString dir = qEnvironmentVariable("TORVANE_CHILD_DIR");
    const QString tag = qEnvironmentVariable("TORVANE_CHILD_TAG");
    // Someone may run all disabled tests by hand; without the folder there is nothing to write to.
    if (dir.isEmpty())
        GTEST_SKIP() << "helper of TwoProcessesWriteCominfoAtOnce";
    StartupResult r;
    // Each child runs the complete start-up sequence, so the two also meet while opening and
    // checking the same files.
    std::unique_ptr<AppContext> context = AppContext::Start(dir, &r);
    ASSERT_TRUE(context) << r.message.toStdString();
    int stored = 0;
    for (int b = 0; b < kChildBatches; ++b) {
        std::vector<Company> rows(kChildBatchSize);
        for (int i = 0; i < kChildBatchSize; ++i) {
            // The number runs on across the batches: b = 2 and i = 3 give 2 × 25 + 3 = 53, so the
            // first child's name is A-53. No name repeats within a process, and the tag separates
            // the two.
            rows[static_cast<size_t>(i)][CompanyField::Name] =
                QStringLiteral("%1-%2").arg(tag).arg(b * kChildBatchSize + i).toStdString();
            rows[static_cast<size_t>(i)][CompanyField::Source] = tag.toStdString();
            rows[static_cast<size_t>(i)].engineId = tag == QLatin1String("A") ? 1 : 2;
        }
        const Result<SaveOutcome> saved = context->store().companies().save(rows, {});
        ASSERT_TRUE(saved) << saved.status().message().toStdString();
        stored += saved->stored;
        // A second small write after each batch, to another table. The value left at the end is
        // the number of the last batch.
        ASSERT_TRUE(
            WriteXTCS(context->store().settings(), QStringLiteral("last-") + tag, QString::number(b)).ok());
    }
    EXPECT_EQ(stored, kChildBatches * kChildBatchSize);
}

TEST_F(StoreTest, TwoProcessesWriteCominfoAtOnce) {
    Install();
    QProcess children[2];
    const char* tags[2] = {"A", "B"};
    // Both are started before either is waited for, otherwise they would run one after the other
    // and never compete.
    for (int i = 0; i < 2; ++i) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TORVANE_CHILD_DIR"), dir_.path());
        env.insert(QStringLiteral("TORVANE_CHILD_TAG"), Q(tags[i]));
        children[i].setProcessEnvironment(env);
        // Joins error output to standard output, so the message of a failed child contains
        // everything it printed.
        children[i].setProcessChannelMode(QProcess::MergedChannels);
        children[i].start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--gtest_also_run_disabled_tests"),
                           QStringLiteral("--gtest_filter=StoreChild.DISABLED_Writer")});
    }
    for (QProcess& c : children) {
        ASSERT_TRUE(c.waitForFinished(120000));
        // googletest ends with a code other than 0 when a test fails, so any failed check in a
        // child appears here along with its output.
        EXPECT_EQ(c.exitCode(), 0) << c.readAll().toStdString();
    }
    const QString n = QString::number(kChildBatches * kChildBatchSize);
    // Each tag must have 1500 rows with 1500 distinct names: fewer rows would mean lost batches,
    // and fewer distinct names would mean batches stored twice.
    EXPECT_EQ(
        Rows(CominfoPath(), QStringLiteral("SELECT notefrom, count(*), count(DISTINCT name) FROM cominfo "
                                           "GROUP BY notefrom ORDER BY notefrom")),
        (QStringList{QStringLiteral("A|%1|%1").arg(n), QStringLiteral("B|%1|%1").arg(n)}));
    // Both settings must hold 59, the number of the last batch. As the two values are equal, the
    // order in which group_concat joins them does not matter.
    EXPECT_EQ(
        Scalar(CominfoPath(), QStringLiteral("SELECT group_concat(ZFCS) FROM XTCS WHERE CSMC LIKE 'last-%'")),
        QStringLiteral("%1,%1").arg(kChildBatches - 1));
}

}  // namespace
}  // namespace torvane

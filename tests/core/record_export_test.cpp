// Exports of stored records: the record condition of the export dialog, the store's streamed
// reading and its database export, LastExport, and every file read back by a reader of its own
// (FreeXL, libzip with Qt's XML reader, an RFC 4180 reader, GBK decoding, SQLite).
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <set>
#include <string>
#include <vector>

#include "export/exportcondition.h"
#include "export/recordexport.h"
#include "support/export_readers.h"
#include "support/test_context.h"
#include "util/text.h"

namespace torvane {
namespace {

using namespace torvane::testing;

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// Values that break careless writers: quotes, commas, line breaks, a tab, Chinese text, text
// that looks like a number.
constexpr char kTrickyName[] = "杭州\"新星\"科技, 有限公司";
// In the .txt export the CR and the LF each become a space, so this value reads back there with
// two spaces between the numbers.
constexpr char kTrickyTel[] = "0571-8888\r\n0571-9999";
constexpr char kTrickyProfile[] = "第一行\n第二行\t制表, \"引号\"";

// A fixed export time, so that the LastExport values can be compared exactly with kNowText.
const QDateTime kNow(QDate(2024, 5, 1), QTime(10, 30, 15));
constexpr char kNowText[] = "2024-05-01 10:30:15";

// Telephone and e-mail are derived from the name, so a value that ends up in the wrong row shows.
// The postcode starts with a zero, which would be lost if an export turned it into a number.
// Fields not set here, such as the profile, are stored as empty text, not as null.
Company MakeCompany(const std::string& name, long long engineId, const QString& loadDate) {
    Company c;
    c[CompanyField::Name] = name;
    c.engineId = engineId;
    c.loadDate = loadDate.toStdString();
    c[CompanyField::Tel] = "tel-" + name;
    c[CompanyField::Email] = name + "@example.cn";
    c[CompanyField::Postcode] = "0571";
    return c;
}

// Keeps the stored data in folder_ and the exported files in out_, so that a listing of out_ shows
// what the exports left behind and nothing else. Most tests save records, export them and then
// check three things: the result, the files, and LastExport as read from the company file.
class RecordExportTest : public ::testing::Test {
protected:
    // The engines are inserted before the store is opened. A fatal failure here or in Open() keeps
    // the test body from running.
    void SetUp() override {
        ASSERT_TRUE(folder_.installed());
        // Industry 31 holds 501 and 502, region 77 holds 503, region 78 none; 9008 is the shipped
        // keyword engine, 9001 a shipped engine of region 9000.
        ASSERT_TRUE(folder_.execMain(
            Q("INSERT INTO engine (id, name, hy, dq, bz) VALUES (501, 'a', 31, 0, 0), (502, 'b', 31, 0, 0), "
              "(503, 'c', 0, 77, 0)")));
        Open();
    }
    // Also called again by tests that need another busy time-out, or that changed the company file
    // while the store was closed.
    void Open(int busyTimeoutMs = 0) {
        ASSERT_NE(folder_.open(busyTimeoutMs), nullptr) << folder_.lastStartup().message.toStdString();
    }

    CompanyStore& companies() { return folder_.app().store().companies(); }
    EngineStore& engines() { return folder_.app().store().engines(); }
    QString Out(const char* name) const { return QDir(out_.path()).filePath(Q(name)); }
    // Hidden files are listed too, so a temporary file left behind by an export makes the
    // comparison fail, not only a wrong target.
    QStringList OutEntries() const {
        return QDir(out_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Insists that every record was stored. The tests rely on this when they expect ids counted
    // from 1 in the order of the vector.
    void Save(const std::vector<Company>& records) {
        const Result<SaveOutcome> saved = companies().save(records, {});
        ASSERT_TRUE(saved.ok()) << saved.status().message().toStdString();
        ASSERT_EQ(saved->stored, static_cast<int>(records.size()));
    }

    // r1 … r6: engine, stored today or yesterday.
    void SaveSix() {
        // The dates are relative to the current day because the condition overload of NamesOf()
        // passes the current day to ExportFilter. 23:59 is the last minute that must not count as
        // today.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd 08:00"));
        const QString lastNight =
            QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd 23:59"));
        Save({MakeCompany("r1", 501, today), MakeCompany("r2", 502, lastNight), MakeCompany("r3", 503, today),
              MakeCompany("r4", 9008, lastNight), MakeCompany("r5", 0, today),
              MakeCompany("r6", 9001, lastNight)});
    }

    // The names of the records of a filter, in the order the export reads them.
    std::vector<std::string> NamesOf(const CompanyFilter& filter) {
        // Reads the source directly instead of exporting, so LastExport stays as it is and a test
        // may call this between its exports.
        Result<std::unique_ptr<CompanyRecordSource>> source = companies().openRecords(filter, {"name"});
        EXPECT_TRUE(source.ok()) << source.status().message().toStdString();
        std::vector<std::string> names;
        if (!source)
            return names;
        ExportRow row;
        RowSource::Fetch fetch;
        while ((fetch = (*source)->Next(row)) == RowSource::Fetch::Row)
            names.push_back(row[0].text);
        // The loop stops at the end as well as at an error. Without this check a failed read would
        // pass for a shorter list of records.
        EXPECT_EQ(fetch, RowSource::Fetch::End) << (*source)->error();
        return names;
    }

    // Takes the same path as an export from the dialog: the condition becomes a filter with the
    // help of the engines and the scheduled engine list, then the filter is read. A condition that
    // cannot be turned into a filter fails the test and gives an empty list.
    std::vector<std::string> NamesOf(const ExportCondition& condition) {
        const Result<CompanyFilter> filter =
            ExportFilter(engines(), condition, folder_.app().settings().teskEngineId, QDate::currentDate());
        EXPECT_TRUE(filter.ok()) << filter.status().message().toStdString();
        return filter ? NamesOf(*filter) : std::vector<std::string>{};
    }

    // One "name=time" entry for each record, in id order, so a test may pick one by position: with
    // the six records of SaveSix(), entry 2 is r3. Null is spelled out because joining text with
    // null in SQL gives null and would lose the name.
    QStringList Exported() {
        return ColumnOn(folder_.companyFile(),
                        Q("SELECT name || '=' || COALESCE(LastExport, 'NULL') FROM cominfo ORDER BY id"));
    }

    TestFolder folder_;
    QTemporaryDir out_;
};

// Turns each kind of condition into a filter and compares the names it selects. Every record has
// its own engine or day, so a condition that is too wide or too narrow changes the list.
TEST_F(RecordExportTest, ConditionsSelectTheirRecords) {
    SaveSix();
    // The list of scheduled engines is free text: the space after the comma is tolerated and "x",
    // which is no number, is passed over. The "scheduled engines" case therefore gets r3 (503) and
    // r6 (9001).
    folder_.app().settings().teskEngineId = Q("503, 9001,x");
    using Sites = ExportCondition::Sites;
    using Range = ExportCondition::Range;
    auto category = [](int hy, int dq) {
        ExportCondition c;
        c.sites = Sites::Category;
        c.industryId = hy;
        c.regionId = dq;
        return c;
    };
    ExportCondition engine;
    engine.sites = Sites::Engine;
    engine.engineId = 502;
    ExportCondition picked;
    picked.sites = Sites::Picked;
    // The ids are out of order and 777 has no records. The result still comes in record order, r1
    // before r3, and the id without records does no harm.
    picked.pickedIds = {503, 501, 777};
    ExportCondition today;
    today.range = Range::Today;
    // Place and day must both hold: industry 31 has r1 and r2, but r2 was stored yesterday, so r1
    // alone remains.
    ExportCondition industryToday = category(31, 0);
    industryToday.range = Range::Today;
    ExportCondition given = category(31, 0);
    given.range = Range::New;
    // A filter given in records takes the place of the category: r4 and r5 are selected although
    // neither belongs to industry 31. Engine 0 is an ordinary value in this list and selects r5,
    // the record stored without an engine.
    given.records = CompanyFilter();
    given.records->engineIds = std::vector<long long>{9008, 0};

    // In a category, 0 means that this part sets no limit, so (0, 0) selects all six records. The
    // negative values pick special groups: (-1, -1) the keyword engine's record and (0, -2) those
    // of the scheduled engines.
    const struct {
        const char* name;
        ExportCondition condition;
        std::vector<std::string> names;
    } cases[] = {
        {"全部引擎", ExportCondition(), {"r1", "r2", "r3", "r4", "r5", "r6"}},
        {"当前引擎", engine, {"r2"}},
        {"industry", category(31, 0), {"r1", "r2"}},
        {"region", category(0, 77), {"r3"}},
        // A category without engines selects no record (not those of engine 0).
        {"empty region", category(0, 78), {}},
        {"keyword engines", category(-1, -1), {"r4"}},
        {"scheduled engines", category(0, -2), {"r3", "r6"}},
        {"no category", category(0, 0), {"r1", "r2", "r3", "r4", "r5", "r6"}},
        {"指定引擎", picked, {"r1", "r3"}},
        {"当天搜索数据", today, {"r1", "r3", "r5"}},
        {"industry today", industryToday, {"r1"}},
        {"query result", given, {"r4", "r5"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NamesOf(c.condition), c.names) << c.name;
}

// Follows the marks through a cancelled export, a spreadsheet export and a database export. After
// each step the "new" condition must select just the records that no completed export has written.
TEST_F(RecordExportTest, LastExportIsSetOnlyOnTheRecordsWritten) {
    SaveSix();
    ExportCondition newOnly;
    newOnly.range = ExportCondition::Range::New;
    ExportCondition industry;
    industry.sites = ExportCondition::Sites::Category;
    industry.industryId = 31;
    // The scheduled engine list may stay empty here, as industry 31 is found from the engines' own
    // rows.
    const Result<CompanyFilter> filter = ExportFilter(engines(), industry, {}, QDate::currentDate());
    ASSERT_TRUE(filter.ok());

    // A cancelled export writes no file and marks nothing, whatever the format.
    for (const char* file : {"x.xls", "x.db", "x.csv"}) {
        // The callback cancels at its first call. That call has to come even for a set as small as
        // these two records, or the export would run to its end.
        const ExportResult cancelled = ExportRecords(companies(), *filter, {}, Out(file), kNow,
                                                     [](long long) { return ExportReply::Cancel; });
        EXPECT_EQ(cancelled.status, ExportResult::Status::Cancelled) << file;
    }
    EXPECT_EQ(OutEntries(), QStringList());
    EXPECT_EQ(NamesOf(newOnly), (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5", "r6"}));

    const ExportResult written = ExportRecords(companies(), *filter, {}, Out("industry.xlsx"), kNow);
    ASSERT_TRUE(written.ok()) << written.error.toStdString();
    EXPECT_TRUE(written.markError.isEmpty()) << written.markError.toStdString();
    // The filter selects r1 and r2 only. The other four must keep null, not merely another time.
    EXPECT_EQ(Exported(), (QStringList{Q("r1=") + Q(kNowText), Q("r2=") + Q(kNowText), Q("r3=NULL"),
                                       Q("r4=NULL"), Q("r5=NULL"), Q("r6=NULL")}));
    // "最新数据" now means the records not exported yet.
    EXPECT_EQ(NamesOf(newOnly), (std::vector<std::string>{"r3", "r4", "r5", "r6"}));

    ExportCondition region;
    region.sites = ExportCondition::Sites::Category;
    region.regionId = 77;
    const Result<CompanyFilter> regionFilter = ExportFilter(engines(), region, {}, QDate::currentDate());
    const QDateTime later = kNow.addDays(1);
    // The upper-case extension must choose the database format as well. Only the name column is
    // written, yet the record is marked like one exported with all its columns.
    const ExportResult database =
        ExportRecords(companies(), *regionFilter, {"name"}, Out("region.DB"), later);
    ASSERT_TRUE(database.ok()) << database.error.toStdString();
    EXPECT_EQ(database.records, 1);
    // The second export ran a day later by its own clock: kNow plus one day gives 2024-05-02 at
    // the same time of day.
    EXPECT_EQ(Exported()[2], Q("r3=2024-05-02 10:30:15"));
    EXPECT_EQ(NamesOf(newOnly), (std::vector<std::string>{"r4", "r5", "r6"}));
}

// A filter that selects no record writes no file in any format (no header-only file, no empty
// table) and says so; LastExport stays as it was.
TEST_F(RecordExportTest, AnExportWithoutARecordWritesNoFile) {
    SaveSix();
    CompanyFilter none;
    // No engine has this id and no record refers to it, so the filter is valid but selects
    // nothing.
    none.engineId = 999;
    for (const char* file : {"a.xls", "a.xlsx", "a.csv", "a.txt", "a.db"}) {
        SCOPED_TRACE(file);
        const ExportResult result = ExportRecords(companies(), none, {}, Out(file), kNow);
        EXPECT_EQ(result.status, ExportResult::Status::NoRecords);
        EXPECT_EQ(result.written, 0);
        EXPECT_TRUE(result.files.isEmpty());

        // The counterpart for the same format and file name: with one record the file is written.
        // This shows that the result above came from the empty set and not from a format that
        // cannot write here.
        CompanyFilter one;
        one.engineId = 503;
        const ExportResult written = ExportRecords(companies(), one, {"name"}, Out(file), kNow);
        ASSERT_TRUE(written.ok()) << written.error.toStdString();
        EXPECT_EQ(written.written, 1);
        EXPECT_EQ(written.files, QStringList{Out(file)});
        // Removed so that the listing after the loop must be empty. Anything found there was left
        // by one of the exports.
        QFile::remove(Out(file));
    }
    EXPECT_EQ(OutEntries(), QStringList());
    EXPECT_EQ(Exported().filter(Q("=NULL")).size(), 5);  // r3 alone, marked by the exports of one
}

// Writes the same three records in each format and reads them back. They cover awkward text, a
// record with engine 0 and empty text, and a record whose columns are null, so each format shows
// how it tells these apart, or that it doesn't.
TEST_F(RecordExportTest, EveryFormatReadsBackWithTheStoredText) {
    Company tricky = MakeCompany(kTrickyName, 501, Q("2024-05-01 10:30"));
    tricky[CompanyField::Tel] = kTrickyTel;
    tricky[CompanyField::Profile] = kTrickyProfile;
    Save({tricky, MakeCompany("北京公司", 0, Q("2024-05-02 08:00"))});
    // A record whose engine is unknown (null), as files of older versions hold.
    ASSERT_TRUE(folder_.execCominfo(Q("INSERT INTO cominfo (name, engineid) VALUES ('无引擎', NULL)")));
    // The captions are translated to column names in the order given: name, tel and jj.
    const std::vector<std::string> fields = *ExportColumnsOf(Q("公司名称,联系电话,公司简介"));

    // .xls through FreeXL: the headings, the stored text (line breaks and all), null and 0.
    ExportResult xls = ExportRecords(companies(), {}, {}, Out("all.XLS"), kNow);
    // An empty column list stands for all columns and an empty filter for all records, which gives
    // the heading row and three records below.
    ASSERT_TRUE(xls.ok()) << xls.error.toStdString();
    std::optional<Grid> grid = ReadXls(Out("all.XLS"));
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->size(), 4u);
    EXPECT_EQ((*grid)[0][0], TextCell("id"));
    EXPECT_EQ((*grid)[0][1], TextCell("公司名称"));
    EXPECT_EQ((*grid)[0][11], TextCell("engineid"));
    // Every column of cominfo but the exports' own LastExport, the query tool's last.
    EXPECT_EQ((*grid)[0].back(), TextCell("jjlb"));
    EXPECT_EQ(std::count((*grid)[0].begin(), (*grid)[0].end(), TextCell("lastexport")), 0);
    // Compared with the table itself instead of a fixed number, so a column added to cominfo must
    // appear in the export too. The one column of difference is LastExport.
    EXPECT_EQ((*grid)[0].size() + 1,
              static_cast<std::size_t>(
                  RowsOn(folder_.companyFile(), Q("SELECT name FROM pragma_table_info('cominfo')")).size()));
    EXPECT_EQ((*grid)[1][0], NumberCell("1"));
    EXPECT_EQ((*grid)[1][1], TextCell(kTrickyName));
    EXPECT_EQ((*grid)[1][3], TextCell(kTrickyTel));
    // Still text with its leading zero; a number cell would hold 571.
    EXPECT_EQ((*grid)[1][6], TextCell("0571"));
    EXPECT_EQ((*grid)[1][9], TextCell(kTrickyProfile));
    EXPECT_EQ((*grid)[1][11], NumberCell("501"));
    EXPECT_EQ((*grid)[2][11], NumberCell("0"));
    // Null gives an empty cell, while the engine id 0 one row above is a real number. The two must
    // not be mixed up.
    EXPECT_EQ((*grid)[3][11], ReadCell{});

    // .xlsx of the chosen fields.
    const ExportResult xlsx = ExportRecords(companies(), {}, fields, Out("some.xlsx"), kNow);
    ASSERT_TRUE(xlsx.ok()) << xlsx.error.toStdString();
    grid = ReadXlsx(Out("some.xlsx"));
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->size(), 4u);
    EXPECT_EQ((*grid)[0],
              (std::vector<ReadCell>{TextCell("公司名称"), TextCell("联系电话"), TextCell("公司简介")}));
    EXPECT_EQ((*grid)[1],
              (std::vector<ReadCell>{TextCell(kTrickyName), TextCell(kTrickyTel), TextCell(kTrickyProfile)}));

    // .csv through an RFC 4180 reader.
    const ExportResult csv = ExportRecords(companies(), {}, fields, Out("some.csv"), kNow);
    ASSERT_TRUE(csv.ok()) << csv.error.toStdString();
    const QByteArray bytes = ReadAll(Out("some.csv"));
    // The reader starts after the first three bytes of the file, which stand before the first
    // heading. They are not compared here.
    const auto records =
        ParseCsv(std::string_view(bytes.constData() + 3, static_cast<std::size_t>(bytes.size() - 3)));
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 4u);
    // Row 0 holds the headings, so the records start at index 1.
    EXPECT_EQ((*records)[1], (std::vector<std::string>{kTrickyName, kTrickyTel, kTrickyProfile}));
    // CSV has no null: the missing telephone and profile read back as empty text.
    EXPECT_EQ((*records)[3], (std::vector<std::string>{"无引擎", "", ""}));

    // .txt: GBK, tab after each value, breaks inside values made spaces.
    const ExportResult txt = ExportRecords(companies(), {}, fields, Out("some.txt"), kNow);
    ASSERT_TRUE(txt.ok()) << txt.error.toStdString();
    // This format has no heading line. The CR and LF of the telephone become two spaces, the line
    // break and the tab of the profile one each, so a tab in the file always ends a value. Empty
    // and null values leave just their tab, as in the last two lines.
    EXPECT_EQ(GbkToUtf8(ReadAll(Out("some.txt")).toStdString()),
              std::string(kTrickyName) + "\t0571-8888  0571-9999\t第一行 第二行 制表, \"引号\"\t\r\n" +
                  "北京公司\ttel-北京公司\t\t\r\n无引擎\t\t\t\r\n");

    // .db through SQLite.
    const ExportResult db = ExportRecords(companies(), {}, fields, Out("some.db"), kNow);
    ASSERT_TRUE(db.ok()) << db.error.toStdString();
    // The database is the format among the three-column ones that keeps the difference between
    // empty and null: the profile of 北京公司 is empty text, while the values of 无引擎 come back as
    // NULL.
    EXPECT_EQ(RowsOn(Out("some.db"), Q("SELECT * FROM \"公司信息\"")),
              (QStringList{Q(kTrickyName) + Q("|") + Q(kTrickyTel) + Q("|") + Q(kTrickyProfile),
                           Q("北京公司|tel-北京公司|"), Q("无引擎|NULL|NULL")}));

    // Each export left its one file and nothing beside it, and the target names keep the case they
    // were given in.
    EXPECT_EQ(OutEntries(),
              (QStringList{Q("all.XLS"), Q("some.csv"), Q("some.db"), Q("some.txt"), Q("some.xlsx")}));
}

// Checks the layout of an exported database: the declared types are carried over, LastExport is
// left out and the ids are assigned anew.
TEST_F(RecordExportTest, DatabaseExportTypesItsColumnsAndNumbersItsRows) {
    std::vector<Company> records;
    for (int i = 0; i < 3; ++i)
        records.push_back(MakeCompany("公司" + std::to_string(i), 502, Q("2024-05-01 10:30")));
    Save(records);
    // The gap at id 1 is needed for the check of the numbering below. Without it the old and the
    // new ids would be the same.
    ASSERT_TRUE(folder_.execCominfo(Q("DELETE FROM cominfo WHERE name='公司0'")));  // ids 2 and 3 remain
    const ExportResult result = ExportRecords(companies(), {}, {}, Out("all.db"), kNow);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.records, 2);
    EXPECT_EQ(result.files, QStringList{Out("all.db")});

    // The last part of each entry is the primary key flag, so "id|INTEGER|1" says that id is the
    // key and the 0 of the others that they are not part of it.
    const QStringList types =
        RowsOn(Out("all.db"), Q("SELECT name, type, pk FROM pragma_table_info('公司信息')"));
    for (const char* expected :
         {"id|INTEGER|1", "name|VARCHAR(150)|0", "tel|VARCHAR(100)|0", "jj|TEXT|0", "engineid|INT|0",
          "loaddate|TIMESTAMP|0", "favid|INT|0", "cs8|TEXT|0", "postcode|VARCHAR(20)|0"})
        EXPECT_TRUE(types.contains(Q(expected))) << expected << "\n" << types.join(Q("\n")).toStdString();
    // Every column but LastExport, the exports' own.
    EXPECT_FALSE(types.join(Q("\n")).contains(Q("LastExport"), Qt::CaseInsensitive));
    EXPECT_EQ(types.size() + 1,
              RowsOn(folder_.companyFile(), Q("SELECT name FROM pragma_table_info('cominfo')")).size());
    // The table information does not tell AUTOINCREMENT, so it is looked up in the stored CREATE
    // statement.
    EXPECT_EQ(ScalarOn(Out("all.db"), Q("SELECT sql FROM sqlite_master WHERE name='公司信息'"))
                  .toString()
                  .contains(Q("AUTOINCREMENT")),
              true);
    // The file numbers the rows itself; text stays text ("0571" is no number 571).
    EXPECT_EQ(
        RowsOn(Out("all.db"), Q("SELECT id, name, postcode, typeof(postcode), engineid FROM \"公司信息\"")),
        (QStringList{Q("1|公司1|0571|text|502"), Q("2|公司2|0571|text|502")}));
    EXPECT_EQ(OutEntries(), QStringList{Q("all.db")});
}

// Covers a target that cannot be created, a cancelled export over an existing file and a completed
// one over the same file.
TEST_F(RecordExportTest, DatabaseExportFailuresLeaveNoFileAndNameIt) {
    Save({MakeCompany("a", 501, Q("2024-05-01 10:30"))});
    // The folder "missing" is never created. The error must begin with the full target path, so
    // that a window can show which file it was.
    const QString missing = Out("missing/a.db");
    const ExportResult noFolder = ExportRecords(companies(), {}, {}, missing, kNow);
    EXPECT_EQ(noFolder.status, ExportResult::Status::Failed);
    EXPECT_TRUE(noFolder.error.startsWith(missing + Q(": "))) << noFolder.error.toStdString();

    // A target in the way stays as it was when the export is cancelled; then it is replaced.
    const QString target = Out("a.db");
    {
        // The inner scope closes the file, which also writes out its buffered text, before the
        // export touches the same path.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old export");
    }
    const ExportResult cancelled =
        ExportRecords(companies(), {}, {}, target, kNow, [](long long) { return ExportReply::Cancel; });
    EXPECT_EQ(cancelled.status, ExportResult::Status::Cancelled);
    // The old content must survive byte for byte, so an export may replace the target only once it
    // is complete. The listing that follows shows that no partial file stays beside it.
    EXPECT_EQ(ReadAll(target), QByteArray("old export"));
    EXPECT_EQ(OutEntries(), QStringList{Q("a.db")});
    EXPECT_EQ(Exported(), QStringList{Q("a=NULL")});

    const ExportResult replaced = ExportRecords(companies(), {}, {"name", "tel"}, target, kNow);
    ASSERT_TRUE(replaced.ok()) << replaced.error.toStdString();
    // Reading a table from the target proves that the old text was replaced and not added to. The
    // table has only the two columns asked for.
    EXPECT_EQ(RowsOn(target, Q("SELECT * FROM \"公司信息\"")), QStringList{Q("a|tel-a")});
    EXPECT_EQ(OutEntries(), QStringList{Q("a.db")});
}

// Uses enough records that an error where one batch ends and the next begins would show as a
// missing, repeated or misplaced row.
TEST_F(RecordExportTest, ManyRecordsAreReadInBatchesInIdOrder) {
    std::vector<Company> records;
    // Even numbers go to engine 502: 0, 2, … 10000, which makes 5001 records. Their neighbours
    // belong to 501, so the ids of the selected records have gaps all the way through.
    for (int i = 0; i < 10001; ++i)
        records.push_back(MakeCompany("c" + std::to_string(i), i % 2 ? 501 : 502, Q("2024-05-01 10:30")));
    Save(records);
    CompanyFilter filter;
    filter.engineId = 502;
    long long progressed = 0;
    const ExportResult result =
        ExportRecords(companies(), filter, {"id", "name"}, Out("even.csv"), kNow, [&](long long done) {
            progressed = done;
            return ExportReply::Continue;
        });
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.records, 5001);
    // The last progress call must report the full count, not the count at the last complete batch.
    EXPECT_EQ(progressed, 5001);
    const QByteArray bytes = ReadAll(Out("even.csv"));
    const auto rows =
        ParseCsv(std::string_view(bytes.constData() + 3, static_cast<std::size_t>(bytes.size() - 3)));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 5002u);
    for (int i = 0; i <= 5000; ++i) {
        // Record number n was stored with id n + 1, and the export holds the even n only. For i =
        // 3 that is n = 6, so the row must be id 7 with name c6; it stands at index 4 because of
        // the headings.
        ASSERT_EQ((*rows)[static_cast<std::size_t>(i) + 1],
                  (std::vector<std::string>{std::to_string(2 * i + 1), "c" + std::to_string(2 * i)}));
    }
    // The marks must cover the whole set. The query after this one finds no mark outside engine
    // 502, so the gaps between the ids were not marked along with it.
    EXPECT_EQ(folder_.scalarCominfo(Q("SELECT COUNT(*) FROM cominfo WHERE LastExport IS NOT NULL")).toInt(),
              5001);
    EXPECT_EQ(
        folder_
            .scalarCominfo(Q("SELECT COUNT(*) FROM cominfo WHERE LastExport IS NOT NULL AND engineid<>502"))
            .toInt(),
        0);
}

// A record saved while an export is running must not be marked as exported without having been
// written. The second Save() stands for such a record: the open source neither reads it nor marks
// it.
TEST_F(RecordExportTest, TheSetIsFixedWhenTheSourceOpens) {
    Save({MakeCompany("before", 501, Q("2024-05-01 10:30"))});
    Result<std::unique_ptr<CompanyRecordSource>> source = companies().openRecords({}, {"name"});
    ASSERT_TRUE(source.ok());
    Save({MakeCompany("after", 501, Q("2024-05-01 10:30"))});
    ExportRow row;
    ASSERT_EQ((*source)->Next(row), RowSource::Fetch::Row);
    EXPECT_EQ(row[0].text, "before");
    EXPECT_EQ((*source)->Next(row), RowSource::Fetch::End);
    // Marking is a separate call on the source, made here after it was read to its end. It takes
    // the set from the source and not from the filter, which would match "after" too.
    ASSERT_TRUE((*source)->markExported(kNow).ok());
    EXPECT_EQ(Exported(), (QStringList{Q("before=") + Q(kNowText), Q("after=NULL")}));
}

TEST_F(RecordExportTest, ColumnsAreCheckedAgainstTheTable) {
    // Each list has one name that is no column. "NAME" is refused as well, although SQLite itself
    // ignores case in column names: the check compares the names exactly.
    for (const std::vector<std::string>& columns :
         {std::vector<std::string>{"name", "qq"}, std::vector<std::string>{"name; DROP TABLE cominfo"},
          std::vector<std::string>{"NAME"}}) {
        const auto source = companies().openRecords({}, columns);
        EXPECT_FALSE(source.ok());
        EXPECT_TRUE(
            source.status().message().startsWith(folder_.companyFile() + Q(": table cominfo has no column ")))
            << source.status().message().toStdString();
        // The database export must refuse the same lists before it leaves anything at the target,
        // as the listing after the loop confirms.
        const ExportResult db = ExportRecords(companies(), {}, columns, Out("a.db"), kNow);
        EXPECT_EQ(db.status, ExportResult::Status::Failed);
    }
    EXPECT_EQ(OutEntries(), QStringList());
    // Kinds follow the declared types.
    const auto source = companies().openRecords({}, {"engineid", "loaddate", "name"});
    // The columns come back in the order they were asked for, which differs from the order in the
    // table, so each kind below belongs to the name at the same position.
    ASSERT_TRUE(source.ok());
    const std::vector<ExportedColumn>& columns = (*source)->columns();
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].kind, ColumnKind::Integer);
    EXPECT_EQ(columns[1].kind, ColumnKind::DateTime);
    EXPECT_EQ(columns[2].kind, ColumnKind::Text);
}

// Another program holds the write lock of cominfo.jdb past the busy time-out: the files are
// complete and stay, and the result says the records could not be marked.
TEST_F(RecordExportTest, AMarkThatFailsKeepsTheFilesAndSaysWhy) {
    Save({MakeCompany("a", 501, Q("2024-05-01 10:30"))});
    // Opens the store again with a time-out of 200 ms, so that each export soon gives up waiting
    // for the lock.
    Open(200);
    const QString name = Q("lock-holder");
    {
        // The connection and its query must be destroyed before removeDatabase() is called,
        // because Qt warns about a connection still in use. The inner scope ends their lives in
        // time.
        QSqlDatabase holder = QSqlDatabase::addDatabase(Q("QSQLITE"), name);
        holder.setDatabaseName(folder_.companyFile());
        ASSERT_TRUE(holder.open());
        QSqlQuery lock(holder);
        // BEGIN IMMEDIATE takes the write lock at once but still lets others read. The exports can
        // therefore read their records, and only the marking at the end fails.
        ASSERT_TRUE(lock.exec(Q("BEGIN IMMEDIATE")));
        for (const char* file : {"a.csv", "a.db"}) {
            const ExportResult result = ExportRecords(companies(), {}, {}, Out(file), kNow);
            // The result counts as successful because the file is complete. The failed marking is
            // reported in markError alone, so a caller that looks only at ok() won't notice it.
            EXPECT_TRUE(result.ok()) << file << ": " << result.error.toStdString();
            EXPECT_EQ(result.markError, folder_.companyFile() + Q(": database is locked")) << file;
            EXPECT_TRUE(QFileInfo::exists(Out(file))) << file;
        }
        lock.exec(Q("ROLLBACK"));
        holder.close();
    }
    QSqlDatabase::removeDatabase(name);
    // Neither export marked the record, so it still counts as new and a later export of new
    // records includes it.
    EXPECT_EQ(Exported(), QStringList{Q("a=NULL")});
}

TEST_F(RecordExportTest, OlderFilesGetTheLastExportColumn) {
    // The store is closed first, so that the table is changed while no connection of the store has
    // it open.
    folder_.close();
    ASSERT_TRUE(folder_.execCominfo(Q("ALTER TABLE cominfo DROP COLUMN LastExport")));
    ASSERT_TRUE(
        folder_.scalarCominfo(Q("SELECT COUNT(*) FROM pragma_table_info('cominfo') WHERE name='LastExport'"))
            .toInt() == 0);
    // Opening the store is what adds the missing column, with the type checked below.
    Open();
    EXPECT_EQ(
        folder_.scalarCominfo(Q("SELECT type FROM pragma_table_info('cominfo') WHERE name='LastExport'")),
        QVariant(Q("TIMESTAMP")));
    Save({MakeCompany("a", 501, Q("2024-05-01 10:30"))});
    ExportCondition newOnly;
    newOnly.range = ExportCondition::Range::New;
    // The added column is null for a record not exported yet, so the "new" condition works on such
    // a file without further steps.
    EXPECT_EQ(NamesOf(newOnly), std::vector<std::string>{"a"});
}

// Contact lists write one line for each record that has a value, without headings, in GBK with CR
// LF line ends. The two records differ in e-mail and extra field, so skipped and empty values both
// occur.
TEST_F(RecordExportTest, ContactListsReadEveryColumnOfTheRecords) {
    Company first = MakeCompany("甲", 501, Q("2024-05-01 10:30"));
    first[CompanyField::Extra1] = "备注";
    Company second = MakeCompany("乙", 502, Q("2024-05-01 10:30"));
    // An address of spaces only counts as none: the e-mail list leaves this record out and writes
    // no blank line for it.
    second[CompanyField::Email] = "  ";
    Save({first, second});
    CompanyFilter all;
    ASSERT_TRUE(ExportContactList(companies(), all, ContactList::Email, {}, Out("mail.txt")).ok());
    EXPECT_EQ(GbkToUtf8(ReadAll(Out("mail.txt")).toStdString()), "甲@example.cn\r\n");
    ASSERT_TRUE(ExportContactList(companies(), all, ContactList::Tel, {}, Out("tel.txt")).ok());
    EXPECT_EQ(GbkToUtf8(ReadAll(Out("tel.txt")).toStdString()), "tel-甲\r\ntel-乙\r\n");
    // A template may mix captions such as 公司名称 with column names such as id and cs1. A placeholder
    // without a value becomes empty text and the line is still written: the second record gives
    // "乙#2:,502".
    const ExportResult custom = ExportContactList(companies(), all, ContactList::Template,
                                                  Q("<公司名称>#<id>:<cs1>,<engineid>"), Out("t.txt"));
    ASSERT_TRUE(custom.ok()) << custom.error.toStdString();
    EXPECT_EQ(GbkToUtf8(ReadAll(Out("t.txt")).toStdString()), "甲#1:备注,501\r\n乙#2:,502\r\n");
    CompanyFilter none;
    none.engineId = 999;
    // As with the record exports, a filter without records gives NoRecords and creates no file.
    EXPECT_EQ(ExportContactList(companies(), none, ContactList::Fax, {}, Out("fax.txt")).status,
              ExportResult::Status::NoRecords);
    EXPECT_FALSE(QFileInfo::exists(Out("fax.txt")));
    // List exports leave LastExport alone.
    EXPECT_EQ(Exported(), (QStringList{Q("甲=NULL"), Q("乙=NULL")}));
}

// Pins the captions that the dialog offers and their translation into column names.
TEST(ExportFields, FieldListsBecomeColumns) {
    EXPECT_EQ(DefaultFieldEntries(), (QStringList{Q("全部字段"), Q("公司名称"), Q("联系电话"), Q("手机号码"),
                                                  Q("传真号码"), Q("邮件地址")}));
    EXPECT_EQ(ExportFieldCaptions(),
              (QStringList{Q("公司名称"), Q("联系人"), Q("职务"), Q("联系电话"), Q("传真号码"), Q("手机号码"),
                           Q("地址"), Q("邮编"), Q("经营范围"), Q("邮件地址"), Q("网址"), Q("公司简介"),
                           Q("数据来源")}));
    // An empty vector and no value mean different things: the first asks for all columns, the
    // second refuses the list. An empty list of captions is refused, so it cannot turn into an
    // export of everything.
    const struct {
        const char* list;
        std::optional<std::vector<std::string>> columns;
    } cases[] = {
        {"全部字段", std::vector<std::string>{}},
        {"公司名称", std::vector<std::string>{"name"}},
        {"邮件地址,地址", std::vector<std::string>{"email", "address"}},
        {"地址,邮件地址,数据来源,职务", std::vector<std::string>{"address", "email", "notefrom", "zw"}},
        {"联系人, 手机号码", std::vector<std::string>{"lxr", "mobile"}},
        {"公司名称,电话", std::nullopt},
        {"附加1", std::nullopt},
        {"", std::nullopt},
    };
    // Entries are compared as a whole, which matters for "邮件地址,地址", where one caption is contained
    // in the other. The columns keep the order of the list, and a space after a comma is ignored.
    for (const auto& c : cases)
        EXPECT_EQ(ExportColumnsOf(Q(c.list)), c.columns) << c.list;
    // When a list is refused, the optional second argument receives the entry that was not
    // recognised, so a message can name it.
    QString unknown;
    EXPECT_FALSE(ExportColumnsOf(Q("公司名称,qq"), &unknown));
    EXPECT_EQ(unknown, Q("qq"));
}

}  // namespace
}  // namespace torvane

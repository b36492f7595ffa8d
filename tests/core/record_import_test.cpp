// Importing records: sheets, .csv files and database tables stored as company records through a
// column mapping, with the mapping's checks, the values an import changes (post codes, category
// names), rows skipped with their reasons, duplicates replaced in the import's own transaction, and
// torvane-cli records import and the .jsonl export on the same core.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "export/exportfile.h"
#include "import/recordimport.h"
#include "support/company_store_proxy.h"
#include "support/test_context.h"
#include "support/text_source.h"

namespace torvane {
namespace {

using testing::Cell;
using testing::Rows;
using testing::TextSource;

// The expected texts are Chinese, so literals are decoded as UTF-8; fromLatin1 would turn each
// byte into a character of its own and no comparison with stored text would match.
QString Q(const char* text) {
    return QString::fromUtf8(text);
}

// True only when the whole text reached the file. The flush matters: QFile buffers writes, and
// without it a failure would surface only when the destructor closes the file, after the result
// has been returned.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// A sheet or .csv file as our export writers write it: the column names as the title row, then the
// rows.
QString WriteSheet(const QTemporaryDir& dir, const QString& name, const std::vector<const char*>& titles,
                   const Rows& rows) {
    // Each column is declared as text, so a title such as 电话 and the digits below it go out as the
    // strings the test gives.
    std::vector<ExportedColumn> columns;
    for (const char* t : titles)
        columns.push_back({t, ColumnKind::Text});
    TextSource source(columns, rows);
    const QString path = dir.filePath(name);
    const ExportResult written = WriteExportFile(source, path);
    // A fatal ASSERT needs a function returning void. This one returns the path, so a failed write
    // is recorded here and the test goes on to fail where it reads the file.
    EXPECT_TRUE(written.ok()) << written.error.toStdString();
    return path;
}

// Gives each test an installed, opened company folder and a separate directory for the files to
// import. Imports go through the open store, while the checks read the company file with their own
// SQL, so they see what was written and not what the store reports.
class RecordImportTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so tests may use store() without
    // checking that the folder opened.
    void SetUp() override {
        ASSERT_TRUE(folder_.installed());
        ASSERT_TRUE(folder_.open()) << folder_.lastStartup().message.toStdString();
    }
    Store& store() { return folder_.app().store(); }
    // One string a record, the cells joined by "|", in id order, which is the order of insertion.
    // The columns text is pasted into the SELECT, so a test can pass expressions as well as names;
    // it must be Latin-1.
    QStringList Records(const char* columns = "name, address, tel") {
        return testing::RowsOn(
            folder_.companyFile(),
            QStringLiteral("SELECT %1 FROM cominfo ORDER BY id").arg(QString::fromLatin1(columns)));
    }
    // The types of the log entries, oldest first. A finished import is expected to leave exactly
    // one, a refused, failed or cancelled one none.
    QStringList LogTypes() {
        return testing::ColumnOn(folder_.companyFile(), Q("SELECT type FROM log ORDER BY id"));
    }
    // Runs the import on the fixture's real store. Tests that need a store that fails call
    // ImportRecords themselves.
    Result<ImportOutcome> Import(const ImportRequest& request, const ImportHooks& hooks = {}) {
        return ImportRecords(store(), request, hooks);
    }

    // gtest builds a new fixture object for each test, so neither records nor source files carry
    // over from one test to the next.
    testing::TestFolder folder_;
    QTemporaryDir dir_;
};

// --- the fixtures: titles 单位名称, 地址, 电话 in .xls, .xlsx and .csv --------------------------

const Rows kTwoCompanies = {{Cell("甲公司"), Cell("北京市海淀区"), Cell("010-62345678")},
                            {Cell("乙公司"), Cell(), Cell("13800138000")}};

class SheetFixtures : public RecordImportTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The parameter becomes the extension, as in list.xls. The path is all that the writer and the
    // importer are given, so it is what leads them to the format.
    QString Fixture() {
        return WriteSheet(dir_, QStringLiteral("list.") + QString::fromLatin1(GetParam()),
                          {"单位名称", "地址", "电话"}, kTwoCompanies);
    }
};

// The titles map their columns by themselves; with the title row the two companies are imported.
TEST_P(SheetFixtures, WithTheTitleRowImportsTheRowsBelowIt) {
    const QString path = Fixture();
    const Result<ImportPreview> preview = PreviewImport(path, {});
    ASSERT_TRUE(preview.ok()) << preview.status().message().toStdString();
    // The preview does not know yet whether the first row holds titles, so it counts it: one title
    // row and two companies make 3.
    EXPECT_EQ(preview->rowCount, 3);
    // The titles here are captions already, so the mapping found for them can go straight into the
    // request, one caption a column in file order.
    const ColumnMapping mapping = MappingFromTitles(preview->titles());
    EXPECT_EQ(mapping, (ColumnMapping{Q("单位名称"), Q("地址"), Q("电话")}));

    const Result<ImportOutcome> outcome = Import({path, {}, mapping, true});
    ASSERT_TRUE(outcome.ok()) << outcome.status().message().toStdString();
    EXPECT_EQ(outcome->imported, 2);
    EXPECT_EQ(outcome->skipped, 0);
    // The address left out for 乙公司 shows as nothing between the two bars; the telephone number
    // behind it has not moved up a column.
    EXPECT_EQ(Records(), (QStringList{Q("甲公司|北京市海淀区|010-62345678"), Q("乙公司||13800138000")}));
    // Every record has the time of the import.
    EXPECT_EQ(testing::ColumnOn(folder_.companyFile(),
                                Q("SELECT count(*) FROM cominfo WHERE loaddate LIKE '2%:%'")),
              QStringList{Q("2")});
    // The entry is the same for all three formats, .csv included, and there is one for the import,
    // not one for each record.
    EXPECT_EQ(LogTypes(), QStringList{Q("从Excel文件中导入数据")});
}

// Without it the title row is a record like the others.
TEST_P(SheetFixtures, WithoutTheTitleRowImportsEveryRow) {
    // The mapping is written out because the flag alone decides what happens to the first row;
    // titles that equal their captions are still stored as a company when it is false.
    const Result<ImportOutcome> outcome =
        Import({Fixture(), {}, {Q("单位名称"), Q("地址"), Q("电话")}, false});
    ASSERT_TRUE(outcome.ok()) << outcome.status().message().toStdString();
    EXPECT_EQ(outcome->imported, 3);
    EXPECT_EQ(Records(), (QStringList{Q("单位名称|地址|电话"), Q("甲公司|北京市海淀区|010-62345678"),
                                      Q("乙公司||13800138000")}));
}

// Runs both tests above once for each extension, six tests in all.
INSTANTIATE_TEST_SUITE_P(Formats, SheetFixtures, ::testing::Values("xls", "xlsx", "csv"));

// --- the mapping ------------------------------------------------------------------------------

TEST(ImportMapping, ChecksInOrderWithTheWindowsMessages) {
    // Each case gives the captions column by column, an empty one meaning that the column is not
    // imported. The second case also shows that blanks around a caption do not matter.
    const struct {
        ColumnMapping mapping;
        MappingProblem::Kind kind;
        const char* message;
    } cases[] = {
        {{Q("单位名称"), Q("电话")}, MappingProblem::None, ""},
        {{Q("单位名称"), {}, Q(" 地址 ")}, MappingProblem::None, ""},
        // Accepted captions that import nothing.
        {{Q("单位名称"), Q("部门"), Q("职工人数")}, MappingProblem::None, ""},
        {{Q("单位名称"), Q("电话"), Q("电话")},
         MappingProblem::SameCaption,
         "列表中有两个相同的字段[电话]，请重新设置"},
        {{Q("地址"), Q("电话")}, MappingProblem::NoName, "未找到[单位名称]字段，请重新设置"},
        {{}, MappingProblem::NoName, "未找到[单位名称]字段，请重新设置"},
        // A text no caption has is told before the two above.
        {{Q("电话"), Q("电话"), Q("联系人")}, MappingProblem::NotACaption, "第[3]列未设置字段对应"},
    };
    // The message serves as the trace label too, so a failure inside the loop tells which case it
    // came from.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const MappingProblem p = CheckMapping(c.mapping);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(MappingProblemText(p), Q(c.message));
    }
    // Both columns of a repeated caption are reported, counted from 1. The unmapped column between
    // them counts as well, so the two 电话 are columns 2 and 4.
    const MappingProblem same = CheckMapping({Q("单位名称"), Q("电话"), {}, Q("电话")});
    EXPECT_EQ(same.column, 2);
    EXPECT_EQ(same.otherColumn, 4);
}

// Blanks are trimmed, but the rest of the title must be a caption exactly: 公司电话 contains 电话 and
// still maps to nothing. Unmatched titles keep an empty place, since a caption's position in the
// mapping is its column.
TEST(ImportMapping, TitlesThatAreCaptionsMapThemselves) {
    EXPECT_EQ(MappingFromTitles({Q(" 单位名称"), Q("公司电话"), Q("未知字段"), Q("邮政编码"), {}}),
              (ColumnMapping{Q("单位名称"), {}, {}, Q("邮政编码"), {}}));
}

// A refused mapping stores nothing and says why.
TEST_F(RecordImportTest, ARefusedMappingImportsNothing) {
    const QString path = WriteSheet(dir_, Q("two.csv"), {"单位名称", "电话", "电话2"}, kTwoCompanies);
    // The first mapping repeats a caption, the second has no column for the company name.
    for (const ColumnMapping& mapping :
         {ColumnMapping{Q("单位名称"), Q("电话"), Q("电话")}, ColumnMapping{{}, Q("电话"), Q("传真")}}) {
        const Result<ImportOutcome> outcome = Import({path, {}, mapping, true});
        ASSERT_FALSE(outcome.ok());
        // The message begins with the path, so the user can tell which file was refused.
        EXPECT_TRUE(outcome.status().message().startsWith(path)) << outcome.status().message().toStdString();
    }
    // Checked after both attempts: a refusal comes before anything is stored, and it is not logged
    // as an import either.
    EXPECT_TRUE(Records().isEmpty());
    EXPECT_TRUE(LogTypes().isEmpty());
}

// --- values -----------------------------------------------------------------------------------

TEST(ImportValues, PostcodesGetTheirLeadingZerosBack) {
    // Sheets that keep post codes as numbers lose the leading zeros. Only texts made of digits and
    // shorter than six are padded: 7 becomes 000007, while 1008a and 1234567 come back as they
    // were, since zeros would not make them post codes.
    const std::pair<const char*, const char*> cases[] = {{"1008", "001008"}, {"100080", "100080"},
                                                         {"", ""},           {"7", "000007"},
                                                         {"1008a", "1008a"}, {"1234567", "1234567"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(PaddedPostcode(in), out) << in;
}

TEST(ImportValues, LoadDates) {
    // Written dates may use dashes or slashes and single digits; a missing time becomes 00:00 and
    // seconds are cut off, not rounded, so 8:05:59 gives 08:05. A bare number is a spreadsheet day
    // count: 45413 is 1 May 2024, and the half day in 45413.5 is noon. The last three name no
    // usable date: a word, a month 13 and day 0.
    const std::pair<const char*, const char*> cases[] = {
        {"2024-05-01 10:30", "2024-05-01 10:30"},
        {"2024/5/1", "2024-05-01 00:00"},
        {"2024-5-1 8:05:59", "2024-05-01 08:05"},
        {"45413", "2024-05-01 00:00"},
        {"45413.5", "2024-05-01 12:00"},
        {"昨天", ""},
        {"2024-13-01", ""},
        {"0", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(LoadDateOf(in), out) << in;
}

// Post codes, categories and dictionary names as an import stores them; a name nothing has
// gives 0 and is counted (the industry text stays as shown).
TEST_F(RecordImportTest, PostcodesAndCategoryNamesAreStoredAsTheRecordKeepsThem) {
    const QString path = dir_.filePath(Q("values.csv"));
    ASSERT_TRUE(WriteFile(path,
                          "单位名称,邮政编码,行业分类,地区,企业规模,经济类别,备注\r\n"
                          "甲公司,1008,通用机械,北京市,中型企业,私营企业,老客户\r\n"
                          "乙公司,,没有这个行业,火星,,,\r\n"));
    const Result<ImportPreview> preview = PreviewImport(path, {});
    ASSERT_TRUE(preview.ok());
    const Result<ImportOutcome> outcome = Import({path, {}, MappingFromTitles(preview->titles()), true});
    ASSERT_TRUE(outcome.ok()) << outcome.status().message().toStdString();
    EXPECT_EQ(outcome->imported, 2);
    // Counts the names that were given but not found, here 没有这个行业 and 火星. The size and economic
    // type left out in the same row also store 0, but are not counted.
    EXPECT_EQ(outcome->unknownCategories, 2);
    // hyfl takes the id and hyfl2 the text of the industry. For 甲公司 通用机械 gives 800, 北京市 1, 中型企业 22
    // and 私营企业 7; for 乙公司 hyfl is 0 while hyfl2 still holds the unknown name.
    EXPECT_EQ(
        Records("name, postcode, hyfl, hyfl2, dq, qygm, jjlb, note"),
        (QStringList{Q("甲公司|001008|800|通用机械|1|22|7|老客户"), Q("乙公司||0|没有这个行业|0|0|0|")}));
}

// Defaults fill the fields no column fills; a column mapped to the field wins over its default.
TEST_F(RecordImportTest, DefaultsFillTheCategoryFieldsNoColumnFills) {
    const QString path = WriteSheet(dir_, Q("d.csv"), {"单位名称", "行业分类"},
                                    {{Cell("甲公司"), Cell("农业机械")}, {Cell("乙公司"), Cell()}});
    // This request maps only the name, so the industry column of the file is ignored and both
    // companies get the default 800.
    ImportRequest request{path, {}, {Q("单位名称")}, true};
    request.industryId = 800;
    request.sizeId = 23;
    request.economicTypeId = 7;
    ASSERT_TRUE(Import(request).ok());
    // The same file again, now with its industry column mapped and the defaults unchanged. 甲公司
    // gets 798 from its cell. 乙公司 has an empty cell and gets 0, not 800: the default gives way to
    // the mapped column as a whole, not cell by cell. Size and economic type have no column and
    // still come from the defaults.
    request.mapping = {Q("单位名称"), Q("行业分类")};
    ASSERT_TRUE(Import(request).ok());
    EXPECT_EQ(Records("name, hyfl, hyfl2, qygm, jjlb"),
              (QStringList{Q("甲公司|800|通用机械|23|7"), Q("乙公司|800|通用机械|23|7"),
                           Q("甲公司|798|农业机械|23|7"), Q("乙公司|0||23|7")}));
}

TEST_F(RecordImportTest, ADefaultThatNamesNothingIsRefused) {
    const QString path = WriteSheet(dir_, Q("d.csv"), {"单位名称"}, {{Cell("甲公司")}});
    // One default is wrong at a time, the others staying at 0. The last two ids do exist, but in
    // the other list: 7 is an economic type and 22 a size, so an id has to be looked up in the
    // list of its own field.
    for (const auto& [industry, size, economic] : {std::tuple{99999, 0, 0}, {0, 7, 0}, {0, 0, 22}}) {
        ImportRequest request{path, {}, {Q("单位名称")}, true};
        request.industryId = industry;
        request.sizeId = size;
        request.economicTypeId = economic;
        const Result<ImportOutcome> outcome = Import(request);
        EXPECT_FALSE(outcome.ok()) << industry << " " << size << " " << economic;
    }
    EXPECT_TRUE(Records().isEmpty());
}

// --- skipped rows -----------------------------------------------------------------------------

TEST_F(RecordImportTest, RowsThatCannotBeStoredAreSkippedWithTheirReasons) {
    const QString path = dir_.filePath(Q("skips.csv"));
    ASSERT_TRUE(WriteFile(path,
                          "单位名称,电话,录入时期\r\n"
                          "甲公司,1,2024-05-01 10:30\r\n"
                          ",,\r\n"
                          " ,2,\r\n"
                          "乙公司,3,昨天\r\n"
                          "丙公司,4,\r\n"));
    // Skipped rows are told twice, through the hook while the import runs and in the outcome at
    // its end; both are compared below.
    std::vector<SkippedRow> heard;
    std::vector<long long> progress;
    ImportHooks hooks;
    hooks.skipped = [&](const SkippedRow& row) { heard.push_back(row); };
    hooks.progress = [&](long long rows) { progress.push_back(rows); };
    const Result<ImportOutcome> outcome =
        Import({path, {}, {Q("单位名称"), Q("电话"), Q("录入时期")}, true}, hooks);
    ASSERT_TRUE(outcome.ok()) << outcome.status().message().toStdString();
    EXPECT_EQ(outcome->imported, 2);
    EXPECT_EQ(outcome->skipped, 3);
    ASSERT_EQ(outcome->skippedRows.size(), 3u);
    // Row numbers are those of the file, counted from 1 with the title row, so the line of bare
    // commas is row 3. A name of blanks only counts as no name. 乙公司 has a name, yet its unreadable
    // date costs it the whole row; only this reason carries the offending text as its detail.
    const std::vector<std::tuple<long long, SkipReason, QString>> expected = {
        {3, SkipReason::EmptyRow, {}}, {4, SkipReason::NoName, {}}, {5, SkipReason::BadLoadDate, Q("昨天")}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(outcome->skippedRows[i].row, std::get<0>(expected[i]));
        EXPECT_EQ(outcome->skippedRows[i].reason, std::get<1>(expected[i]));
        EXPECT_EQ(outcome->skippedRows[i].detail, std::get<2>(expected[i]));
        EXPECT_EQ(heard[i].row, std::get<0>(expected[i]));
    }
    // The last progress call covers all rows read, the title and the three skipped ones included:
    // 1 + 5 = 6.
    EXPECT_EQ(progress.back(), 6);
    // A load date given is kept; an empty one gives the time of the import.
    EXPECT_EQ(Records("name, loaddate = '2024-05-01 10:30', loaddate > '2025-01-01'"),
              (QStringList{Q("甲公司|1|0"), Q("丙公司|0|1")}));
    // The totals come first, then a line for each reason with its count. The text is checked by
    // its parts, so wording elsewhere in it can change without breaking the test.
    const QString done = ImportDoneText(*outcome);
    EXPECT_TRUE(done.startsWith(Q("导入数据完成!\n导入2条记录，跳过3条记录"))) << done.toStdString();
    EXPECT_TRUE(done.contains(Q("单位名称为空：1条"))) << done.toStdString();
    EXPECT_TRUE(done.contains(Q("录入时期不是日期：1条"))) << done.toStdString();
}

// --- duplicates -------------------------------------------------------------------------------

class DuplicateTest : public RecordImportTest {
protected:
    // The override replaces the base SetUp, so it has to call it first: the INSERT needs the
    // installed folder. Two stored records share the name 甲公司, and the sheet gives that name with
    // blanks around it, so that matching has to trim and replacing has to deal with more than one
    // record.
    void SetUp() override {
        RecordImportTest::SetUp();
        ASSERT_TRUE(folder_.execCominfo(
            Q("INSERT INTO cominfo (name, tel) VALUES ('甲公司', 'old-1'), ('乙公司', 'old-2'), ('甲公司', "
              "'old-3')")));
        path_ = WriteSheet(dir_, Q("dup.xlsx"), {"单位名称", "电话"},
                           {{Cell("丙公司"), Cell("new-1")}, {Cell(" 甲公司 "), Cell("new-2")}});
    }
    QString path_;
};

TEST_F(DuplicateTest, FoundByNameAndReplacedInTheImport) {
    // The search alone changes nothing; it returns the row in the file, 3 with the title as row 1,
    // and the trimmed name.
    const Result<DuplicateSearch> found =
        FindDuplicateRows(store().companies(), path_, {}, {Q("单位名称"), Q("电话")}, true);
    ASSERT_TRUE(found.ok()) << found.status().message().toStdString();
    EXPECT_EQ(found->rows, (std::vector<DuplicateRow>{{3, Q("甲公司")}}));

    ImportRequest request{path_, {}, {Q("单位名称"), Q("电话")}, true};
    // Records are deleted only for the names listed here, those the user agreed to replace.
    // Finding duplicates does not fill this in.
    request.replacedNames = {Q("甲公司")};
    const Result<ImportOutcome> outcome = Import(request);
    ASSERT_TRUE(outcome.ok()) << outcome.status().message().toStdString();
    // Counts stored records removed, not rows of the file: one row of 甲公司 takes the place of old-1
    // and old-3. The record left alone keeps its place, and the new ones follow in file order.
    EXPECT_EQ(outcome->replaced, 2);
    EXPECT_EQ(Records("name, tel"), (QStringList{Q("乙公司|old-2"), Q("丙公司|new-1"), Q("甲公司|new-2")}));
}

// A store whose import fails on its second insert, as a full disk would.
class FailingSecondInsert : public RecordImport {
public:
    // Takes over the real import. Destroying the wrapper destroys it too, so an import given up
    // without a commit ends with the wrapper.
    explicit FailingSecondInsert(std::unique_ptr<RecordImport> inner) : inner_(std::move(inner)) {}
    Result<long long> deleteNamed(const std::vector<QString>& names) override {
        return inner_->deleteNamed(names);
    }
    Result<ImportInsert> insert(const Company& company) override {
        // The first insert goes through to the real import, as does the deletion before it, so
        // there is work to undo when the second one reports the error.
        if (++inserts_ == 2)
            return Status::Error(Q("cominfo.jdb"), Q("database or disk is full"));
        return inner_->insert(company);
    }
    Status commit(const LogEntry& entry) override { return inner_->commit(entry); }

private:
    std::unique_ptr<RecordImport> inner_;
    int inserts_ = 0;
};
// Wraps each import the real company store begins; everything else is left to the proxy.
class FailingImports : public testing::CompanyStoreProxy {
public:
    using CompanyStoreProxy::CompanyStoreProxy;
    Result<std::unique_ptr<RecordImport>> beginImport() override {
        Result<std::unique_ptr<RecordImport>> inner = inner_.beginImport();
        if (!inner)
            return inner.status();
        // Converted to the base pointer by hand, since a return may apply only one user-defined
        // conversion, and the one into Result is already needed.
        return std::unique_ptr<RecordImport>(std::make_unique<FailingSecondInsert>(std::move(*inner)));
    }
};
// Puts another company store into an existing store and forwards the rest. It keeps references
// only, so both must outlive it.
class StoreWithCompanies : public Store {
public:
    StoreWithCompanies(Store& inner, CompanyStore& companies) : inner_(inner), companies_(companies) {}
    EngineStore& engines() override { return inner_.engines(); }
    CompanyStore& companies() override { return companies_; }
    SettingsStore& settings() override { return inner_.settings(); }
    MailStore& mail() override { return inner_.mail(); }
    FavouriteStore& favourites() override { return inner_.favourites(); }
    LogStore& log() override { return inner_.log(); }
    DictionaryStore& dictionary() override { return inner_.dictionary(); }
    Status upgradeSchema() override { return inner_.upgradeSchema(); }
    QString folder() const override { return inner_.folder(); }
    QString mainFile() const override { return inner_.mainFile(); }
    QString companyFile() const override { return inner_.companyFile(); }

private:
    Store& inner_;
    CompanyStore& companies_;
};

// A failing import and a cancelled one leave the checked duplicates where they were, and store
// none of their rows.
TEST_F(DuplicateTest, AFailedOrCancelledImportLeavesThemInPlace) {
    const QStringList before = Records("name, tel");
    ImportRequest request{path_, {}, {Q("单位名称"), Q("电话")}, true};
    request.replacedNames = {Q("甲公司")};

    // Fails at the sheet's second row, when the import has already been asked to delete both 甲公司
    // records and has inserted 丙公司. Only undoing the whole transaction brings back the records
    // compared below.
    FailingImports failing(store().companies());
    StoreWithCompanies failingStore(store(), failing);
    const Result<ImportOutcome> failed = ImportRecords(failingStore, request);
    ASSERT_FALSE(failed.ok());
    // The reason is that of the failed insert, passed on unchanged, so the user learns what
    // stopped the import.
    EXPECT_EQ(failed.status().reason(), Q("database or disk is full"));
    EXPECT_EQ(Records("name, tel"), before);

    // Set before the import starts, so it does not depend on timing between threads.
    std::atomic<bool> cancel{true};
    ImportHooks hooks;
    hooks.cancel = &cancel;
    const Result<ImportOutcome> cancelled = Import(request, hooks);
    // Cancelling is not an error: the result is ok and the flag in it tells the difference, so
    // callers have to look at both.
    ASSERT_TRUE(cancelled.ok());
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_EQ(Records("name, tel"), before);
    // Holds for the failed run as well as the cancelled one, since both worked on this folder.
    EXPECT_TRUE(LogTypes().isEmpty());
}

// --- database tables --------------------------------------------------------------------------

// A real Jet file (tests/data/import): grid column 1 is the table's first field.
TEST_F(RecordImportTest, AnAccessTableImportsByFieldNumber) {
    const QString path = QStringLiteral(TORVANE_TEST_DATA "/import/monitor.mdb");
    const Result<std::vector<QString>> titles = ImportTitles(path, {});
    ASSERT_TRUE(titles.ok()) << titles.status().message().toStdString();
    ASSERT_EQ(titles->size(), 12u);
    EXPECT_EQ(titles->front(), Q("ID"));
    // One entry for each of the 12 fields, all empty and so not imported until set. The index
    // counts from 0, so field number 1 is mapping[0] and number 12 is mapping[11].
    ColumnMapping mapping(12);
    // The numeric ID goes into a text field on purpose: the stored 000001 shows that post codes
    // are padded for tables just as for sheets.
    mapping[0] = Q("邮政编码");
    mapping[4] = Q("单位名称");
    mapping[11] = Q("备注");
    // The title box means nothing to a table: its one row is a record.
    const Result<ImportOutcome> outcome = Import({path, Q("Monitor_Authenticate"), mapping, true});
    ASSERT_TRUE(outcome.ok()) << outcome.status().message().toStdString();
    EXPECT_EQ(outcome->imported, 1);
    EXPECT_EQ(
        Records("name, postcode, note"),
        QStringList{Q("nobody@sunnyline.co.za|000001|Example Circuit Added For Monitor Example To Potential "
                      "New Clients")});
    // The log entry names the kind of source, so it differs from the one for sheets.
    EXPECT_EQ(LogTypes(), QStringList{Q("从Access文件中导入数据")});
}

// --- torvane-cli ------------------------------------------------------------------------------

struct CliRun {
    int rc = 0;
    std::string out, err;
};

class CliImportTest : public RecordImportTest {
protected:
    // Runs the command in this process, with string streams in place of the console. The data
    // folder option goes in front of the command's own arguments. The folder stays closed
    // afterwards, which Records() does not mind, as it reads the company file by its path.
    CliRun Run(std::vector<std::string> args) {
        folder_.close();  // the command opens the folder itself
        args.insert(args.begin(), {"--data-dir", folder_.path().toStdString()});
        std::ostringstream o, e;
        std::istringstream in;
        cli::Context ctx{o, e, in, false};
        CliRun run;
        run.rc = cli::Run(args, ctx);
        run.out = o.str();
        run.err = e.str();
        return run;
    }
};

TEST_F(CliImportTest, ImportsWithTheTitlesAndNamesEachSkippedRow) {
    const QString path = dir_.filePath(Q("cli.csv"));
    ASSERT_TRUE(WriteFile(path, "单位名称,地址,电话\r\n甲公司,北京,1\r\n,上海,2\r\n乙公司,,3\r\n"));
    // Without --map the titles decide the columns, and --industry supplies the field the file has
    // no column for.
    const CliRun run = Run({"records", "import", path.toStdString(), "--title-row", "--industry", "800"});
    // A skipped row does not make the command fail. The count goes to standard output and the
    // reason for each row to standard error, so scripts can read the two apart; row 3 counts the
    // title as row 1.
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_EQ(run.out, "imported 2, skipped 1\n");
    EXPECT_EQ(run.err, "torvane-cli records import: row 3: no company name\n");
    EXPECT_EQ(Records("name, address, tel, hyfl"), (QStringList{Q("甲公司|北京|1|800"), Q("乙公司||3|800")}));
}

TEST_F(CliImportTest, MapsByColumnNumberAndReplacesDuplicates) {
    ASSERT_TRUE(folder_.execCominfo(Q("INSERT INTO cominfo (name, tel) VALUES ('甲公司', 'old')")));
    const QString path = WriteSheet(dir_, Q("cli.xlsx"), {"电话", "公司"}, {{Cell("new"), Cell("甲公司")}});
    // 公司 is no caption, so the titles could not find the name column. Numbers in --map count from
    // 1 and may come in any order: column 2 gives the name, column 1 the telephone.
    const CliRun run = Run({"records", "import", path.toStdString(), "--sheet", "Sheet1", "--title-row",
                            "--map", "2=单位名称,1=电话", "--replace-duplicates"});
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_EQ(run.out, "replaced 1 stored records of the same names\nimported 1, skipped 0\n");
    EXPECT_EQ(Records("name, tel"), QStringList{Q("甲公司|new")});
}

TEST_F(CliImportTest, RefusesWhatItCannotImport) {
    const QString path = WriteSheet(dir_, Q("r.csv"), {"单位名称", "电话"}, {{Cell("甲公司"), Cell("1")}});
    // Exit code 2 is for a command line that cannot be understood, such as a column that is no
    // number or --sheet together with --table. Code 1 is for one that reads well but does not fit
    // the file or the mapping rules.
    const struct {
        std::vector<std::string> args;
        int rc;
        const char* says;
    } cases[] = {
        {{"--map", "1=单位名称,2=电话,3=传真"}, 1, "--map names column 3, but the file has 2 columns"},
        {{"--map", "1=电话,2=电话"}, 1, "columns 1 and 2 are both mapped to 电话"},
        {{"--map", "2=电话"}, 1, "no column is mapped to 单位名称"},
        {{"--map", "1=单位名称,2=联系人"}, 1, "column 2: \"联系人\" is no field caption"},
        {{"--map", "x=电话"}, 2, "--map: \"x=电话\" is not COLUMN=CAPTION"},
        {{"--sheet", "a", "--table", "b"}, 2, ""},
        {{"--table", "无此表"}, 1, "no worksheet or table is called"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"records", "import", path.toStdString()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Run(args);
        EXPECT_EQ(run.rc, c.rc) << c.says << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    const CliRun missing = Run({"records", "import", dir_.filePath(Q("none.xlsx")).toStdString()});
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.err.find("no such file"), std::string::npos) << missing.err;
    // Checked once, after all the refused runs, since they share the one folder.
    EXPECT_TRUE(Records().isEmpty());
}

// One JSON object a record, keyed by the column names, values as stored.
TEST_F(CliImportTest, ExportsJsonLines) {
    // The values are chosen for what JSON has to escape: a quote in the name, and a line break and
    // a trailing backslash in jj. The second record has a NULL telephone.
    ASSERT_TRUE(
        folder_.execCominfo(Q("INSERT INTO cominfo (name, tel, jj, engineid, hyfl) VALUES ('甲\"公司', "
                              "'010-1', '一行' || char(10) || "
                              "'二行\\', 3, 800), ('乙公司', NULL, '', 0, 0)")));
    const QString out = dir_.filePath(Q("r.jsonl"));
    const CliRun run = Run({"records", "export", out.toStdString()});
    ASSERT_EQ(run.rc, 0) << run.err;
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The line break inside jj must be written as an escape; a raw one would split the first
    // record and give more than three pieces here.
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);  // two records, then nothing after the last line end
    EXPECT_TRUE(lines[2].isEmpty());
    QJsonParseError error;
    const QJsonObject first = QJsonDocument::fromJson(lines[0], &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[0].toStdString();
    EXPECT_EQ(first.value(Q("name")).toString(), Q("甲\"公司"));
    EXPECT_EQ(first.value(Q("jj")).toString(), Q("一行\n二行\\"));
    // toInteger returns its default for a JSON string, so this also checks that numbers are
    // written as numbers.
    EXPECT_EQ(first.value(Q("engineid")).toInteger(), 3);
    EXPECT_EQ(first.value(Q("hyfl")).toInteger(), 800);
    EXPECT_FALSE(first.contains(Q("LastExport")));
    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    // A missing key gives an undefined value, for which isNull is false. The check therefore
    // demands that a NULL column is written out as null, not dropped.
    EXPECT_TRUE(second.value(Q("tel")).isNull());
    EXPECT_EQ(second.value(Q("name")).toString(), Q("乙公司"));
}

}  // namespace
}  // namespace torvane

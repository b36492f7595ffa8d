// The duplicate filter and the formatting: the number rule, the scopes of the tools, and both
// tools on a store (groups found within the scope, deletion beyond it, values that are no value,
// result counts recounted in both copies, one transaction, the search lock).
#include <gtest/gtest.h>

#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/duplicates.h"
#include "records/recordformat.h"
#include "records/recordscope.h"
#include "store/folderlock.h"
#include "support/test_context.h"

namespace torvane {
namespace {

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

std::string U(const QString& s) {
    return s.toStdString();
}

// --- the number rule ------------------------------------------------------------------------------

struct NumberCase {
    const char* value;
    const char* layout;
    const char* expected;
};

class NumberRuleTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberRuleTest, FormatsTheNumberFound) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(FormatNumber(c.value, c.layout), c.expected) << c.value << " with " << c.layout;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, NumberRuleTest,
    ::testing::Values(
        // The three examples of the rule.
        NumberCase{"0755 12345678", "010-99996666", "0755-12345678"},
        NumberCase{"(021)6234567", "+86(010)99996666", "+86(021)6234567"},
        NumberCase{"755-12345678", "01099996666", "075512345678"},
        // An extension after the number is dropped.
        NumberCase{"0571-8888888转801", "(010)99996666", "(0571)8888888"},
        NumberCase{"0571-8888888 转 801", "(010)99996666", "(0571)8888888"},
        // Nothing recognisable: unchanged.
        NumberCase{"8888888", "010-99996666", "8888888"},
        NumberCase{"电话：暂无", "010-99996666", "电话：暂无"},
        // Empty value or layout: unchanged.
        NumberCase{"", "010-99996666", ""}, NumberCase{"0755 12345678", "", "0755 12345678"},
        // A two-digit area code written without its leading zero.
        NumberCase{"21-62345678", "010-99996666", "021-62345678"},
        NumberCase{"1012345678", "010-99996666", "010-12345678"},
        NumberCase{"10-6234567", "(010)99996666", "(010)6234567"},
        NumberCase{"21 62345678", "86-10-99996666", "86-21-62345678"},
        // Not one fixed-line number: a mobile number, several numbers, letters.
        NumberCase{"13800138000", "01099996666", "13800138000"},
        NumberCase{"+86 13912345678", "010-99996666", "+86 13912345678"},
        NumberCase{"8613912345678", "010-99996666", "8613912345678"},
        NumberCase{"010-12345678, 021-87654321", "01099996666", "010-12345678, 021-87654321"},
        NumberCase{"0755-12345678 0755-87654321", "010-99996666", "0755-12345678 0755-87654321"},
        NumberCase{"0755-12345678 13800138000", "010-99996666", "0755-12345678 13800138000"},
        NumberCase{"see website", "010-99996666", "see website"},
        // Each layout replaces its first "10" with the area code, then the local number.
        NumberCase{"0571-88888888", "01099996666", "057188888888"},
        NumberCase{"0571-88888888", "(010)99996666", "(0571)88888888"},
        NumberCase{"0571-88888888", "010 99996666", "0571 88888888"},
        NumberCase{"0571-88888888", "+86-010-99996666", "+86-0571-88888888"},
        NumberCase{"0571-88888888", "086(010)99996666", "086(0571)88888888"},
        NumberCase{"0571-88888888", "086-010-99996666", "086-0571-88888888"},
        NumberCase{"0571-88888888", "86-10-99996666", "86-571-88888888"},
        NumberCase{"0571-88888888", "86 10 99996666", "86 571 88888888"}));

// Which values the rule reads: the ones it cannot read give no value (and are counted as left).
TEST(NumberRule, ReadsOnlyOneFixedLineNumber) {
    struct Case {
        const char* value;
        bool read;
    };
    const Case cases[] = {
        {"0755 12345678", true},
        {"21-62345678", true},
        {"0571-8888888转801", true},  // an extension is no second number
        {"电话：0755-12345678", true},
        {"0755-12345678", true},      // already in the layout: read, and unchanged
        {"13800138000", false},       // mobile
        {"0086-13800138000", false},  // 0086 and a mobile number in one run
        {"010-12345678, 021-87654321", false},
        {"8888888", false},  // no area code
        {"电话：暂无", false},
        {"abc", false},
        {"   ", true},  // blank: no value, nothing to read
        {"", true},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> formatted = FormatFixedLineNumber(c.value, "010-99996666");
        EXPECT_EQ(formatted.has_value(), c.read) << c.value;
        if (formatted && std::string_view(c.value) == "0755-12345678") {
            EXPECT_EQ(*formatted, c.value);
        }
    }
}

TEST(NumberLayouts, AreTheTenLayoutsInOrder) {
    const auto& layouts = NumberLayouts();
    ASSERT_EQ(layouts.size(), 10u);
    EXPECT_STREQ(layouts.front(), "01099996666");
    EXPECT_STREQ(layouts[4], "+86(010)99996666");
    EXPECT_STREQ(layouts.back(), "86 10 99996666");
}

// --- the ranges of the dialogs ---------------------------------------------------------------------

TEST(RecordRanges, OfferOnlyWhatTheSelectionNames) {
    struct Case {
        ToolContext context;
        KeywordPageCategory keywordPage;
        bool engine, category;
        RecordScope::Kind categoryKind;
    };
    const Case cases[] = {
        {{0, 0, 0, false}, KeywordPageCategory::None, false, false, RecordScope::All},
        {{5, 0, 7, false}, KeywordPageCategory::None, true, true, RecordScope::Region},
        {{5, 3, 0, false}, KeywordPageCategory::None, true, true, RecordScope::Industry},
        // The keyword page: no category for the duplicate filter, the keyword engines for formatting.
        {{5, 0, 7, true}, KeywordPageCategory::None, true, false, RecordScope::All},
        {{0, 0, 7, true}, KeywordPageCategory::KeywordEngines, false, true, RecordScope::KeywordEngines},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(RangeOffered(c.context, RecordRange::All, c.keywordPage));
        EXPECT_EQ(RangeOffered(c.context, RecordRange::CurrentEngine, c.keywordPage), c.engine);
        EXPECT_EQ(RangeOffered(c.context, RecordRange::CurrentCategory, c.keywordPage), c.category);
        const RecordScope engine = ScopeOfRange(c.context, RecordRange::CurrentEngine, c.keywordPage);
        EXPECT_EQ(engine.kind, c.engine ? RecordScope::Engine : RecordScope::All);
        EXPECT_EQ(ScopeOfRange(c.context, RecordRange::CurrentCategory, c.keywordPage).kind, c.categoryKind);
    }
}

// --- the tools on a store --------------------------------------------------------------------------

// Engines 9001 to 9007 of the shipped demo data lie in region 9000, 9008 is a keyword engine.
class RecordCleanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.installed());
        ASSERT_NE(folder_.open(), nullptr) << U(folder_.lastStartup().message);
    }

    Store& store() { return folder_.app().store(); }

    // Stores records (name, engine), with the engines' progress saved with them when given.
    void Save(const std::vector<std::pair<const char*, long long>>& records,
              const std::vector<ProgressUpdate>& progress = {}) {
        std::vector<Company> companies;
        for (const auto& [name, engine] : records) {
            Company c;
            c[CompanyField::Name] = name;
            c[CompanyField::Tel] = "0571-88888888";
            c.engineId = engine;
            companies.push_back(c);
        }
        const Result<SaveOutcome> saved = store().companies().save(companies, progress);
        ASSERT_TRUE(saved.ok()) << U(saved.status().message());
        ASSERT_EQ(saved->stored, static_cast<int>(records.size()));
    }
    void ExecCominfo(const QString& sql) { ASSERT_TRUE(folder_.execCominfo(sql)) << U(sql); }
    QStringList Cominfo(const QString& sql) { return testing::ColumnOn(folder_.companyFile(), sql); }
    QStringList Main(const QString& sql) { return testing::ColumnOn(folder_.mainFile(), sql); }
    QString EngineCount(int engine) {
        return folder_.scalarMain(QStringLiteral("SELECT resultcount FROM engine WHERE id=%1").arg(engine))
            .toString();
    }
    QString SavedCount(int engine) {
        return folder_
            .scalarCominfo(
                QStringLiteral("SELECT resultcount FROM crawlprogress WHERE engineid=%1").arg(engine))
            .toString();
    }

    Result<DuplicateRemoval> Dedupe(CompanyField field, const RecordScope& scope,
                                    std::vector<DuplicateStep>* steps = nullptr) {
        return RemoveDuplicates(store(), folder_.path(), field, scope,
                                [steps](DuplicateStep step, long long, long long) {
                                    if (steps)
                                        steps->push_back(step);
                                });
    }

    testing::TestFolder folder_;
};

TEST_F(RecordCleanTest, FiveSameNamedRecordsLeaveOneAndTheEngineIsRecounted) {
    ProgressUpdate progress;
    progress.engineId = 9001;
    progress.progress = {kStatusDone, 6, 2, 0, 2, 0};
    progress.withPageCount = true;
    Save({{"甲公司", 9001},
          {"甲公司", 9001},
          {"乙公司", 9001},
          {"甲公司", 9001},
          {"甲公司", 9001},
          {"甲公司", 9001}},
         {progress});
    ASSERT_EQ(SavedCount(9001), Q("6"));

    std::vector<DuplicateStep> steps;
    const Result<DuplicateRemoval> r = Dedupe(CompanyField::Name, {}, &steps);
    ASSERT_TRUE(r.ok()) << U(r.status().message());
    EXPECT_EQ(r->groups, 1);
    EXPECT_EQ(r->found, 4);
    EXPECT_EQ(r->deleted, 4);
    EXPECT_EQ(U(DuplicateReport(*r)), "共删除[4]条重复记录");
    EXPECT_TRUE(r->copyFailure.ok());
    EXPECT_EQ(steps, (std::vector<DuplicateStep>{DuplicateStep::Found, DuplicateStep::Deleted,
                                                 DuplicateStep::Counted}));
    // The first of the five stays.
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT id FROM cominfo ORDER BY id")), (QStringList{Q("1"), Q("3")}));
    // The count saved with the records and its copy in the engine table agree.
    EXPECT_EQ(SavedCount(9001), Q("2"));
    EXPECT_EQ(EngineCount(9001), Q("2"));
    EXPECT_EQ(r->engineCounts, (std::vector<std::pair<int, long long>>{{9001, 2}}));
    // The rest of the progress is untouched.
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT zt || '/' || wcpage || '/' || pagecount FROM crawlprogress")),
              QStringList{QStringLiteral("%1/2/2").arg(kStatusDone)});
}

TEST_F(RecordCleanTest, NullEmptyAndBlankValuesAreNeverDeleted) {
    Save({{"", 9001}, {"", 9001}, {"  ", 9001}, {"  ", 9001}, {"丙公司", 9001}});
    for (int i = 0; i < 3; ++i)
        ExecCominfo(QStringLiteral("INSERT INTO cominfo (name, email, engineid) VALUES (NULL, NULL, 9001)"));
    const Result<DuplicateRemoval> byName = Dedupe(CompanyField::Name, {});
    ASSERT_TRUE(byName.ok()) << U(byName.status().message());
    EXPECT_EQ(byName->found, 0);
    // E-mail: empty on the saved records, null on the others; nothing repeats a real address.
    const Result<DuplicateRemoval> byEmail = Dedupe(CompanyField::Email, {});
    ASSERT_TRUE(byEmail.ok());
    EXPECT_EQ(byEmail->found, 0);
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT COUNT(*) FROM cominfo")), QStringList{Q("8")});
    // Nothing found: no count is touched.
    EXPECT_EQ(EngineCount(9001), Q("0"));
}

TEST_F(RecordCleanTest, GroupsAreFoundInTheScopeAndDeletedBeyondIt) {
    // ids: 1 x/9002, 2 x/9001, 3 x/9001, 4 y/9002, 5 y/9001, 6 y/9001, 7 z/9002, 8 z/9002
    Save({{"x", 9002},
          {"x", 9001},
          {"x", 9001},
          {"y", 9002},
          {"y", 9001},
          {"y", 9001},
          {"z", 9002},
          {"z", 9002}});
    const Result<DuplicateRemoval> r = Dedupe(CompanyField::Name, {RecordScope::Engine, 9001, {}});
    ASSERT_TRUE(r.ok()) << U(r.status().message());
    // Within engine 9001: x (2, 3) and y (5, 6) repeat once each; z is outside the scope.
    EXPECT_EQ(r->groups, 2);
    EXPECT_EQ(r->found, 2);
    // The first of the scope stays; later records with the value go wherever they are, earlier ones stay.
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT id FROM cominfo ORDER BY id")),
              (QStringList{Q("1"), Q("2"), Q("4"), Q("5"), Q("7"), Q("8")}));
    // Engine 9001 is recounted; 9002 lost nothing and keeps its count.
    EXPECT_EQ(EngineCount(9001), Q("2"));
    EXPECT_EQ(EngineCount(9002), Q("0"));
    EXPECT_EQ(r->engineCounts, (std::vector<std::pair<int, long long>>{{9001, 2}}));
}

TEST_F(RecordCleanTest, AnEngineThatLostEveryRecordIsRecountedToNone) {
    ProgressUpdate progress;
    progress.engineId = 9002;
    progress.progress = {kStatusDone, 2, 1, 0, 1, 0};
    Save({{"x", 9001}, {"y", 9001}, {"x", 9002}, {"y", 9002}}, {progress});
    const Result<DuplicateRemoval> r = Dedupe(CompanyField::Name, {RecordScope::Region, 9000, {}});
    ASSERT_TRUE(r.ok()) << U(r.status().message());
    EXPECT_EQ(r->found, 2);
    EXPECT_EQ(SavedCount(9002), Q("0"));
    EXPECT_EQ(EngineCount(9002), Q("0"));
    EXPECT_EQ(EngineCount(9001), Q("2"));
}

TEST_F(RecordCleanTest, ACategoryHoldsItsEnginesAndTheRecordsOfNoEngine) {
    ExecCominfo(QStringLiteral("INSERT INTO cominfo (name, engineid) VALUES ('w', 0), ('w', 0)"));
    Save({{"v", 9008}, {"v", 9008}, {"u", 9001}, {"u", 9001}});
    ASSERT_TRUE(folder_.execMain(QStringLiteral("UPDATE engine SET hy=77 WHERE id=9001")));
    // Industry 77 holds engine 9001 and the records of no engine; the keyword engine stays out.
    const Result<DuplicateRemoval> r = Dedupe(CompanyField::Name, {RecordScope::Industry, 77, {}});
    ASSERT_TRUE(r.ok()) << U(r.status().message());
    EXPECT_EQ(r->found, 2);
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT name FROM cominfo ORDER BY id")),
              (QStringList{Q("w"), Q("v"), Q("v"), Q("u")}));
    const Result<CompanyFilter> keyword =
        ScopeFilter(store().engines(), {RecordScope::KeywordEngines, 0, {}});
    ASSERT_TRUE(keyword.ok());
    EXPECT_EQ(keyword->engineIds, (std::vector<long long>{0, 9008}));
}

TEST_F(RecordCleanTest, AFailedDeletionLeavesRecordsAndCountsAsTheyWere) {
    ProgressUpdate progress;
    progress.engineId = 9001;
    progress.progress = {kStatusDone, 3, 1, 0, 1, 0};
    Save({{"x", 9001}, {"x", 9001}, {"x", 9001}}, {progress});
    ExecCominfo(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE DELETE ON cominfo BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const Result<DuplicateRemoval> r = Dedupe(CompanyField::Name, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().file(), folder_.companyFile());
    EXPECT_TRUE(r.status().reason().contains(Q("refused"))) << U(r.status().reason());
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT COUNT(*) FROM cominfo")), QStringList{Q("3")});
    EXPECT_EQ(SavedCount(9001), Q("3"));
    // The run's temporary tables are gone: the next run starts clean.
    ExecCominfo(QStringLiteral("DROP TRIGGER refuse"));
    const Result<DuplicateRemoval> again = Dedupe(CompanyField::Name, {});
    ASSERT_TRUE(again.ok()) << U(again.status().message());
    EXPECT_EQ(again->found, 2);
}

TEST_F(RecordCleanTest, ARefusedEngineTableCopyIsReportedWithTheDeletionKept) {
    ProgressUpdate progress;
    progress.engineId = 9001;
    progress.progress = {kStatusDone, 2, 1, 0, 1, 0};
    Save({{"x", 9001}, {"x", 9001}}, {progress});
    ASSERT_TRUE(folder_.execMain(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE ON engine BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const Result<DuplicateRemoval> r = Dedupe(CompanyField::Name, {});
    ASSERT_TRUE(r.ok()) << U(r.status().message());
    EXPECT_EQ(r->found, 1);
    // The deletion and the count saved with the records stand; the copy names its file and reason.
    ASSERT_FALSE(r->copyFailure.ok());
    EXPECT_EQ(r->copyFailure.file(), folder_.mainFile());
    EXPECT_TRUE(r->copyFailure.reason().contains(Q("refused"))) << U(r->copyFailure.reason());
    EXPECT_EQ(SavedCount(9001), Q("1"));
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT COUNT(*) FROM cominfo")), QStringList{Q("1")});
}

TEST_F(RecordCleanTest, ToolsDoNotRunWhileASearchHoldsTheFolder) {
    Save({{"x", 9001}, {"x", 9001}});
    FolderLock search;
    ASSERT_TRUE(search.acquire(folder_.path()).ok());
    const Result<DuplicateRemoval> dedupe = Dedupe(CompanyField::Name, {});
    EXPECT_FALSE(dedupe.ok());
    FormatChoice choice;
    choice.telLayout = 1;
    const Result<RewriteOutcome> format = FormatRecords(store(), folder_.path(), choice, {});
    EXPECT_FALSE(format.ok());
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT name || tel FROM cominfo")),
              (QStringList{Q("x0571-88888888"), Q("x0571-88888888")}));
}

TEST_F(RecordCleanTest, FormattingRewritesOnlyWhatChanges) {
    ExecCominfo(QStringLiteral(
        "INSERT INTO cominfo (id, name, tel, fax, email, url, engineid) VALUES "
        "(1, 'a', '0755 12345678', '0755 87654321', 'Info@Example.COM', 'HTTP://WWW.A.CN', 9001), "
        "(2, 'b', '0755-12345678', NULL, 'x@y.cn', 'http://b.cn', 9001), "
        "(3, 'c', '8888888', '', 'MIXED@Case.cn', 'http://c.cn', 9002), "
        "(4, 'd', '(021)6234567', '', 'KEEP@OTHER.cn', '', 9003)"));
    // Every update is recorded, so that a record written without a change would show.
    ExecCominfo(QStringLiteral("CREATE TABLE written (id INTEGER)"));
    ExecCominfo(QStringLiteral(
        "CREATE TRIGGER note AFTER UPDATE ON cominfo BEGIN INSERT INTO written VALUES (new.id); END"));
    FormatChoice choice;
    choice.telLayout = 1;  // 010-99996666
    choice.faxLayout = 2;  // (010)99996666
    choice.lowerEmail = true;
    std::vector<std::pair<long long, long long>> progress;
    const Result<RewriteOutcome> changed =
        FormatRecords(store(), folder_.path(), choice, {RecordScope::Engines, 0, {9001, 9002}},
                      [&](long long done, long long total) { progress.emplace_back(done, total); });
    ASSERT_TRUE(changed.ok()) << U(changed.status().message());
    EXPECT_EQ(changed->records, 2);
    // tel and fax of 1, email of 1 and 3; the seven digits of 3 have no area code.
    EXPECT_EQ(changed->valuesChanged, 4);
    EXPECT_EQ(changed->valuesLeft, 1);
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT id FROM written ORDER BY id")), (QStringList{Q("1"), Q("3")}));
    EXPECT_EQ(
        Cominfo(QStringLiteral("SELECT tel || '|' || COALESCE(fax, 'NULL') || '|' || email || '|' || url "
                               "FROM cominfo ORDER BY id")),
        (QStringList{Q("0755-12345678|(0755)87654321|info@example.com|HTTP://WWW.A.CN"),
                     Q("0755-12345678|NULL|x@y.cn|http://b.cn"), Q("8888888||mixed@case.cn|http://c.cn"),
                     Q("(021)6234567||KEEP@OTHER.cn|")}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), (std::pair<long long, long long>{0, 3}));
}

// Values the number rule cannot read stay as they are and are counted; the record holding them is
// written only for its other fields.
TEST_F(RecordCleanTest, FormattingLeavesWhatIsNotOneFixedLineNumberAndCountsIt) {
    ExecCominfo(
        QStringLiteral("INSERT INTO cominfo (id, name, tel, fax, email, engineid) VALUES "
                       "(1, 'a', '13800138000', '21-62345678', 'A@B.CN', 9001), "
                       "(2, 'b', '010-12345678, 021-87654321', '1012345678', 'c@d.cn', 9001), "
                       "(3, 'c', '暂无', NULL, NULL, 9001), "
                       "(4, 'd', '0755-12345678', '', '', 9001)"));
    FormatChoice choice;
    choice.telLayout = 1;  // 010-99996666
    choice.faxLayout = 1;
    choice.lowerEmail = true;
    const Result<RewriteOutcome> r = FormatRecords(store(), folder_.path(), choice, {});
    ASSERT_TRUE(r.ok()) << U(r.status().message());
    EXPECT_EQ(
        Cominfo(QStringLiteral("SELECT tel || '|' || COALESCE(fax, 'NULL') || '|' || COALESCE(email, 'NULL') "
                               "FROM cominfo ORDER BY id")),
        (QStringList{Q("13800138000|021-62345678|a@b.cn"),
                     Q("010-12345678, 021-87654321|010-12345678|c@d.cn"), Q("暂无|NULL|NULL"),
                     Q("0755-12345678||")}));
    EXPECT_EQ(r->records, 2);
    EXPECT_EQ(r->valuesChanged, 3);  // the fax of 1 and 2, the email of 1
    EXPECT_EQ(r->valuesLeft, 3);     // the mobile number, the two numbers, the letters
}

TEST_F(RecordCleanTest, AFailedFormattingChangesNoRecord) {
    ExecCominfo(
        QStringLiteral("INSERT INTO cominfo (id, name, email, engineid) VALUES (1, 'a', 'A@B.CN', 1), "
                       "(2, 'b', 'C@D.CN', 1)"));
    ExecCominfo(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON cominfo WHEN old.id = 2 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    FormatChoice choice;
    choice.lowerEmail = true;
    choice.lowerUrl = true;
    const Result<RewriteOutcome> changed = FormatRecords(store(), folder_.path(), choice, {});
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.status().file(), folder_.companyFile());
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT email FROM cominfo ORDER BY id")),
              (QStringList{Q("A@B.CN"), Q("C@D.CN")}));
}

TEST_F(RecordCleanTest, DuplicateFieldsAreTheCaptionsOfCompanyColumns) {
    const Result<std::vector<DuplicateFieldChoice>> choices = DuplicateFieldChoices(store().engines());
    ASSERT_TRUE(choices.ok());
    QStringList captions;
    for (const DuplicateFieldChoice& c : *choices)
        captions << c.caption;
    // The table's order; the keyword rows name no record column and are left out.
    ASSERT_EQ(captions.size(), 20);
    EXPECT_EQ(captions.first(), Q("公司名称"));
    EXPECT_EQ(choices->front().field, CompanyField::Name);
    EXPECT_EQ(captions[6], Q("联系电话"));
    EXPECT_EQ((*choices)[6].field, CompanyField::Tel);
    EXPECT_FALSE(captions.contains(Q("公司名称关键字")));
}

}  // namespace
}  // namespace torvane

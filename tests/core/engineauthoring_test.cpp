// The engine editor's rules and what they store (checks in their order, new and edited engines, the
// company-name template enciphered on store and deciphered on show), pasting engines, the template
// copy, and the torvane-cli commands engines show, set, copy, test and import --keyword-root.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sstream>

#include "authoring/enginecopy.h"
#include "authoring/engineform.h"
#include "cli/cli.h"
#include "support/demo_data.h"
#include "support/demo_site_suite.h"
#include "support/test_context.h"
#include "util/cipher.h"

namespace torvane {
namespace {

// The literals hold Chinese text in UTF-8, so they are converted explicitly.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// --- the checks on "确定" -----------------------------------------------------------------------

EngineForm FilledForm() {
    // A form that passes the checks as a category engine, since start page 0 is below page count
    // 5. Tests change single fields of it, so that a refusal can be traced to that change.
    EngineForm f;
    f.name = Q("示例引擎");
    f.listUrl = Q("http://example.com/list_(PAGENUM).html");
    f.pageCount = Q("5");
    f.startPage = Q("0");
    return f;
}

// One row of the check table: change is applied to a fresh FilledForm(), which is then checked as
// if the editor had been opened from page.
struct CheckCase {
    const char* what;
    std::function<void(EngineForm&)> change;
    EnginePage page;
    const char* message;  // nullptr: accepted
    // Compared only when a message is expected; in accepted rows the value is a filler.
    EngineFormField field;
};

// CheckEngineForm reports a single refusal, the first in its order, so a form with several
// mistakes shows which check comes first.
TEST(EngineFormTest, ChecksRunInTheirOrder) {
    using F = EngineFormField;
    const EnginePage C = EnginePage::Category, K = EnginePage::Keyword;
    // An empty page count shows the order best. On the category page it counts as 0, so start page
    // 0 is not below it and the start page is refused. The keyword page skips that comparison, and
    // there the empty count itself is refused.
    const CheckCase cases[] = {
        {"a filled category engine", [](EngineForm&) {}, C, nullptr, F::Name},
        {"an empty form names the name first", [](EngineForm& f) { f = EngineForm(); }, C, "引擎名称不能为空",
         F::Name},
        {"a blank name", [](EngineForm& f) { f.name = Q("   "); }, C, "引擎名称不能为空", F::Name},
        {"blank list addresses", [](EngineForm& f) { f.listUrl = Q(" \t"); }, C, "企业列表模板不能为空",
         F::ListUrl},
        {"an empty page count with start page 0 is a start-page refusal",
         [](EngineForm& f) { f.pageCount.clear(); }, C, "起始页面必须小于最大页面", F::StartPage},
        {"start page equal to the page count", [](EngineForm& f) { f.startPage = Q("5"); }, C,
         "起始页面必须小于最大页面", F::StartPage},
        {"an empty start page counts as 0", [](EngineForm& f) { f.startPage.clear(); }, C, nullptr, F::Name},
        {"from the keyword page the start page is not compared", [](EngineForm& f) { f.pageCount.clear(); },
         K, "页面数量不能为空", F::PageCount},
        {"a keyword engine needs no page count",
         [](EngineForm& f) {
             // Kind 1 makes it a keyword engine, for which neither the page count nor its
             // comparison with the start page is checked.
             f.kind = 1;
             f.pageCount.clear();
         },
         K, nullptr, F::Name},
        {"a keyword engine opened from the category page compares no hidden page count",
         [](EngineForm& f) {
             f.kind = 1;
             f.pageCount.clear();
         },
         C, nullptr, F::Name},
    };
    for (const CheckCase& c : cases) {
        // Built anew for each row, so no change carries over to the next.
        EngineForm form = FilledForm();
        c.change(form);
        const auto refused = CheckEngineForm(form, c.page);
        if (!c.message) {
            EXPECT_FALSE(refused) << c.what << ": " << refused->message.toStdString();
            continue;
        }
        // ASSERT rather than EXPECT, since the lines below dereference the refusal.
        ASSERT_TRUE(refused) << c.what;
        EXPECT_EQ(refused->message, Q(c.message)) << c.what;
        EXPECT_EQ(refused->field, c.field) << c.what;
    }
}

// A template that cannot compile is refused, naming its field; with the form as it was opened, only
// what the user changed is checked: the start page a finished crawl left equal to the page count, or
// a template stored broken elsewhere, is not the user's mistake.
TEST(EngineFormTest, ChecksLookAtWhatTheUserChanged) {
    using F = EngineFormField;
    EngineForm finished = FilledForm();
    // Start page and page count are now both 5, which the check of a whole form refuses because 5
    // is not below 5.
    finished.startPage = finished.pageCount;  // every page walked
    finished.listTemplate = Q("<a href=(.*?)>");
    // Row 0 compiles. Row 1 does not: its character class and its group are never closed. It
    // stands for a broken template that was already stored when the form was opened.
    finished.templates = {{1, CompanyField::Name, Q("comname"), Q("公司名称"), {}, Q("<h1>(.*?)</h1>")},
                          {2, CompanyField::Tel, Q("comtel"), Q("联系电话"), {}, Q("电话：(\\S+[<")}};
    struct Case {
        const char* what;
        std::function<void(EngineForm&)> change;
        // When false, no opened form is passed and every field is checked, as for a new engine.
        bool opened;          // checked against the form as opened
        const char* message;  // nullptr: accepted; else the start of the message
        EngineFormField field;
        // Index into the form's templates, or -1 when the refusal concerns something other than a
        // template row.
        int row;
    };
    // Lowering the count to 4 under start page 5 is refused at the start page, although the count
    // was the field changed. Raising it to 9 is accepted, as 5 is below 9. In the last row start
    // page 0 passes the page check, so the broken row 1 comes up next.
    const Case cases[] = {
        {"unchanged after a finished crawl", [](EngineForm&) {}, true, nullptr, F::Name, -1},
        {"a template changed after a finished crawl",
         [](EngineForm& f) { f.templates[0].text = Q("<h2>(.*?)</h2>"); }, true, nullptr, F::Name, -1},
        {"the start page typed again", [](EngineForm& f) { f.startPage = Q("6"); }, true,
         "起始页面必须小于最大页面", F::StartPage, -1},
        {"the page count lowered", [](EngineForm& f) { f.pageCount = Q("4"); }, true,
         "起始页面必须小于最大页面", F::StartPage, -1},
        {"the page count raised", [](EngineForm& f) { f.pageCount = Q("9"); }, true, nullptr, F::Name, -1},
        {"a new engine is checked whole", [](EngineForm&) {}, false, "起始页面必须小于最大页面", F::StartPage,
         -1},
        {"a broken template typed", [](EngineForm& f) { f.templates[0].text = Q("<h1>((.*?)</h1>"); }, true,
         "公司名称的采集模板无效：<h1>((.*?)</h1>\n", F::Template, 0},
        {"a broken list template typed", [](EngineForm& f) { f.listTemplate = Q("<a [href"); }, true,
         "企业页面模板无效：<a [href\n", F::ListTemplate, -1},
        {"a broken template of a new engine", [](EngineForm& f) { f.startPage = Q("0"); }, false,
         "联系电话的采集模板无效：电话：(\\S+[<\n", F::Template, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The change goes into a copy; finished stays untouched, because it serves as the opened
        // form to compare with.
        EngineForm form = finished;
        c.change(form);
        const auto refused = CheckEngineForm(form, EnginePage::Category, c.opened ? &finished : nullptr);
        if (!c.message) {
            EXPECT_FALSE(refused) << refused->message.toStdString();
            continue;
        }
        ASSERT_TRUE(refused);
        // Only the start is compared, because the reason the expression does not compile follows
        // after the line break.
        EXPECT_TRUE(refused->message.startsWith(Q(c.message))) << refused->message.toStdString();
        EXPECT_EQ(refused->field, c.field);
        EXPECT_EQ(refused->templateRow, c.row);
    }
}

// Of the four captions two survive: the row of table comkey is dropped although its column is a
// company field, and so is the cominfo row with an unknown column. Column names match without
// regard to case, as ComName shows, and id 1 comes before id 7 although it is listed later.
TEST(EngineFormTest, TemplateRowsAreTheCompanyFieldsOfFieldcaptionInIdOrder) {
    const std::vector<FieldCaptionRow> captions = {
        {7, Q("cominfo"), Q("comtel"), Q("联系电话"), Q("tel"), Q("电话：")},
        {31, Q("comkey"), Q("comname"), Q("公司名称关键字"), Q(""), Q("公司")},
        {1, Q("cominfo"), Q("ComName"), Q("公司名称"), Q("name"), Q("公司名称：")},
        {40, Q("cominfo"), Q("nosuchcolumn"), Q("别的"), Q(""), Q("")},
    };
    const std::vector<TemplateRow> rows = TemplateRowsOf(captions);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].field, CompanyField::Name);
    EXPECT_EQ(rows[0].caption, Q("公司名称"));
    EXPECT_EQ(rows[1].field, CompanyField::Tel);
    EXPECT_EQ(rows[1].keywords, Q("电话："));
}

// --- storing ---------------------------------------------------------------------------------

class EngineStoreTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may take an opened store
    // for granted.
    void SetUp() override {
        ASSERT_TRUE(folder_.installed());
        ASSERT_TRUE(folder_.open()) << folder_.lastStartup().message.toStdString();
    }
    EngineStore& engines() { return folder_.app().store().engines(); }
    // The deployment's key for the name template; the tests use it to decipher what the store
    // wrote.
    const std::string& key() { return folder_.app().deployment().engineTemplateKey; }
    // The template rows the editor would show, built from the folder's own captions. EXPECT is
    // used because ASSERT works only in functions returning void.
    std::vector<TemplateRow> rows() {
        const auto captions = engines().fieldCaptions();
        EXPECT_TRUE(captions.ok());
        return TemplateRowsOf(*captions);
    }
    // Reads the raw column straight from the database, past the store's deciphering and decoding.
    // A column name cannot be bound as a parameter, so it is put into the statement text, while
    // the id is bound.
    QVariant column(int id, const char* name) {
        return folder_.scalarMain(
            QStringLiteral("SELECT %1 FROM engine WHERE id=:id").arg(QLatin1String(name)),
            {{QStringLiteral(":id"), id}});
    }
    // Sets the text of the rows for this field; when the form has no such row it stays unchanged.
    static void SetTemplate(EngineForm& form, CompanyField field, const QString& text) {
        for (TemplateRow& row : form.templates)
            if (row.field == field)
                row.text = text;
    }

    // The test framework creates a new fixture object for each test, so every test opens its own
    // folder.
    testing::TestFolder folder_;
};

TEST_F(EngineStoreTest, NewKeywordEngineStoresPageCountOneAndKindOne) {
    EngineForm form = NewEngineForm(EnginePage::Category, rows());
    // The form was made for the category page; kind alone turns it into a keyword engine.
    form.kind = 1;
    form.name = Q("  关键字引擎  ");
    form.listUrl = Q(" http://example.com/s?kw=(KEY)&p=(PAGENUM) ");
    // Typed but not used: a keyword engine is stored with page count 1, as checked below.
    form.pageCount = Q("7");
    form.pageParam = Q("共(\\d+)页");
    // The last argument holds the page, the hy and dq of the chosen node, and the definition being
    // edited. Without a definition a new engine is inserted.
    const Result<int> id = StoreEngineForm(engines(), form, {EnginePage::Category, 0, 9000, std::nullopt});
    ASSERT_TRUE(id.ok()) << id.status().message().toStdString();
    EXPECT_EQ(column(*id, "pagecount").toInt(), 1);
    EXPECT_EQ(column(*id, "bz").toInt(), 1);
    EXPECT_EQ(column(*id, "pagecs").toString(), Q("共(\\d+)页"));
    // Blanks around the name and the address are trimmed before they are stored.
    EXPECT_EQ(column(*id, "name").toString(), Q("关键字引擎"));
    EXPECT_EQ(column(*id, "tableurl").toString(), Q("http://example.com/s?kw=(KEY)&p=(PAGENUM)"));
    EXPECT_EQ(column(*id, "plurl").toString(), column(*id, "tableurl").toString());
    EXPECT_EQ(column(*id, "dq").toInt(), 9000);
    EXPECT_EQ(column(*id, "hy").toInt(), 0);
    EXPECT_EQ(column(*id, "zdy").toInt(), 1);
    EXPECT_EQ(column(*id, "zt").toInt(), 0);
    // engineid repeats the row's own id as text, so it can be known only once the row has its id.
    EXPECT_EQ(column(*id, "engineid").toString(), QString::number(*id));
    EXPECT_FALSE(column(*id, "updateDate").toString().isEmpty());
    // plid: the largest plid plus one.
    EXPECT_EQ(column(*id, "plid").toInt(), folder_.scalarMain(Q("SELECT MAX(plid) FROM engine")).toInt());
    // Without this line the comparison with the maximum would also hold if every plid were 0.
    EXPECT_GE(column(*id, "plid").toInt(), 1);
}

// Hy and dq come from the node the editor was opened on, the form itself carries no category.
TEST_F(EngineStoreTest, NewCategoryEngineTakesTheCategoryOfTheNode) {
    struct Case {
        int hy, dq;
        int storedHy, storedDq;
    };
    // A positive hy or dq is stored as given. A dq of -1, which marks the keyword root, becomes 0
    // in an engine stored from the category page.
    for (const Case c : {Case{5, 0, 5, 0}, Case{0, 9000, 0, 9000}, Case{0, -1, 0, 0}, Case{0, 0, 0, 0}}) {
        EngineForm form = FilledForm();
        form.templates = rows();
        const Result<int> id =
            StoreEngineForm(engines(), form, {EnginePage::Category, c.hy, c.dq, std::nullopt});
        ASSERT_TRUE(id.ok());
        EXPECT_EQ(column(*id, "hy").toInt(), c.storedHy) << c.hy << "/" << c.dq;
        EXPECT_EQ(column(*id, "dq").toInt(), c.storedDq) << c.hy << "/" << c.dq;
        // A category engine keeps the count from the form, here the 5 of FilledForm(), where a
        // keyword engine would get 1.
        EXPECT_EQ(column(*id, "pagecount").toInt(), 5);
        EXPECT_EQ(column(*id, "pagecs").toString(), QString());
        EXPECT_EQ(column(*id, "bz").toInt(), 0);
    }
}

TEST_F(EngineStoreTest, NameTemplateIsStoredEncipheredAndShownPlain) {
    EngineForm form = FilledForm();
    form.templates = rows();
    // #13#10 is the written form of a carriage return and line feed. It has to survive storing and
    // showing as typed and becomes real characters only in the crawl's record.
    const QString name = Q("<h1 class=\"name\">(.*?)</h1>#13#10");
    SetTemplate(form, CompanyField::Name, name);
    SetTemplate(form, CompanyField::Tel, Q("电话：(.*?)<br>#13#10"));
    const Result<int> id = StoreEngineForm(engines(), form, {EnginePage::Category, 0, 9000, std::nullopt});
    ASSERT_TRUE(id.ok());
    const QString stored = column(*id, "comname").toString();
    EXPECT_NE(stored, name);
    // Deciphering gives back the text with its escapes, so the template was enciphered as typed
    // and not decoded first.
    EXPECT_EQ(QString::fromStdString(DecipherText(stored.toStdString(), key())), name);
    // Other templates are stored as typed, escapes and all.
    EXPECT_EQ(column(*id, "comtel").toString(), Q("电话：(.*?)<br>#13#10"));

    const auto loaded = engines().loadDefinition(*id);
    // Two things can go wrong here: the read may fail, or it may succeed and find no engine, which
    // leaves the optional empty. Both are ruled out before the double dereference.
    ASSERT_TRUE(loaded.ok() && *loaded);
    const EngineForm shown = FormOfDefinition(**loaded, rows());
    // Name is the first template row because rows are ordered by caption id.
    EXPECT_EQ(shown.templates.front().field, CompanyField::Name);
    EXPECT_EQ(shown.templates.front().text, name);
    // The crawl's record has it deciphered and decoded.
    const auto engine = engines().loadEngine(*id);
    ASSERT_TRUE(engine.ok() && *engine);
    // The same template as above, now with the escapes turned into a real line break for matching
    // against pages.
    EXPECT_EQ((*engine)->ComName, "<h1 class=\"name\">(.*?)</h1>\r\n");
}

TEST_F(EngineStoreTest, PlainStoredNameTemplateIsShownAsStored) {
    // The demo engines hold their name templates in plain text.
    const auto loaded = engines().loadDefinition(9001);
    ASSERT_TRUE(loaded.ok() && *loaded);
    // The comparison with the raw column shows that a template stored without enciphering passes
    // through unchanged instead of being garbled by the key.
    EXPECT_EQ((*loaded)->templateOf(CompanyField::Name), column(9001, "comname").toString());
    EXPECT_EQ((*loaded)->templateOf(CompanyField::Name), Q("<h1 class=\"name\">(.*?)</h1>"));
}

TEST_F(EngineStoreTest, EditedEngineKeepsItsCategoryAndStartsAgainFromItsStartPage) {
    // A keyword engine with saved progress and a page count read from its first result page.
    ASSERT_TRUE(
        folder_.execCominfo(Q("INSERT INTO crawlprogress (engineid, zt, resultcount, wcpage, pageindex, "
                              "pagecount, walkstart) VALUES (9008, 2, 33, 4, 0, 9, 0)")));
    // The engine row gets the same saved state as the progress row, and plid 77 as a value that
    // can be recognised after the edit.
    ASSERT_TRUE(folder_.execMain(Q("UPDATE engine SET plid=77, zt=2, wcpage=4, pagecount=9 WHERE id=9008")));
    const auto stored = engines().loadDefinition(9008);
    ASSERT_TRUE(stored.ok() && *stored);
    // The start page the editor shows is the page the crawl had reached.
    EXPECT_EQ((*stored)->startPage, 4);
    EngineForm form = FormOfDefinition(**stored, rows());
    form.startPage = Q("1");
    form.pageCount = Q("2");  // hidden for keyword engines: an edited one keeps its own
    form.note = Q("改过");
    // Passing the loaded definition makes this an edit of 9008. The hy and dq of 0 given here are
    // not taken over, as dq stays 9000 below.
    const Result<int> id = StoreEngineForm(engines(), form, {EnginePage::Keyword, 0, 0, *stored});
    ASSERT_TRUE(id.ok()) << id.status().message().toStdString();
    EXPECT_EQ(*id, 9008);
    // The 9 read from the result page survives the 2 in the form.
    EXPECT_EQ(column(9008, "pagecount").toInt(), 9);
    EXPECT_EQ(column(9008, "plid").toInt(), 77);
    EXPECT_EQ(column(9008, "dq").toInt(), 9000);
    // Storing resets the state from 2 to 0 and moves wcpage from 4 to the typed start page 1.
    EXPECT_EQ(column(9008, "zt").toInt(), 0);
    EXPECT_EQ(column(9008, "wcpage").toInt(), 1);
    EXPECT_EQ(column(9008, "note").toString(), Q("改过"));
    // A new or pasted engine gets zdy 1; editing a shipped one leaves its 0.
    EXPECT_EQ(column(9008, "zdy").toInt(), 0);
    // The progress a search resumes from starts again too; the count stays.
    EXPECT_EQ(folder_.scalarCominfo(Q("SELECT zt FROM crawlprogress WHERE engineid=9008")).toInt(), 0);
    EXPECT_EQ(folder_.scalarCominfo(Q("SELECT wcpage FROM crawlprogress WHERE engineid=9008")).toInt(), 1);
    EXPECT_EQ(folder_.scalarCominfo(Q("SELECT resultcount FROM crawlprogress WHERE engineid=9008")).toInt(),
              33);
    // Loads the engine the way a crawl does, to show that the reset reaches that record and not
    // just the tables.
    const auto engine = engines().loadEngine(9008);
    ASSERT_TRUE(engine.ok() && *engine);
    EXPECT_EQ((*engine)->zt, 0);
    EXPECT_EQ((*engine)->wcpage, 1);
}

TEST_F(EngineStoreTest, StoringAnEngineThatWasDeletedMeanwhileFails) {
    const auto stored = engines().loadDefinition(9002);
    ASSERT_TRUE(stored.ok() && *stored);
    ASSERT_TRUE(folder_.execMain(Q("DELETE FROM engine WHERE id=9002")));
    // The definition was read before the row went away, so this is still an edit. It must fail and
    // must not insert the engine again, which the count of 0 confirms.
    const Result<int> id =
        StoreEngineForm(engines(), FormOfDefinition(**stored, rows()), {EnginePage::Category, 0, 0, *stored});
    EXPECT_FALSE(id.ok());
    EXPECT_EQ(folder_.scalarMain(Q("SELECT COUNT(*) FROM engine WHERE id=9002")).toInt(), 0);
}

TEST_F(EngineStoreTest, PasteCopiesAsThePageShownHasIt) {
    // Gives the source a value in columns that are to be copied and in columns that are not, so
    // that both checks below have something to tell apart.
    ASSERT_TRUE(
        folder_.execMain(Q("UPDATE engine SET cookie='a=1', bm=2, note='说明', cs1='x(.*)', wcpage=2, "
                           "plid=12, indexurl='http://i/', pagecs='共(\\d+)页' WHERE id=9001")));
    // The text only has to arrive character for character: a paste copies the stored form without
    // deciphering or enciphering it again.
    ASSERT_TRUE(folder_.execMain(Q("UPDATE engine SET comname='6248fd333917e8d9' WHERE id=9001")));
    struct Case {
        EngineTarget target;
        int pageCount;
        const char* pageParam;
    };
    // Onto the keyword page (bz 1) the copy gets page count 0 and keeps pagecs. Into category 5
    // (bz 0) it keeps the source's page count of 3 and loses pagecs, which only keyword engines
    // have.
    for (const Case& c : {Case{{0, -1, 1}, 0, "共(\\d+)页"}, Case{{5, 0, 0}, 3, ""}}) {
        const Result<std::optional<int>> id =
            engines().pasteEngine(9001, c.target.hy, c.target.dq, c.target.bz);
        ASSERT_TRUE(id.ok() && *id) << id.status().message().toStdString();
        const int n = **id;
        EXPECT_EQ(column(n, "bz").toInt(), c.target.bz);
        EXPECT_EQ(column(n, "hy").toInt(), c.target.hy);
        EXPECT_EQ(column(n, "dq").toInt(), c.target.dq);
        EXPECT_EQ(column(n, "pagecount").toInt(), c.pageCount);
        EXPECT_EQ(column(n, "pagecs").toString(), Q(c.pageParam));
        EXPECT_EQ(column(n, "comname").toString(), Q("6248fd333917e8d9"));  // as stored
        // These follow the source whatever the target is. That includes plid 12, where an engine
        // newly made in the editor would get the next free number.
        for (const char* same : {"name", "tableurl", "tabletemplate", "comtel", "commobile", "indexurl",
                                 "plid", "refererbz", "pagenorefererbz"})
            EXPECT_EQ(column(n, same), column(9001, same)) << same;
        // Left out of the copy; a null and an empty text both count as not copied.
        for (const char* notCopied : {"cookie", "note", "cs1"})
            EXPECT_TRUE(column(n, notCopied).isNull() || column(n, notCopied).toString().isEmpty())
                << notCopied;
        // The source had bm 2 and wcpage 2, and both start again at 0 in the copy.
        EXPECT_EQ(column(n, "bm").toInt(), 0);
        EXPECT_EQ(column(n, "wcpage").toInt(), 0);
        EXPECT_EQ(column(n, "zdy").toInt(), 1);
    }
    // A missing source is not an error of the store: the result is ok and holds no id.
    const Result<std::optional<int>> none = engines().pasteEngine(4242, 5, 0, 0);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
}

TEST(EngineTargetTest, NodesAndPages) {
    struct Case {
        TEngineSort node;
        EnginePage page;
        // Empty when no engine can be placed at that node on that page.
        std::optional<EngineTarget> target;
    };
    const EnginePage C = EnginePage::Category, K = EnginePage::Keyword;
    // An industry node supplies hy and a region node dq, while the page decides bz, as the two
    // rows for node 7 show. The roots with id 0 name no category and give no target. The keyword
    // root counts only on the keyword page.
    const Case cases[] = {
        {{7, Q("机械"), 0, kSortIndustry}, C, EngineTarget{7, 0, 0}},
        {{7, Q("机械"), 0, kSortIndustry}, K, EngineTarget{7, 0, 1}},
        {{9000, Q("示例"), 0, kSortRegion}, C, EngineTarget{0, 9000, 0}},
        {{0, Q("按地区搜索"), 0, kSortRegion}, C, std::nullopt},
        {{0, Q("按行业搜索"), 0, kSortIndustry}, C, std::nullopt},
        {{-1, Q("按关键字搜索"), 0, kSortKeyword}, K, EngineTarget{0, -1, 1}},
        {{-1, Q("按关键字搜索"), 0, kSortKeyword}, C, std::nullopt},
        {{-2, Q("计划任务"), 0, kSortSchedule}, C, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EngineTargetOf(c.node, c.page), c.target) << c.node.name.toStdString() << int(c.page);
}

TEST_F(EngineStoreTest, TemplateCopyListsByNamePrefixAndSetsTemplates) {
    // xAB contains the searched text without starting with it, while A_B and 100% hold characters
    // that are wildcards in an SQL LIKE.
    for (const char* name : {"AB一", "xAB", "ABC", "A_B", "100%"})
        ASSERT_TRUE(folder_.execMain(Q("INSERT INTO engine (name, tableurl) VALUES (:n, 'u')"),
                                     {{Q(":n"), Q(name)}}));
    // Returns the names in the order the store lists them, so the comparisons below check the
    // order too.
    auto names = [&](const char* key) {
        QStringList found;
        const auto r = engines().enginesNamedFrom(Q(key));
        EXPECT_TRUE(r.ok());
        for (const EngineName& e : *r)
            found << e.name;
        return found;
    };
    EXPECT_EQ(names("AB"), (QStringList{Q("AB一"), Q("ABC")}));
    // Were the underscore a wildcard, AB一 and ABC would be found as well.
    EXPECT_EQ(names("A_"), QStringList{Q("A_B")});
    EXPECT_EQ(names("100%"), QStringList{Q("100%")});
    // As a wildcard this would list every engine; taken literally it finds none, since no name
    // starts with a percent sign.
    EXPECT_EQ(names("%"), QStringList());
    // An empty prefix lists all engines, which is compared with the table's own count.
    const auto all = engines().enginesNamedFrom(QString());
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(static_cast<long long>(all->size()),
              folder_.scalarMain(Q("SELECT COUNT(*) FROM engine")).toLongLong());
    EXPECT_TRUE(std::is_sorted(all->begin(), all->end(),
                               [](const EngineName& a, const EngineName& b) { return a.id < b.id; }));
    // An entry is the text shown for an engine; the id must be recoverable from it.
    EXPECT_EQ(EngineIdOfEntry(EngineEntry(all->front())), all->front().id);

    std::vector<TemplateRow> shown = rows();
    // Each row gets a text built from its own caption, such as "联系电话：(.*?)<" for the telephone. A
    // template written into the wrong column would therefore show.
    for (TemplateRow& row : shown)
        row.text = row.field == CompanyField::Name ? Q("<b>(.*?)</b>") : Q("%1：(.*?)<").arg(row.caption);
    // Engine 4242 does not exist and stands between two that do, so the copy has to count it as
    // skipped and still go on to 9003.
    const TemplateCopyOutcome outcome = CopyTemplates(engines(), {9002, 4242, 9003}, shown);
    EXPECT_TRUE(outcome.status.ok());
    EXPECT_EQ(outcome.copied, 2);
    EXPECT_EQ(outcome.skipped, 1);
    for (int id : {9002, 9003}) {
        EXPECT_EQ(column(id, "comtel").toString(), Q("联系电话：(.*?)<"));
        EXPECT_EQ(column(id, "cs8").toString(), Q("附加8：(.*?)<"));
        // The rows hold the name template in plain text; copying enciphers it just as storing a
        // form does.
        EXPECT_EQ(DecipherText(column(id, "comname").toString().toStdString(), key()), "<b>(.*?)</b>");
    }
    // 9001 was not among the targets and keeps its own template.
    EXPECT_EQ(column(9001, "comtel").toString(), Q("<th>电话：</th><td>(.*?)</td>||电话：(.*?)<br>"));
}

// --- one column at a time -------------------------------------------------------------------

TEST_F(EngineStoreTest, SetEngineColumnFollowsTheEditor) {
    struct Case {
        int id;
        const char* column;
        const char* value;
        // The refusal is the user's message and is separate from the status, which stays ok for a
        // refused value.
        const char* refusal;  // nullptr: stored
        const char* checkColumn;
        const char* stored;
    };
    // The rows run in order on one database and build on each other: the refused names leave the
    // one stored by the first row, and the refused "x1" leaves the 12 set just before it. Where a
    // refusal is expected, the last value is what the column must still hold.
    const Case cases[] = {
        {9001, "NAME", "  新名称 ", nullptr, "name", "新名称"},
        {9001, "name", " ", "引擎名称不能为空", "name", "新名称"},
        {9001, "name", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一",
         "name is longer than 30 characters", "name", "新名称"},
        {9001, "tableurl", "", "企业列表模板不能为空", "tableurl",
         "http://127.0.0.1:8099/list/jixie_(PAGENUM).html"},
        {9001, "wcpage", "3", "起始页面必须小于最大页面", "wcpage", "0"},
        {9001, "pagecount", "", "起始页面必须小于最大页面", "pagecount", "3"},
        {9001, "pagecount", "12", nullptr, "pagecount", "12"},
        {9001, "pagecount", "x1", "pagecount must be a whole number", "pagecount", "12"},
        {9001, "bm", "4", "bm must be 0, 1, 2 or 3", "bm", "0"},
        {9001, "bm", "1", nullptr, "bm", "1"},
        {9001, "refererbz", "1", nullptr, "refererbz", "1"},
        {9001, "comtel", "Tel:(\\d+)", nullptr, "comtel", "Tel:(\\d+)"},
        {9001, "id", "5", "id is not a column the engine editor sets", "id", "9001"},
        {9001, "pagecs", "共(\\d+)页", "pagecs is a column of keyword engines only", "pagecs", ""},
        {9008, "pagecs", "共(\\d+)页", nullptr, "pagecs", "共(\\d+)页"},
        {9008, "pagecount", "5", "pagecount of a keyword engine is read from its first result page",
         "pagecount", "1"},
    };
    for (const Case& c : cases) {
        // The column is given as a user may type it: NAME in capitals reaches the same column as
        // name.
        const ColumnSetOutcome outcome = SetEngineColumn(engines(), c.id, Q(c.column), Q(c.value));
        EXPECT_TRUE(outcome.status.ok()) << c.column;
        // For example, wcpage 3 is refused because the page count is 3 too. The name of 31
        // characters is one over the limit, which counts characters and not bytes.
        EXPECT_EQ(outcome.refusal, c.refusal ? Q(c.refusal) : QString()) << c.column << "=" << c.value;
        EXPECT_EQ(column(c.id, c.checkColumn).toString(), Q(c.stored)) << c.column << "=" << c.value;
    }
    // A template whose expression does not compile is refused, naming the expression and the reason.
    for (const char* templateColumn : {"comtel", "tabletemplate", "comname"}) {
        SCOPED_TRACE(templateColumn);
        // Kept so that the check after the refusal can show the column was not touched.
        const QVariant before = column(9001, templateColumn);
        const ColumnSetOutcome broken = SetEngineColumn(engines(), 9001, Q(templateColumn), Q("(\\S+[<"));
        EXPECT_TRUE(broken.refusal.startsWith(Q(templateColumn) +
                                              Q(" is not a valid template: (\\S+[<: missing terminating ]")))
            << broken.refusal.toStdString();
        EXPECT_EQ(column(9001, templateColumn), before);
    }
    const ColumnSetOutcome name = SetEngineColumn(engines(), 9001, Q("comname"), Q("<h2>(.*?)</h2>"));
    EXPECT_TRUE(name.refusal.isEmpty());
    // Setting the single column enciphers the name template in the same way as storing the whole
    // form.
    EXPECT_EQ(DecipherText(column(9001, "comname").toString().toStdString(), key()), "<h2>(.*?)</h2>");
    // A missing engine has a flag of its own, so a caller can tell it from a refused value.
    EXPECT_TRUE(SetEngineColumn(engines(), 4242, Q("name"), Q("x")).noEngine);
}

// A crawl that walked every page leaves the start page equal to the page count; a template changed
// afterwards is stored, while the start page itself still cannot be set to the page count.
TEST_F(EngineStoreTest, SetEngineColumnAfterAFinishedCrawl) {
    const int pages = column(9001, "pagecount").toInt();
    // With a page count of 0 the update below would not give the state of a crawl that has walked
    // its pages.
    ASSERT_GT(pages, 0);
    ASSERT_TRUE(folder_.execMain(Q("UPDATE engine SET wcpage=pagecount WHERE id=9001")));
    // Start page and page count are equal now, yet this is accepted, because the column being set
    // is neither of them.
    const ColumnSetOutcome tel = SetEngineColumn(engines(), 9001, Q("comtel"), Q("Tel:(\\d+)"));
    EXPECT_TRUE(tel.status.ok());
    EXPECT_EQ(tel.refusal, QString());
    EXPECT_EQ(column(9001, "comtel").toString(), Q("Tel:(\\d+)"));
    EXPECT_EQ(column(9001, "wcpage").toInt(), pages);
    // One more than the stored value, so the start page really changes and the comparison with the
    // page count applies.
    const ColumnSetOutcome start = SetEngineColumn(engines(), 9001, Q("wcpage"), QString::number(pages + 1));
    EXPECT_EQ(start.refusal, Q("起始页面必须小于最大页面"));
    EXPECT_EQ(column(9001, "wcpage").toInt(), pages);
}

TEST(ShownEngineColumnsTest, NameTemplateDecipheredAndLineBreaksEscaped) {
    // Any key does for this test, as long as the same one enciphers the row and is handed to
    // ShownEngineColumns.
    const std::string key = "0123456789abcdef";
    // The mixed case of ComName shows that the column to decipher is found without regard to case.
    // The null note has to come out as an empty text.
    const EngineColumns row = {{Q("id"), 3},
                               {Q("ComName"), QString::fromStdString(EncipherText("<b>(.*?)</b>", key))},
                               {Q("note"), QVariant()},
                               {Q("jj"), Q("a\r\nb\nc")}};
    const auto shown = ShownEngineColumns(row, key);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1].second, Q("<b>(.*?)</b>"));
    EXPECT_EQ(shown[2].second, QString());
    // Each line break becomes the characters backslash and r or n, so a value with several lines
    // fits on one line of output.
    EXPECT_EQ(OneLine(shown[3].second), Q("a\\r\\nb\\nc"));
}

// --- torvane-cli ---------------------------------------------------------------------------------

struct Output {
    // The exit status the command would end with.
    int rc;
    std::string out;
    std::string err;
};

// Runs the commands inside the test process, against the suite's demo site and a data folder of
// demo engines that SetUp makes anew for each test.
class EngineCliTest : public testing::DemoSiteSuite {
protected:
    void SetUp() override {
        data_ = std::make_unique<testing::DemoDataFolder>(*site_);
        ASSERT_TRUE(data_->ok());
    }
    // Puts the data folder and the engines command before the given arguments, so a test names
    // only the subcommand and its options. Output and errors go to separate strings, and standard
    // input is empty.
    Output Run(const cli::Args& rest) {
        cli::Args args{"--data-dir", data_->path().toStdString(), "engines"};
        args.insert(args.end(), rest.begin(), rest.end());
        std::ostringstream out, err;
        std::istringstream in;
        cli::Context ctx{out, err, in, false};
        const int rc = cli::Run(args, ctx);
        return {rc, out.str(), err.str()};
    }
    // Reads the stored value directly, so a test can check the effect of a command and not just
    // what it printed.
    QVariant column(int id, const char* name) {
        return data_->folder().scalarMain(
            QStringLiteral("SELECT %1 FROM engine WHERE id=:id").arg(QLatin1String(name)),
            {{QStringLiteral(":id"), id}});
    }
    std::unique_ptr<testing::DemoDataFolder> data_;
};

TEST_F(EngineCliTest, ShowPrintsEveryColumnWithTheNameTemplateDeciphered) {
    // Set through the command, so the template is stored enciphered; the last check on column 9007
    // relies on that.
    ASSERT_EQ(Run({"set", "9007", "comname", "<b>(.*?)</b>"}).rc, 0);
    // A real line break inside a value, which would split the output line if it were printed as it
    // is.
    ASSERT_TRUE(
        data_->folder().execMain(Q("UPDATE engine SET note=:n WHERE id=9007"), {{Q(":n"), Q("一\r\n二")}}));
    const Output r = Run({"show", "9007"});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::map<std::string, std::string> shown;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        const size_t tab = line.find('\t');
        // Every line must hold a name, a tab and a value; the rest of a value broken over two
        // lines would fail here.
        ASSERT_NE(tab, std::string::npos) << line;
        shown[line.substr(0, tab)] = line.substr(tab + 1);
    }
    // The number of columns is taken from the database itself, so a column added to the table has
    // to be shown as well.
    const int columns =
        data_->folder().scalarMain(Q("SELECT COUNT(*) FROM pragma_table_info('engine')")).toInt();
    EXPECT_EQ(count, columns);
    EXPECT_EQ(shown["comname"], "<b>(.*?)</b>");
    EXPECT_EQ(shown["note"], "一\\r\\n二");
    EXPECT_EQ(shown["id"], "9007");
    // The stored text differs from the one printed, so the command did the deciphering.
    EXPECT_NE(column(9007, "comname").toString(), Q("<b>(.*?)</b>"));

    const Output none = Run({"show", "4242"});
    EXPECT_EQ(none.rc, 1);
    EXPECT_NE(none.err.find("no engine 4242"), std::string::npos);
}

TEST_F(EngineCliTest, SetIsRefusedWithTheEditorsMessage) {
    const Output r = Run({"set", "9001", "wcpage", "3"});
    EXPECT_EQ(r.rc, 1);
    // The whole error text is compared: the command's name, the editor's message and nothing more.
    EXPECT_EQ(r.err, "torvane-cli engines set: 起始页面必须小于最大页面\n");
    EXPECT_EQ(column(9001, "wcpage").toInt(), 0);
    // Engine 9001 has 3 pages, so 2 is the highest start page it accepts.
    EXPECT_EQ(Run({"set", "9001", "wcpage", "2"}).rc, 0);
    EXPECT_EQ(column(9001, "wcpage").toInt(), 2);
}

TEST_F(EngineCliTest, CopyPastesIntoACategoryOrOntoTheKeywordPage) {
    Output r = Run({"copy", "9001", "--keyword-page"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The command prints the new engine's id, and stoi reads that number from the start of the
    // output.
    const int keywordCopy = std::stoi(r.out);
    EXPECT_EQ(column(keywordCopy, "bz").toInt(), 1);
    // The same results as pasting onto the keyword page: page count 0 and dq -1.
    EXPECT_EQ(column(keywordCopy, "pagecount").toInt(), 0);
    EXPECT_EQ(column(keywordCopy, "dq").toInt(), -1);
    r = Run({"list", "--keyword"});
    EXPECT_NE(r.out.find(std::to_string(keywordCopy) + "\t示例-机械设备（多种链接）"), std::string::npos)
        << r.out;

    // The other direction: a keyword engine copied into a category becomes a category engine and
    // has no pagecs.
    r = Run({"copy", "9008", "--industry", "697"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const int categoryCopy = std::stoi(r.out);
    EXPECT_EQ(column(categoryCopy, "bz").toInt(), 0);
    EXPECT_EQ(column(categoryCopy, "hy").toInt(), 697);
    EXPECT_EQ(column(categoryCopy, "pagecs").toString(), QString());

    // A source that does not exist fails with status 1, while a command line without a target is a
    // usage error with status 2.
    EXPECT_EQ(Run({"copy", "4242", "--region", "9000"}).rc, 1);
    EXPECT_EQ(Run({"copy", "9001"}).rc, 2);  // a target is required

    // Into a category that does not exist: refused, nothing stored.
    const QVariant engines = data_->folder().scalarMain(QStringLiteral("SELECT count(*) FROM engine"));
    r = Run({"copy", "9008", "--industry", "4242"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "torvane-cli engines copy: no industry category 4242\n");
    r = Run({"import", TORVANE_SOURCE_DIR "/data/demo/demo.cpt", "--region", "4242"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "torvane-cli engines import: no region category 4242\n");
    // One count covers both refusals, the copy and the import, so neither left an engine behind.
    EXPECT_EQ(data_->folder().scalarMain(QStringLiteral("SELECT count(*) FROM engine")), engines);
}

TEST_F(EngineCliTest, ImportUnderTheKeywordRootFilesKeywordEngines) {
    const Output r = Run({"import", TORVANE_SOURCE_DIR "/data/demo/demo.cpt", "--keyword-root"});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::istringstream ids(r.out);
    std::string line;
    std::getline(ids, line);  // the message
    int imported = 0;
    // After the message each line holds the id of one imported engine.
    while (std::getline(ids, line)) {
        const int id = std::stoi(line);
        EXPECT_EQ(column(id, "bz").toInt(), 1);
        EXPECT_EQ(column(id, "dq").toInt(), -1);
        EXPECT_EQ(column(id, "hy").toInt(), 0);
        ++imported;
    }
    // Without this the test would pass with nothing imported, as the loop above would have checked
    // no engine.
    EXPECT_GT(imported, 0);
    const Output list = Run({"list", "--keyword"});
    int listed = 0;
    // Counts line breaks, one for each engine listed.
    for (size_t at = list.out.find('\n'); at != std::string::npos; at = list.out.find('\n', at + 1))
        ++listed;
    EXPECT_EQ(listed, imported + 1);  // and the shipped keyword engine
    // The keyword root and a region exclude each other, so naming both is a usage error.
    EXPECT_EQ(
        Run({"import", TORVANE_SOURCE_DIR "/data/demo/demo.cpt", "--keyword-root", "--region", "9000"}).rc,
        2);
}

TEST_F(EngineCliTest, TestPrintsEachFieldOfTheTemplateListCut) {
    const demo::Company& c = site_->directory().companies()[1];  // table layout
    const Output r = Run({"test", "9001", Url(c.PagePath())});
    ASSERT_EQ(r.rc, 0) << r.err;
    // One line for each template: its caption, a tab and the text found on the page.
    EXPECT_NE(r.out.find("公司名称\t" + c.name + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("联系电话\t" + c.tel + "\n"), std::string::npos) << r.out;
    // A field with no result still has its line, with nothing after the tab.
    EXPECT_NE(r.out.find("附加8\t\n"), std::string::npos) << r.out;
    // An address with no company page behind it still counts as a test: status 0 and empty fields,
    // unlike the addresses in the next test that cannot be fetched.
    const Output empty = Run({"test", "9001", Url("/never-there.html") + "x"});
    EXPECT_EQ(empty.rc, 0);
    EXPECT_NE(empty.out.find("公司名称\t\n"), std::string::npos) << empty.out;
}

// A page that cannot be fetched is no test: the reason and exit status 1, nothing on standard output;
// an empty address is refused as the editor refuses it.
TEST_F(EngineCliTest, TestOfAPageThatCannotBeFetchedFails) {
    struct Case {
        std::string url;
        // 2 for an address that is refused before any fetch, 1 for a fetch that failed.
        int rc;
        std::string err;  // its start
    };
    const Case cases[] = {
        {"", 2, "torvane-cli engines test: URL is empty\n"},
        {"  ", 2, "torvane-cli engines test: URL is empty\n"},
        {"http://127.0.0.1:1/company.html", 1,
         "torvane-cli engines test: cannot fetch http://127.0.0.1:1/company.html: "},
        {"not an address", 1, "torvane-cli engines test: cannot fetch not an address: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Output r = Run({"test", "9001", c.url});
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        if (c.rc == 1) {
            // The text must run at least two characters past the expected start, so a line break
            // alone does not pass for a reason.
            EXPECT_GT(r.err.size(), c.err.size() + 1) << "the reason follows";
        }
    }
}

// A stored template that does not compile shows no result and is named, with exit status 1; the other
// fields are tested as usual.
TEST_F(EngineCliTest, TestNamesATemplateThatDoesNotCompile) {
    // Written with SQL, because the set command would refuse this template.
    ASSERT_TRUE(data_->folder().execMain(Q("UPDATE engine SET comtel=:t WHERE id=9001"),
                                         {{Q(":t"), Q("电话：(\\S+[<")}}));
    const demo::Company& c = site_->directory().companies()[1];
    const Output r = Run({"test", "9001", Url(c.PagePath())});
    // The status reports the broken template although the other fields were tested and printed.
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.out.find("公司名称\t" + c.name + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("联系电话\t\n"), std::string::npos) << r.out;
    EXPECT_EQ(
        r.err.rfind("torvane-cli engines test: the template of comtel is not valid: 电话：(\\S+[<: missing "
                    "terminating ]",
                    0),
        0u)
        << r.err;
}

// After a crawl that walked every page, a template can still be changed.
TEST_F(EngineCliTest, SetAfterAFinishedCrawl) {
    // Puts the engine in the state a finished crawl leaves, with the start page equal to the page
    // count.
    ASSERT_TRUE(data_->folder().execMain(Q("UPDATE engine SET wcpage=pagecount WHERE id=9001")));
    const Output r = Run({"set", "9001", "comfax", "传真：(\\S+)<"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(column(9001, "comfax").toString(), Q("传真：(\\S+)<"));
    // The group is opened and never closed, so the expression does not compile.
    const Output broken = Run({"set", "9001", "comfax", "传真：(\\S+<"});
    EXPECT_EQ(broken.rc, 1);
    EXPECT_EQ(broken.err.rfind("torvane-cli engines set: comfax is not a valid template: 传真：(\\S+<: ", 0),
              0u)
        << broken.err;
    // The template stored by the first command is still there after the refused one.
    EXPECT_EQ(column(9001, "comfax").toString(), Q("传真：(\\S+)<"));
}

// An engine file that cannot be written (the path names a folder, or lies in a missing one) fails
// with the reason, and the record file of the folder around it is left as it was.
TEST_F(EngineCliTest, ExportToAPathThatCannotBeWrittenLeavesTheRecordFileAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This folder serves twice: first as a path that cannot be written as a file, later as the
    // place of the export that works.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    // The record file is named after the engine's id and lies beside the exported file. For the
    // path "out" that is this one, so a failed export could overwrite it.
    const QString record = dir.filePath(QStringLiteral("9001.xml"));
    {
        // The block closes the file, so its content is on disk before the command runs.
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("kept"), 4);
    }
    for (const QString& path :
         {dir.filePath(QStringLiteral("out")), dir.filePath(QStringLiteral("missing/a.cpt"))}) {
        SCOPED_TRACE(path.toStdString());
        const Output r = Run({"export", "--engine", "9001", path.toStdString()});
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.out, "");
        // The message names the path and goes on with the reason, whose wording is not checked.
        EXPECT_EQ(r.err.rfind("torvane-cli engines export: the engine could not be exported (" +
                                  path.toStdString() + ": ",
                              0),
                  0u)
            << r.err;
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("kept"));
    }
    // Into the folder itself: both files written.
    const QString good = dir.filePath(QStringLiteral("out/a.cpt"));
    const Output r = Run({"export", "--engine", "9001", good.toStdString()});
    EXPECT_EQ(r.rc, 0) << r.err;
    // The record file goes into the folder of the exported file, here out, and not next to the one
    // prepared above.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("out/9001.xml"))));
}

}  // namespace
}  // namespace torvane

// The engine the template wizard proposes: the page count its list page shows, and the editor's form
// that stores it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/wizardengine.h"

namespace torvane {
namespace {

// Two of the shipped expressions of maxpagecs.
const std::string kRules = "共(\\d+)页,页次：\\s*\\d+\\s*/\\s*(\\d+)";

TEST(ProposedPageCountTest, ReadsTheCountFromThePagerLinksAndText) {
    const std::string offsets = "http://h/yp/list.asp?cat=a&start=<((PAGENUM)-1)*20>";
    struct Case {
        const char* name;
        std::string listUrlTemplate;
        std::string typedUrl;
        std::vector<std::string> links;  // every link address of the typed page
        std::string text;
        int count;
    };
    const Case cases[] = {
        {"LastPageLink",
         offsets,
         "http://h/yp/list.asp?cat=a&start=0",
         {"show.asp?id=7", "list.asp?cat=a&start=0", "list.asp?cat=a&start=20", "list.asp?cat=a&start=1120"},
         "",
         57},
        // A pager that shows ten pages: its text has the count.
        {"PagerWindowAndText",
         offsets,
         "http://h/yp/list.asp?cat=a&start=0",
         {"list.asp?cat=a&start=20", "list.asp?cat=a&start=180"},
         "<div>共1130条记录 共57页 当前第1页</div>",
         57},
        {"TextOnly", offsets, "http://h/yp/list.asp?cat=a&start=0", {}, "页次：1/12", 12},
        // Typed page 2 of 3: page 1 of the template is the typed page, so 2 pages are left; the
        // pager's first page tells the text's count is one too many.
        {"TypedPageIsNotTheFirst",
         "http://h/yp/list.asp?cat=a&start=<((PAGENUM)-1)*20+20>",
         "http://h/yp/list.asp?cat=a&start=20",
         {"list.asp?cat=a&start=0", "list.asp?cat=a&start=20", "list.asp?cat=a&start=40"},
         "共3页",
         2},
        // Links relative to the folder, to the site, one folder up, and a query alone.
        {"LinkForms",
         "http://h/d/list_(PAGENUM).html",
         "http://h/d/list_1.html",
         {"list_2.html", "/d/list_4.html", " ../d/list_6.html "},
         "",
         6},
        {"QueryLink", "http://h/d/l.asp?p=(PAGENUM)", "http://h/d/l.asp?p=1", {"?p=9"}, "", 9},
        // Addresses that are no page of the template: another ending, another folder, a number in
        // another writing, an offset between two pages.
        {"LinksOffTheTemplate",
         offsets,
         "http://h/yp/list.asp?cat=a&start=0",
         {"list.asp?cat=a&start=40&x=1", "/other/list.asp?cat=a&start=40", "list.asp?cat=a&start=040",
          "list.asp?cat=a&start=30", "list.asp?cat=b&start=40"},
         "",
         1},
        // Every page the same address: one page, whatever the text says.
        {"NoPageNumber", "http://h/l.asp?p=2", "http://h/l.asp?p=1", {"l.asp?p=2", "l.asp?p=3"}, "共5页", 1},
        {"BadExpression",
         "http://h/l.asp?p=<1/((PAGENUM)-1)>",
         "http://h/l.asp?p=1",
         {"l.asp?p=1"},
         "共5页",
         1},
        {"NothingShown", offsets, "http://h/yp/list.asp?cat=a&start=0", {"show.asp?id=7"}, "共0页", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageLinks links;
        links.all = c.links;
        EXPECT_EQ(ProposedPageCount(c.listUrlTemplate, c.typedUrl, links, c.text, kRules), c.count);
    }
}

QString Q(const char* text) {
    return QString::fromUtf8(text);
}

TEST(ProposedEngineFormTest, FillsTheFormOfANewCategoryEngine) {
    auto row = [](int id, CompanyField field, const char* column, const char* caption) {
        return TemplateRow{id, field, Q(column), Q(caption), QString(), QString()};
    };
    const std::vector<TemplateRow> rows = {row(1, CompanyField::Name, "comname", "公司名称"),
                                           row(2, CompanyField::Tel, "comtel", "联系电话"),
                                           row(3, CompanyField::Extra1, "cs1", "附加1")};
    WizardProposal proposal;
    proposal.listUrlTemplate = "http://h/l.asp?p=(PAGENUM)";
    proposal.listTemplate = "show.asp\\?id=(\\d+)";
    // The wizard's rows in another order, one of them for a field the editor lists no row for.
    proposal.fieldRows = {
        {CompanyField::Tel, {"电话"}}, {CompanyField::Mobile, {"手机"}}, {CompanyField::Name, {}}};
    proposal.fieldTemplates = {"电话：(\\S+)<br>", "手机：(\\S+)<br>", "公司名称：</td><td>(\\S+)</td"};
    proposal.pageCount = 4;
    const EngineForm form = ProposedEngineForm(proposal, Q("汽配"), rows);

    EngineForm expected = NewEngineForm(EnginePage::Category, rows);
    expected.name = Q("汽配");
    expected.listUrl = Q("http://h/l.asp?p=(PAGENUM)");
    expected.listTemplate = Q("show.asp\\?id=(\\d+)");
    expected.pageCount = Q("4");
    expected.templates[0].text = Q("公司名称：</td><td>(\\S+)</td");
    expected.templates[1].text = Q("电话：(\\S+)<br>");
    EXPECT_EQ(form, expected);
    EXPECT_FALSE(CheckEngineForm(form, EnginePage::Category).has_value());
}

}  // namespace
}  // namespace torvane

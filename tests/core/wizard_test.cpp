// The template wizard: the HTML item scanner, each step of its flow on small pages, and the whole flow
// against the demo site's directory that is laid out as real ones are.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "authoring/htmlscan.h"
#include "authoring/wizard.h"
#include "crawl/match.h"
#include "demo-site/demo_site.h"
#include "support/demo_site_suite.h"
#include "support/regex_shortcuts.h"
#include "support/test_context.h"
#include "util/url.h"

namespace torvane {
namespace {

using demo::CategoryKind;

// ---- HTML item scanner ---------------------------------------------------------------------------

struct ScannedItem {
    HtmlItemKind kind;
    std::string text;
    bool operator==(const ScannedItem&) const = default;
};

void PrintTo(const ScannedItem& item, std::ostream* os) {
    *os << static_cast<int>(item.kind) << ":" << item.text;
}

struct ScanResult {
    std::vector<ScannedItem> items;
    std::vector<std::pair<std::string, std::string>> errors;
};

ScanResult Scan(const std::string& page) {
    ScanResult result;
    const HtmlScanner scanner(
        page, [&](std::string_view m, std::string_view t) { result.errors.emplace_back(m, t); });
    for (const HtmlItem& item : scanner.items())
        result.items.push_back({item.kind, std::string(scanner.Text(item))});
    return result;
}

constexpr auto T = HtmlItemKind::Text;
constexpr auto G = HtmlItemKind::Tag;
constexpr auto C = HtmlItemKind::Comment;
constexpr auto S = HtmlItemKind::ServerScript;

TEST(HtmlScannerTest, CutsAPageIntoItems) {
    struct Case {
        const char* name;
        std::string page;
        std::vector<ScannedItem> items;
    };
    const Case cases[] = {
        {"TagsTextsCommentAndServerScript",
         "<html>Hi <b>x</b><!-- c --><%= 1 %>end",
         {{G, "html"}, {T, "Hi "}, {G, "b"}, {T, "x"}, {G, "/b"}, {C, " c "}, {S, "= 1 "}, {T, "end"}}},
        // Without "<html", "<script" or "<body" the page is plain text, whatever it holds.
        {"PlainText", "a <b>bold</b> text", {{T, "a <b>bold</b> text"}}},
        {"Empty", "", {}},
        // A ">" inside quotes does not end the tag.
        {"QuotedGreaterThan",
         "<BODY><a title='a>b' href=\"x>y\">t</a>",
         {{G, "BODY"}, {G, "a title='a>b' href=\"x>y\""}, {T, "t"}, {G, "/a"}}},
        // Script and style content is one text, "<" and all.
        {"ScriptAndStyleContent",
         "<html><SCRIPT>if (a<b) x='</p>';</Script><style>p>a{}</style>z",
         {{G, "html"},
          {G, "SCRIPT"},
          {T, "if (a<b) x='</p>';"},
          {G, "/Script"},
          {G, "style"},
          {T, "p>a{}"},
          {G, "/style"},
          {T, "z"}}},
        // A comment runs to "-->": a quote or a ">" inside it ends nothing.
        {"CommentWithQuoteAndTag",
         "<html><!-- don't <a href=\"x\"> --><p>after",
         {{G, "html"}, {C, " don't <a href=\"x\"> "}, {G, "p"}, {T, "after"}}},
        {"CommentToTheEnd", "<html><!-- open", {{G, "html"}, {C, " open"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanResult r = Scan(c.page);
        EXPECT_EQ(r.items, c.items);
        EXPECT_TRUE(r.errors.empty());
    }
}

TEST(HtmlScannerTest, ReadsTagNamesAndAttributes) {
    const std::string page = "<html><a  href = \"show.asp?id=1\" target='_blank' data x=y\tnowrap >";
    const HtmlScanner scanner(page);
    ASSERT_EQ(scanner.items().size(), 2u);
    const HtmlItem& tag = scanner.items()[1];
    EXPECT_EQ(scanner.Name(tag), "a");
    std::vector<std::vector<std::string>> params;
    for (const HtmlParam& p : tag.params)
        params.push_back({std::string(scanner.Text(p.name)), std::string(scanner.Text(p.value)),
                          std::string(scanner.Text(p.whole))});
    // A name runs from the attribute's start to the "="; blanks inside it stay ("data x").
    const std::vector<std::vector<std::string>> expected = {
        {"href", "show.asp?id=1", "href = \"show.asp?id=1\""},
        {"target", "_blank", "target='_blank'"},
        {"data x", "y", "data x=y"},
        {"nowrap", "", "nowrap"},
    };
    EXPECT_EQ(params, expected);
}

TEST(HtmlScannerTest, ReportsBrokenItemsAndKeepsWhatCameBefore) {
    struct Case {
        const char* name;
        std::string page;
        std::vector<ScannedItem> items;
        std::string message;
        std::string text;
    };
    const Case cases[] = {
        {"TagWithoutEnd", "<html>a<p class='x>b", {{G, "html"}, {T, "a"}}, kHtmlNoTagEnd, "<p class='x>b"},
        {"ServerScriptWithoutEnd", "<html><% x >", {{G, "html"}}, kHtmlNoTagEnd, "<% x >"},
        {"ScriptWithoutClose",
         "<html><script>var a;",
         {{G, "html"}, {G, "script"}},
         kHtmlNoScriptEnd,
         "var a;"},
        {"StyleWithoutClose", "<body><style>p{}", {{G, "body"}, {G, "style"}}, kHtmlNoStyleEnd, "p{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanResult r = Scan(c.page);
        EXPECT_EQ(r.items, c.items);
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0].first, c.message);
        EXPECT_EQ(r.errors[0].second, c.text);
    }
    // An attribute without a name ends that tag's attributes, not the scan.
    std::vector<std::pair<std::string, std::string>> errors;
    const HtmlScanner scanner("<html><a href=x =y z=1>t</a>",
                              [&](std::string_view m, std::string_view t) { errors.emplace_back(m, t); });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, kHtmlNoAttributeName);
    EXPECT_EQ(errors[0].second, "<a href=x =y z=1>");
    ASSERT_EQ(scanner.items().size(), 4u);
    EXPECT_EQ(scanner.items()[1].params.size(), 1u);
    EXPECT_EQ(scanner.Text(scanner.items()[2]), "t");
}

// ---- Links of a list page ------------------------------------------------------------------------

const std::vector<std::string> kInnerTags = {"b", "font", "span", "img", "br"};
const std::vector<std::string> kCompanyKeys = {"有限公司", "公司", "厂"};

PageLinks LinksOf(const std::string& html) {
    return CollectLinks(HtmlScanner(html), kInnerTags);
}

TEST(WizardLinksTest, CollectsLinkTextsAndAddresses) {
    const PageLinks links = LinksOf(
        "<html><a href=\"a.html\" target=\"_blank\"><font color=red><b>长沙</b></font>甲乙公司</a>"
        "<A HREF='b.html'>\r\n <img src=\"x.gif\">湖南甲乙机械厂</A>"
        "<a href=\"#\" onClick=\"go('x','show.asp?id=7')\">丙公司</a>"
        "<a href=\"#\" onclick=\"go('c.html')\">丁</a><p>after</p>");
    // "长沙" (GBK width 4) takes the text after the inner tags' ends.
    EXPECT_EQ(links.texts, (std::vector<std::string>{"长沙甲乙公司", "湖南甲乙机械厂", "丙公司", "丁"}));
    EXPECT_EQ(links.addresses, (std::vector<std::string>{"a.html", "b.html", "show.asp?id=7", "#"}));
    // The address after every attribute of a link tag (or of a tag inside it), repeats included.
    EXPECT_EQ(links.all, (std::vector<std::string>{"a.html", "a.html", "a.html", "b.html", "b.html", "#",
                                                   "show.asp?id=7", "#", "#"}));
}

TEST(WizardLinksTest, ComparesAddressesTokenByToken) {
    struct Case {
        const char* x;
        const char* y;
        const char* pattern;
    };
    const Case cases[] = {
        {"/co/show.asp?id=101", "/co/show.asp?id=207", "/co/show.asp?id=(\\d+)"},
        {"list.asp?page=", "list.asp?page=2", "list.asp?page=(\\d+)"},  // empty counts as digits
        {"list_a.html", "list_b2.html", "list_(\\S+).html"},
        {"a/1/x_1.html", "a/2/y_1.html", "a/(\\d+)/(\\S+)_1.html"},
        {"a/1/x_1.html", "b/2/y_1.html", ""},  // a third differing pair
        {"show.asp?id=1", "show.asp?id=1", ""},
        {"show.asp?id=1", "show.asp?id=1&p=2", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareAddresses(c.x, c.y), c.pattern) << c.x << " " << c.y;
}

TEST(WizardLinksTest, ListTemplateComesFromTwoCompanyLinks) {
    // Short texts and texts without a company word are not company links; a link that does not
    // compare with the first becomes the first.
    const ListTemplate t =
        DeriveListTemplate(LinksOf("<html><a href=\"/\">首页</a><a href=\"/about/\">公司</a>"
                                   "<a href=\"http://ad.example.cn/c?x=1\">广告：甲乙集团有限公司</a>"
                                   "<a href=\"/dir/show.asp?id=101\">长沙甲乙机械有限公司</a>"
                                   "<a href=\"/dir/show.asp?id=207\">株洲丙丁机械有限公司</a>"),
                           kCompanyKeys);
    EXPECT_EQ(t.pattern, "/dir/show.asp\\?id=(\\d+)");
    EXPECT_EQ(t.firstLink, "/dir/show.asp?id=101");
    EXPECT_EQ(t.secondLink, "/dir/show.asp?id=207");

    const ListTemplate none =
        DeriveListTemplate(LinksOf("<html><a href=\"/a/1/x.html\">长沙甲乙机械有限公司</a>"
                                   "<a href=\"/b/2/y.html\">株洲丙丁机械有限公司</a>"),
                           kCompanyKeys);
    EXPECT_EQ(none.pattern, "");
}

// After the pair DeriveListTemplate finds come the other pairs of company links, each link against the
// ones before it from the nearest back, each pattern once: links of one form that never stand next
// to each other still give their template.
TEST(WizardLinksTest, ListTemplateCandidatesFollowTheFirst) {
    const PageLinks links = LinksOf(
        "<html><a href=\"/\">甲乙有限公司首页</a><a href=\"/search\">甲乙有限公司搜索</a>"
        "<a href=\"/co/1.html\">长沙甲乙机械有限公司</a><a "
        "href=\"http://h/co/2.html\">株洲丙丁机械有限公司</a>"
        "<a href=\"../co/3.html\">湘潭戊己机械有限公司</a><a href=\"/co/4.html\">衡阳庚辛机械有限公司</a>"
        "<a href=\"/co/5.html\">岳阳壬癸机械有限公司</a><a href=\"/about.html\">关于</a></html>");
    const std::vector<ListTemplate> candidates = ListTemplateCandidates(links, kCompanyKeys);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].pattern, DeriveListTemplate(links, kCompanyKeys).pattern);
    EXPECT_EQ(candidates[0].pattern, "/(\\S+)");
    EXPECT_EQ(candidates[0].firstLink, "/");
    EXPECT_EQ(candidates[0].secondLink, "/search");
    EXPECT_EQ(candidates[1].pattern, "/co/(\\d+).html");
    EXPECT_EQ(candidates[1].firstLink, "/co/1.html");
    EXPECT_EQ(candidates[1].secondLink, "/co/4.html");

    EXPECT_TRUE(ListTemplateCandidates(LinksOf("<html><a href=\"/a/1/x.html\">长沙甲乙机械有限公司</a>"
                                               "<a href=\"/b/2/y.html\">株洲丙丁机械有限公司</a>"),
                                       kCompanyKeys)
                    .empty());
}

// The page-number expression: page P of the template is the address of list page P.
TEST(WizardLinksTest, ListPageTemplateNumbersEveryPage) {
    struct Case {
        const char* base;  // list page 1
        const char* link;  // its link to page 2
        const char* expected;
        std::vector<std::string> pages;  // pages 1, 2 and 3
    };
    const Case cases[] = {
        {"http://h/d/list_1.html",
         "list_2.html",
         "http://h/d/list_(PAGENUM).html",
         {"http://h/d/list_1.html", "http://h/d/list_2.html", "http://h/d/list_3.html"}},
        {"http://h/list.asp?start=0",
         "list.asp?start=20",
         "http://h/list.asp?start=<((PAGENUM)-1)*20>",
         {"http://h/list.asp?start=0", "http://h/list.asp?start=20", "http://h/list.asp?start=40"}},
        {"http://h/list.asp?p=1",
         "?p=11",
         "http://h/list.asp?p=<((PAGENUM)-1)*10+1>",
         {"http://h/list.asp?p=1", "http://h/list.asp?p=11", "http://h/list.asp?p=21"}},
        {"http://h/list.asp?p=0",
         "list.asp?p=1",
         "http://h/list.asp?p=<((PAGENUM)-1)>",
         {"http://h/list.asp?p=0", "http://h/list.asp?p=1", "http://h/list.asp?p=2"}},
        {"http://h/list.asp?p=5&c=3",
         "list.asp?p=7&c=3",
         "http://h/list.asp?p=<((PAGENUM)-1)*2+5>&c=3",
         {"http://h/list.asp?p=5&c=3", "http://h/list.asp?p=7&c=3", "http://h/list.asp?p=9&c=3"}},
        // A token that is not all digits: the number is found inside it.
        {"http://h/d/page1.htm",
         "page2.htm",
         "http://h/d/page(PAGENUM).htm",
         {"http://h/d/page1.htm", "http://h/d/page2.htm", "http://h/d/page3.htm"}},
        {"http://h/d/list.htm", "/d/list.htm?x", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const std::string tmpl = TryListPageAddress(c.base, c.link);
        EXPECT_EQ(tmpl, c.expected);
        for (std::size_t page = 1; page <= c.pages.size(); ++page)
            EXPECT_EQ(ExpandPageUrl(tmpl, static_cast<int>(page)), c.pages[page - 1]);
    }
}

TEST(WizardLinksTest, GroupsThatDoNotPairUpGiveThePage2Address) {
    // "(\d+)" finds no number on page 1 ("page=" is empty), one on page 2.
    EXPECT_EQ(TryListPageAddress("http://h/list.asp?page=", "list.asp?page=2"), "http://h/list.asp?page=2");
    // Equal numbers in other writing: nothing differs.
    EXPECT_EQ(PageNumberTemplate("http://h/l?p=1", "http://h/l?p=01", "http://h/l\\?p=(\\d+)"),
              "http://h/l?p=01");
}

TEST(WizardLinksTest, NumberPatternFindsWhereTheNumberSits) {
    EXPECT_EQ(NumberPattern("list1", "list2"), "list(\\d+)");
    EXPECT_EQ(NumberPattern("1a", "2a"), "(\\d+)");
    EXPECT_EQ(NumberPattern("页1", "页2"), "页(\\d+)");
    EXPECT_EQ(NumberPattern("ab", "xaby"), "(\\d+)");  // a holds all of b
    EXPECT_EQ(NumberPattern("", "2"), "");
}

TEST(WizardLinksTest, ListPageAddressIsSearchedInOrder) {
    const std::string base = "http://h/d/list.asp?c=1&page=1";
    int asked = 0;
    auto ask = [&](std::optional<std::string> answer) {
        return [&asked, answer]() {
            ++asked;
            return answer;
        };
    };
    // A "2" link that does not compare is passed over for the next-page link.
    EXPECT_EQ(DeriveListUrlTemplate(base,
                                    LinksOf("<html><a href=\"news.asp?id=2\">2024年展会</a>"
                                            "<a href=\"list.asp?c=1&page=2\">下一页</a>"),
                                    ask("list.asp?c=1&page=9")),
              "http://h/d/list.asp?c=1&page=(PAGENUM)");
    // No such link: addresses that extend the page's own name, each one the prefix for the next.
    EXPECT_EQ(DeriveListUrlTemplate(base,
                                    LinksOf("<html><a href=\"list.asp?c=1\">全部</a>"
                                            "<a href=\"list.asp?c=1&page=2\">›</a>"),
                                    ask(std::nullopt)),
              "http://h/d/list.asp?c=1&page=(PAGENUM)");
    EXPECT_EQ(asked, 0);
    // Nothing on the page: the user is asked.
    EXPECT_EQ(DeriveListUrlTemplate(base, LinksOf("<html><p>x</p>"), ask("http://h/d/list.asp?c=1&page=3")),
              "http://h/d/list.asp?c=1&page=<((PAGENUM)-1)*2+1>");
    EXPECT_EQ(DeriveListUrlTemplate(base, LinksOf("<html><p>x</p>"), ask(std::nullopt)), "");
    EXPECT_EQ(asked, 2);
}

// A list page showing links to the companies with these ids.
std::string ListPage(std::vector<int> ids) {
    std::string page = "<html><body>";
    for (int id : ids)
        page += "<a href=\"show.asp?id=" + std::to_string(id) + "\">甲乙有限公司</a>\r\n";
    return page + "</body></html>";
}

TEST(WizardLinksTest, CheckNeedsTwoDifferentPagesWithMoreThanThreeLinks) {
    const std::string tmpl = "http://h/list.asp?p=(PAGENUM)";
    const std::string links = "show.asp\\?id=(\\d+)";
    struct Case {
        const char* name;
        std::string page1;
        std::string page3;
        bool passed;
    };
    const Case cases[] = {
        {"Passes", ListPage({1, 2, 3, 4}), ListPage({9, 10, 11, 12}), true},
        {"Page3LikePage1", ListPage({1, 2, 3, 4}), ListPage({1, 2, 3, 4}), false},
        {"ThreeLinksOnPage1", ListPage({1, 2, 3}), ListPage({9, 10, 11, 12}), false},
        {"ThreeLinksOnPage3", ListPage({1, 2, 3, 4}), ListPage({9, 10, 11}), false},
        {"Page3Missing", ListPage({1, 2, 3, 4}), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        const ListCheck check = CheckListTemplates(tmpl, links, [&](const std::string& url) {
            asked.push_back(url);
            return url.ends_with("p=1") ? c.page1 : url.ends_with("p=3") ? c.page3 : std::string();
        });
        EXPECT_EQ(check.passed, c.passed);
        EXPECT_EQ(asked, (std::vector<std::string>{"http://h/list.asp?p=1", "http://h/list.asp?p=3"}));
        EXPECT_EQ(check.lastLinkOnPage3, c.passed ? "show.asp?id=12" : "");
    }
    // A page-number expression that cannot be evaluated fails the check without a download.
    bool downloaded = false;
    EXPECT_FALSE(CheckListTemplates("http://h/l?p=<1/((PAGENUM)-1)>", links, [&](const std::string&) {
                     downloaded = true;
                     return ListPage({1, 2, 3, 4});
                 }).passed);
    EXPECT_FALSE(downloaded);
}

// ---- Keyword lists -------------------------------------------------------------------------------

FieldCaptionRow CaptionRow(int id, const char* table, const char* field, const char* column,
                           const char* keywords) {
    return {id,        QString::fromUtf8(table),  QString::fromUtf8(field),
            QString(), QString::fromUtf8(column), QString::fromUtf8(keywords)};
}

TEST(WizardKeywordsTest, ListsComeFromTheCaptionRows) {
    const std::vector<FieldCaptionRow> rows = {
        CaptionRow(1, "cominfo", "comname", "name", " 公司名称：, 公司名称 ,,"),
        CaptionRow(5, "cominfo", "commobile", "MOBILE", "手机"),
        CaptionRow(14, "cominfo", "cs1", "cs1", ""),
        CaptionRow(31, "comkey", "comname", "", "有限公司,厂"),
        // Only the first row of a name counts.
        CaptionRow(32, "comkey", "comname", "", "集团"),
        CaptionRow(33, "comkey", "comlxr", "", "先生, 女士"),
        // A field row after the keyword rows still follows the field rows before it.
        CaptionRow(40, "cominfo", "comtel", "tel", "电话"),
        CaptionRow(41, "urlkey", "urlkey", "", "b,font"),
    };
    const Result<WizardKeywords> k = WizardKeywordsFromCaptions(rows);
    ASSERT_TRUE(k.ok()) << k.status().message().toStdString();
    using V = std::vector<std::string>;
    ASSERT_EQ(k->fieldRows.size(), 4u);
    const std::pair<CompanyField, V> expected[] = {{CompanyField::Name, V{"公司名称：", "公司名称"}},
                                                   {CompanyField::Mobile, V{"手机"}},
                                                   {CompanyField::Extra1, V{}},
                                                   {CompanyField::Tel, V{"电话"}}};
    for (std::size_t i = 0; i < k->fieldRows.size(); ++i) {
        EXPECT_EQ(k->fieldRows[i].field, expected[i].first) << i;
        EXPECT_EQ(k->fieldRows[i].keywords, expected[i].second) << i;
    }
    EXPECT_EQ(k->companyName, (V{"有限公司", "厂"}));
    EXPECT_EQ(k->contact, (V{"先生", "女士"}));
    EXPECT_EQ(k->position, V{});  // no row "comkey"/"comzw"
    EXPECT_EQ(k->linkInnerTags, (V{"b", "font"}));
}

TEST(WizardKeywordsTest, AFieldRowWithoutACompanyFieldFails) {
    for (const char* column : {"", "engineid", "loaddate"}) {
        SCOPED_TRACE(column);
        const Result<WizardKeywords> k =
            WizardKeywordsFromCaptions({CaptionRow(1, "cominfo", "comname", "name", "公司名称"),
                                        CaptionRow(7, "cominfo", "x", column, "")});
        ASSERT_FALSE(k.ok());
        EXPECT_EQ(k.status().file(), QStringLiteral("main.jdb"));
        EXPECT_TRUE(k.status().reason().contains(QStringLiteral("row 7")))
            << k.status().reason().toStdString();
    }
}

TEST(WizardKeywordsTest, AFailedReadOfTheStoreReachesTheCaller) {
    testing::TestFolder folder;
    ASSERT_NE(folder.open(), nullptr);
    ASSERT_TRUE(folder.execMain(QStringLiteral("DROP TABLE fieldcaption")));
    const Result<WizardKeywords> k = LoadWizardKeywords(folder.app().store().engines());
    ASSERT_FALSE(k.ok());
    EXPECT_TRUE(k.status().file().endsWith(QStringLiteral("main.jdb"))) << k.status().message().toStdString();
    EXPECT_TRUE(k.status().reason().contains(QStringLiteral("fieldcaption")))
        << k.status().reason().toStdString();
}

// ---- Field templates -----------------------------------------------------------------------------

const WizardKeywords& Keywords() {
    static const WizardKeywords keywords = [] {
        WizardKeywords k;
        k.fieldRows = {{CompanyField::Name, {"公司名称"}}, {CompanyField::Contact, {"联系人"}},
                       {CompanyField::Position, {"职务"}}, {CompanyField::Tel, {"电话"}},
                       {CompanyField::Address, {"地址"}},  {CompanyField::Extra1, {"注册(资本)"}}};
        k.companyName = {"有限公司"};
        k.contact = {"先生", "女士"};
        k.position = {"经理"};
        return k;
    }();
    return keywords;
}

// Derives the templates from two pages and returns them with the log.
std::pair<std::vector<std::string>, std::vector<std::string>> Derive(
    const std::string& htmlA, const std::string& htmlB, std::vector<std::string> templates = {}) {
    std::vector<std::string> log;
    templates.resize(Keywords().fieldRows.size());
    DeriveFieldTemplates(ReadCompanyPage(htmlA), ReadCompanyPage(htmlB), Keywords(), templates,
                         [&](const WizardLogLine& line) { log.push_back(WizardLogText(line)); });
    return {templates, log};
}

std::string CompanyPage(const std::string& name, const std::string& contact, const std::string& tel,
                        const std::string& address, const std::string& capital = "50万") {
    return "<html><head><title>" + name +
           "</title><script>function f(){}</script></head><body>\r\n"
           "<table><tr><td>公司名称：</td><td>" +
           name + "</td></tr>\r\n<tr><td>联系人：</td>\r\n  <td>" + contact +
           "</td></tr>\r\n<tr><td>职务：</td><td>经理</td></tr>\r\n"
           "<tr><td>注册(资本)</td><td>" +
           capital + "</td></tr></table>\r\n<p>电话：" + tel + "<br>\r\n地址：" + address +
           "<br>\r\n</p><div>版权所有</div></body></html>";
}

TEST(WizardFieldsTest, LabelsAndValuesGiveTemplatesThatCutBothPages) {
    const std::string a = CompanyPage("甲乙有限公司", "王伟", "0731-1111", "长沙 人民路 1号", "50万");
    const std::string b = CompanyPage("丙丁有限公司", "李娜", "027-2222", "武汉 解放路 2号", "80万");
    const auto [templates, log] = Derive(a, b);
    const std::vector<std::string> expected = {
        "公司名称：</td><td>(\\S+)</td",
        // Blank texts between label and value are skipped.
        "联系人：</td>\r\n  <td>(\\S+)</td",
        // The same value on both pages is a caption, not a value; the repair finds none either.
        "",
        // Label and value in one text.
        "电话：(\\S+)<br>",
        "地址：(\\S+\\s*\\S*\\s*\\S*)<br>",
        // Page text in the template is escaped.
        "注册\\(资本\\)</td><td>(\\S+)</td",
    };
    EXPECT_EQ(templates, expected);
    for (const auto& [page, values] :
         {std::pair{a, std::vector<std::string>{"甲乙有限公司", "王伟", "", "0731-1111", "长沙 人民路 1号",
                                                "50万"}},
          std::pair{b, std::vector<std::string>{"丙丁有限公司", "李娜", "", "027-2222", "武汉 解放路 2号",
                                                "80万"}}}) {
        for (std::size_t i = 0; i < templates.size(); ++i)
            EXPECT_EQ(GetMatch(page, templates[i], 255), values[i]) << i;
    }
    EXPECT_EQ(log, (std::vector<std::string>{"模板0匹配成功!", "模板1匹配成功!", "模板5匹配成功!",
                                             "模板3匹配成功!", "模板4匹配成功!", "模板匹配完成!",
                                             "正在修补匹配模板2!", "模板2匹配失败!"}));
}

TEST(WizardFieldsTest, FieldsWithATemplateAreLeftAlone) {
    const std::string a = CompanyPage("甲乙有限公司", "王伟", "0731-1111", "长沙 1号");
    const std::string b = CompanyPage("丙丁有限公司", "李娜", "027-2222", "武汉 2号");
    std::vector<std::string> given(Keywords().fieldRows.size());
    given[3] = "电话：(.*?)<";
    const auto [templates, log] = Derive(a, b, given);
    EXPECT_EQ(templates[3], "电话：(.*?)<");
    EXPECT_EQ(templates[4], "地址：(\\S+\\s*\\S*)<br>");
}

TEST(WizardFieldsTest, ValuesWithManySpacesGiveACutTemplate) {
    EXPECT_EQ(ValueCapture("a"), "(\\S+)");
    EXPECT_EQ(ValueCapture(" a"), "(\\S+)");  // counted from the second character
    EXPECT_EQ(ValueCapture("a b"), "(\\S+\\s*\\S*)");
    EXPECT_EQ(ValueCapture("a  b\r\nc"), "(\\S+\\s*\\S*\\s*\\S*)");
    EXPECT_EQ(ValueCapture("a b c d"), "(:SP:)");
    const std::string a = CompanyPage("甲乙有限公司", "王伟", "0731-1111", "湖南 长沙 (高新) 1号");
    const std::string b = CompanyPage("丙丁有限公司", "李娜", "027-2222", "湖北 武汉 (江岸) 2号");
    const auto [templates, log] = Derive(a, b);
    // A cut template is plain text: nothing in it is escaped.
    EXPECT_EQ(templates[4], "地址：(:SP:)<br>");
    EXPECT_EQ(GetMatch(b, templates[4], 255), "湖北 武汉 (江岸) 2号");
}

TEST(WizardFieldsTest, RepairFindsTheCompanyNameWithoutALabel) {
    auto page = [](const std::string& name, const std::string& tel) {
        return "<html><body><div class=\"top\">导航</div><div class=\"top\">首页</div>\r\n<h1 class=\"n\">" +
               name + "</h1>\r\n<p>电话：" + tel + "</p></body></html>";
    };
    const std::string a = page("长沙甲乙机械有限公司", "0731-1111");
    const std::string b = page("株洲丙丁机械有限公司", "0731-2222");
    const auto [templates, log] = Derive(a, b);
    EXPECT_EQ(templates[0], "s=\"n\">(\\S+)</h1>\r");
    EXPECT_EQ(GetMatch(b, templates[0], 150), "株洲丙丁机械有限公司");
    EXPECT_EQ(log, (std::vector<std::string>{"模板匹配完成!", "正在修补匹配模板0!", "模板0匹配成功!",
                                             "正在修补匹配模板1!", "模板1匹配失败!", "正在修补匹配模板2!",
                                             "模板2匹配失败!"}));
}

TEST(WizardFieldsTest, CompanyPageTextsLeaveOutLineBreaksAndScripts) {
    const CompanyPageTexts page = ReadCompanyPage(
        "<html>\r\n<script>function a(){}</script>\r\n<p> x </p>\n<p>y</p><!-- z -->\r\n \r\n</html>");
    EXPECT_EQ(page.texts, (std::vector<std::string>{" x ", "y", "\r\n \r\n"}));
}

// ---- The whole flow ------------------------------------------------------------------------------

// A site of pages in memory: every download is recorded.
struct FakeSite {
    std::map<std::string, std::string> pages;
    std::vector<std::string> log;
    std::vector<std::string> requests;

    WizardServices Services() {
        WizardServices s;
        s.downloadPage = [this](const std::string& url) {
            requests.push_back("inet " + url);
            return Page(url);
        };
        s.socketDownloadPage = [this](const std::string& url, bool referer) {
            requests.push_back(std::string(referer ? "socket+referer " : "socket ") + url);
            return Page(url);
        };
        s.log = [this](const WizardLogLine& line) { log.push_back(WizardLogText(line)); };
        return s;
    }
    std::string Page(const std::string& url) const {
        auto it = pages.find(url);
        return it == pages.end() ? std::string() : it->second;
    }
};

std::string PagedList(int page, int pages) {
    std::string t = "<html><body>";
    for (int i = 1; i <= 5; ++i) {
        const int id = page * 10 + i;
        t += "<a href=\"show.asp?id=" + std::to_string(id) + "\">甲乙" + std::to_string(id) +
             "有限公司</a>\r\n";
    }
    if (page < pages)
        t += "<a href=\"list.asp?p=" + std::to_string(page + 1) + "\">下一页</a>";
    return t + "</body></html>";
}

TEST(TemplateWizardTest, EndsWithTheLogLineOfTheFailedStep) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> pages;
        WizardOutcome outcome;
        std::string lastLine;
    };
    const std::string list = "http://h/list.asp?p=1";
    const Case cases[] = {
        {"NothingDownloads", {}, WizardOutcome::DownloadFailed, "下载页面失败，请检查您输入的网址或网络连接"},
        {"NoCompanyLinks",
         {{list, "<html><a href=\"a.html\">首页</a></html>"}},
         WizardOutcome::NoListTemplate,
         "企业页面模板分析失败!"},
        {"NoNextPage", {{list, PagedList(1, 1)}}, WizardOutcome::NoListUrlTemplate, "企业列表模板分析失败!"},
        {"NoPage3",
         {{list, PagedList(1, 3)}},
         WizardOutcome::CheckFailed,
         "企业列表模板及企业页面模板验证失败"},
        {"Done",
         {{list, PagedList(1, 3)},
          {"http://h/list.asp?p=3", PagedList(3, 3)},
          {"http://h/show.asp?id=11", CompanyPage("甲乙有限公司", "王伟", "0731-1111", "长沙 1号")},
          {"http://h/show.asp?id=35", CompanyPage("丙丁有限公司", "李娜", "027-2222", "武汉 2号")}},
         WizardOutcome::Done,
         "模板2匹配失败!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSite site;
        site.pages = c.pages;
        TemplateWizard wizard(Keywords(), site.Services());
        EXPECT_EQ(wizard.Browse(" " + list + " ", {}), c.outcome);
        ASSERT_FALSE(site.log.empty());
        EXPECT_EQ(site.log.back(), c.lastLine);
        EXPECT_EQ(site.log.front(), "正在下载页面...");
    }
    // Without an address nothing runs, and the results stay empty: one empty template per field row.
    FakeSite site;
    TemplateWizard wizard(Keywords(), site.Services());
    EXPECT_EQ(wizard.Browse("  ", {}), WizardOutcome::NoAddress);
    EXPECT_TRUE(site.log.empty());
    EXPECT_TRUE(site.requests.empty());
    EXPECT_EQ(wizard.listUrlTemplate(), "");
    EXPECT_EQ(wizard.listTemplate(), "");
    EXPECT_EQ(wizard.fieldTemplates(), std::vector<std::string>(Keywords().fieldRows.size()));
}

TEST(TemplateWizardTest, DownloadsAsTheRefererSettingSays) {
    const std::string list = "http://h/list.asp?p=1";
    FakeSite site;
    site.pages = {{list, PagedList(1, 3)},
                  {"http://h/list.asp?p=3", PagedList(3, 3)},
                  {"http://h/show.asp?id=11", CompanyPage("甲乙有限公司", "王伟", "0731-1111", "长沙 1号")},
                  {"http://h/show.asp?id=35", CompanyPage("丙丁有限公司", "李娜", "027-2222", "武汉 2号")}};
    for (bool referer : {false, true}) {
        SCOPED_TRACE(referer);
        site.requests.clear();
        site.log.clear();
        TemplateWizard wizard(Keywords(), site.Services());
        ASSERT_EQ(wizard.Browse(list, {.debugMode = false, .refererSupport = referer}), WizardOutcome::Done);
        const std::string company = referer ? "socket+referer " : "inet ";
        EXPECT_EQ(site.requests,
                  (std::vector<std::string>{(referer ? "socket " : "inet ") + list, "inet " + list,
                                            "inet http://h/list.asp?p=3", company + "http://h/show.asp?id=11",
                                            company + "http://h/show.asp?id=35"}));
        EXPECT_EQ(wizard.listUrlTemplate(), "http://h/list.asp?p=(PAGENUM)");
        EXPECT_EQ(wizard.listTemplate(), "show.asp\\?id=(\\d+)");
        EXPECT_EQ(wizard.firstCompanyLink(), "show.asp?id=11");
        EXPECT_EQ(wizard.secondCompanyLink(), "show.asp?id=35");
        EXPECT_EQ(wizard.fieldTemplates()[3], "电话：(\\S+)<br>");
    }
    // The ordinary download brings nothing: the socket path is tried.
    site.requests.clear();
    site.log.clear();
    site.pages.erase(list);
    TemplateWizard wizard(Keywords(), site.Services());
    EXPECT_EQ(wizard.Browse(list, {}), WizardOutcome::DownloadFailed);
    EXPECT_EQ(site.requests, (std::vector<std::string>{"inet " + list, "socket " + list}));
    EXPECT_EQ(site.log,
              (std::vector<std::string>{"正在下载页面...", "inet方式下载页面失败，尝试socket方式下载...",
                                        "下载页面失败，请检查您输入的网址或网络连接"}));
}

// A list page whose navigation links name a company too ("/" and "/search" give "/(\S+)"), above the
// company links of PagedList.
std::string ListWithNavigation(int page, int pages) {
    return "<html><body><a href=\"/\">甲乙有限公司首页</a> <a href=\"/search\">甲乙有限公司搜索</a>\r\n" +
           PagedList(page, pages).substr(std::string("<html><body>").size()) + "共" + std::to_string(pages) +
           "页";
}

// A list template whose links lead to pages without company fields is passed over for the next one,
// and "验证成功!" is only logged for the one whose company pages gave templates. Pages are fetched
// once, however many list templates are tried.
TEST(TemplateWizardTest, AListTemplateWithoutCompanyPagesIsPassedOver) {
    const std::string list = "http://h/list.asp?p=1";
    FakeSite site;
    site.pages = {{list, ListWithNavigation(1, 3)},
                  {"http://h/list.asp?p=3", ListWithNavigation(3, 3)},
                  {"http://h/", "<html><body><p>甲乙有限公司首页</p></body></html>"},
                  {"http://h/show.asp?id=11", CompanyPage("甲乙有限公司", "王伟", "0731-1111", "长沙 1号")},
                  {"http://h/show.asp?id=35", CompanyPage("丙丁有限公司", "李娜", "027-2222", "武汉 2号")}};
    TemplateWizard wizard(Keywords(), site.Services(), "共(\\d+)页");
    ASSERT_EQ(wizard.Browse(list, {}), WizardOutcome::Done) << ::testing::PrintToString(site.log);
    const std::vector<std::string> steps = {
        "正在下载页面...",
        "下载页面完成!",
        "正在分析分类页面,请稍候...!",
        "分析页面分析完成!",
        "正在分析企业页面模板,请稍候...",
        "企业页面模板分析成功:/(\\S+)",
        "正在分析企业列表模板,请稍候...",
        "企业列表模板分析成功:http://h/list.asp?p=(PAGENUM)",
        "正在验证企业列表模板及企业页面模板,请稍候...",
        "企业列表模板及企业页面模板验证失败",
        "改用企业页面模板:show.asp\\?id=(\\d+)",
        "正在验证企业列表模板及企业页面模板,请稍候...",
        "企业列表模板及企业页面模板验证成功!",
        "正在分析企业信息采集模板...",
        "模板0匹配成功!",
    };
    ASSERT_GE(site.log.size(), steps.size());
    EXPECT_EQ(std::vector<std::string>(site.log.begin(), site.log.begin() + steps.size()), steps);
    EXPECT_EQ(site.log.back(), "模板2匹配失败!");
    EXPECT_EQ(wizard.listTemplate(), "show.asp\\?id=(\\d+)");
    EXPECT_EQ(wizard.listUrlTemplate(), "http://h/list.asp?p=(PAGENUM)");
    EXPECT_EQ(wizard.firstCompanyLink(), "show.asp?id=11");
    EXPECT_EQ(wizard.secondCompanyLink(), "show.asp?id=35");
    EXPECT_EQ(wizard.pageCount(), 3);  // "共3页"
    EXPECT_EQ(wizard.fieldTemplates()[0], "公司名称：</td><td>(\\S+)</td");
    // The typed page, then list pages 1 and 3 and the company pages of each list template once.
    EXPECT_EQ(site.requests,
              (std::vector<std::string>{"inet " + list, "inet " + list, "inet http://h/list.asp?p=3",
                                        "inet http://h/", "inet http://h/body",
                                        "inet http://h/show.asp?id=11", "inet http://h/show.asp?id=35"}));
}

// When no list template leads to company pages the field templates cut, the run fails honestly: no
// "验证成功!", and nothing is proposed (the field templates of an earlier run stay).
TEST(TemplateWizardTest, NoListTemplateBorneOutProposesNothing) {
    const std::string list = "http://h/list.asp?p=1";
    const std::string blank = "<html><body><p>本页暂无内容</p><p>请稍后再来</p></body></html>";
    FakeSite site;
    site.pages = {{list, ListWithNavigation(1, 3)},
                  {"http://h/list.asp?p=3", ListWithNavigation(3, 3)},
                  {"http://h/show.asp?id=11", blank},
                  {"http://h/show.asp?id=35", blank}};
    std::vector<std::string> earlier(Keywords().fieldRows.size());
    TemplateWizard wizard(Keywords(), site.Services(), "共(\\d+)页");
    EXPECT_EQ(wizard.Browse(list, {}), WizardOutcome::CheckFailed);
    EXPECT_EQ(site.log.back(), "企业列表模板及企业页面模板验证失败");
    EXPECT_EQ(std::count(site.log.begin(), site.log.end(), "企业列表模板及企业页面模板验证失败"), 2);
    EXPECT_EQ(std::count(site.log.begin(), site.log.end(), "企业列表模板及企业页面模板验证成功!"), 0);
    EXPECT_EQ(wizard.listTemplate(), "");
    EXPECT_EQ(wizard.listUrlTemplate(), "");
    EXPECT_EQ(wizard.pageCount(), std::nullopt);
    EXPECT_EQ(wizard.fieldTemplates(), earlier);

    // A run that proposed templates, then one that fails: the field templates found stay, the list
    // templates of the failed run are not proposed.
    site.pages["http://h/show.asp?id=11"] = CompanyPage("甲乙有限公司", "王伟", "0731-1111", "长沙 1号");
    site.pages["http://h/show.asp?id=35"] = CompanyPage("丙丁有限公司", "李娜", "027-2222", "武汉 2号");
    ASSERT_EQ(wizard.Browse(list, {}), WizardOutcome::Done);
    const std::vector<std::string> found = wizard.fieldTemplates();
    EXPECT_FALSE(found[0].empty());
    site.pages["http://h/show.asp?id=11"] = blank;
    site.pages["http://h/show.asp?id=35"] = blank;
    EXPECT_EQ(wizard.Browse(list, {}), WizardOutcome::CheckFailed);
    EXPECT_EQ(wizard.listTemplate(), "");
    EXPECT_EQ(wizard.listUrlTemplate(), "");
    EXPECT_EQ(wizard.fieldTemplates(), found);
}

// Whether field templates cut companies: the company-name template must cut a different name from
// each page; without a company-name row any template that does.
TEST(WizardFieldsTest, TemplatesCutCompaniesWhenTheNameDiffers) {
    const CompanyPageTexts a = ReadCompanyPage(CompanyPage("甲乙有限公司", "王伟", "0731-1111", "长沙 1号"));
    const CompanyPageTexts b = ReadCompanyPage(CompanyPage("丙丁有限公司", "李娜", "027-2222", "武汉 2号"));
    const std::vector<WizardFieldRow>& rows = Keywords().fieldRows;
    std::vector<std::string> templates(rows.size());
    EXPECT_FALSE(TemplatesCutCompanies(templates, rows, a, b));
    templates[3] = "电话：(\\S+)<br>";
    EXPECT_FALSE(TemplatesCutCompanies(templates, rows, a, b));  // a name row without a template
    templates[0] = "<title>(\\S+)</title>";
    EXPECT_TRUE(TemplatesCutCompanies(templates, rows, a, b));
    EXPECT_FALSE(TemplatesCutCompanies(templates, rows, a, a));  // the same name twice
    templates[0] = "<td>(职务)：";
    EXPECT_FALSE(TemplatesCutCompanies(templates, rows, a, b));  // a caption, the same on both
    const std::vector<WizardFieldRow> noName(rows.begin() + 1, rows.end());
    const std::vector<std::string> withoutName(templates.begin() + 1, templates.end());
    EXPECT_TRUE(TemplatesCutCompanies(withoutName, noName, a, b));  // the telephone template
}

// ---- Against the demo site -----------------------------------------------------------------------

// The keyword lists as shipped in main.jdb, read through the store.
WizardKeywords ShippedKeywords() {
    testing::TestFolder folder;
    EXPECT_NE(folder.open(), nullptr) << folder.lastStartup().message.toStdString();
    if (!folder.context())
        return {};
    Result<WizardKeywords> keywords = LoadWizardKeywords(folder.app().store().engines());
    EXPECT_TRUE(keywords.ok()) << keywords.status().message().toStdString();
    return keywords.valueOr({});
}

using WizardDemoTest = testing::DemoSiteSuite;

TEST_F(WizardDemoTest, ProposesAnEngineThatWalksTheDirectory) {
    const WizardKeywords keywords = ShippedKeywords();
    ASSERT_EQ(keywords.fieldRows.size(), 20u);
    ASSERT_FALSE(keywords.companyName.empty());
    ASSERT_FALSE(keywords.linkInnerTags.empty());
    const demo::Category* category = nullptr;
    for (const demo::Category& c : site_->directory().categories())
        if (c.kind == CategoryKind::RealDirectory)
            category = &c;
    ASSERT_NE(category, nullptr);
    ASSERT_GE(category->PageCount(), 3);
    auto row = [&](CompanyField field) {
        for (std::size_t i = 0; i < keywords.fieldRows.size(); ++i)
            if (keywords.fieldRows[i].field == field)
                return i;
        ADD_FAILURE() << "no row";
        return std::size_t(0);
    };
    const std::string typed = Url(category->ListPath(1));
    FetchOptions fetch;
    fetch.timeoutSeconds = 10;

    for (bool referer : {false, true}) {
        SCOPED_TRACE(referer);
        std::vector<std::string> log;
        TemplateWizard wizard(keywords, NetworkWizardServices(fetch, {}, [&](const WizardLogLine& line) {
                                  log.push_back(WizardLogText(line));
                              }));
        ASSERT_EQ(wizard.Browse(typed, {.debugMode = false, .refererSupport = referer}), WizardOutcome::Done)
            << ::testing::PrintToString(log);
        EXPECT_EQ(wizard.listTemplate(), "show.asp\\?id=(\\d+)");
        EXPECT_EQ(wizard.listUrlTemplate(),
                  Url("/yp/list.asp?cat=" + category->slug + "&start=<((PAGENUM)-1)*20>"));

        // Every list page of the template is the directory's, page 1 the typed one; the list template
        // finds every company of each page.
        EXPECT_EQ(ExpandPageUrl(wizard.listUrlTemplate(), 1), typed);
        for (int page = 1; page <= category->PageCount(); ++page) {
            SCOPED_TRACE(page);
            const std::string url = ExpandPageUrl(wizard.listUrlTemplate(), page);
            ASSERT_EQ(url, Url(category->ListPath(page)));
            std::set<std::string> found;
            for (const std::string& link :
                 RegexMatchList(site_->PageText(url.substr(Url("").size())), wizard.listTemplate()))
                found.insert(JoinUrl(url, CleanLink(link)));
            for (int id : category->IdsOnPage(page))
                EXPECT_EQ(found.count(Url(site_->directory().Find(id)->PagePath())), 1u) << id;
        }

        // The field templates cut every company page of the category.
        const std::vector<std::string>& templates = wizard.fieldTemplates();
        for (int id : category->companyIds) {
            const demo::Company& c = *site_->directory().Find(id);
            SCOPED_TRACE(c.name);
            const std::string page = site_->PageText(c.PagePath());
            auto cut = [&](CompanyField field) {
                return GetMatch(page, templates[row(field)],
                                static_cast<std::size_t>(FieldInfo(field).cutWidth));
            };
            EXPECT_EQ(cut(CompanyField::Name), c.name);
            EXPECT_EQ(cut(CompanyField::Tel), c.tel);
            EXPECT_EQ(cut(CompanyField::Address), c.address);
            EXPECT_EQ(cut(CompanyField::Contact), c.contact);
            EXPECT_EQ(cut(CompanyField::Position), c.position);
            EXPECT_EQ(cut(CompanyField::Mobile), c.mobile);
            EXPECT_EQ(cut(CompanyField::Postcode), c.postcode);
            EXPECT_EQ(cut(CompanyField::Scope), c.scope);
            EXPECT_EQ(cut(CompanyField::Profile), c.profile);
        }
    }
}

// Every directory of the demo site, laid out as they are (navigation links whose texts hold "企业"
// above the company links): the wizard proposes an engine whose list templates find every company of
// every list page and whose company-name template cuts every company's name, or it fails honestly,
// logging no "验证成功!" and proposing nothing.
TEST_F(WizardDemoTest, EveryDirectoryGetsAWorkingProposalOrAnHonestFailure) {
    const WizardKeywords keywords = ShippedKeywords();
    ASSERT_FALSE(keywords.fieldRows.empty());
    ASSERT_EQ(keywords.fieldRows[0].field, CompanyField::Name);
    // Whether a proposal is to be had. The check wants more than 3 company links on list page 3: the
    // RelativeLinks and OffsetQuery directories show fewer there, the ContactPage one has 2 pages.
    // The companies of a MultiCompany directory have no pages of their own, and the CardBlock list
    // page links to no second list page.
    const std::map<CategoryKind, bool> proposed = {
        {CategoryKind::MixedLinks, true},    {CategoryKind::RelativeLinks, false},
        {CategoryKind::OffsetQuery, false},  {CategoryKind::ContactPage, false},
        {CategoryKind::MultiCompany, false}, {CategoryKind::CardBlock, false},
        {CategoryKind::RealDirectory, true},
    };
    FetchOptions fetch;
    fetch.timeoutSeconds = 10;
    ASSERT_EQ(site_->directory().categories().size(), proposed.size());
    for (const demo::Category& category : site_->directory().categories()) {
        SCOPED_TRACE(category.slug);
        std::vector<std::string> log;
        TemplateWizard wizard(
            keywords,
            NetworkWizardServices(fetch, {},
                                  [&](const WizardLogLine& line) { log.push_back(WizardLogText(line)); }),
            "共(\\d+)页");
        const WizardOutcome outcome = wizard.Browse(Url(category.ListPath(1)), {});
        const auto successes = std::count(log.begin(), log.end(), "企业列表模板及企业页面模板验证成功!");
        EXPECT_EQ(outcome == WizardOutcome::Done, proposed.at(category.kind))
            << ::testing::PrintToString(log);
        if (outcome != WizardOutcome::Done) {
            EXPECT_EQ(successes, 0) << ::testing::PrintToString(log);
            EXPECT_EQ(wizard.listTemplate(), "");
            EXPECT_EQ(wizard.listUrlTemplate(), "");
            EXPECT_EQ(wizard.pageCount(), std::nullopt);
            continue;
        }
        EXPECT_EQ(successes, 1) << ::testing::PrintToString(log);
        EXPECT_EQ(wizard.pageCount(), category.PageCount());
        EXPECT_EQ(ExpandPageUrl(wizard.listUrlTemplate(), 1), Url(category.ListPath(1)));
        for (int page = 1; page <= category.PageCount(); ++page) {
            SCOPED_TRACE(page);
            const std::string url = ExpandPageUrl(wizard.listUrlTemplate(), page);
            ASSERT_EQ(url, Url(category.ListPath(page)));
            std::set<std::string> found;
            for (const std::string& link :
                 RegexMatchList(site_->PageText(url.substr(Url("").size())), wizard.listTemplate()))
                found.insert(JoinUrl(url, CleanLink(link)));
            for (int id : category.IdsOnPage(page))
                EXPECT_EQ(found.count(Url(site_->directory().Find(id)->PagePath())), 1u) << id;
        }
        const std::string& name = wizard.fieldTemplates()[0];
        for (int id : category.companyIds) {
            const demo::Company& c = *site_->directory().Find(id);
            EXPECT_EQ(GetMatch(site_->PageText(c.PagePath()), name,
                               static_cast<std::size_t>(FieldInfo(CompanyField::Name).cutWidth)),
                      c.name)
                << name;
        }
    }
}

}  // namespace
}  // namespace torvane

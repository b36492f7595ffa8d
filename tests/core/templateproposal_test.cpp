// The engine editor's automatic setting (the field-template proposal, the page count of a list
// page, the run over a site with a page fetcher standing in for the network) and the template
// tests (the editor's match test and the template test window).
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>

#include "authoring/templateproposal.h"
#include "authoring/templatetest.h"
#include "util/regex.h"

namespace torvane {
namespace {

// Checks that a template proposed from a page and a keyword list has the exact expected text, and
// that the proposal, run back over the same page, cuts out the expected value. The automatic
// setting then runs against FakeSite, which serves pages from a map and logs the addresses asked
// for, so the log's length shows how far a run got before it stopped. SiteForm and the two page
// constants are the shared starting point, and a test changes one thing in them to reach the stop
// it wants. The last tests cover what a user sees when trying a template by hand.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

TEST(TemplateProposalTest, CapturePattern) {
    // The hyphen is no white space, so one run of \S covers the whole number.
    EXPECT_EQ(CapturePattern(Q("0731-1234")), Q("(\\S+)"));
    EXPECT_EQ(CapturePattern(Q("长沙 岳麓区")), Q("(\\S+\\s*\\S*)"));
    // CR LF inside a value selects the two-word pattern just as a space does, while the lone line
    // feed in the next line does not. Treating the two kinds of line break alike would fail one of
    // these two checks.
    EXPECT_EQ(CapturePattern(Q("一\r\n二")), Q("(\\S+\\s*\\S*)"));
    EXPECT_EQ(CapturePattern(Q("一\n二")), Q("(\\S+)"));
}

// What a template cuts from a page: group 1 of its first match; nullopt when it does not compile
// or has no match.
std::optional<std::string> Cuts(const QString& page, const QString& proposal) {
    const auto compiled = regex::Compile(proposal.toStdString());
    // A template that does not compile gives nullopt, the same as one without a match, so a caller
    // comparing with a string fails in both cases.
    if (!compiled)
        return std::nullopt;
    std::optional<std::string> value;
    const std::string text = page.toStdString();
    regex::ForEachMatch(*compiled, text, [&](const regex::RegexMatch& m) {
        value = std::string(m.Group(1));
        // Returning false ends the walk. Going on would let a later match overwrite the value, and
        // the result would no longer be the first match.
        return false;
    });
    return value;
}

TEST(TemplateProposalTest, ProposalsOnSmallPages) {
    struct Case {
        const char* what;
        const char* page;
        // Keywords are separated by commas and tried in list order, whatever their order in the
        // page.
        const char* keywords;
        const char* proposal;
        const char* value;  // what the proposal cuts from the page
    };
    // A proposal is the keyword, the page text up to the value, a capture and some of the text
    // after the value. For "<th>电话：</th><td>0731-1234</td>" that is "电话：" + "</th><td>" + "(\S+)"
    // + "</td>". Page text is escaped on the way, so "Web?" becomes "Web\?".
    const Case cases[] = {
        {"the value before the next tag", "<td>电话：0731-1234</td>", "电话：", "电话：(\\S+)<", "0731-1234"},
        {"colons and spaces are not part of the value", "<br>电话： 0731-1234 <br>", "电话：",
         "电话： (\\S+) <", "0731-1234"},
        {"the value in the next cell", "<th>电话：</th><td>0731-1234</td>", "电话：",
         "电话：</th><td>(\\S+)</td>", "0731-1234"},
        {"a value of two words", "<th>地址：</th><td>长沙 岳麓区</td>", "地址：",
         "地址：</th><td>(\\S+\\s*\\S*)</td>", "长沙 岳麓区"},
        {"question marks of the page are escaped", "<th>Web?</th><td>www.a.com</td>", "Web?",
         "Web\\?</th><td>(\\S+)</td>", "www.a.com"},
        {"so is every other character that means something in an expression", "<td>电话(Tel)：0731-1234</td>",
         "电话(Tel)：", "电话\\(Tel\\)：(\\S+)<", "0731-1234"},
        {"a keyword more than 10 characters in but not after a '>' is ignored",
         "<p>本公司欢迎来电咨询，电话：0731-1234</p>", "电话：", "", nullptr},
        {"so the next keyword is tried", "<p>本公司欢迎来电咨询，电话：0731-1234</p><b>Tel:</b>0731-5555</p>",
         "电话：,Tel:", "Tel:</b>(\\S+)</p>", "0731-5555"},
        {"deep in the page right after a tag", "<p>本公司欢迎来电咨询</p><td>电话：0731-1234</td>", "电话：",
         "电话：(\\S+)<", "0731-1234"},
        // (The template is the text of the later place, which the drop-down list shares.)
        {"a value in a drop-down list is passed over for the next place",
         "<td>地区：</td><td><select><option>湖南长沙</option></select></td><td>地区：</td><td>长沙市岳麓区</"
         "td>",
         "地区：", "地区：</td><td>(\\S+)</td>", nullptr},
        {"keywords are tried in list order", "<td>电话：0731-1234</td><td>传真：0731-5678</td>",
         "传真：,电话：", "传真：(\\S+)<", "0731-5678"},
        {"no keyword in the page", "<td>电话：0731-1234</td>", "手机：", "", nullptr},
        {"an empty keyword list", "<td>电话：0731-1234</td>", "", "", nullptr},
        // Widths are GBK widths: a two-character Chinese value is 4 wide, as long as "0731".
        {"a contact of two Chinese characters in the next cell",
         "<tr><th>联系人：</th><td>朱军</td></tr>\r\n<tr><th>职务：</th><td>经理</td></tr>\r\n", "联系人：",
         "联系人：</th><td>(\\S+)</td></", "朱军"},
        {"a contact of two Chinese characters after the keyword",
         "<br>\r\n联系人：朱军<br>\r\n职务：经理<br>\r\n", "联系人：", "联系人：(\\S+)<", "朱军"},
        {"a text of two ASCII characters is too short: the longer one after it is the value",
         "<tr><th>联系人：</th><td>ab</td><td>朱军</td></tr>", "联系人：",
         "联系人：</th><td>ab</td><td>(\\S+)</td></tr>", "朱军"},
        {"one ASCII character after the keyword is too short", "<br>电话：-<b>0731-1234</b>", "电话：",
         "电话：-<b>(\\S+)</b>", "0731-1234"},
        // "&nbsp;" is no part of a value's width, but the value is cut as the page holds it.
        {"a value spelt with &nbsp; after the keyword", "<br>地址：长沙市&nbsp;岳麓区<br>", "地址：",
         "地址：(\\S+)<", "长沙市&nbsp;岳麓区"},
        {"&nbsp; around the value after the keyword", "<br>地址：&nbsp;&nbsp;长沙市岳麓区&nbsp;<br>",
         "地址：", "地址：&nbsp;&nbsp;(\\S+)&nbsp;<", "长沙市岳麓区"},
        {"a value spelt with &nbsp; in the next cell", "<th>地址：</th><td>长沙市&nbsp;岳麓区</td>", "地址：",
         "地址：</th><td>(\\S+)</td>", "长沙市&nbsp;岳麓区"},
        {"a cell of &nbsp; alone is no value", "<th>地址：</th><td>&nbsp;</td><td>长沙市岳麓区</td>",
         "地址：", "地址：</th><td>&nbsp;</td><td>(\\S+)</td>", "长沙市岳麓区"},
        {"a value equal to a part of the keyword is captured where it stands", "<td>电话电话：电话电话</td>",
         "电话电话：", "电话电话：(\\S+)<", "电话电话"},
    };
    for (const Case& c : cases) {
        const QString proposal = ProposeFieldTemplate(Q(c.page), Q(c.keywords));
        // An empty proposal means that no keyword led to a value.
        EXPECT_EQ(proposal, Q(c.proposal)) << c.what;
        // Cases without a value skip the cut. In the drop-down case the template also fits the
        // first place: there \S+ starts at "<select>" and, as the page has no space, runs on to
        // the last "</td>", so the cut would hold markup as well as the address.
        if (c.value) {
            // Comparing the optional with a string also fails on nullopt, so a proposal that does
            // not compile or match its own page is caught here.
            EXPECT_EQ(Cuts(Q(c.page), proposal), std::string(c.value)) << c.what;
        }
    }
}

// A template cut to 500 characters would lose its capture: a value further from its keyword is not
// taken, and the next keyword is tried.
TEST(TemplateProposalTest, AValueBeyondTheLongestTemplateIsNotTaken) {
    // The filler is 100 times the 7 characters of "<i></i>", so 700 characters lie between 电话： and
    // its number, well past the limit of 500. Tel: has its value in the next cell.
    QString page = Q("<th>电话：</th>");
    for (int i = 0; i < 100; ++i)
        page += Q("<i></i>");
    page += Q("<td>0731-1234</td><th>Tel:</th><td>0731-5555</td>");
    // Qt compares a null QString equal to an empty one, so this holds for either kind of empty
    // result.
    EXPECT_EQ(ProposeFieldTemplate(page, Q("电话：")), QString());
    const QString proposal = ProposeFieldTemplate(page, Q("电话：,Tel:"));
    EXPECT_EQ(proposal, Q("Tel:</th><td>(\\S+)</td>"));
    EXPECT_EQ(Cuts(page, proposal), "0731-5555");
}

// On a large page where the keyword comes back again and again, each time with a drop-down list after
// it, the proposal starts over after every list and still finds the value after the last one.
TEST(TemplateProposalTest, ManyDropDownListsAreEachPassedOver) {
    // In each row the "-" cell is too short to be a value and the list after it is passed over, so
    // none of the 300 rows may supply the template.
    QString page = Q("<html><body><table>");
    for (int i = 0; i < 300; ++i)
        page +=
            Q("<tr><td>电话：</td><td>-</td><td><select><option>1</option><option>转分机</option></select></"
              "td></tr>");
    // Here two characters, 联系, stand between the tag and the keyword, and the keyword still
    // counts. In the case table above, ten characters of running text stand there and the keyword
    // is ignored.
    page += Q("</table><div>联系电话：<b>0731-88886666</b></div></body></html>");
    const QString proposal = ProposeFieldTemplate(page, Q("电话："));
    EXPECT_EQ(proposal, Q("电话：<b>(\\S+)</b>"));
    // In the rows 电话： is followed by "</td>", not "<b>", so the first match of this template is
    // already the one in the last block.
    EXPECT_EQ(Cuts(page, proposal), "0731-88886666");
}

TEST(TemplateProposalTest, PageCountOfAListPage) {
    // The rules are separated by commas and the first is broken on purpose: it must be passed over
    // without spoiling those after it. Group 1 of a matching rule holds the count.
    const std::string rules = "(bad,共(\\d+)页,第\\s*\\d+\\s*/\\s*(\\d+)\\s*页,总(.*)页";
    EXPECT_EQ(PageCountOnPage("<div>共12页 第1页</div>", rules), 12);
    // The rule starting with 第 has its group on the number after the slash, so the result is the
    // total 7 and not the current page 1.
    EXPECT_EQ(PageCountOnPage("第 1 / 7 页", rules), 7);
    // The last rule matches with 几 as its group. A match without a digit counts as one page, which
    // differs from nullopt, the answer when no rule matches at all.
    EXPECT_EQ(PageCountOnPage("总几页", rules), 1);  // no digit left
    EXPECT_EQ(PageCountOnPage("没有页码", rules), std::nullopt);
    EXPECT_EQ(PageCountOnPage("共12页", ""), std::nullopt);
}

TEST(TemplateProposalTest, AutoSetIsRefusedWithoutAddressesAndListTemplate) {
    EngineForm form;
    auto refused = CheckAutoSet(form);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, Q("企业列表页面不能为空，请重新输入"));
    // The flag tells the caller which field is missing: false for the list address, true for the
    // list template. The address is checked first, so a form lacking both reports the address.
    EXPECT_FALSE(refused->listTemplate);
    form.listUrl = Q("http://x/list_(PAGENUM).html");
    refused = CheckAutoSet(form);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, Q("企业页面不能为空，请重新输入"));
    EXPECT_TRUE(refused->listTemplate);
    form.listTemplate = Q("co/\\d+\\.html");
    EXPECT_FALSE(CheckAutoSet(form));
}

// A site in memory: the pages by address, and the addresses asked for.
struct FakeSite {
    std::map<std::string, std::string> pages;
    std::vector<std::string> asked;
    // The returned function keeps a pointer to this object, so the site must outlive the fetcher
    // and stay where it is.
    AutoSetFetcher fetcher() {
        return [this](const std::string& url, PageKind) {
            // Logged before the lookup, so an address without a page counts as asked too.
            asked.push_back(url);
            const auto it = pages.find(url);
            // An unknown address gives an empty string. The tests rely on this to stand for a page
            // that could not be fetched: they simply leave it out of the map.
            return it == pages.end() ? std::string() : it->second;
        };
    }
};

EngineForm SiteForm() {
    EngineForm form;
    // Two list addresses joined by "^". The run reads page 1 of the first one, which is why
    // a_1.html is the list page the tests supply.
    form.listUrl = Q("http://x.cn/list/a_(PAGENUM).html^http://x.cn/list/b_(PAGENUM).html");
    // The part after "$N$" rules out links containing that text. The template has no group, so the
    // whole match is the link.
    form.listTemplate = Q("(?<=href=\")[^\"]+$N$javascript");
    auto row = [](CompanyField field, const char* keywords, const char* text) {
        TemplateRow r;
        r.field = field;
        r.keywords = Q(keywords);
        r.text = Q(text);
        return r;
    };
    // The order of the rows matters: proposals come back by row index, so 0 is the name, 1 the
    // telephone, 2 the fax and 3 the mobile number. The fax row has a template and the mobile row
    // holds two spaces.
    form.templates = {row(CompanyField::Name, "公司名称：", ""), row(CompanyField::Tel, "电话：", ""),
                      row(CompanyField::Fax, "传真：", "<b>(.*?)</b>"),
                      row(CompanyField::Mobile, "手机：", "  ")};
    return form;
}

const char* kListPage = "<a href=\"javascript:void(0)\">广告</a><a href=\"../co/7.html\">甲公司</a> 共4页";
const char* kCompanyPage =
    "<td>公司名称：甲公司</td><td>电话：0731-1234</td><td>传真：0731-5678</td><td>手机：13800000000</td>";

TEST(TemplateProposalTest, AutoSetProposesForEmptyFieldsOnly) {
    FakeSite site;
    site.pages["http://x.cn/list/a_1.html"] = kListPage;
    site.pages["http://x.cn/co/7.html"] = kCompanyPage;
    const EngineForm form = SiteForm();
    const AutoSetOutcome out = AutoSetTemplates(form, "共(\\d+)页", site.fetcher());
    EXPECT_EQ(out.stop, AutoSetOutcome::Stop::None);
    // Comparing the whole log also proves what was not fetched: no category page, as the form has
    // none, and nothing from the second list address.
    EXPECT_EQ(site.asked, (std::vector<std::string>{"http://x.cn/list/a_1.html", "http://x.cn/co/7.html"}));
    EXPECT_EQ(out.pageCount, 4);
    std::map<std::size_t, QString> proposals(out.proposals.begin(), out.proposals.end());
    // The size has to be checked before the lookups below, because operator[] on a map adds an
    // entry for a missing key.
    EXPECT_EQ(proposals.size(), 3u);  // the fax row has a template
    EXPECT_EQ(proposals[0], Q("公司名称：(\\S+)<"));
    EXPECT_EQ(proposals[1], Q("电话：(\\S+)<"));
    EXPECT_EQ(proposals[3], Q("手机：(\\S+)<"));  // blank counts as empty
    // Uses count() since operator[] would itself create row 2.
    EXPECT_FALSE(proposals.count(2));
}

TEST(TemplateProposalTest, AutoSetStopsWhereAPageIsMissing) {
    struct Case {
        const char* what;
        const char* indexUrl;
        bool listPage;
        bool companyPage;
        const char* listTemplate;
        AutoSetOutcome::Stop stop;
        std::size_t asked;
    };
    using S = AutoSetOutcome::Stop;
    // The cases follow the order of the run: category page, list page, company link, company page.
    // A case breaks one step, and the number of addresses asked shows that nothing after that step
    // was fetched.
    const Case cases[] = {
        {"an empty category page", "http://x.cn/", true, true, nullptr, S::IndexPageEmpty, 1},
        {"an empty list page", "", false, true, nullptr, S::ListPageEmpty, 1},
        {"no company link", "", true, true, "nolink(\\d+)", S::NoCompanyLink, 1},
        {"an empty company page", "", true, false, nullptr, S::CompanyPageEmpty, 2},
    };
    for (const Case& c : cases) {
        FakeSite site;
        if (c.listPage)
            site.pages["http://x.cn/list/a_1.html"] = kListPage;
        if (c.companyPage)
            site.pages["http://x.cn/co/7.html"] = kCompanyPage;
        EngineForm form = SiteForm();
        form.indexUrl = Q(c.indexUrl);
        // The list page says 共4页, but the form already has a count, so the outcome must not bring
        // one even where the list page was read.
        form.pageCount = Q("9");
        if (c.listTemplate)
            form.listTemplate = Q(c.listTemplate);
        const AutoSetOutcome out = AutoSetTemplates(form, "共(\\d+)页", site.fetcher());
        EXPECT_EQ(out.stop, c.stop) << c.what;
        EXPECT_EQ(site.asked.size(), c.asked) << c.what;
        EXPECT_TRUE(out.proposals.empty()) << c.what;
        EXPECT_EQ(out.pageCount, std::nullopt) << c.what;  // the page count was filled in
    }
}

// Closing the editor sets the cancel flag while a page is being fetched: the run stops after that
// fetch, fetches nothing more and proposes nothing.
TEST(TemplateProposalTest, AutoSetStopsWhenCancelled) {
    struct Case {
        const char* during;  // the address being fetched when the editor closes
        std::size_t asked;
    };
    // With a category address in the form the run makes three fetches, and the flag is set during
    // the first, second or third of them.
    const Case cases[] = {
        {"http://x.cn/", 1},
        {"http://x.cn/list/a_1.html", 2},
        {"http://x.cn/co/7.html", 3},
    };
    for (const Case& c : cases) {
        FakeSite site;
        site.pages["http://x.cn/"] = "<p>首页</p>";
        site.pages["http://x.cn/list/a_1.html"] = kListPage;
        site.pages["http://x.cn/co/7.html"] = kCompanyPage;
        std::atomic<bool> cancel{false};
        const AutoSetFetcher pages = site.fetcher();
        const AutoSetFetcher fetch = [&](const std::string& url, PageKind kind) {
            std::string page = pages(url, kind);
            // The flag is set once the page is in hand and the page is still returned whole. The
            // run therefore has to look at the flag itself: it cannot stop because of an empty
            // page.
            if (url == c.during)
                cancel = true;
            return page;
        };
        EngineForm form = SiteForm();
        form.indexUrl = Q("http://x.cn/");
        const AutoSetOutcome out = AutoSetTemplates(form, "共(\\d+)页", fetch, &cancel);
        EXPECT_EQ(out.stop, AutoSetOutcome::Stop::Cancelled) << c.during;
        EXPECT_EQ(site.asked.size(), c.asked) << c.during;
        EXPECT_TRUE(out.proposals.empty()) << c.during;
        // The form has no page count here and the list page offers 4, yet a cancelled run must not
        // report it, even when the list page was read in full.
        EXPECT_EQ(out.pageCount, std::nullopt) << c.during;
    }
}

TEST(TemplateProposalTest, AutoSetBuildsTheCompanyAddressFromTheUrlTemplate) {
    FakeSite site;
    site.pages["http://x.cn/q?start=0"] = "<a href='show.asp?id=42'>甲</a>";
    site.pages["http://x.cn/co/42.html"] = kCompanyPage;
    EngineForm form = SiteForm();
    // The part in angle brackets is worked out after the page number is put in: for page 1,
    // (1-1)*20 = 0, hence the address ending in start=0.
    form.listUrl = Q("http://x.cn/q?start=<((PAGENUM)-1)*20>");
    // After "||" comes the address to build. Group 1 of the link, 42, takes the place of (ID), so
    // the link's own address show.asp?id=42 is not fetched.
    form.listTemplate = Q("show\\.asp\\?id=(\\d+)||http://x.cn/co/(ID).html");
    const AutoSetOutcome out = AutoSetTemplates(form, "", site.fetcher());
    EXPECT_EQ(out.stop, AutoSetOutcome::Stop::None);
    EXPECT_EQ(out.companyPageUrl, "http://x.cn/co/42.html");
    EXPECT_EQ(out.pageCount, std::nullopt);  // no rule matched
    EXPECT_EQ(out.proposals.size(), 3u);

    // The multiplication lacks its right-hand side, so the address cannot be worked out. The run
    // reports this with a message.
    form.listUrl = Q("http://x.cn/q?start=<(PAGENUM)*>");
    const AutoSetOutcome bad = AutoSetTemplates(form, "", site.fetcher());
    EXPECT_EQ(bad.stop, AutoSetOutcome::Stop::BadListUrl);
    EXPECT_FALSE(bad.problem.isEmpty());
}

// --- template tests ----------------------------------------------------------------------------

TEST(TemplateTestTest, WindowTestTakesTheFirstAlternativeWithAResult) {
    struct Case {
        const char* input;
        const char* templ;
        const char* result;
    };
    // Alternatives are split at "||" and the results of several matches are joined with "^".
    // "#13#10" in a template stands for CR LF. In the last case the expression looks for 前:SP:后
    // without parentheses, which the input does not contain.
    const Case cases[] = {
        {"<p>电话：0731-1234<br>", "a||电话：(\\S+)<", "0731-1234"},
        {"<td>甲</td><td>乙</td>", "<td>(.*?)</td>", "甲^乙"},
        {"<td>甲</td>", "<b>(.*?)</b>", "匹配失败"},
        {"<td>甲</td>", "((||<td>(.*?)</td>", "甲"},  // a bad first alternative is passed over
        {"a\r\nb", "a#13#10(b)", "b"},
        {"前(:SP:)后", "前(:SP:)后", "匹配失败"},  // "(:SP:)" is a group here, not a cut
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemplateTestResult(c.input, Q(c.templ)), Q(c.result)) << c.templ;
}

TEST(TemplateTestTest, WindowChecksInTheirOrder) {
    const QString url = Q("http://h/a.html");
    // With true the typed text is the input, with false the address is. Blanks count as empty, and
    // since the template is blank here too, the message shows that the input is checked before it.
    EXPECT_EQ(CheckTemplateTest(true, Q(" "), url, Q("")), Q("输入字符不能为空"));
    EXPECT_EQ(CheckTemplateTest(false, Q(""), Q(" "), Q("")), Q("网址不能为空!"));
    EXPECT_EQ(CheckTemplateTest(false, Q(""), url, Q(" ")), Q("采集模板不能为空"));
    // An empty address is accepted because the test works on the typed text.
    EXPECT_EQ(CheckTemplateTest(true, Q("x"), Q(""), Q("(x)")), std::nullopt);
    EXPECT_EQ(CheckTemplateTest(false, Q(""), url, Q("(x)")), std::nullopt);
    // Every alternative has to compile here: the good "(x)" does not excuse the "((" after it,
    // though running the same kind of template passes over a bad alternative. The message names
    // the faulty alternative alone.
    EXPECT_EQ(CheckTemplateTest(true, Q("x"), url, Q("(x)||((")),
              Q("采集模板无效：((\nmissing closing parenthesis at character 3"));
}

TEST(TemplateTestTest, EditorMatchTestCutsUncleanedThenCleans) {
    // Here "(:SP:)" does mark the cut. It takes "<b>0731</b>" with its tags, and cleaning
    // afterwards leaves 0731. Cleaning the page first would remove the "<br>" that the template
    // needs.
    EXPECT_EQ(MatchTestResult("<p>电话：<b>0731</b><br>", "电话：(:SP:)<br>"), "0731");
    EXPECT_EQ(MatchTestResult("<td>甲</td><td>乙</td>", "<td>(.*?)</td>"), "甲^乙");
    EXPECT_EQ(MatchTestResult("x\r\ny", "x#13#10(y)"), "y");
    // An empty page gives an empty result, not the failure text of the test window.
    EXPECT_EQ(MatchTestResult("", "(.*)"), "");
}

}  // namespace
}  // namespace torvane

// The demo directory site and the demo engines shipped for it: the generated directory, the site's
// behaviour, and a walk of every demo engine over HTTP that must cut exactly the records the
// directory holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crawl/match.h"
#include "demo-site/demo_site.h"
#include "fetch/decode.h"
#include "fetch/fetch.h"
#include "support/demo_site_suite.h"
#include "support/regex_shortcuts.h"
#include "util/numbers.h"
#include "util/strings.h"
#include "util/text.h"
#include "util/url.h"

namespace torvane {
namespace {

using demo::Category;
using demo::CategoryKind;
using demo::Company;
using demo::DemoSite;
using demo::Directory;

// The engine files in data/demo hold absolute URLs that start with this address. Local swaps it
// for the address of the in-process site, and EveryCategoryEngineCutsItsCategory checks that each
// list URL begins with it.
const std::string kShippedSite = "http://127.0.0.1:8099";

FetchOptions Options() {
    FetchOptions o;
    o.timeoutSeconds = 10;
    return o;
}

// The search resumes behind the inserted text, so a replacement may contain the text it replaces:
// doubling a quote turns "a'b" into "a''b" and ends there. An empty "from" would match at every
// step and never finish.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Two directories built with the default seed must agree record by record, while one built with
// seed 7 must not.
TEST(DemoDirectoryTest, SeedDecidesTheRecords) {
    const Directory a, b, c(7);
    ASSERT_EQ(a.companies().size(), b.companies().size());
    for (size_t i = 0; i < a.companies().size(); ++i) {
        EXPECT_EQ(a.companies()[i].name, b.companies()[i].name);
        EXPECT_EQ(a.companies()[i].tel, b.companies()[i].tel);
        EXPECT_EQ(a.companies()[i].address, b.companies()[i].address);
    }
    size_t differ = 0;
    for (size_t i = 1; i < a.companies().size(); ++i)
        differ += a.companies()[i].name != c.companies()[i].name;
    // Different seeds may still produce the same name at some index by chance, so the test asks
    // for more than half to differ and not for all.
    EXPECT_GT(differ, a.companies().size() / 2);
}

TEST(DemoDirectoryTest, CategoriesListEveryCompanyOnce) {
    const Directory dir;
    std::set<std::string> names;
    // Indexed by company id. Ids run from 1 to the number of companies, hence the extra element;
    // slot 0 stays unused.
    std::vector<int> seen(dir.companies().size() + 1, 0);
    for (const Category& cat : dir.categories()) {
        SCOPED_TRACE(cat.slug);
        const int perPage =
            cat.kind == CategoryKind::MultiCompany ? demo::kMultiPageSize : demo::kListPageSize;
        // Division rounded up, so a partly filled last page counts: 41 ids at 20 per page give (41
        // + 19) / 20 = 3 pages.
        EXPECT_EQ(cat.PageCount(), (static_cast<int>(cat.companyIds.size()) + perPage - 1) / perPage);
        for (int page = 1; page <= cat.PageCount(); ++page) {
            for (int id : cat.IdsOnPage(page)) {
                ++seen[static_cast<size_t>(id)];
                EXPECT_EQ(dir.Find(id)->category, cat.index);
            }
        }
        // A page number past the end gives an empty list and does not fall back to the last page.
        EXPECT_TRUE(cat.IdsOnPage(cat.PageCount() + 1).empty());
    }
    for (const Company& c : dir.companies()) {
        // Exactly 1 rules out both a company no category lists and one that is listed twice, in
        // two categories or on two pages.
        EXPECT_EQ(seen[static_cast<size_t>(c.id)], 1) << c.id;
        // Names have to be unique because Walk looks up the cut records by company name.
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
        // Values come out of the crawler's cleaning unchanged: no markup, no doubled or outer blanks.
        for (const std::string* v : {&c.name, &c.contact, &c.scope, &c.address, &c.profile, &c.email}) {
            EXPECT_EQ(v->find('<'), std::string::npos);
            EXPECT_EQ(v->find("  "), std::string::npos);
            EXPECT_FALSE(v->empty());
        }
    }
    // Both characters exist in GBK but not in GB2312. PageLabelledGb2312HoldsGbkOnlyCharacters
    // fetches this same company and needs its name to contain such characters.
    EXPECT_NE(dir.Find(1)->name.find("堃镕"), std::string::npos);
    // Ids just outside the range on either side give a null pointer, so callers may dereference
    // the result of Find only for ids known to exist.
    EXPECT_EQ(dir.Find(0), nullptr);
    EXPECT_EQ(dir.Find(static_cast<int>(dir.companies().size()) + 1), nullptr);
}

using DemoSiteTest = testing::DemoSiteSuite;

TEST_F(DemoSiteTest, HomePageIsChineseAndLabelledGb2312) {
    const std::string page = DownloadPage(Url("/"), Options());
    EXPECT_NE(page.find("charset=gb2312"), std::string::npos);
    EXPECT_FALSE(IsValidUtf8(page));  // GBK bytes on the wire
    const std::string text = DecodePage(page, 0, PageKind::List);
    // Comparing the whole page, and not a few samples, shows that the trip through GBK and back
    // loses no character.
    EXPECT_EQ(text, site_->PageText("/"));
    for (const Category& c : site_->directory().categories()) {
        EXPECT_NE(text.find(">" + c.name + "</a>"), std::string::npos) << c.name;
    }
}

// The label names the narrower character set while the bytes use the wider one. A decoder that
// took the label literally would fail on the name of company 1.
TEST_F(DemoSiteTest, PageLabelledGb2312HoldsGbkOnlyCharacters) {
    const Company& first = *site_->directory().Find(1);
    const std::string page = SocketDownloadPage(Url(first.PagePath()), true, Options());
    EXPECT_NE(page.find("charset=gb2312"), std::string::npos);
    const std::string text = DecodePage(page, 0, PageKind::Company);
    EXPECT_NE(text.find("<h1 class=\"name\">" + first.name + "</h1>"), std::string::npos);
    // These three bytes are U+FFFD in UTF-8, the character decoders put in place of bytes they
    // cannot read.
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST_F(DemoSiteTest, EncodingCanBeAskedPerPage) {
    const std::string target = "/co/12.html";
    const std::string gbk = DownloadPage(Url(target), Options());
    const std::string utf8 = DownloadPage(Url(target + "?enc=utf8"), Options());
    EXPECT_TRUE(IsValidUtf8(utf8));
    // Compared without DecodePage: with enc=utf8 the bytes on the wire are already the page text.
    EXPECT_EQ(utf8, site_->PageText(target + "?enc=utf8"));
    EXPECT_NE(utf8.find("charset=utf-8"), std::string::npos);
    // The same page apart from its label, whichever way it travelled.
    EXPECT_EQ(ReplaceAll(DecodePage(gbk, 0, PageKind::Company), "gb2312", "utf-8"),
              DecodePage(utf8, 3, PageKind::Company));
}

TEST_F(DemoSiteTest, SearchCountsPagesAndTakesKeywordsInEitherEncoding) {
    const std::string keyword = "机械";
    const std::vector<int> hits = site_->directory().Search(keyword);
    // More hits than fit on one page are needed; otherwise page 1 would not be full and the count
    // of kSearchPageSize below would fail.
    ASSERT_GT(hits.size(), size_t(demo::kSearchPageSize));
    const int pages = Directory::SearchPageCount(hits.size());
    // The site prints its page total in this form, and the text has to agree with the count worked
    // out from the directory.
    const std::string marker = "共" + std::to_string(pages) + "页";
    // The same keyword is sent percent-encoded by each of the two helpers and then as raw
    // characters. All three must lead to the same full first page.
    for (const std::string& kw : {UrlEncodeUtf8(keyword), UrlEncode(keyword), keyword}) {
        SCOPED_TRACE(kw);
        const std::string text =
            DecodePage(DownloadPage(Url("/search?kw=" + kw + "&page=1"), Options()), 0, PageKind::List);
        EXPECT_NE(text.find(marker), std::string::npos);
        EXPECT_EQ(RegexMatchList(text, "class=\"co\"").size(), size_t(demo::kSearchPageSize));
    }
    // One page past the last still answers, but lists no company.
    const std::string beyond = DecodePage(
        DownloadPage(Url("/search?kw=" + UrlEncodeUtf8(keyword) + "&page=" + std::to_string(pages + 1)),
                     Options()),
        0, PageKind::List);
    EXPECT_TRUE(RegexMatchList(beyond, "class=\"co\"").empty());
}

// The targets sit just outside what the site serves: ids below and above the range, a page number
// past the end, a company without a contact page, a category asked for under the wrong kind of
// address, and a wrong start value.
TEST_F(DemoSiteTest, UnknownAddressesAnswer404) {
    for (const std::string target :
         {"/nothing", "/co/0.html", "/co/9999.html", "/list/jixie_9.html", "/list/dianzi_1.html",
          "/co/2_contact.html", "/multi/jixie_1.html", "/yp/list.asp?cat=qipei&start=60",
          "/yp/list.asp?cat=jixie&start=0", "/yp/show.asp?id=1", "/co/199.html"}) {
        SCOPED_TRACE(target);
        // Several targets share the path /yp/list.asp, so the log is emptied each time to keep the
        // count below to this one request.
        site_->ClearRequests();
        const std::string text = DecodePage(DownloadPage(Url(target), Options()), 0, PageKind::List);
        EXPECT_NE(text.find("页面不存在"), std::string::npos);
        // The log is looked up by path without the query. For a target with no "?", find gives
        // npos and substr keeps the whole string.
        const auto requests = site_->RequestsFor(target.substr(0, target.find('?')));
        // The download hands back only the page text, so the status is read from the site's own
        // log. A single entry also shows that the 404 was not retried.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].status, 404);
    }
}

TEST(DemoSiteLifeTest, StopsCleanlyWhileARequestWaitsAndFreesThePort) {
    demo::DemoSiteOptions o;
    // Port 0 lets the system pick a free port. The options in "same" then carry the port really
    // chosen, so that the later sites compete for exactly that one.
    o.port = 0;
    DemoSite site(o);
    ASSERT_TRUE(site.Start());
    demo::DemoSiteOptions same = o;
    same.port = site.Port();
    DemoSite second(same);
    EXPECT_FALSE(second.Start());  // the port is taken

    // A marker the download would not return. If it is gone after the join, the waiting call did
    // come back and assign its result, whatever that was.
    std::string page = "unset";
    std::thread waiting([&] {
        FetchOptions f;
        // Much longer than Options allows, so that the request is still waiting when Stop is
        // called.
        f.timeoutSeconds = 60;
        page = SocketDownloadPage(site.BaseUrl() + "/never", false, f);
    });
    // Stop may run only once the site has logged the request; otherwise the test could pass
    // without any request waiting.
    while (site.RequestsFor("/never").empty())
        std::this_thread::yield();
    site.Stop();  // must wake the waiting request
    // The join has to come before page is read, since the other thread writes it.
    waiting.join();
    EXPECT_NE(page, "unset");
    // Stopping a site that is already stopped must do no harm.
    site.Stop();

    DemoSite again(same);
    EXPECT_TRUE(again.Start());
}

// ---------------------------------------------------------------------------------------------------
// The shipped demo engines, walked as the crawler walks them.

struct DemoEngine {
    // These hold small languages of their own. tableurl may list several URL templates joined by
    // "^", tabletemplate is taken apart in Jobs, and the part of pagecs before "||" is the
    // expression that captures the page count.
    std::string name, tabletemplate, tableurl, pagecs;
    std::map<std::string, std::string> fields;  // column → template, "#13#10" already decoded
    int pagecount = 1;
    // Passed to DecodePage as its encoding code.
    int bm = 0;
    // Chooses the download path in Fetch: SocketDownloadPage when set, DownloadPage otherwise.
    bool refererbz = false;
};

// Reads an engine file: GBK, CR LF lines, fields joined by "^" in the engine-line order.
std::vector<DemoEngine> ReadEngineFile(const std::string& path) {
    // Binary mode keeps the CR LF pairs that the line split below depends on.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<DemoEngine> engines;
    // The conversion must come before the splits. In GBK the second byte of a character can have
    // the value of "^", so splitting the raw bytes could cut a character in two.
    for (const std::string& line : SplitText(GbkToUtf8(bytes), "\r\n")) {
        const std::vector<std::string> raw = SplitText(line, "^");
        EXPECT_EQ(raw.size(), 27u) << line;
        // Unescaping happens per field, after the line is split, so a decoded line break inside a
        // template cannot be taken for the end of the engine. Missing fields read as empty, which
        // lets a short line be reported above without an access out of range.
        auto f = [&](size_t i) { return i < raw.size() ? UnescapeEngineText(raw[i]) : std::string(); };
        DemoEngine e;
        e.name = f(0);
        e.tabletemplate = f(1);
        e.tableurl = f(2);
        // The order here is the order in the file: comname is field 3 and jj is field 3 + 10 = 13.
        // Field 14 is the page count, and commobile follows separately as field 15.
        const char* columns[] = {"comname",    "comlxr",      "comzw",    "comjyfw", "comtel", "comfax",
                                 "comaddress", "compostcode", "comemail", "comurl",  "jj"};
        for (size_t i = 0; i < std::size(columns); ++i)
            e.fields[columns[i]] = f(3 + i);
        e.pagecount = DigitsToInt(f(14));
        e.fields["commobile"] = f(15);
        e.pagecs = f(17);
        e.refererbz = f(18) == "1";
        e.bm = DigitsToInt(f(19));
        engines.push_back(e);
    }
    return engines;
}

std::string RepoFile(const std::string& relative) {
    return std::string(TORVANE_SOURCE_DIR) + "/" + relative;
}

// One company as cut from the pages. Analyse fills it by position, and as all members are strings
// the compiler would not notice a swap, so both orders must change together.
struct Cut {
    std::string name, contact, position, scope, tel, fax, mobile, address, postcode, email, web, profile;
};

// Walk drives the helpers: Local moves the engine to the test site, Fetch loads each list page,
// Jobs turns it into company-page jobs, Analyse cuts the records of each job, and ExpectRecord
// compares them with the directory.
class DemoEngineWalk : public DemoSiteTest {
protected:
    // The engine's addresses moved from the shipped port to the in-process site.
    static DemoEngine Local(DemoEngine e) {
        e.tableurl = ReplaceAll(e.tableurl, kShippedSite, site_->BaseUrl());
        e.tabletemplate = ReplaceAll(e.tabletemplate, kShippedSite, site_->BaseUrl());
        return e;
    }

    static std::string Fetch(const DemoEngine& e, const std::string& url, PageKind kind) {
        const bool socket = e.refererbz;
        const std::string page = socket ? SocketDownloadPage(url, kind == PageKind::Company, Options())
                                        : DownloadPage(url, Options());
        return DecodePage(page, e.bm, kind);
    }

    // Company-page jobs of one list page (list template alternatives, exclusions, URL templates).
    static std::vector<std::string> Jobs(const DemoEngine& e, const std::string& listUrl,
                                         const std::string& text, std::set<std::string>& seen) {
        std::vector<std::string> jobs;
        // Without a list template the list page itself holds the companies, so it becomes the only
        // job and is not entered in seen.
        if (e.tabletemplate.empty())
            return {listUrl};
        // Each alternative reads: expression, optionally "$N$" and a text to exclude, optionally
        // "||" and a URL template. The "||" part is taken off first, so the exclusion ends before
        // it.
        for (const std::string& alt : SplitText(e.tabletemplate, "$$")) {
            const size_t bar = alt.find("||");
            const std::string rule = alt.substr(0, bar);
            const std::string urlTemplate = bar == std::string::npos ? "" : alt.substr(bar + 2);
            const size_t n = rule.find("$N$");
            const std::string expr = rule.substr(0, n);
            const std::string exclude = n == std::string::npos ? "" : rule.substr(n + 3);
            const std::vector<std::string> whole = RegexMatchList(text, expr);
            // Runs parallel to whole: entry i is the captured group of match i and supplies the
            // (ID) for the URL template.
            const std::vector<std::string> group = SplitText(RegexGroupJoin(text, expr), "^");
            for (size_t i = 0; i < whole.size(); ++i) {
                std::string link = CleanLink(whole[i]);
                if (!urlTemplate.empty()) {
                    link = ExpandPageUrl(
                        ReplaceAll(urlTemplate, "(ID)", CleanLink(ListItemOrEmpty(group, int(i)))), 0);
                    // A template starting with "^" adds pages to the matched link and does not
                    // replace it. With match "/co/5.html", capture 5 and template
                    // "^/co/(ID)_contact.html" the link becomes "/co/5.html^/co/5_contact.html",
                    // which Analyse later splits into two pages.
                    if (link.rfind("^", 0) == 0)
                        link = CleanLink(whole[i]) + link;
                }
                // Links are compared as built, before joining with the list address. The set is
                // shared by all list pages of a walk, so a company linked twice yields one job and
                // the record count in Walk holds.
                if (seen.count(link))
                    continue;
                // The exclusion is tested against the full address, so it can also match parts
                // that the link alone does not show.
                const std::string full = JoinUrl(listUrl, link);
                if (!exclude.empty() && full.find(exclude) != std::string::npos)
                    continue;
                jobs.push_back(full);
                seen.insert(link);
            }
        }
        return jobs;
    }

    // The companies of one job.
    static std::vector<Cut> Analyse(const DemoEngine& e, const std::string& job) {
        // A job can name several pages. Their texts are run together, so each field template may
        // find its value on any of them.
        const std::vector<std::string> urls = SplitText(job, "^");
        std::string text;
        for (const std::string& u : urls)
            text += Fetch(e, u, PageKind::Company);
        std::string t = e.fields.at("comname");
        // The name template may begin with rules for further pages, ended by "$$" and separated by
        // "||". Only what follows "$$" is the template for the name itself.
        if (const size_t dd = t.find("$$"); dd != std::string::npos) {
            const std::string rules = t.substr(0, dd);
            t = t.substr(dd + 2);
            for (const std::string& rule : SplitText(rules, "||")) {
                const size_t caret = rule.find('^');
                const std::string expr = rule.substr(0, caret);
                const std::vector<std::string> m = RegexMatchList(text, expr);
                // A page without the link is normal, for example a company that has no contact
                // page; the rule is then skipped.
                if (m.empty())
                    continue;
                // Without "^" the matched text is the link. With it, the first captured group
                // replaces (ID) in the address behind the "^".
                std::string link = caret == std::string::npos ? CleanLink(m[0])
                                                              : ReplaceAll(rule.substr(caret + 1), "(ID)",
                                                                           RegexFirstGroup(text, expr));
                // The new text is appended inside the loop, so a later rule can match on a page
                // that an earlier rule brought in.
                text += Fetch(e, JoinUrl(urls[0], link), PageKind::Company);
            }
        }
        std::map<std::string, std::string> v;
        // Length limits handed to the matching calls. comname is absent because it is cut
        // separately with a limit of its own in each branch.
        const std::pair<const char*, size_t> limits[] = {
            {"comlxr", 30},    {"comzw", 50},     {"comjyfw", 150},    {"comtel", 50},
            {"comfax", 50},    {"commobile", 30}, {"comaddress", 255}, {"compostcode", 10},
            {"comemail", 150}, {"comurl", 200},   {"jj", 8000}};
        // With "(SPLIT)" the template in front of it cuts out one block, and the text behind it,
        // up to "||", is the separator that breaks the block into parts. The column templates then
        // work on those parts and not on the page text; the 7 below is the length of "(SPLIT)".
        if (const size_t split = t.find("(SPLIT)"); split != std::string::npos) {
            const std::string block = GetMatch(text, t.substr(0, split), 1000);
            const std::string rest = t.substr(split + 7);
            const std::string separator = rest.substr(0, rest.find("||"));
            const std::vector<std::string> parts = SplitText(block, separator);
            v["comname"] = GetMatchMB3(parts, "0", 50);
            for (const auto& [column, limit] : limits)
                v[column] = GetMatchMB3(parts, e.fields.at(column), limit);
        } else {
            v["comname"] = GetMatch(text, t, 150);
            for (const auto& [column, limit] : limits)
                v[column] = GetMatch(text, e.fields.at(column), limit);
        }
        v["comurl"] = CheckUrl(v["comurl"]);
        std::vector<Cut> out;
        // On a page with several companies every column holds its values joined by "^". The number
        // of names decides how many records there are, and entry i of each column belongs to name
        // i.
        const size_t n = SplitText(v["comname"], "^").size();
        for (size_t i = 0; i < n; ++i) {
            auto at = [&](const char* column) { return SplitTextItem(v[column], "^", static_cast<int>(i)); };
            out.push_back({at("comname"), at("comlxr"), at("comzw"), at("comjyfw"), at("comtel"),
                           at("comfax"), at("commobile"), at("comaddress"), at("compostcode"), at("comemail"),
                           at("comurl"), at("jj")});
        }
        return out;
    }

    // All twelve fields must be equal, so a value the directory leaves empty has to be cut as
    // empty too and may not pick up neighbouring text.
    static void ExpectRecord(const Cut& cut, const Company& c) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cut.name, c.name);
        EXPECT_EQ(cut.contact, c.contact);
        EXPECT_EQ(cut.position, c.position);
        EXPECT_EQ(cut.scope, c.scope);
        EXPECT_EQ(cut.tel, c.tel);
        EXPECT_EQ(cut.fax, c.fax);
        EXPECT_EQ(cut.mobile, c.mobile);
        EXPECT_EQ(cut.address, c.address);
        EXPECT_EQ(cut.postcode, c.postcode);
        EXPECT_EQ(cut.email, c.email);
        EXPECT_EQ(cut.web, c.web);
        EXPECT_EQ(cut.profile, c.profile);
    }

    // Walks every list page of the engine and checks the records against the directory.
    static void Walk(const DemoEngine& shipped, const std::vector<int>& expectedIds) {
        const DemoEngine e = Local(shipped);
        // Declared outside both loops so that it covers every list template and page of the
        // engine.
        std::set<std::string> seen;
        std::vector<Cut> cuts;
        for (const std::string& listTemplate : SplitText(e.tableurl, "^")) {
            for (int page = 1; page <= e.pagecount; ++page) {
                const std::string listUrl = ExpandPageUrl(listTemplate, page);
                const std::string text = Fetch(e, listUrl, PageKind::List);
                // A failed ASSERT leaves only Walk; the calling test carries on, so the other
                // engines are still checked.
                ASSERT_FALSE(text.empty()) << listUrl;
                for (const std::string& job : Jobs(e, listUrl, text, seen)) {
                    for (Cut& c : Analyse(e, job))
                        cuts.push_back(std::move(c));
                }
            }
        }
        // With unique names and distinct ids, an equal count plus a hit for every expected name
        // means there are no extra and no doubled records.
        ASSERT_EQ(cuts.size(), expectedIds.size());
        // Points into cuts, which therefore must not grow from here on.
        std::map<std::string, const Cut*> byName;
        for (const Cut& c : cuts)
            byName[c.name] = &c;
        for (int id : expectedIds) {
            const Company& c = *site_->directory().Find(id);
            auto it = byName.find(c.name);
            ASSERT_NE(it, byName.end()) << c.name;
            ExpectRecord(*it->second, c);
        }
    }
};

TEST_F(DemoEngineWalk, EveryCategoryEngineCutsItsCategory) {
    const std::vector<DemoEngine> engines = ReadEngineFile(RepoFile("data/demo/demo.cpt"));
    ASSERT_EQ(engines.size(), 7u);
    std::set<std::string> kindsCovered;
    for (const DemoEngine& e : engines) {
        SCOPED_TRACE(e.name);
        // An engine with another address would pass through Local unchanged and would not be
        // walked against the test site.
        EXPECT_EQ(e.tableurl.rfind(kShippedSite + "/", 0), 0u);
        // The engine's list URL names its category by slug.
        const Category* category = nullptr;
        for (const Category& c : site_->directory().categories()) {
            if (e.tableurl.find(c.slug) != std::string::npos)
                category = &c;
        }
        ASSERT_NE(category, nullptr);
        // The engine carries a fixed page count, so it has to follow any change in the number of
        // companies or the page size: too small a value would miss the last records.
        EXPECT_EQ(e.pagecount, category->PageCount());
        kindsCovered.insert(category->slug);
        Walk(e, category->companyIds);
    }
    // Every category has its engine but the one the template wizard proposes an engine for.
    EXPECT_EQ(kindsCovered.size(), site_->directory().categories().size() - 1);
}

TEST_F(DemoEngineWalk, KeywordEngineReadsThePageCountAndFindsTheHits) {
    const std::vector<DemoEngine> engines = ReadEngineFile(RepoFile("data/demo/demo_keyword.cpt"));
    ASSERT_EQ(engines.size(), 1u);
    DemoEngine e = Local(engines[0]);
    const std::string keyword = "科技";
    // Must happen before any page is fetched, as both the first request and Walk expand this URL.
    e.tableurl = ReplaceAll(e.tableurl, "(KEY)", keyword);
    // Page 1 gives the page count through the page-count rule.
    const std::string first = Fetch(e, ExpandPageUrl(e.tableurl, 1), PageKind::List);
    // The expression stands before "||" in pagecs; the first entry of its joined captures is the
    // number of pages.
    const std::string count = SplitTextItem(RegexGroupJoin(first, SplitTextItem(e.pagecs, "||", 0)), "^", 0);
    const std::vector<int> hits = site_->directory().Search(keyword);
    ASSERT_FALSE(hits.empty());
    // Walk uses pagecount as its loop limit, so the value read from the page decides how many
    // result pages are visited.
    e.pagecount = DigitsToInt(count);
    EXPECT_EQ(e.pagecount, Directory::SearchPageCount(hits.size()));
    // Walk calls Local once more, which is harmless: no shipped address is left to replace.
    Walk(e, hits);
}

TEST(DemoEngineSqlTest, SqlAndEngineFileHoldTheSameEngines) {
    std::ifstream in(RepoFile("sql/main/90_demo_engines.sql"));
    const std::string sql((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<DemoEngine> engines = ReadEngineFile(RepoFile("data/demo/demo.cpt"));
    for (const DemoEngine& e : ReadEngineFile(RepoFile("data/demo/demo_keyword.cpt")))
        engines.push_back(e);
    ASSERT_EQ(engines.size(), 8u);
    // One INSERT per engine means that the script holds no engine the files lack.
    EXPECT_EQ(RegexMatchList(sql, "INSERT INTO engine ").size(), engines.size());
    for (const DemoEngine& e : engines) {
        SCOPED_TRACE(e.name);
        // Writes a value as an SQL literal, with inner quotes doubled: a'b becomes 'a''b'.
        auto quoted = [](const std::string& s) { return "'" + ReplaceAll(s, "'", "''") + "'"; };
        // Undoes the unescaping done by ReadEngineFile, because the script stores line breaks as
        // text: CR LF goes back to "#13#10".
        auto stored = [](std::string s) { return ReplaceAll(ReplaceAll(s, "\r", "#13"), "\n", "#10"); };
        EXPECT_NE(sql.find(quoted(e.name)), std::string::npos);
        EXPECT_NE(sql.find(quoted(e.tableurl)), std::string::npos);
        EXPECT_NE(sql.find(quoted(e.tabletemplate)), std::string::npos);
        // Of the column templates only comname is compared, along with the engine's name, list URL
        // and list template. A difference in another column would not show here.
        EXPECT_NE(sql.find(quoted(stored(e.fields.at("comname")))), std::string::npos);
    }
}

}  // namespace
}  // namespace torvane

/*
 * Serves a made-up company directory over HTTP from a thread pool and logs the requests for its
 * caller to read back. A request first passes the pre-routing handler, which counts and logs it
 * and adds the latency. Handle then has a Renderer turn path and parameters into a UTF-8 Page,
 * Send converts and writes it, and the logger callback completes the log entry. Server threads and
 * callers share the log under logMutex and the stop flag under waitMutex. Start must succeed
 * before a client can connect, while PageText renders without the server.
 */
#include "demo-site/demo_site.h"
#include "demo-site/encoding.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace torvane::demo {
namespace {

using Params = std::multimap<std::string, std::string>;

// Received drops the oldest entries beyond this number, so a long run cannot grow the log without
// bound.
constexpr size_t kRequestLogLimit = 5000;
constexpr size_t kChunkSize = 700;  // small enough to split characters between chunks
// Bounds the wait behind /never, so its server thread is given back even when the site is not
// stopped.
constexpr auto kNeverLimit = std::chrono::seconds(120);

// Tells UTF-8 keywords from GBK ones by byte structure. The GBK bytes D6 D0 fail, since D6
// announces a two-byte character and D0 is not of the form 10xxxxxx. Plain ASCII and an empty
// string pass and are left as they are.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: below 80 one byte, 110 two, 1110 three,
        // 11110 four. E4 >> 4 is 14, hence three; a stray continuation byte such as 80 gets 0 and
        // is refused below.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length is tested before the continuation bytes are read, so a character cut off at
        // the end gives false instead of a read past the view.
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

// Compares header names, where case does not count. Equal sizes are checked first so that one
// index serves both views, and the casts are needed because tolower is undefined for a negative
// char.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A missing key and an empty value both come back as an empty string. Where the difference
// matters, as for id under /q/, the dispatcher asks params.count instead.
std::string Param(const Params& params, const std::string& key) {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

// Accepts digits alone, so a sign, a space or a letter gives the fallback and a parsed value is
// never negative. The limit of nine digits keeps stoi from throwing: 999999999 still fits a 32-bit
// int.
int IntParam(const Params& params, const std::string& key, int fallback) {
    const std::string v = Param(params, key);
    if (v.empty() || v.size() > 9 ||
        !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return fallback;
    }
    return std::stoi(v);
}

// Decodes form encoding byte by byte: "a%20b+c" becomes "a b c". A percent sign without two hex
// digits after it is kept, so "100%" comes through unchanged.
std::string PercentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() + 0 &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Fills params for PageText, which has no server library to parse the query for it. Splitting
// comes before decoding, so an encoded & or = stays inside its value. From "a=1&b&=x" come a with
// "1" and b with an empty value; the pair without a key is dropped.
void ParseQuery(std::string_view query, Params& params) {
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        size_t eq = pair.find('=');
        std::string key = PercentDecode(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1));
        if (!key.empty())
            params.emplace(std::move(key), std::move(value));
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
}

// Replacing byte by byte works in UTF-8, where no byte of a multi-byte character equals a space.
std::string Nbsp(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ') {
            out += "&nbsp;";
        } else {
            out += c;
        }
    }
    return out;
}

// A page as the dispatcher builds it.
struct Page {
    int status = 200;
    std::string text;  // UTF-8
    // Send hands the text out in pieces of kChunkSize bytes instead of with a known length.
    bool chunked = false;
    // Send holds the request until kNeverLimit has passed or the site stops; the text stays empty.
    bool hang = false;
    std::string location;
};

// Builds pages as UTF-8 text and changes no state, so one is made for a request and dropped after
// it. It keeps a reference to the directory, which must outlive it. The encoding given here
// affects just the charset named in the head; Send converts the bytes and must be given the same
// encoding.
class Renderer {
public:
    Renderer(const Directory& dir, std::string host, PageEncoding enc)
        : dir_(dir), host_(std::move(host)), enc_(enc) {}

    // member: the request carries the member cookie.
    Page Dispatch(const std::string& path, const Params& params, bool member = false) const {
        // The branches are tried in order, and one that finds nothing leaves text empty, which the
        // check at the end turns into a 404. A page method therefore reports an unknown id or page
        // number by returning an empty string.
        Page page;
        if (path == "/") {
            page.text = Home();
        } else if (path == "/login") {
            page.text = LoginPage(false);
        } else if (int n = 0; path.rfind("/members/", 0) == 0 && Match(path, "/members/list_", ".html", n)) {
            page.text = MembersPage(n, member);
        } else if (path == "/never") {
            page.hang = true;
        } else if (path == "/chunked.html") {
            page.text = Chunked();
            page.chunked = true;
        } else if (path == "/big.html") {
            page.text = Big();
        } else if (path.rfind("/old/", 0) == 0) {
            page.status = 301;
            // Cuts "/old" and keeps the slash after it: "/old/list/jixie_1.html" moves to
            // "/list/jixie_1.html".
            page.location = path.substr(4);
            page.text = Head("页面已移动") + "<p>本页已移至 <a href=\"" + page.location + "\">" +
                        page.location + "</a>。</p>\r\n" + Foot();
        } else if (path == "/search") {
            page.text = SearchPage(Param(params, "kw"), IntParam(params, "page", 1));
        } else if (path == "/yp/") {
            page.text = YpIndex();
        } else if (path == "/yp/list.asp") {
            if (const Category* cat = dir_.FindCategory(Param(params, "cat"));
                cat && cat->kind == CategoryKind::RealDirectory) {
                page.text = YpListPage(*cat, IntParam(params, "start", 0));
            }
        } else if (path == "/yp/show.asp") {
            page.text = YpCompanyPage(IntParam(params, "id", 0));
        } else if (path == "/q/") {
            // The same path serves company pages and list pages; when both parameters are given,
            // id wins over cat.
            if (params.count("id")) {
                page.text = CompanyPage(IntParam(params, "id", 0));
            } else if (const Category* cat = dir_.FindCategory(Param(params, "cat"));
                       cat && cat->kind == CategoryKind::OffsetQuery) {
                // The page number for heading and pager is derived from the offset: 0 gives page
                // 1, kListPageSize gives page 2. The rows begin at the offset itself.
                page.text = ListPage(*cat, IntParam(params, "start", 0) / kListPageSize + 1,
                                     IntParam(params, "start", 0));
            }
        } else if (int id = 0, n = 0; Match(path, "/co/", "_contact.html", id)) {
            page.text = ContactPage(id);
        } else if (Match(path, "/co/", ".html", id)) {
            page.text = CompanyPage(id);
        } else if (std::string slug; MatchList(path, "/co/list_", slug, n)) {
            // slug is declared in this branch's condition and stays in scope for the branches
            // after it, which reuse it.
            page = ListFor(slug, n, CategoryKind::RelativeLinks);
        } else if (MatchList(path, "/multi/", slug, n)) {
            page = ListFor(slug, n, CategoryKind::MultiCompany);
        } else if (MatchList(path, "/list/", slug, n)) {
            const Category* cat = dir_.FindCategory(slug);
            // Three kinds share the /list/ addresses, so the category's own kind is passed on;
            // ListFor refuses a kind that differs from the category's.
            if (cat && (cat->kind == CategoryKind::MixedLinks || cat->kind == CategoryKind::ContactPage ||
                        cat->kind == CategoryKind::CardBlock)) {
                page = ListFor(slug, n, cat->kind);
            }
        }
        // Empty text means that no branch matched or that a page method refused its argument. A
        // hanging page is excepted because it has no text by design.
        if (page.text.empty() && !page.hang) {
            page.status = 404;
            page.text =
                Head("页面不存在") + "<p>您访问的页面不存在。<a href=\"/\">返回首页</a></p>\r\n" + Foot();
        }
        return page;
    }

private:
    // "/co/12.html": prefix, digits, suffix.
    static bool Match(const std::string& path, std::string_view prefix, std::string_view suffix, int& id) {
        // The path must be longer than prefix and suffix together, so the two cannot overlap and
        // something lies between them. "/co/12.html" has 11 characters against 4 + 5, which leaves
        // "12".
        if (path.size() <= prefix.size() + suffix.size() || path.rfind(prefix, 0) != 0 ||
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
            return false;
        }
        const std::string digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
        // The limit of six digits keeps stoi in range. "/co/12_contact.html" also ends in ".html",
        // but it leaves "12_contact" here and is refused. id is written on success alone.
        if (digits.empty() || digits.size() > 6 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        id = std::stoi(digits);
        return true;
    }

    // "<prefix><slug>_<n>.html"
    static bool MatchList(const std::string& path, std::string_view prefix, std::string& slug, int& n) {
        if (path.rfind(prefix, 0) != 0)
            return false;
        const std::string rest = path.substr(prefix.size());
        // The last underscore separates slug and number, so a slug may hold underscores itself.
        // "/co/list_jixie_3.html" leaves "jixie_3.html", which gives the slug "jixie" and n = 3.
        size_t us = rest.rfind('_');
        if (us == std::string::npos || us == 0)
            return false;
        slug = rest.substr(0, us);
        if (slug.find('/') != std::string::npos)
            return false;
        // The slash put in front serves as the prefix Match asks for, so the number follows the
        // same digit rules as a company id. slug has been overwritten by now, even if this fails.
        return Match("/" + rest.substr(us + 1), "/", ".html", n);
    }

    // Serves a list page under the address form of its kind. An unknown slug, a category of
    // another kind or a number outside 1 to PageCount() gives an empty Page, which Dispatch
    // answers with 404.
    Page ListFor(const std::string& slug, int n, CategoryKind kind) const {
        Page page;
        const Category* cat = dir_.FindCategory(slug);
        if (!cat || cat->kind != kind || n < 1 || n > cat->PageCount())
            return page;
        // Page n starts at index (n - 1) * kListPageSize of the category, so page 1 starts at 0.
        page.text = kind == CategoryKind::MultiCompany ? MultiPage(*cat, n)
                                                       : ListPage(*cat, n, (n - 1) * kListPageSize);
        // Lists of these two kinds go out in pieces, so their readers have to join bytes before
        // decoding characters.
        page.chunked = kind == CategoryKind::RelativeLinks || kind == CategoryKind::ContactPage;
        return page;
    }

    // Send writes the same names into the Content-Type header, so both places have to change
    // together. GBK goes by the name gb2312, the smaller set it extends.
    std::string Charset() const { return enc_ == PageEncoding::Gbk ? "gb2312" : "utf-8"; }

    std::string Head(const std::string& title) const {
        return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n<html>\r\n<head>\r\n"
               "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
               Charset() + "\">\r\n<title>" + title +
               " - 示例企业名录</title>\r\n</head>\r\n<body>\r\n"
               "<div class=\"top\"><a href=\"/\">示例企业名录</a> | <a "
               "href=\"/search\">企业搜索</a></div>\r\n";
    }

    static std::string Foot() {
        return "<div "
               "class=\"foot\">示例企业名录&nbsp;|&nbsp;本站仅供演示，所列企业均为虚构。</div>\r\n</"
               "body>\r\n</html>\r\n";
    }

    std::string Home() const {
        std::string t = Head("首页");
        t += "<h1>示例企业名录</h1>\r\n<p>本站收录 " + std::to_string(dir_.companies().size()) +
             " 家企业的联系方式，按行业分类浏览，或按关键字搜索。</p>\r\n<h2>行业分类</h2>\r\n<ul "
             "class=\"cats\">\r\n";
        for (const Category& c : dir_.categories()) {
            t += "<li><a href=\"" + c.ListPath(1) + "\">" + c.name + "</a>（" +
                 std::to_string(c.companyIds.size()) + "家）</li>\r\n";
        }
        t += "</ul>\r\n<h2>企业搜索</h2>\r\n<form action=\"/search\" method=\"get\">关键字：<input "
             "name=\"kw\" "
             "size=\"20\"> <input type=\"submit\" value=\"搜索\"></form>\r\n"
             "<p>旧版目录：<a href=\"/old/list/jixie_1.html\">机械设备</a></p>\r\n"
             "<p>会员专区：<a href=\"/login\">会员登录</a> | <a href=\"" +
             MembersListPath(1) + "\">会员企业名录</a></p>\r\n";
        return t + Foot();
    }

    // Spells a company's address in the manner of the category's kind, so that it resolves from
    // the list page. "../co/12.html" on "/list/x_1.html" and "12.html" on "/co/list_x_1.html" both
    // lead to "/co/12.html", while "?id=12" stays on "/q/".
    std::string LinkFor(const Category& cat, int id, size_t row) const {
        const std::string n = std::to_string(id);
        switch (cat.kind) {
            case CategoryKind::MixedLinks:
                // Row 0 gets a path from the root, row 1 a full address with host_, row 2 a
                // relative path, and row 3 starts over.
                switch (row % 3) {
                    case 0:
                        return "/co/" + n + ".html";
                    case 1:
                        return "http://" + host_ + "/co/" + n + ".html";
                    default:
                        return "../co/" + n + ".html";
                }
            case CategoryKind::RelativeLinks:
                return n + ".html";
            case CategoryKind::OffsetQuery:
                return "?id=" + n;
            case CategoryKind::CardBlock:
                return "../co/" + n + ".html";
            default:
                return "/co/" + n + ".html";
        }
    }

    // Address of page n relative to the list page itself.
    static std::string PagerLink(const Category& cat, int n) {
        // Cuts the path down to what resolves against the list page: "/list/jixie_2.html" becomes
        // "jixie_2.html". For the query form the three characters "/q/" are dropped, so the link
        // begins at the question mark.
        const std::string path = cat.ListPath(n);
        if (cat.kind == CategoryKind::OffsetQuery)
            return path.substr(3);  // "?cat=…"
        return path.substr(path.rfind('/') + 1);
    }

    // The first page has no link back and the last none forward, so a reader who follows the
    // forward links comes to an end at PageCount().
    std::string Pager(const Category& cat, int page) const {
        std::string t = "<div class=\"pages\">共" + std::to_string(cat.PageCount()) + "页&nbsp;第" +
                        std::to_string(page) + "页";
        if (page > 1)
            t += "&nbsp;<a href=\"" + PagerLink(cat, page - 1) + "\">上一页</a>";
        if (page < cat.PageCount())
            t += "&nbsp;<a href=\"" + PagerLink(cat, page + 1) + "\">下一页</a>";
        return t + "</div>\r\n";
    }

    // start picks the rows, while page serves title and pager. A start beyond the last company
    // still gives a page with an empty table, and so no 404.
    std::string ListPage(const Category& cat, int page, int start) const {
        std::string t = Head(cat.name + " 第" + std::to_string(page) + "页");
        t += "<h2>" + cat.name + "</h2>\r\n";
        if (cat.kind == CategoryKind::MixedLinks) {
            // The recommended company and the advertisement carry the class "co" like the links in
            // the rows, so a pattern for that class finds them too, the second with a script as
            // its target. front() needs a directory that is not empty.
            const Company& hot = dir_.companies().front();
            t += "<div class=\"hot\">热门推荐：<a class=\"co\" href=\"/co/" + std::to_string(hot.id) +
                 ".html\">" + hot.name +
                 "</a>&nbsp;&nbsp;<a class=\"co\" href=\"javascript:void(0)\">广告位招租</a></div>\r\n";
        }
        t += "<table class=\"list\" "
             "width=\"100%\">\r\n<tr><th>企业名称</th><th>所在地</th><th>主营产品</th></tr>\r\n";
        const auto& ids = cat.companyIds;
        // i runs over the category and row counts what this page has shown; LinkFor also picks the
        // link form by row. The lower bound of 0 keeps a negative start from becoming a huge
        // size_t.
        for (size_t i = static_cast<size_t>(std::max(start, 0)), row = 0;
             i < ids.size() && row < kListPageSize; ++i, ++row) {
            const Company& c = *dir_.Find(ids[i]);
            t += "<tr><td><a class=\"co\" href=\"" + LinkFor(cat, c.id, row) + "\" target=\"_blank\">" +
                 c.name + "</a></td><td>" + c.city + "</td><td>" + c.scope + "</td></tr>\r\n";
        }
        t += "</table>\r\n" + Pager(cat, page);
        return t + Foot();
    }

    // (An empty web address stays an empty cell here: the web-address check looks at all values of a
    // page at once, so a "暂无" beside real addresses would be kept.)
    std::string MultiPage(const Category& cat, int page) const {
        // The companies stand complete in the rows, without links to pages of their own, and the
        // class of a cell tells its column.
        std::string t = Head(cat.name + " 第" + std::to_string(page) + "页");
        t += "<h2>" + cat.name +
             "企业名录</h2>\r\n<table class=\"multi\" border=\"1\">\r\n"
             "<tr><th>企业名称</th><th>联系人</th><th>职务</th><th>电话</th><th>传真</th><th>手机</"
             "th><th>地址</th>"
             "<th>邮编</th><th>电子邮件</th><th>网址</th><th>主营产品</th><th>简介</th></tr>\r\n";
        for (int id : cat.IdsOnPage(page)) {
            const Company& c = *dir_.Find(id);
            t += "<tr><td class=\"n\">" + c.name + "</td><td class=\"p\">" + c.contact +
                 "</td><td class=\"z\">" + c.position + "</td><td class=\"t\">" + c.tel +
                 "</td><td class=\"f\">" + c.fax + "</td><td class=\"m\">" + c.mobile +
                 "</td><td class=\"a\">" + Nbsp(c.address) + "</td><td class=\"y\">" + c.postcode +
                 "</td><td class=\"e\">" + c.email + "</td><td class=\"w\">" + c.web +
                 "</td><td class=\"s\">" + c.scope + "</td><td class=\"j\">" + c.profile + "</td></tr>\r\n";
        }
        t += "</table>\r\n" + Pager(cat, page);
        return t + Foot();
    }

    static std::string Mail(const Company& c) {
        return "<a href=\"mailto:" + c.email + "\">" + c.email + "</a>";
    }
    // An empty address gives a placeholder text instead of a link without a target.
    static std::string Web(const Company& c) {
        return c.web.empty() ? std::string("暂无")
                             : "<a href=\"" + c.web + "\" target=\"_blank\">" + c.web + "</a>";
    }

    // The labelled contact fields: a table for even ids, "<br>" lines for odd ids.
    static std::string ContactFields(const Company& c) {
        // One list feeds both layouts, so they differ in markup but not in fields or order. The
        // address has its spaces written as "&nbsp;", so a reader has to turn them back.
        const std::pair<const char*, std::string> rows[] = {
            {"联系人", c.contact}, {"职务", c.position},  {"电话", c.tel},
            {"传真", c.fax},       {"手机", c.mobile},    {"地址", Nbsp(c.address)},
            {"邮编", c.postcode},  {"电子邮件", Mail(c)}, {"公司网址", Web(c)},
        };
        std::string t;
        if (UsesTableLayout(c)) {
            t += "<table class=\"info\" border=\"0\" cellpadding=\"3\">\r\n";
            for (const auto& [label, value] : rows) {
                t += std::string("<tr><th>") + label + "：</th><td>" + value + "</td></tr>\r\n";
            }
            t += "</table>\r\n";
        } else {
            t += "<div class=\"info\">\r\n";
            for (const auto& [label, value] : rows)
                t += std::string(label) + "：" + value + "<br>\r\n";
            t += "</div>\r\n";
        }
        return t;
    }

    // Asks UsesTableLayout just as ContactFields does, so both parts of a company page come in the
    // same layout.
    static std::string AboutFields(const Company& c) {
        if (UsesTableLayout(c)) {
            return "<table class=\"about\">\r\n<tr><th>主营产品：</th><td>" + c.scope +
                   "</td></tr>\r\n<tr><th>公司简介：</th><td>" + c.profile + "</td></tr>\r\n</table>\r\n";
        }
        return "<div class=\"about\">\r\n主营产品：" + c.scope + "<br>\r\n公司简介：" + c.profile +
               "<br>\r\n</div>\r\n";
    }

    // category is an index into categories(), not an id of its own.
    CategoryKind KindOf(const Company& c) const {
        return dir_.categories()[static_cast<size_t>(c.category)].kind;
    }

    std::string CompanyPage(int id) const {
        const Company* c = dir_.Find(id);
        // An unknown id, a company without a page address and one of the /yp/ directory give an
        // empty string, hence a 404. The null test has to come first, as the other two read the
        // company.
        if (!c || c->PagePath().empty() || KindOf(*c) == CategoryKind::RealDirectory)
            return {};
        const CategoryKind kind = KindOf(*c);
        std::string t = Head(c->name);
        // The card has no labels, so a value is known by its line alone and the order of the lines
        // matters. An empty value still takes its line, and an empty web address gets the
        // placeholder.
        if (kind == CategoryKind::CardBlock) {
            // One block of bare values, one a line.
            t += "<h2>企业名片</h2>\r\n<div class=\"card\">\r\n" + c->name + "\r\n" + c->contact + "\r\n" +
                 c->position + "\r\n" + c->tel + "\r\n" + c->fax + "\r\n" + c->mobile + "\r\n" +
                 Nbsp(c->address) + "\r\n" + c->postcode + "\r\n" + c->email + "\r\n" +
                 (c->web.empty() ? std::string("暂无") : c->web) + "\r\n" + c->scope + "\r\n" + c->profile +
                 "\r\n</div>\r\n";
            return t + Foot();
        }
        t += "<h1 class=\"name\">" + c->name + "</h1>\r\n";
        // The contact details are left off this page and stand behind the link: "12_contact.html",
        // resolved from "/co/12.html", reaches ContactPage. A full record takes both pages.
        if (kind == CategoryKind::ContactPage) {
            t += "<div class=\"about\">\r\n主营产品：" + c->scope + "<br>\r\n公司简介：" + c->profile +
                 "<br>\r\n</div>\r\n<p class=\"more\"><a href=\"" + std::to_string(c->id) +
                 "_contact.html\">联系方式</a></p>\r\n";
            return t + Foot();
        }
        t += ContactFields(*c) + AboutFields(*c);
        return t + Foot();
    }

    std::string ContactPage(int id) const {
        const Company* c = dir_.Find(id);
        // A company with an empty ContactPath() gets a 404 here, even where CompanyPage serves the
        // same id.
        if (!c || c->ContactPath().empty())
            return {};
        std::string t = Head("联系方式");
        t += "<h2>联系方式</h2>\r\n" + ContactFields(*c) + "<p><a href=\"" + std::to_string(c->id) +
             ".html\">返回企业首页</a></p>\r\n";
        return t + Foot();
    }

    // ---- The directory below /yp/: a site of its own, laid out as real directories are ------------

    std::string YpHead(const std::string& title) const {
        // Unlike Head, this one carries a style sheet, a script and an HTML comment with an
        // unpaired apostrophe, which a reader has to pass over to reach the content.
        return "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
               Charset() + "\">\r\n<title>" + title +
               " - 汽配黄页网</title>\r\n"
               "<style type=\"text/css\">\r\n<!--\r\nbody { font-size: 12px; }\r\n"
               ".list td { border-bottom: 1px dashed #ccc; }\r\n-->\r\n</style>\r\n"
               "<script language=\"javascript\">\r\n"
               "function openWin(u) { window.open(u, '_blank', 'width=800,height=600'); }\r\n"
               "</script>\r\n</head>\r\n<body>\r\n"
               "<!-- top bar: don't change it, the member pages read it -->\r\n"
               "<div class=\"top\"><a href=\"/yp/\">汽配黄页网</a> | <a href=\"/yp/member/\">会员中心</a> | "
               "<a href=\"/yp/help.asp\">帮助</a></div>\r\n";
    }

    static std::string YpFoot() {
        return "<div class=\"foot\"><a href=\"/yp/about.asp\">关于我们</a> | <a "
               "href=\"/yp/contact.asp\">联系我们</a><br>\r\n"
               "汽配黄页网&nbsp;本站仅供演示，所列企业均为虚构。</div>\r\n</body>\r\n</html>\r\n";
    }

    // Address of list page n relative to the pages below /yp/.
    static std::string YpListLink(const Category& cat, int n) {
        // The index, list and company pages lie side by side below /yp/, so the path without its
        // first four characters resolves from each of them.
        return cat.ListPath(n).substr(4);  // after "/yp/"
    }

    std::string YpIndex() const {
        std::string t = YpHead("首页") + "<h2>行业分类</h2>\r\n<ul>\r\n";
        for (const Category& c : dir_.categories()) {
            // Other kinds are passed over because /yp/list.asp answers 404 for them.
            if (c.kind == CategoryKind::RealDirectory)
                t += "<li><a href=\"" + YpListLink(c, 1) + "\">" + c.name + "</a></li>\r\n";
        }
        return t + "</ul>\r\n" + YpFoot();
    }

    // List page of the category starting with its company number start (0-based); empty beyond the end.
    std::string YpListPage(const Category& cat, int start) const {
        const auto& ids = cat.companyIds;
        // Unlike in ListPage, a start beyond the last company ends in a 404. The test also turns
        // away a category without companies before ids[0] is read.
        if (start < 0 || static_cast<size_t>(start) >= ids.size())
            return {};
        // Integer division puts a start that lies between two page borders on the page it falls
        // in, while the rows still begin at start itself.
        const int page = start / kListPageSize + 1;
        const int pages = cat.PageCount();
        std::string t = YpHead(cat.name + " 第" + std::to_string(page) + "页");
        t += "<div class=\"pos\">当前位置：<a href=\"/yp/\">首页</a> &gt; " + cat.name + "</div>\r\n";
        // The same two companies are recommended on every page, one of them through a script.
        const Company& first = *dir_.Find(ids[0]);
        // The category must hold at least two companies.
        const Company& second = *dir_.Find(ids[1]);
        // The first link has "#" as its address and names the company's id in the onClick text.
        // The second is an ordinary link with bold markup around the name. The news link also
        // carries an id, but not one for show.asp.
        t += "<div class=\"side\">\r\n<div class=\"hot\">推荐企业：<a href=\"#\" "
             "onClick=\"openWin('show.asp?id=" +
             std::to_string(first.id) + "');return false;\">" + first.name +
             "</a> <a href=\"show.asp?id=" + std::to_string(second.id) + "\" target=\"_blank\"><b>" +
             second.name + "</b></a></div>\r\n" +
             "<div class=\"news\"><a href=\"news.asp?id=12\">2024汽配行业展会通知</a></div>\r\n</div>\r\n";
        t += "<table class=\"list\" width=\"100%\" cellspacing=\"0\">\r\n"
             "<tr class=\"head\"><td>企业名称</td><td>所在地</td><td>主营产品</td></tr>\r\n";
        for (size_t i = static_cast<size_t>(start), row = 0; i < ids.size() && row < kListPageSize;
             ++i, ++row) {
            const Company& c = *dir_.Find(ids[i]);
            t += "<tr>\r\n  <td><a href=\"show.asp?id=" + std::to_string(c.id) +
                 "\" target=\"_blank\"><font color=\"#0033cc\">" + c.name + "</font></a></td>\r\n  <td>" +
                 c.city + "</td><td>" + c.scope + "</td>\r\n</tr>\r\n";
        }
        t += "</table>\r\n<div class=\"pager\">共" + std::to_string(ids.size()) + "条记录&nbsp;共" +
             std::to_string(pages) + "页&nbsp;当前第" + std::to_string(page) + "页&nbsp;<a href=\"" +
             YpListLink(cat, 1) + "\">首页</a> ";
        // On the first page the words stay as plain text without a link, and the last page does
        // the same with the forward link below.
        t += page > 1 ? "<a href=\"" + YpListLink(cat, page - 1) + "\">上一页</a> " : std::string("上一页 ");
        // The current page is bold and not linked: of three pages, page 2 shows links to 1 and 3
        // around a bold 2.
        for (int n = 1; n <= pages; ++n) {
            t += n == page ? "<b>" + std::to_string(n) + "</b> "
                           : "<a href=\"" + YpListLink(cat, n) + "\">" + std::to_string(n) + "</a> ";
        }
        t += page < pages ? "<a href=\"" + YpListLink(cat, page + 1) + "\">下一页</a> "
                          : std::string("下一页 ");
        t += "<a href=\"" + YpListLink(cat, pages) + "\">尾页</a></div>\r\n";
        return t + YpFoot();
    }

    // Name, contact, position and scope in table cells (one label cell indented onto its own line, one
    // spelt with "&nbsp;"), the contact details in "<br>" lines, the profile under a heading.
    std::string YpCompanyPage(int id) const {
        const Company* c = dir_.Find(id);
        // The reverse of the test in CompanyPage: companies of other kinds are refused here, so a
        // company's page is served by one of the two methods at most.
        if (!c || KindOf(*c) != CategoryKind::RealDirectory)
            return {};
        const Category& cat = dir_.categories()[static_cast<size_t>(c->category)];
        std::string t = YpHead(c->name);
        t += "<div class=\"pos\">当前位置：<a href=\"/yp/\">首页</a> &gt; <a href=\"" + YpListLink(cat, 1) +
             "\">" + cat.name + "</a> &gt; " + c->name + "</div>\r\n<h1>" + c->name + "</h1>\r\n";
        t += "<table class=\"base\" width=\"100%\" border=\"0\" cellpadding=\"4\">\r\n"
             "<tr><td width=\"90\" class=\"l\">公司名称：</td><td>" +
             c->name +
             "</td></tr>\r\n"
             "<tr><td class=\"l\">联 系 人：</td>\r\n    <td>" +
             c->contact +
             "</td></tr>\r\n"
             "<tr><td class=\"l\">职&nbsp;&nbsp;&nbsp;&nbsp;务：</td><td>" +
             c->position +
             "</td></tr>\r\n"
             "<tr><td class=\"l\">主营产品：</td><td>" +
             c->scope + "</td></tr>\r\n</table>\r\n";
        // The address keeps its plain spaces here, unlike in ContactFields, and an empty fax gets
        // the placeholder that Web uses for an empty address.
        t += "<div class=\"lxfs\">\r\n<b>联系方式</b><br>\r\n电话：" + c->tel + "<br>\r\n传真：" +
             (c->fax.empty() ? std::string("暂无") : c->fax) + "<br>\r\n手机：" + c->mobile +
             "<br>\r\n地址：" + c->address + "<br>\r\n邮编：" + c->postcode + "<br>\r\n电子邮件：" +
             Mail(*c) + "<br>\r\n公司网址：" + Web(*c) + "<br>\r\n</div>\r\n";
        t += "<div class=\"jj\"><b>公司简介</b><br>\r\n" + c->profile + "\r\n</div>\r\n";
        return t + YpFoot();
    }

public:
    // The login form; failed: after a wrong name or password.
    std::string LoginPage(bool failed) const {
        std::string t = Head("会员登录");
        t += "<h2>会员登录</h2>\r\n";
        if (failed)
            t += "<p class=\"error\">用户名或密码错误，请重新输入。</p>\r\n";
        // HandleLogin reads the fields by the names user and pass, so form and handler have to
        // change together.
        t += "<form action=\"/login\" method=\"post\">\r\n"
             "<p>用户名：<input name=\"user\" id=\"user\" size=\"16\"></p>\r\n"
             "<p>密&nbsp;&nbsp;码：<input name=\"pass\" id=\"pass\" type=\"password\" size=\"16\"></p>\r\n"
             "<p><input type=\"submit\" id=\"login\" value=\"登录\"></p>\r\n</form>\r\n"
             "<p>示例账号：" +
             std::string(kMemberName) + " / " + kMemberPassword + "</p>\r\n";
        return t + Foot();
    }

    std::string WelcomePage() const {
        std::string t = Head("登录成功");
        t += "<h2>登录成功</h2>\r\n<p>欢迎您，会员 " + std::string(kMemberName) + "。<a href=\"" +
             MembersListPath(1) + "\">进入会员企业名录</a></p>\r\n";
        return t + Foot();
    }

private:
    // The members' listing: the first category's companies, for members only.
    std::string MembersPage(int page, bool member) const {
        const Category& cat = dir_.categories().front();
        const int pages = cat.PageCount();
        // The range test stands before the member test, so a page number out of range is a 404 for
        // members and others alike.
        if (page < 1 || page > pages)
            return {};
        std::string t = Head("会员企业名录 第" + std::to_string(page) + "页");
        t += "<h2>会员企业名录</h2>\r\n";
        // Others get status 200 with a notice in place of the table, so a client has to tell the
        // two apart by the text.
        if (!member) {
            t += "<p class=\"login\">本栏目仅对会员开放，请先<a href=\"/login\">登录</a>。</p>\r\n";
            return t + Foot();
        }
        t += "<table class=\"list\" width=\"100%\">\r\n<tr><th>企业名称</th><th>所在地</th></tr>\r\n";
        for (int id : cat.IdsOnPage(page)) {
            const Company& c = *dir_.Find(id);
            t += "<tr><td><a class=\"co\" href=\"" + c.PagePath() + "\">" + c.name + "</a></td><td>" +
                 c.city + "</td></tr>\r\n";
        }
        t += "</table>\r\n<div class=\"pages\">共" + std::to_string(pages) + "页&nbsp;第" +
             std::to_string(page) + "页";
        // The link drops the nine characters "/members/": "/members/list_2.html" becomes
        // "list_2.html", relative to this page. The last page has no link.
        if (page < pages)
            t += "&nbsp;<a href=\"" + MembersListPath(page + 1).substr(9) + "\">下一页</a>";
        t += "</div>\r\n";
        return t + Foot();
    }

    std::string SearchPage(const std::string& keyword, int page) const {
        const std::vector<int> hits = dir_.Search(keyword);
        // Derived from the hits and not from the page asked for, so the summary stays right when
        // page lies beyond the end.
        const int pages = Directory::SearchPageCount(hits.size());
        std::string t = Head("企业搜索");
        t += "<form action=\"/search\" method=\"get\">关键字：<input name=\"kw\" value=\"" + keyword +
             "\"> <input type=\"submit\" value=\"搜索\"></form>\r\n";
        t += "<p class=\"summary\">找到" + std::to_string(hits.size()) + "家企业，共" +
             std::to_string(pages) + "页，当前第" + std::to_string(page) +
             "页</p>\r\n<ul class=\"result\">\r\n";
        // The cast to size_t comes before the multiplication, so a nine-digit page number does not
        // overflow an int. Page 1 starts at hit 0. Page 0 and a page past the last hit give an
        // empty list with status 200.
        for (size_t i = static_cast<size_t>(std::max(page - 1, 0)) * kSearchPageSize, k = 0;
             page >= 1 && i < hits.size() && k < size_t(kSearchPageSize); ++i, ++k) {
            const Company& c = *dir_.Find(hits[i]);
            t += "<li><a class=\"co\" href=\"" + c.PagePath() + "\">" + c.name + "</a>&nbsp;" + c.scope +
                 "</li>\r\n";
        }
        t += "</ul>\r\n";
        return t + Foot();
    }

    std::string Chunked() const {
        std::string t = Head("分块传送");
        t += "<h2>分块传送测试页</h2>\r\n";
        // Makes the text several times kChunkSize long. The numbers show where something was lost,
        // and the closing paragraph shows that the end arrived.
        for (int i = 1; i <= 40; ++i) {
            t += "<p>第" + std::to_string(i) +
                 "段：本页以分块方式传送，每块七百字节，汉字可能被切在两块之间。</p>\r\n";
        }
        t += "<p id=\"end\">全文完</p>\r\n";
        return t + Foot();
    }

    std::string Big() const {
        std::string t = Head("长页面");
        t += "<h2>长页面测试</h2>\r\n";
        // Dispatch leaves chunked false for this page, so its text goes out with a known length.
        for (int i = 1; i <= 1200; ++i) {
            t += "<p>第" + std::to_string(i) + "行：示例企业名录长页面，用于检验整页下载。</p>\r\n";
        }
        t += "<p id=\"end\">全文完</p>\r\n";
        return t + Foot();
    }

    const Directory& dir_;
    // Goes into the absolute links that LinkFor writes.
    std::string host_;
    PageEncoding enc_;
};

}  // namespace

// Dispatch matches this same form of address, so the two have to change together.
std::string MembersListPath(int page) {
    return "/members/list_" + std::to_string(page) + ".html";
}

// Tells a header sent with an empty value from one that was not sent; Header gives an empty string
// for both.
bool RequestRecord::HasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return EqualsNoCase(h.first, name); });
}

// Of a repeated header, the first one recorded counts.
std::string RequestRecord::Header(std::string_view name) const {
    for (const auto& h : headers) {
        if (EqualsNoCase(h.first, name))
            return h.second;
    }
    return {};
}

// Holds the server, the data it serves and the log. The handlers run on pool threads and capture a
// reference to this object, so it must outlive them; the destructor of DemoSite joins the server
// thread before it is freed.
struct DemoSite::Impl {
    explicit Impl(DemoSiteOptions o) : options(std::move(o)), directory(options.seed) {}

    // Declared before directory, whose initializer reads options.seed: members are initialized in
    // the order of their declaration.
    DemoSiteOptions options;
    Directory directory;
    httplib::Server server;
    // Set by the socket options callback so that Start can call listen on the socket again; -1
    // until then.
    int listeningSocket = -1;
    std::thread thread;
    // The port in use, which differs from options.port when that is 0.
    int port = 0;
    bool started = false;

    // Guards stopping; waitCv wakes the handlers that wait in Sleep.
    std::mutex waitMutex;
    std::condition_variable waitCv;
    bool stopping = false;

    // seq ties an answer to its request, since a position in the log shifts as old entries are
    // dropped. An entry that is complete or hanging no longer holds up SettledLog.
    struct Entry {
        unsigned long long seq;
        bool complete;
        bool hanging;
        RequestRecord record;
    };
    mutable std::mutex logMutex;
    mutable std::condition_variable logCv;
    std::deque<Entry> log;
    unsigned long long lastSeq = 0;
    int atOnce = 0;  // under logMutex
    // The peak of atOnce, counted anew after ClearRequests.
    int mostAtOnce = 0;
    // Every request is handled start to end on one server thread.
    static thread_local unsigned long long currentSeq;

    std::string HostPort() const { return options.host + ":" + std::to_string(port); }

    PageEncoding EncodingOf(const Params& params) const {
        // An enc parameter overrides the site's encoding for one request; an unknown value is
        // ignored.
        const std::string enc = Param(params, "enc");
        if (enc == "utf8" || enc == "utf-8")
            return PageEncoding::Utf8;
        if (enc == "gbk")
            return PageEncoding::Gbk;
        return options.encoding;
    }

    // Sleeps up to d; returns early (false) when the site stops.
    bool Sleep(std::chrono::milliseconds d) {
        std::unique_lock lock(waitMutex);
        // wait_for returns the value of the predicate, so a stop gives true here and false to the
        // caller. A Sleep begun after the stop returns at once, as the flag is checked before
        // waiting.
        return !waitCv.wait_for(lock, d, [this] { return stopping; });
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        // A copy, because the request is const and keyword values may be rewritten below.
        Params params(req.params.begin(), req.params.end());
        // Keywords arrive percent-encoded in UTF-8 or in GBK, or raw.
        for (auto& [key, value] : params) {
            // Iconv takes the target encoding first and the source second. Converting a value that
            // is already UTF-8 would garble it, hence the test.
            if (key == "kw" && !IsValidUtf8(value))
                value = Iconv("UTF-8", "GBK", value);
        }
        // Absolute links name the host the client asked for, so they lead back the way it came.
        // Without the header, the site's own address stands in.
        std::string host = req.get_header_value("Host");
        if (host.empty())
            host = HostPort();
        const PageEncoding enc = EncodingOf(params);
        Page page = Renderer(directory, host, enc).Dispatch(req.path, params, IsMember(req));
        Send(page, enc, res);
    }

    // Whether a request carries the member cookie.
    static bool IsMember(const httplib::Request& req) {
        const std::string wanted = std::string(kMemberCookieName) + "=" + kMemberCookieValue;
        // Cookies may come in several header lines, and a line may hold several pairs. From "a=1;
        // b=2" the loop cuts "a=1", then " b=2", trims the space and compares the pair as a whole,
        // so a longer name or value does not match.
        for (auto [it, end] = req.headers.equal_range("Cookie"); it != end; ++it) {
            std::string_view cookies = it->second;
            while (!cookies.empty()) {
                const size_t semicolon = cookies.find(';');
                std::string_view pair = cookies.substr(0, semicolon);
                while (!pair.empty() && pair.front() == ' ')
                    pair.remove_prefix(1);
                while (!pair.empty() && pair.back() == ' ')
                    pair.remove_suffix(1);
                if (pair == wanted)
                    return true;
                if (semicolon == std::string_view::npos)
                    break;
                cookies.remove_prefix(semicolon + 1);
            }
        }
        return false;
    }

    // The login form posted: the right name and password set the member cookie.
    void HandleLogin(const httplib::Request& req, httplib::Response& res) {
        const Renderer renderer(directory, HostPort(), options.encoding);
        Page page;
        if (req.get_param_value("user") == kMemberName && req.get_param_value("pass") == kMemberPassword) {
            res.set_header("Set-Cookie",
                           std::string(kMemberCookieName) + "=" + kMemberCookieValue + "; Path=/");
            page.text = renderer.WelcomePage();
        } else {
            // A failed login gets status 200 and the form again, so a client tells it from a
            // success by the text or the absent Set-Cookie header.
            page.text = renderer.LoginPage(true);
        }
        // The encoding is the one the renderer was given, so the charset in the head and the bytes
        // agree. An enc parameter has no effect here.
        Send(page, options.encoding, res);
    }

    void Send(Page& page, PageEncoding enc, httplib::Response& res) {
        if (page.hang) {
            // Marked before the wait begins, so that SettledLog does not spend its time limit on
            // this request.
            MarkHanging();
            Sleep(std::chrono::duration_cast<std::chrono::milliseconds>(kNeverLimit));
            // Reached when the limit has passed or the site stops.
            res.status = 503;
            return;
        }
        // A plain 200 is left to the server library, which answers a Range request with 206 and the tail.
        if (page.status != 200)
            res.status = page.status;
        if (!page.location.empty())
            res.set_header("Location", page.location);
        const std::string type =
            std::string("text/html; charset=") + (enc == PageEncoding::Gbk ? "gb2312" : "utf-8");
        // Shared, because the chunk provider runs after Send has returned and the page is gone;
        // the copy in the lambda keeps the bytes alive.
        auto bytes = std::make_shared<std::string>(enc == PageEncoding::Gbk ? Iconv("GBK", "UTF-8", page.text)
                                                                            : std::move(page.text));
        if (page.chunked) {
            res.set_chunked_content_provider(type, [bytes](size_t offset, httplib::DataSink& sink) {
                // The provider is called with the offset reached so far: 1500 bytes go out as 700,
                // 700 and 100, and the call at offset 1500 ends the answer.
                if (offset >= bytes->size()) {
                    sink.done();
                    return true;
                }
                return sink.write(bytes->data() + offset, std::min(kChunkSize, bytes->size() - offset));
            });
        } else {
            res.set_content(*bytes, type);
        }
    }

    // A request is recorded before it is answered and completed after its answer is written, so that a
    // client that has its page can already read its record.
    void Received(const httplib::Request& req) {
        RequestRecord r;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        for (const auto& h : req.headers)
            r.headers.emplace_back(h.first, h.second);
        std::lock_guard lock(logMutex);
        // Numbers start at 1, so 0 can mean that the thread has no request. The thread remembers
        // its number because Answered and MarkHanging are not given the request.
        currentSeq = ++lastSeq;
        log.push_back({currentSeq, false, false, std::move(r)});
        while (log.size() > kRequestLogLimit)
            log.pop_front();
    }

    void Answered(const httplib::Response& res) {
        {
            std::lock_guard lock(logMutex);
            // Searched from the back, where the recent requests lie. If the entry has been dropped
            // by the limit or by ClearRequests, nothing matches and the answer goes unrecorded.
            for (auto it = log.rbegin(); it != log.rend(); ++it) {
                if (it->seq != currentSeq)
                    continue;
                it->record.status = res.status;
                it->record.contentEncoding = res.get_header_value("Content-Encoding");
                it->complete = true;
                break;
            }
            currentSeq = 0;
        }
        // Notified after the lock is released, so a woken reader does not run straight into it.
        logCv.notify_all();
    }

    void MarkHanging() {
        {
            std::lock_guard lock(logMutex);
            for (auto it = log.rbegin(); it != log.rend(); ++it) {
                if (it->seq == currentSeq) {
                    it->hanging = true;
                    break;
                }
            }
        }
        logCv.notify_all();
    }

    // Waits (briefly) until every recorded request but those left hanging has been answered.
    std::unique_lock<std::mutex> SettledLog() const {
        // The lock is returned held, so the caller can walk the log without it changing. After
        // three seconds the wait is given up, and entries still open are read with what Received
        // stored. An empty log does not wait.
        std::unique_lock lock(logMutex);
        logCv.wait_for(lock, std::chrono::seconds(3), [this] {
            return std::all_of(log.begin(), log.end(),
                               [](const Entry& e) { return e.complete || e.hanging; });
        });
        return lock;
    }
};

// One for each thread: a shared number would mix up requests that are handled at the same time.
thread_local unsigned long long DemoSite::Impl::currentSeq = 0;

DemoSite::DemoSite(DemoSiteOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

DemoSite::~DemoSite() {
    // Destroying a thread that is still joinable would end the program, so the stop is made here
    // too; after an earlier Stop it does nothing.
    Stop();
}

// Handlers and socket options are set before the bind, because the bind creates the socket and
// runs the options callback. False means that the port could not be bound; started is then still
// false and Stop has nothing to do. A second call on a running site returns true and changes
// nothing.
bool DemoSite::Start() {
    Impl& d = *impl_;
    if (d.started)
        return true;
    // The server takes ownership of the pool. A request that waits, under /never or for the
    // latency, holds one of the 32 threads all that time.
    d.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // In seconds. An idle connection occupies a pool thread while it is kept open, so it is not
    // kept for long.
    d.server.set_keep_alive_timeout(2);
    // As a web server answers: at once (no wait for the client's delayed acknowledgement of the
    // headers), on connections kept for many requests.
    d.server.set_tcp_nodelay(true);
    d.server.set_keep_alive_max_count(100);
    // Address reuse only: a second site on a port already served must fail to start, not share it.
    d.server.set_socket_options([&d](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        d.listeningSocket = sock;
    });
    d.server.set_pre_routing_handler([&d](const httplib::Request& req, httplib::Response&) {
        {
            // The lock ends with this block because Received takes the same mutex, which a thread
            // must not lock twice.
            std::lock_guard lock(d.logMutex);
            d.mostAtOnce = std::max(d.mostAtOnce, ++d.atOnce);
        }
        d.Received(req);
        // The wait comes after counting and logging, so delayed requests overlap in atOnce and
        // show in the log while they wait. A stop cuts it short.
        if (d.options.latencyMs > 0)
            d.Sleep(std::chrono::milliseconds(d.options.latencyMs));
        // Lets the routing go on to the handlers below.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // One pattern takes the GET requests whatever their path, so that unknown addresses reach
    // Dispatch and get the site's own 404 page.
    d.server.Get(R"(/.*)", [&d](const httplib::Request& req, httplib::Response& res) { d.Handle(req, res); });
    d.server.Post("/login",
                  [&d](const httplib::Request& req, httplib::Response& res) { d.HandleLogin(req, res); });
    d.server.set_post_routing_handler([&d](const httplib::Request&, httplib::Response&) {
        // Ends the count that the pre-routing handler began, under the same mutex.
        std::lock_guard lock(d.logMutex);
        --d.atOnce;
    });
    d.server.set_logger([&d](const httplib::Request&, const httplib::Response& res) { d.Answered(res); });
    // With port 0 the system picks a free port, which Port() and BaseUrl() then report.
    if (d.options.port == 0) {
        d.port = d.server.bind_to_any_port(d.options.host);
        if (d.port <= 0)
            return false;
    } else {
        if (!d.server.bind_to_port(d.options.host, d.options.port))
            return false;
        d.port = d.options.port;
    }
    // The library listens with a queue of five: a crawler opening more connections at once would
    // see some dropped and retried a second later.
    if (d.listeningSocket >= 0)
        listen(d.listeningSocket, SOMAXCONN);
    d.thread = std::thread([&d] { d.server.listen_after_bind(); });
    d.started = true;
    // Serving starts on the new thread; a stop that came before it would be missed by the server.
    while (!d.server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void DemoSite::Stop() {
    Impl& d = *impl_;
    if (!d.started)
        return;
    {
        // Set under the mutex, so a handler between its check of the flag and its wait cannot miss
        // the change.
        std::lock_guard lock(d.waitMutex);
        d.stopping = true;
    }
    // Woken before the join, which waits for running handlers: one under /never could otherwise
    // hold it up for two minutes.
    d.waitCv.notify_all();
    d.server.stop();
    if (d.thread.joinable())
        d.thread.join();
    d.started = false;
}

// Gives 0 until Start has been called.
int DemoSite::Port() const {
    return impl_->port;
}

std::string DemoSite::BaseUrl() const {
    return "http://" + impl_->HostPort();
}

const Directory& DemoSite::directory() const {
    return impl_->directory;
}

std::vector<RequestRecord> DemoSite::Requests() const {
    std::vector<RequestRecord> out;
    // Held until the return, so the records are copied from a log that does not change meanwhile.
    auto lock = impl_->SettledLog();
    for (const auto& e : impl_->log)
        out.push_back(e.record);
    return out;
}

std::vector<RequestRecord> DemoSite::RequestsFor(std::string_view path) const {
    std::vector<RequestRecord> out;
    auto lock = impl_->SettledLog();
    for (const auto& e : impl_->log) {
        // The path is compared exactly and holds no query string; target keeps the request's full
        // form.
        if (e.record.path == path)
            out.push_back(e.record);
    }
    return out;
}

void DemoSite::ClearRequests() {
    std::lock_guard lock(impl_->logMutex);
    impl_->log.clear();
    // Requests still being handled count towards the new peak, so it starts at their number and
    // not at 0.
    impl_->mostAtOnce = impl_->atOnce;
}

// Does not wait for open requests, unlike Requests, so it can be read while they are being
// handled.
int DemoSite::MostRequestsAtOnce() const {
    std::lock_guard lock(impl_->logMutex);
    return impl_->mostAtOnce;
}

// Renders a page without a connection or a log entry. Dispatch gets no member flag, so the
// members' pages show their notice, and an unknown address gives the text of the 404 page.
std::string DemoSite::PageText(std::string_view target) const {
    size_t q = target.find('?');
    // Without a question mark q is npos, and substr takes the whole target as the path.
    const std::string path = PercentDecode(target.substr(0, q));
    Params params;
    if (q != std::string_view::npos)
        ParseQuery(target.substr(q + 1), params);
    Page page =
        Renderer(impl_->directory, impl_->HostPort(), impl_->EncodingOf(params)).Dispatch(path, params);
    // The hanging page gives an empty string at once; the waiting is done in Send, which is not
    // used here.
    if (page.hang)
        return {};
    // UTF-8 whatever the encoding asked for, which shows just in the charset named in the head.
    return page.text;
}

}  // namespace torvane::demo

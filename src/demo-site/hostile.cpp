/*
 * Serves a site that mixes ordinary company pages with broken, oversized, silent and endless
 * answers, to try how a crawler copes. Serve() maps the path of a request to a helper. Ordinary
 * pages are built in UTF-8, converted by Gbk() where needed and sent by Answer(); other helpers
 * write headers and body themselves, so that they can break off, stall or run on. Helpers that
 * send a response call EndCount() before their first Send(). CompanyNames() and BadPages()
 * describe the same site and must be kept in step with Serve().
 */
#include "demo-site/hostile.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "demo-site/encoding.h"
#include "demo-site/rawserver.h"

namespace torvane::demo {
namespace {

using namespace std::chrono_literals;
using Exchange = RawHttpServer::Exchange;

// Counts passes of the loop in Nested(), not elements: 5000 passes open 7500 tags.
constexpr int kNestingDepth = 5000;
// How long the silent pages and the drip go on at most (a crawl gives up long before).
constexpr auto kLongest = std::chrono::minutes(10);

// Pages and CompanyNames() both take their names from these functions and constants, so the two
// cannot drift apart.
std::string GoodName(int n) {
    return "敌意测试公司" + std::to_string(n) + "号";
}
std::string ManyName(int n) {
    return "批量公司" + std::to_string(n);
}
std::string Utf8Name(int n) {
    return "UTF8公司" + std::to_string(n);
}
const char kCharsetName[] = "标错字符集公司";
const char kBadGbkName[] = "坏GBK公司";
const char kNestedName[] = "深层嵌套公司";
const char kBadUtf8Name[] = "坏UTF8公司";
constexpr int kUtf8Companies = 3;

// The body of a company page in UTF-8; address is inserted as it is (bytes of any kind).
std::string CompanyBody(const std::string& name, std::string_view address = "北京市海淀区1号",
                        const std::string& charset = "gb2312") {
    // charset is only written into the meta tag; converting the bytes to match is up to the
    // caller.
    std::string page =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset +
        "\"><title>" + name + "</title></head><body>\r\n<h1 class=\"name\">" + name +
        "</h1>\r\n<table><tr><th>联系人：</th><td>王经理</td></tr>\r\n<tr><th>电话：</th><td>010-"
        "62345678</td></tr>\r\n<tr><th>地址：</th><td>";
    page += address;
    page += "</td></tr></table>\r\n</body></html>\r\n";
    return page;
}

std::string Link(const std::string& target) {
    return "<li><a class=\"co\" href=\"" + target + "\">公司</a></li>\r\n";
}

// Links to folder + "N.html" for N from from to to.
std::string NumberedLinks(const std::string& folder, int from, int to) {
    // Both ends are included; from greater than to gives no links.
    std::string links;
    for (int i = from; i <= to; ++i)
        links += Link(folder + std::to_string(i) + ".html");
    return links;
}

std::string ListBody(const std::string& links, const std::string& charset = "gb2312") {
    return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset +
           "\"><title>公司列表</title></head><body><ul>\r\n" + links + "</ul></body></html>\r\n";
}

// The markup is ASCII and comes out unchanged. GBK contains GB2312, so the result can go out under
// the gb2312 label.
std::string Gbk(std::string_view utf8) {
    return Iconv("GBK", "UTF-8", utf8);
}

// body must already be in its final encoding, because Content-Length is its size in bytes.
void Answer(Exchange& ex, int status, std::string_view reason, const std::string& body,
            const std::string& type = "text/html; charset=gb2312") {
    ex.EndCount();
    ex.Send("HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\nContent-Type: " + type +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

void Redirect(Exchange& ex, const std::string& to) {
    ex.EndCount();
    ex.Send("HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// Filler of the long bodies: markup without a company.
const std::string& Filler() {
    // Built on first use and then reused. Whole lines of 35 bytes are added until 64 KiB is
    // reached, which gives 65555 bytes.
    static const std::string filler = [] {
        std::string f;
        while (f.size() < 64 * 1024)
            f += "<p>lorem ipsum dolor sit amet</p>\r\n";
        return f;
    }();
    return filler;
}

void Garbage(Exchange& ex) {
    std::string body(4096, '\0');
    // The fixed start value makes the body the same on every request. Unsigned arithmetic wraps
    // around, which the generator relies on.
    unsigned state = 12345;
    for (char& c : body) {
        state = state * 1103515245 + 12345;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after a short period.
        c = static_cast<char>((state >> 16) & 0xFF);
    }
    // Guarantees zero bytes whatever the generator gave: positions 0, 7 and so on to 4095, 586 in
    // all.
    for (std::size_t i = 0; i < body.size(); i += 7)
        body[i] = '\0';
    Answer(ex, 200, "OK", body, "application/octet-stream");
}

void Huge(Exchange& ex) {
    ex.EndCount();
    if (!ex.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                 std::to_string(kHugePageBytes) + "\r\nConnection: close\r\n\r\n"))
        return;
    for (std::size_t sent = 0; sent < kHugePageBytes;) {
        // The last piece is cut to what is left, so that the total is exactly the announced
        // length.
        const std::size_t n = std::min(Filler().size(), kHugePageBytes - sent);
        if (!ex.Send(std::string_view(Filler()).substr(0, n)))
            return;
        sent += n;
    }
}

void Endless(Exchange& ex) {
    ex.EndCount();
    // Without a Content-Length the body runs until the connection closes, so the client cannot
    // know that no end is coming.
    if (!ex.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"))
        return;
    while (ex.Send(Filler())) {
    }
}

void Drip(Exchange& ex) {
    const std::string body = CompanyBody("滴漏公司");
    ex.EndCount();
    if (!ex.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gb2312\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n"))
        return;
    const auto until = std::chrono::steady_clock::now() + kLongest;
    // One byte a second keeps data arriving while the page hardly grows: 60 bytes after a minute.
    // A timeout that only watches for silence would not end this. The steady clock is not affected
    // by changes of the system time.
    for (std::size_t i = 0; i < body.size() && std::chrono::steady_clock::now() < until; ++i) {
        if (!ex.Send(std::string_view(body).substr(i, 1)))
            return;
        ex.Sleep(1s);
    }
}

// A company page up to the middle of the company's name under a Content-Length of the whole page.
// The connection then ends (the server closes it when the handler returns); with reset, the close
// sends RST (linger time 0) instead of the ordinary end.
void CutCompanyPage(Exchange& ex, const std::string& name, bool reset) {
    // Converted first, since the announced length and the cut both count GBK bytes. The names
    // passed in are Chinese throughout, two bytes a character, so the - 4 drops two characters:
    // "残缺页面公司" ends after "残缺页面". The title further up still carries the whole name.
    const std::string body = Gbk(CompanyBody(name));
    ex.EndCount();
    ex.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gb2312\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
            body.substr(0, body.find("</h1>") - 4));
    if (reset) {
        // Has to be set before the handler returns, as the close follows then.
        const linger now{1, 0};
        ::setsockopt(ex.fd(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
}

// Even passes open a div and a b, odd ones a span, 2500 of each. Only the div tags get end tags,
// so these do not match the nesting either.
std::string Nested(const std::string& inside) {
    std::string page = "<html><body>";
    for (int i = 0; i < kNestingDepth; ++i)
        page += i % 2 ? "<span class=\"x\">" : "<div><b>";
    page += inside;
    for (int i = 0; i < kNestingDepth / 2; ++i)
        page += "</div>";
    // The quote after href= never closes, so the closing body tag becomes part of the attribute.
    return page + "<p <a href=\"</body>";  // unclosed to the end
}

void Serve(Exchange& ex) {
    std::string target = ex.target();
    // The query plays no part in the routing. Without a "?" find() gives npos and substr() takes
    // the whole target.
    const std::string path = target.substr(0, target.find('?'));
    auto goodPage = [&](const std::string& utf8) { Answer(ex, 200, "OK", Gbk(utf8)); };
    int n = 0;
    // Matches prefix, digits and suffix and leaves the number in n: "/co/12.html" gives 12. The
    // length test refuses "/co/.html" and keeps the subtraction below from wrapping around. The
    // range of n is left to the caller.
    auto numbered = [&](std::string_view prefix, std::string_view suffix) {
        if (!path.starts_with(prefix) || !path.ends_with(suffix) ||
            path.size() <= prefix.size() + suffix.size())
            return false;
        const std::string digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
        // With one to six digits and nothing else, stoi() can neither overflow nor throw.
        if (digits.size() > 6 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        n = std::stoi(digits);
        return true;
    };

    if (path == "/") {
        goodPage(ListBody(
            "<li><a href=\"/list_1.html\">公司列表</a></li><li><a href=\"/many_1.html\">批量</a></li>"));
    } else if (path == "/list_1.html") {
        std::string links = NumberedLinks("/co/", 1, 10);
        // BadPages() also names list pages, which do not belong among company links. Ten good, ten
        // bad and three odd pages make 23 links.
        for (const std::string& bad : HostileSite::BadPages())
            if (bad.starts_with("/bad/"))
                links += Link(bad);
        for (const char* odd : {"/odd/charset.html", "/odd/badgbk.html", "/odd/nested.html"})
            links += Link(odd);
        goodPage(ListBody(links));
    } else if (path == "/list_2.html") {
        // The links sit at the bottom of the nesting, so a parser that gives up on the depth
        // misses companies 11 to 20 here.
        Answer(ex, 200, "OK", Gbk(Nested(NumberedLinks("/co/", 11, 20))));
    } else if (path == "/list_3.html" || path == "/bad/500.html") {
        // Error answers are pages in the site's own layout, as real ones are: they must not be
        // taken for companies.
        Answer(ex, 500, "Internal Server Error", Gbk(CompanyBody("服务器错误")));
    } else if (path == "/list_4.html" || path == "/bad/silent.html") {
        ex.HoldOpen(std::chrono::duration_cast<std::chrono::milliseconds>(kLongest));
    } else if (path == "/list_5.html") {
        // The two paths point at each other, so following the redirects never reaches a page.
        Redirect(ex, "/list_5a.html");
    } else if (path == "/list_5a.html") {
        Redirect(ex, "/list_5.html");
    } else if (path == "/list_6.html") {
        // Companies 1 to 5 are linked from /list_1.html as well, so a crawl meets them twice.
        goodPage(ListBody(NumberedLinks("/co/", 21, kHostileGoodCompanies) + NumberedLinks("/co/", 1, 5)));
    } else if (numbered("/co/", ".html") && n >= 1 && n <= kHostileGoodCompanies) {
        goodPage(CompanyBody(GoodName(n)));
    } else if (path == "/many_1.html") {
        goodPage(ListBody(NumberedLinks("/many/", 1, kManyPages)));
    } else if (numbered("/many/", ".html") && n >= 1 && n <= kManyPages) {
        goodPage(CompanyBody(ManyName(n)));
    } else if (path == "/u/list_1.html") {
        const std::string links = NumberedLinks("/u/", 1, kUtf8Companies) + Link("/u/bad.html");
        // Sent without Gbk(): header and meta tag both say utf-8, and the bytes agree.
        Answer(ex, 200, "OK", ListBody(links, "utf-8"), "text/html; charset=utf-8");
    } else if (numbered("/u/", ".html") && n >= 1 && n <= kUtf8Companies) {
        Answer(ex, 200, "OK", CompanyBody(Utf8Name(n), "上海市1号", "utf-8"), "text/html; charset=utf-8");
    } else if (path == "/u/bad.html") {
        // Bytes that form no UTF-8: a lone continuation byte, a cut sequence, an overlong form.
        Answer(ex, 200, "OK",
               CompanyBody(kBadUtf8Name,
                           "上海\x80市\xE4\xB8 \xC0\xAF"
                           "2号",
                           "utf-8"),
               "text/html; charset=utf-8");
    } else if (path == "/odd/charset.html") {
        // GBK bytes under a utf-8 label: the engine's encoding decides, not the label.
        Answer(ex, 200, "OK", Gbk(CompanyBody(kCharsetName, "北京市海淀区1号", "utf-8")),
               "text/html; charset=utf-8");
    } else if (path == "/odd/badgbk.html") {
        // A lead byte followed by a byte no GBK character has, and a lead byte at the very end.
        std::string page = Gbk(CompanyBody(kBadGbkName, "@"));
        // The broken bytes go in after the conversion, because Iconv() would turn them into "?".
        // The "@" is a one-byte placeholder, and + 4 steps over "<td>" so that only it is
        // replaced.
        page.replace(page.find("<td>@") + 4, 1, Gbk("北京") + "\x81\x20" + Gbk("市") + "\xFF");
        Answer(ex, 200, "OK", page + "\x81");
    } else if (path == "/odd/nested.html") {
        Answer(ex, 200, "OK", Gbk(Nested(CompanyBody(kNestedName))));
    } else if (path == "/bad/reset.html") {
        CutCompanyPage(ex, "重置连接公司", true);
    } else if (path == "/bad/short.html") {
        CutCompanyPage(ex, "残缺页面公司", false);
    } else if (path == "/bad/garbage.html") {
        Garbage(ex);
    } else if (path == "/bad/huge.html") {
        Huge(ex);
    } else if (path == "/bad/endless.html") {
        Endless(ex);
    } else if (path == "/bad/loop.html") {
        Redirect(ex, "/bad/loop2.html");
    } else if (path == "/bad/loop2.html") {
        Redirect(ex, "/bad/loop.html");
    } else if (path == "/bad/drip.html") {
        Drip(ex);
    } else {
        // Also answers /bad/404.html, which has no branch of its own, and numbers out of range
        // such as /co/0.html.
        Answer(ex, 404, "Not Found", Gbk(CompanyBody("页面不存在")));
    }
}

}  // namespace

HostileSite::HostileSite(int port)
    : server_(std::make_unique<RawHttpServer>([](Exchange& ex) { Serve(ex); }, false, port)) {}

// Defined where RawHttpServer is a complete type, which deleting it through a unique_ptr requires.
HostileSite::~HostileSite() = default;

int HostileSite::Port() const {
    return server_->port();
}

std::string HostileSite::BaseUrl() const {
    return server_->Base();
}

// Leaves out the names on error pages and on the reset, cut and dripping pages, although those use
// the company layout too.
std::vector<std::string> HostileSite::CompanyNames() {
    std::vector<std::string> names;
    for (int i = 1; i <= kHostileGoodCompanies; ++i)
        names.push_back(GoodName(i));
    for (int i = 1; i <= kManyPages; ++i)
        names.push_back(ManyName(i));
    for (int i = 1; i <= kUtf8Companies; ++i)
        names.push_back(Utf8Name(i));
    for (const char* name : {kCharsetName, kBadGbkName, kNestedName, kBadUtf8Name})
        names.push_back(name);
    return names;
}

// A path added here under /bad/ is linked from /list_1.html without further change, but needs its
// own branch in Serve() or it gets the 404 answer.
std::vector<std::string> HostileSite::BadPages() {
    return {"/bad/reset.html", "/bad/short.html", "/bad/garbage.html", "/bad/huge.html", "/bad/endless.html",
            "/bad/loop.html",  "/bad/drip.html",  "/bad/404.html",     "/bad/500.html",  "/bad/silent.html",
            "/list_3.html",    "/list_4.html",    "/list_5.html"};
}

// The companies of these pages are still in CompanyNames(): the broken bytes lie in the address or
// at the end of the page, not in the name. /odd/charset.html is absent because its bytes are valid
// GBK and only the label differs.
std::vector<std::string> HostileSite::BadlyEncodedPages() {
    return {"/odd/badgbk.html", "/u/bad.html"};
}

}  // namespace torvane::demo

// The demo directory site: a small HTTP server over the demo directory, used by the tests in-process
// and by the program torvane-demo-site, so that a crawl can be watched without any internet.
//
// Addresses (below the site root):
//   /                              home page: the categories and a search box
//   list pages                     Category::ListPath(n), 20 links a page
//   /co/N.html                     company page (table layout for even N, "<br>" lines for odd N;
//                                  CardBlock companies: one block of bare values)
//   /co/N_contact.html             contact details of ContactPage companies
//   /q/?id=N                       the company page again (reached by "?id=N" links)
//   /search?kw=K&page=P            keyword search, 10 hits a page, says "共N页"; K in UTF-8 or GBK
//   /yp/                           a directory of its own (RealDirectory categories): home page,
//   /yp/list.asp?cat=S&start=O     list pages from company number O, 20 links a page,
//   /yp/show.asp?id=N              company pages
//   /old/X                         301 to /X
//   /chunked.html                  a page sent in small chunks
//   /big.html                      a page longer than 49451 bytes
//   /never                         never answers (until the server stops)
//   /login                         the members' login form; posting it with the member's name and
//                                  password sets the member cookie and links to the listing
//   /members/list_<n>.html         the members' listing (the first category's companies, 20 links a
//                                  page, "/co/N.html"), for requests with the member cookie only;
//                                  others get a page asking them to log in
// Every page may add "enc=utf8" or "enc=gbk" to its query to override the site's encoding. GBK pages
// are labelled gb2312, as many such sites are, although they hold GBK-only characters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "demo-site/directory.h"

namespace torvane::demo {

enum class PageEncoding { Gbk, Utf8 };

// The demo member: the login form takes this name and password and sets the cookie
// kMemberCookieName=kMemberCookieValue (a session cookie for the whole site).
inline constexpr char kMemberName[] = "demo";
inline constexpr char kMemberPassword[] = "demo";
inline constexpr char kMemberCookieName[] = "member";
inline constexpr char kMemberCookieValue[] = "d3m0-5e55i0n";
// The address of page n of the members' listing below the site root.
std::string MembersListPath(int page);

struct DemoSiteOptions {
    std::string host = "127.0.0.1";
    int port = 8099;    // 0: any free port (see DemoSite::Port)
    int latencyMs = 0;  // delay before every answer
    PageEncoding encoding = PageEncoding::Gbk;
    std::uint32_t seed = kDefaultSeed;
};

// One request as the site received it.
struct RequestRecord {
    std::string method;
    std::string path;    // without the query
    std::string target;  // as sent in the request line
    std::vector<std::pair<std::string, std::string>> headers;
    int status = 0;
    std::string contentEncoding;  // of the answer ("gzip", "br" or empty)

    bool HasHeader(std::string_view name) const;
    // Value of the first header of that name (case-insensitive); empty when absent.
    std::string Header(std::string_view name) const;
};

class DemoSite {
public:
    explicit DemoSite(DemoSiteOptions options = {});
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    // Binds and serves on background threads; false when the address cannot be bound.
    bool Start();
    // Wakes every waiting request and stops serving; safe to call twice.
    void Stop();

    int Port() const;
    // "http://host:port", without a final "/".
    std::string BaseUrl() const;
    const Directory& directory() const;

    // The requests received so far (the latest 5000 at most), oldest first.
    std::vector<RequestRecord> Requests() const;
    std::vector<RequestRecord> RequestsFor(std::string_view path) const;
    void ClearRequests();
    // The most requests handled at once since the start or the last ClearRequests: a request counts
    // from its arrival (its latency included) until its answer is about to be sent.
    int MostRequestsAtOnce() const;

    // The text of a page as the site serves it, in UTF-8, before it is encoded; target is the path with
    // its query ("/co/3.html", "/q/?id=3&enc=utf8"). Empty for addresses without a page of text.
    std::string PageText(std::string_view target) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvane::demo

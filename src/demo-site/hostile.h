// The hostile directory site: good list and company pages beside every way a real directory site
// misbehaves, so that a crawl can be shown to survive them. Served by `torvane-demo-site --hostile`
// (http://127.0.0.1:8098/ by default) and in-process by the tests; the engines of
// data/demo/hostile.cpt crawl it.
//
// Addresses:
//   /list_1.html                 good companies 1 to 10, then a link to every bad and odd page
//   /list_2.html                 good companies 11 to 20 inside thousands of nested, unclosed tags
//   /list_3.html                 500 answer          /list_4.html   accepts and never answers
//   /list_5.html                 redirect loop       /list_6.html   companies 21 to 30, then 1 to 5 again
//   /co/N.html                   good company N (GBK, labelled gb2312)
//   /many_1.html                 a list page linking to kManyPages company pages /many/N.html
//   /u/list_1.html               UTF-8 list: /u/N.html and a company page holding invalid UTF-8
//   /odd/charset.html            a good GBK company page labelled utf-8
//   /odd/badgbk.html             a good company page whose address holds bytes that are no GBK
//   /odd/nested.html             a good company deep inside nested, unclosed tags
//   /bad/reset.html              connection reset in the middle of the body
//   /bad/short.html              a body shorter than its Content-Length
//   /bad/garbage.html            garbage and NUL bytes
//   /bad/huge.html               a 50 MB page            /bad/endless.html   a body without end
//   /bad/loop.html               a redirect loop         /bad/drip.html      one byte a second
//   /bad/404.html, /bad/500.html error answers          /bad/silent.html    never answers
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace torvane::demo {

inline constexpr int kHostilePort = 8098;
inline constexpr int kHostileGoodCompanies = 30;
inline constexpr int kManyPages = 20000;
inline constexpr std::size_t kHugePageBytes = std::size_t{50} << 20;

class RawHttpServer;

class HostileSite {
public:
    // Listens on 127.0.0.1:port (0: a free port); throws std::runtime_error when it cannot.
    explicit HostileSite(int port = kHostilePort);
    // Shuts every connection down and returns when every answer has ended.
    ~HostileSite();
    HostileSite(const HostileSite&) = delete;
    HostileSite& operator=(const HostileSite&) = delete;

    int Port() const;
    // "http://127.0.0.1:port", without a final "/".
    std::string BaseUrl() const;

    // The names of the companies the site serves, each on one page that a crawl of its engines
    // reaches, whatever else those pages hold.
    static std::vector<std::string> CompanyNames();
    // The addresses (below the site root) of the pages that hold no company and cannot be read
    // whole: each must be reported by a crawl.
    static std::vector<std::string> BadPages();
    // The company pages that arrive whole but hold bytes that form no character: their companies
    // are stored and the pages reported.
    static std::vector<std::string> BadlyEncodedPages();

private:
    std::unique_ptr<RawHttpServer> server_;
};

}  // namespace torvane::demo

// The demo directory: a fixed set of made-up companies in seven categories, generated from a seed, so
// that a test knows every record a crawl of the demo site must find.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::demo {

inline constexpr std::uint32_t kDefaultSeed = 20240517;
// Links on a list page, and results on a keyword-search page.
inline constexpr int kListPageSize = 20;
inline constexpr int kSearchPageSize = 10;
// Companies on one page of the "several companies on one page" category.
inline constexpr int kMultiPageSize = 10;

// How a category's pages are laid out; each one exercises a different part of the crawler.
enum class CategoryKind {
    MixedLinks,     // /list/<slug>_<n>.html: links "/co/N.html", absolute and "../co/N.html" in turn, a
                    // "hot" link to the first company on every page, a "javascript:" advert link
    RelativeLinks,  // /co/list_<slug>_<n>.html (chunked): links "N.html"
    OffsetQuery,    // /q/?cat=<slug>&start=<(n-1)*20>: links "?id=N", served by /q/?id=N
    ContactPage,    // /list/<slug>_<n>.html (chunked): links "/co/N.html"; the contact details of
                    // each company sit on /co/N_contact.html, linked "联系方式" from its page
    MultiCompany,   // /multi/<slug>_<n>.html: no company pages of their own, 10 companies per page
    CardBlock,      // /list/<slug>_<n>.html: links "../co/N.html"; company pages hold one block of
                    // bare values, one per line (CR LF)
    RealDirectory,  // /yp/list.asp?cat=<slug>&start=<(n-1)*20>: a directory of its own, laid out as
                    // real ones are (navigation, recommended companies, a pager with "下一页"), company
                    // names as link text "show.asp?id=N"; company pages /yp/show.asp?id=N with
                    // labelled fields in table cells and in "<br>" lines. No shipped engine walks it:
                    // it is the ground of the template wizard.
};

struct Company {
    int id = 0;        // 1-based, also the number in its address
    int category = 0;  // index into Directory::categories()
    std::string name;
    std::string contact;
    std::string position;
    std::string scope;  // business scope
    std::string tel;
    std::string fax;  // may be empty
    std::string mobile;
    std::string address;  // shown with "&nbsp;" in place of its spaces
    std::string postcode;
    std::string email;
    std::string web;  // may be empty (shown as "暂无")
    std::string profile;
    std::string city;  // city name without "市"

    // Address of the company's page below the site root ("/co/N.html", "/yp/show.asp?id=N");
    // companies of a MultiCompany category have none and are found on their list page.
    std::string PagePath() const;
    // Address of the page with the contact details when they sit on a second page, else empty.
    std::string ContactPath() const;
};

struct Category {
    int index = 0;
    std::string slug;  // ASCII, used in addresses
    std::string name;  // Chinese caption
    CategoryKind kind = CategoryKind::MixedLinks;
    std::vector<int> companyIds;  // in list order

    // Number of list pages.
    int PageCount() const;
    // Address of list page n (1-based) below the site root.
    std::string ListPath(int page) const;
    // Companies listed on page n (1-based), in order.
    std::vector<int> IdsOnPage(int page) const;
};

class Directory {
public:
    explicit Directory(std::uint32_t seed = kDefaultSeed);

    const std::vector<Company>& companies() const { return companies_; }
    const std::vector<Category>& categories() const { return categories_; }
    // The company with this id, or nullptr.
    const Company* Find(int id) const;
    const Category* FindCategory(std::string_view slug) const;

    // Companies the keyword search finds: those whose name or scope contains the keyword (every
    // searchable company for an empty keyword). Only companies with an ordinary page of their own are
    // searchable (not those of ContactPage, MultiCompany, CardBlock and RealDirectory categories).
    std::vector<int> Search(std::string_view keyword) const;
    // Pages of search results for that many hits (at least 1).
    static int SearchPageCount(size_t hits);

private:
    std::vector<Company> companies_;
    std::vector<Category> categories_;
};

// True when a company's page uses the table layout (even ids) rather than "<br>" lines (odd ids).
inline bool UsesTableLayout(const Company& c) {
    return c.id % 2 == 0;
}

}  // namespace torvane::demo

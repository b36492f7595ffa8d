// URL helpers: joining links with the page they were found on, placeholder expansion of list-page
// URLs, URL encoding and a short display form.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace torvane {

// url up to and including its last "/"; empty when it has none.
std::string ExtractUrlPath(std::string_view url);
// The parent folder of the url's folder, ending in "/".
std::string ParentUrlPath(std::string_view url);
// url up to, not including, the first "/" after "scheme://" (after the 7th character when there is no
// scheme); the whole url when there is none.
std::string ExtractSiteRoot(std::string_view url);
// Makes a link found on the page at base absolute: "http://" and "https://" links stay, "//host/..."
// takes the scheme of base, "/..." is put after the site root, one "../" goes up one folder, anything
// else is put after the folder of base.
std::string JoinUrl(std::string_view base, std::string_view link);
// value unchanged when it contains a web address (a dotted name or a dotted four-part number), else
// empty.
std::string CheckUrl(std::string_view value);

// Percent form of the GBK bytes of text: letters, digits and ! $ ' ( ) * - . @ _ stay, a space becomes
// "+", every other byte "%" and two lower-case hexadecimal digits (中 gives %d6%d0). This is the form
// that sites in GB2312 expect.
std::string UrlEncode(std::string_view text);
// The same on the UTF-8 bytes of text (中 gives %e4%b8%ad).
std::string UrlEncodeUtf8(std::string_view text);

// Trims url, replaces "(PAGENUM)" and "<%##PAGENUM##%>" by page, then every "<expression>" by the
// value of the expression. Throws ExprError when such an expression cannot be evaluated.
std::string ExpandPageUrl(std::string_view url, int page);

// The keyword and region of the running search, for ExpandSearchUrl.
struct SearchUrlContext {
    std::string searchKey;
    std::string searchRegion;
    int searchMode = 0;  // 1: keyword search
    // The site's code for a region (table dqdyb); an empty function gives "".
    std::function<std::string(const std::string& region, int engineId)> regionCode;
};

// Trims url and replaces "(KEY)", "(KEY2)" (GBK percent form) and "(KEY3)" (UTF-8 percent form) by the
// search key; in a keyword search also "(DQ)" (the site's region code), "(DQ1)", "(DQ2)" and "(DQ3)" by
// the region. In a category search the region placeholders stay.
std::string ExpandSearchUrl(std::string_view url, int engineId, const SearchUrlContext& context);

// url unchanged when it has fewer than limit characters; otherwise a shorter form for display that
// keeps the beginning of the url and has fewer than limit characters.
std::string ShortenUrl(std::string_view url, std::size_t limit = 70);

}  // namespace torvane

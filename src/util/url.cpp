/*
 * Works purely on strings and keeps no state between calls. Joining rests on two splitters, one
 * that cuts a url after its last slash and one that cuts it after the host, and JoinUrl picks
 * between them by how the link begins. The two encoders share one percent writer and differ only
 * in the bytes they feed it. Both template expanders trim first and then substitute in a fixed
 * order, while the display form measures characters, not bytes.
 */
#include "util/url.h"

#include <algorithm>

#include "util/expr.h"
#include "util/regex.h"
#include "util/strings.h"
#include "util/text.h"

namespace torvane {
namespace {

// Only s is folded to upper case, so prefix must already be in capitals. The folding covers ASCII
// letters alone.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i])
            return false;
    }
    return true;
}

std::string PercentEncode(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        // The unsigned value keeps bytes from 0x80 up positive, so that c >> 4 stays within the 16
        // hexadecimal digits.
        unsigned char c = static_cast<unsigned char>(ch);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("!$'()*-.@_").find(ch) != std::string_view::npos;
        if (keep) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Counts UTF-8 characters by stepping from lead byte to lead byte. A sequence cut off at the end
// still counts as one.
std::size_t CharCount(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += Utf8SeqLen(static_cast<unsigned char>(s[i])))
        ++n;
    return n;
}

// The first count characters of s.
std::string_view FirstChars(std::string_view s, std::size_t count) {
    std::size_t i = 0;
    while (count > 0 && i < s.size()) {
        i += Utf8SeqLen(static_cast<unsigned char>(s[i]));
        --count;
    }
    // A sequence cut off at the end of s can carry i past its size, hence the min.
    return s.substr(0, std::min(i, s.size()));
}

}  // namespace

std::string ExtractUrlPath(std::string_view url) {
    std::size_t slash = url.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return std::string(url.substr(0, slash + 1));
}

std::string ParentUrlPath(std::string_view url) {
    std::string folder = ExtractUrlPath(url);
    if (!folder.empty())
        folder.pop_back();
    return ExtractUrlPath(folder);
}

std::string ExtractSiteRoot(std::string_view url) {
    if (url.size() <= 7)
        return std::string(url);
    // The host starts after "scheme://" ("http://" is 7 characters; "https://" is 8).
    std::size_t from = 7;
    std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos && url.find('/') == scheme + 1)
        from = scheme + 3;
    std::size_t slash = url.find('/', from);
    if (slash == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, slash));
}

std::string JoinUrl(std::string_view base, std::string_view link) {
    if (StartsWithNoCase(link, "HTTP://") || StartsWithNoCase(link, "HTTPS://"))
        return std::string(link);
    // Must come before the test for a single leading slash, which such a link would pass too.
    if (link.substr(0, 2) == "//") {
        std::size_t colon = base.find("://");
        std::string scheme = colon == std::string_view::npos ? "http" : std::string(base.substr(0, colon));
        return scheme + ":" + std::string(link);
    }
    if (!link.empty() && link.front() == '/')
        return ExtractSiteRoot(base) + std::string(link);
    if (link.substr(0, 3) == "../")
        return ParentUrlPath(base) + std::string(link.substr(3));
    // An empty link also ends here and gives the folder of base.
    return ExtractUrlPath(base) + std::string(link);
}

std::string CheckUrl(std::string_view value) {
    static constexpr std::string_view kWebAddress =
        R"(((http|ftp)://)?(((([\d]+\.)+){3}[\d]+(/[\w./]+)?)|([a-z]\w*((\.\w+)+){2,})([/][\w.~]*)*))";
    return regex::Test(value, kWebAddress) ? std::string(value) : std::string();
}

std::string UrlEncode(std::string_view text) {
    return PercentEncode(Utf8ToGbk(text));
}

std::string UrlEncodeUtf8(std::string_view text) {
    return PercentEncode(text);
}

std::string ExpandPageUrl(std::string_view url, int page) {
    const std::string number = std::to_string(page);
    // Page placeholders go first, so an expression can use the number: "<(PAGENUM)*20>" for page 3
    // reaches the loop as "<3*20>". "<%##PAGENUM##%>" has angle brackets itself and would
    // otherwise be evaluated as an expression.
    std::string s = ReplaceAll(ReplaceAll(TrimBlanks(url), "(PAGENUM)", number), "<%##PAGENUM##%>", number);
    std::size_t pos = 0;
    while (true) {
        std::size_t open = s.find('<', pos);
        if (open == std::string::npos)
            break;
        std::size_t close = s.find('>', open + 1);
        // A "<" without a closing ">" ends the expansion and stays in the url as text.
        if (close == std::string::npos)
            break;
        const std::string span = s.substr(open, close - open + 1);
        const std::string value = EvalExpression(std::string_view(span).substr(1, span.size() - 2));
        // Every later occurrence of the same "<expression>" takes the value too.
        s = s.substr(0, open) + ReplaceAll(std::string_view(s).substr(open), span, value);
        // Scanning resumes behind the inserted value, so a value is not itself searched for
        // expressions.
        pos = open + value.size();
    }
    return s;
}

std::string ExpandSearchUrl(std::string_view url, int engineId, const SearchUrlContext& context) {
    const std::string& key = context.searchKey;
    std::string s = ReplaceAll(TrimBlanks(url), "(KEY)", key);
    // The closing bracket is part of each placeholder, so replacing "(KEY)" has left "(KEY2)" and
    // "(KEY3)" intact.
    s = ReplaceAll(s, "(KEY2)", UrlEncode(key));
    s = ReplaceAll(s, "(KEY3)", UrlEncodeUtf8(key));
    if (context.searchMode == 1) {
        const std::string& region = context.searchRegion;
        // The region code is looked up only when the url asks for it, and an empty function is not
        // called, since that would throw.
        if (s.find("(DQ)") != std::string::npos) {
            std::string code = context.regionCode ? context.regionCode(region, engineId) : std::string();
            s = ReplaceAll(s, "(DQ)", code);
        }
        s = ReplaceAll(s, "(DQ1)", region);
        s = ReplaceAll(s, "(DQ2)", UrlEncode(region));
        s = ReplaceAll(s, "(DQ3)", UrlEncodeUtf8(region));
    }
    return s;
}

std::string ShortenUrl(std::string_view url, std::size_t limit) {
    if (CharCount(url) < limit)
        return std::string(url);
    // No room for the two dots here. Limit 3 gives two characters, and limit 0 is handled apart
    // because limit - 1 would wrap around.
    if (limit <= 3)
        return std::string(FirstChars(url, limit == 0 ? 0 : limit - 1));
    // Prefer the site root and the last path segment: "http://host/../page.html".
    std::string root = ExtractSiteRoot(url);
    std::size_t lastSlash = url.rfind('/');
    if (root.size() < url.size() && lastSlash != std::string_view::npos && lastSlash >= root.size()) {
        std::string_view last = url.substr(lastSlash + 1);
        std::string shortened = root + "/../" + std::string(last);
        // A url ending in a slash has no last segment and is cut instead. So is one with a single
        // segment after the host, since "/../" makes it longer than the url that was already too
        // long.
        if (!last.empty() && CharCount(shortened) < limit)
            return shortened;
    }
    // With limit 70 this keeps 67 characters and adds two dots, 69 in all, one under the limit.
    return std::string(FirstChars(url, limit - 3)) + "..";
}

}  // namespace torvane

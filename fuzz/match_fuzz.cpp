// Fuzzes the template matchers: the input is one length byte, then a template and a page separated
// by the first NUL byte. Besides crashes it checks what must hold for every input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/match.h"
#include "support/regex_shortcuts.h"
#include "util/text.h"

#include "fuzz.h"

namespace {

// Splits a "^"-joined result.
std::vector<std::string_view> Values(std::string_view joined) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        std::size_t sep = joined.find('^', start);
        out.push_back(
            joined.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (sep == std::string_view::npos)
            return out;
        start = sep + 1;
    }
}

}  // namespace

FUZZ_TARGET(match) {
    if (size < 1)
        return 0;
    // Small limits most of the time so that cutting is exercised.
    const std::size_t iLen = data[0] < 240 ? data[0] % 40 : 8000;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t nul = input.find('\0');
    const std::string_view tmpl = input.substr(0, nul);
    const std::string_view page = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    // Raw bytes, as a broken page or template could be, and the same text made valid, as pages are.
    const std::string cleanPage = torvane::SanitizeUtf8(page);
    for (std::string_view p : {page, std::string_view(cleanPage)}) {
        const std::string field = torvane::GetMatch(p, tmpl, iLen);
        if (torvane::IsValidUtf8(p) && torvane::IsValidUtf8(tmpl)) {
            // Every piece of the result lies inside one cleaned value, so none is over the limit.
            for (std::string_view v : Values(field))
                FUZZ_CHECK(torvane::GbkWidth(v) <= iLen);
        }
        torvane::MatchTest(p, tmpl);
        torvane::RegexGroupPairs(p, tmpl);
        torvane::RegexMatchList(p, tmpl);
    }

    const std::string cleaned = torvane::CleanField(page, iLen);
    FUZZ_CHECK(torvane::GbkWidth(cleaned) <= iLen);
    if (torvane::IsValidUtf8(page))
        FUZZ_CHECK(torvane::IsValidUtf8(cleaned));
    // Trimmed before the cut, so only the start is sure to be free of blanks.
    if (!cleaned.empty())
        FUZZ_CHECK(static_cast<unsigned char>(cleaned.front()) > 32);

    const std::string link = torvane::CleanLink(page);
    FUZZ_CHECK(link.find_first_of("\"'<>") == std::string::npos);

    // The page's lines form a block; the template picks among them.
    std::vector<std::string> block;
    std::size_t start = 0;
    while (start <= page.size() && block.size() < 64) {
        std::size_t nl = page.find('\n', start);
        block.emplace_back(
            page.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    const std::string picked = torvane::GetMatchMB3(block, tmpl, iLen);
    FUZZ_CHECK(torvane::GbkWidth(picked) <= iLen);
    return 0;
}

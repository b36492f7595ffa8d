// Fuzzes the page decoder: the input is one byte choosing the engine's encoding code and the page
// kind, then the page's bytes. Besides crashes it checks that every page comes out as valid UTF-8,
// that a valid UTF-8 page read as UTF-8 comes out unchanged (less its byte-order mark), that ASCII
// comes out unchanged either way, and that decoding what came out again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fetch/decode.h"
#include "util/text.h"

#include "fuzz.h"

namespace {

bool IsAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

}  // namespace

FUZZ_TARGET(decode) {
    if (size < 1)
        return 0;
    // Codes 0 to 3 and an unknown one; both kinds of page.
    const int bm = static_cast<int>(data[0] % 5);
    const torvane::PageKind kind = data[0] & 0x80 ? torvane::PageKind::Company : torvane::PageKind::List;
    const std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string text = torvane::DecodePage(page, bm, kind);
    FUZZ_CHECK(torvane::IsValidUtf8(text));
    if (IsAscii(page))
        FUZZ_CHECK(text == page);
    if (torvane::IsUtf8Page(bm, kind)) {
        std::string_view body = page;
        if (body.starts_with("\xEF\xBB\xBF"))
            body.remove_prefix(3);
        if (torvane::IsValidUtf8(body))
            FUZZ_CHECK(text == body);
        // Decoding is idempotent on UTF-8 pages: the decoded text is valid and has no mark left...
        // unless the page began with two of them.
        if (!text.starts_with("\xEF\xBB\xBF"))
            FUZZ_CHECK(torvane::DecodePage(text, bm, kind) == text);
    } else {
        // Text that GBK can hold goes back to the page's bytes when the page was valid GBK.
        if (const auto valid = torvane::GbkToUtf8IfValid(page))
            FUZZ_CHECK(*valid == text && torvane::Utf8ToGbk(text) == page);
    }
    return 0;
}

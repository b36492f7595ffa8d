/*
 * Turns the bytes of a page into UTF-8, taking them as UTF-8 or GBK by the encoding code and page
 * kind.
 */
#include "fetch/decode.h"

#include <optional>

#include "util/log.h"
#include "util/text.h"

namespace torvane {

bool IsUtf8Page(int iBM, PageKind kind) {
    switch (iBM) {
        case 1:
            return true;
        case 2:
            return kind == PageKind::List;
        case 3:
            return kind == PageKind::Company;
        default:
            return false;
    }
}

std::string DecodePage(std::string_view bytes, int iBM, PageKind kind, bool* whole) {
    if (whole)
        *whole = true;
    try {
        if (IsUtf8Page(iBM, kind)) {
            if (bytes.starts_with("\xEF\xBB\xBF"))
                bytes.remove_prefix(3);
            // Judged on the input, because the sanitized text no longer shows which bytes were
            // bad.
            if (whole)
                *whole = IsValidUtf8(bytes);
            return SanitizeUtf8(bytes);
        }
        if (whole) {
            // The strict decoder runs only when the caller asks about wholeness; if it refuses,
            // the lenient one below still yields text.
            if (std::optional<std::string> text = GbkToUtf8IfValid(bytes))
                return std::move(*text);
            *whole = false;
        }
        return GbkToUtf8(bytes);
    } catch (...) {
        LogCaughtException(logFetch, "decoding a page");
        return {};
    }
}

}  // namespace torvane

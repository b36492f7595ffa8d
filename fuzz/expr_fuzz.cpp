// Fuzzes the expression evaluator and list-page URL expansion on arbitrary input, as it arrives in
// downloaded engine files: a whole number it yields evaluates to itself, and an address without
// expressions comes out as it went in, less its surrounding blanks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/expr.h"
#include "util/url.h"

#include "fuzz.h"

namespace {

// An optional "-" and at most nine digits, the first not 0 unless it is the only one.
bool IsSmallWholeNumber(std::string_view text) {
    if (text.starts_with('-'))
        text.remove_prefix(1);
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text.front() == '0'))
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

}  // namespace

FUZZ_TARGET(expr) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::string value = torvane::EvalExpression(text);
        FUZZ_CHECK(value.size() <= torvane::TExprParser::kMaxTextLength);
        // A whole number read back is itself: the value's text is an expression of the same value.
        if (IsSmallWholeNumber(value))
            FUZZ_CHECK(torvane::EvalExpression(value) == value);
    } catch (const torvane::ExprError&) {
    }
    try {
        const std::string url = torvane::ExpandPageUrl(text, 3);
        // An address without expressions or page placeholders only loses its surrounding blanks.
        if (text.find('<') == std::string_view::npos && text.find("(PAGENUM)") == std::string_view::npos)
            FUZZ_CHECK(url.size() <= text.size() && text.find(url) != std::string_view::npos);
    } catch (const torvane::ExprError&) {
    }
    return 0;
}

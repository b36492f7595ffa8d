// libFuzzer target: the expression evaluator and list-page URL expansion on arbitrary input, as it
// arrives in downloaded engine files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/expr.h"
#include "util/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)torvane::EvalExpression(text);
    } catch (const torvane::ExprError&) {
    }
    try {
        (void)torvane::ExpandPageUrl(text, 3);
    } catch (const torvane::ExprError&) {
    }
    return 0;
}

/*
 * Reads numbers and reports usage errors for commands.
 */
#include "cli/common.h"

#include <charconv>
#include <ostream>

namespace torvane::cli {

bool ParseNumber(const std::string& text, int* value) {
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    // On "12x" this stores 12 and stops at the x, so the result is false although *value has
    // changed.
    auto [ptr, ec] = std::from_chars(text.data(), end, *value);
    return ec == std::errc() && ptr == end;
}

int UsageError(Context& ctx, const char* usage, const std::string& problem) {
    ctx.err << "torvane-cli: " << problem << "\n\n" << usage;
    return 2;
}

}  // namespace torvane::cli

/*
 * Classifies declared SQL column types for export and renders single values as text.
 */
#include "store/rowsource.h"

#include <charconv>

#include "util/strings.h"

namespace torvane {
ColumnKind KindOfDeclaredType(std::string_view declaredType) {
    // Drops a length and the spaces before it: "INT (11)" becomes "INT". Without a parenthesis,
    // find gives npos and substr keeps everything.
    const std::size_t paren = declaredType.find('(');
    std::string_view base = declaredType.substr(0, paren);
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    if (EqualsNoCase(base, "INTEGER") || EqualsNoCase(base, "INT") || EqualsNoCase(base, "BIGINT"))
        return ColumnKind::Integer;
    for (std::string_view t : {"TIMESTAMP", "DATETIME", "DATE", "TIME"}) {
        if (EqualsNoCase(base, t))
            return ColumnKind::DateTime;
    }
    return ColumnKind::Text;
}

// The view points into scratch for an integer and into this value for text, so it lasts only until
// that string changes.
std::string_view ExportValue::AsText(std::string& scratch) const {
    switch (type) {
        case Type::Null:
            return {};
        case Type::Integer: {
            // The longest 64-bit value takes 20 characters, sign included, so to_chars can't run
            // out of room.
            char digits[24];
            const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, integer);
            scratch.assign(digits, static_cast<std::size_t>(end - digits));
            return scratch;
        }
        case Type::Text:
            break;
    }
    return text;
}

}  // namespace torvane

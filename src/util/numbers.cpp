/*
 * Converts text to ints, and durations and field kinds to text, with no shared state or required
 * call order. Both parsers leave the range check to std::from_chars and report failure as an
 * ordinary int, so a caller can't tell it from a parsed 1 or -1. The ElapsedText overload taking
 * only a start reads the steady clock and hands over to the two-point one.
 */
#include "util/numbers.h"

#include <charconv>

namespace torvane {

int DigitsToInt(std::string_view text) {
    std::string digits;
    // Signs and separators vanish, so "-5" gives 5 and "1.5" gives 15.
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    if (digits.empty())
        return 1;
    int value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size())
        return 1;
    return value;
}

int StrToIntOrMinus1(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // IsDigits accepts an empty text, so emptiness is tested apart; text.front() below relies on
    // it. A second sign, as in "+-5", fails here.
    if (digits.empty() || !IsDigits(digits))
        return -1;
    // std::from_chars takes a leading minus but no plus.
    if (text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return -1;
    return value;
}

bool IsDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string ElapsedText(std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point now) {
    using namespace std::chrono;
    // A start later than now counts as zero; fractions of a second are dropped.
    long long total = now > start ? duration_cast<seconds>(now - start).count() : 0;
    return std::to_string(total / 3600) + ":" + std::to_string(total / 60 % 60) + ":" +
           std::to_string(total % 60);
}

std::string ElapsedText(std::chrono::seconds elapsed) {
    const long long total = elapsed.count() > 0 ? elapsed.count() : 0;
    // Hours don't wrap into days: 90061 seconds give "25:1:1".
    return std::to_string(total / 3600) + ":" + std::to_string(total / 60 % 60) + ":" +
           std::to_string(total % 60);
}

std::string ElapsedText(std::chrono::steady_clock::time_point start) {
    return ElapsedText(start, std::chrono::steady_clock::now());
}

std::string SqlTypeName(FieldKind kind, int size) {
    switch (kind) {
        case FieldKind::SmallInt:
        case FieldKind::Integer:
        case FieldKind::Word:
        case FieldKind::Bytes:
            return "INT";
        case FieldKind::Float:
        case FieldKind::Currency:
        case FieldKind::Bcd:
            return "FLOAT";
        case FieldKind::AutoInc:
            return "counter";
        case FieldKind::Memo:
            return "MEMO";
        // Only this branch, which String and Other reach, uses size.
        default:
            return "CHAR(" + std::to_string(size) + ")";
    }
}

}  // namespace torvane

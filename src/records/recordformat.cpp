/*
 * Rewrites telephone and fax numbers into a chosen layout and turns e-mail and web addresses into
 * lower case. FormatRecords turns the choice into a list of field rewrites, resolves the scope to
 * a filter under the folder lock and hands both to the company store, which gets the number rule
 * as a callback. That rule first refuses values with a mobile number or several numbers, then
 * picks out area code and local number by pattern and puts them in place of the layout's sample
 * digits. A missing result means the number could not be read, which keeps it apart from a value
 * returned as it was.
 */
#include "records/recordformat.h"

#include <memory>
#include <optional>
#include <vector>

#include "store/folderlock.h"
#include "util/regex.h"

namespace torvane {
namespace {

// The area code and the local number the number rule finds in a value.
struct NumberParts {
    // Held without its leading 0: "0755-99996666" gives "755", and a layout that shows the 0 has
    // it in its own text.
    std::string areaCode;
    std::string number;
};

std::optional<NumberParts> FindNumber(std::string_view value) {
    // Compiled once, on the first call. The order matters: the second pattern needs no 0 before
    // the area code but wants the local number at the very end of the value, and is tried only
    // when the first finds nothing. "(21)99996666" is read by the second as 21 and 99996666; a
    // bare "99996666" fits neither.
    static const std::shared_ptr<const regex::CompiledRegex> kPatterns[] = {
        regex::Compile(R"((\S*\s*\S*)0([0-9]{2,3})[^0-9]*([0-9]{7,8})(\S*\s*\S*))"),
        regex::Compile(R"((\S*\s*\S*)([1-2][0-9]{1}|[3-9][0-9]{2})[^0-9]*([0-9]{7,8}$)(\S*\s*\S*))"),
    };
    for (const auto& pattern : kPatterns) {
        std::optional<NumberParts> found;
        regex::ForEachMatch(*pattern, value, [&](const regex::RegexMatch& m) {
            found = NumberParts{std::string(m.Group(2)), std::string(m.Group(3))};
            return false;
        });
        if (found)
            return found;
    }
    return std::nullopt;
}

// A maximal run of ASCII digits and where it starts.
struct DigitRun {
    size_t at;
    std::string_view digits;
};

// The runs are views into value and must not outlive its text. Bytes of multi-byte UTF-8
// characters fall outside '0' to '9', so they end a run like any separator.
std::vector<DigitRun> DigitRuns(std::string_view value) {
    std::vector<DigitRun> runs;
    size_t i = 0;
    while (i < value.size()) {
        if (value[i] < '0' || value[i] > '9') {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < value.size() && value[i] >= '0' && value[i] <= '9')
            ++i;
        runs.push_back({start, value.substr(start, i - start)});
    }
    return runs;
}

// Eleven digits from 13 to 19, alone or after the country code (86, 086, 0086).
bool IsMobileNumber(std::string_view digits) {
    // The four prefixes differ in length, so at most one fits a run of 11, 13, 14 or 15 digits.
    // The length test also makes number[0] and number[1] valid to read.
    for (std::string_view prefix : {"", "86", "086", "0086"}) {
        if (digits.size() != prefix.size() + 11 || !digits.starts_with(prefix))
            continue;
        const std::string_view number = digits.substr(prefix.size());
        if (number[0] == '1' && number[1] >= '3' && number[1] <= '9')
            return true;
    }
    return false;
}

// Digits that make a number on their own: a local number has seven or eight.
constexpr size_t kNumberDigits = 7;

// False for a value that is not one fixed-line number: one holding a mobile number or two numbers.
bool HoldsOneFixedLineNumber(std::string_view value) {
    // Counts long runs, not separators: "010-99996666" has runs of 3 and 8 digits and is one
    // number, "010-99996666/99997777" is two. Zero passes as well, because FindNumber then meets
    // no seven digits in a row and refuses the value itself.
    int numbers = 0;
    for (const DigitRun& run : DigitRuns(value)) {
        if (IsMobileNumber(run.digits))
            return false;
        if (run.digits.size() >= kNumberDigits)
            ++numbers;
    }
    return numbers <= 1;
}

void ReplaceFirst(std::string& text, std::string_view what, std::string_view with) {
    const size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
}

}  // namespace

const std::array<const char*, kNumberLayoutCount>& NumberLayouts() {
    // FormatChoice stores positions in this list, so reordering it changes what a choice means.
    static const std::array<const char*, kNumberLayoutCount> layouts = {
        "01099996666",      "010-99996666",     "(010)99996666",    "010 99996666",   "+86(010)99996666",
        "+86-010-99996666", "086(010)99996666", "086-010-99996666", "86-10-99996666", "86 10 99996666"};
    return layouts;
}

std::optional<std::string> FormatFixedLineNumber(std::string_view value, std::string_view layout) {
    // No value (nothing but blanks) is no number to read.
    if (layout.empty() || value.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::string(value);
    if (!HoldsOneFixedLineNumber(value))
        return std::nullopt;
    const std::optional<NumberParts> parts = FindNumber(value);
    if (!parts)
        return std::nullopt;
    std::string result(layout);
    // In every layout the first "10" is the sample area code. With 755 and 99997777,
    // "+86-010-99996666" becomes "+86-0755-99996666" here and "+86-0755-99997777" after the next
    // step.
    ReplaceFirst(result, "10", parts->areaCode);
    ReplaceFirst(result, "99996666", parts->number);
    return result;
}

std::string FormatNumber(std::string_view value, std::string_view layout) {
    return FormatFixedLineNumber(value, layout).value_or(std::string(value));
}

std::vector<FieldRewrite> FormatRewrites(const FormatChoice& choice) {
    std::vector<FieldRewrite> rewrites;
    auto numbers = [&](CompanyField field, int layout) {
        if (layout < 0 || layout >= kNumberLayoutCount)
            return;
        const std::string pattern = NumberLayouts()[static_cast<size_t>(layout)];
        // The closure owns a copy of the layout, since it runs later, inside rewriteFields.
        rewrites.push_back({field, FieldRewrite::Function, [pattern](std::string_view stored) {
                                return FormatFixedLineNumber(stored, pattern);
                            }});
    };
    numbers(CompanyField::Tel, choice.telLayout);
    numbers(CompanyField::Fax, choice.faxLayout);
    if (choice.lowerEmail)
        rewrites.push_back({CompanyField::Email, FieldRewrite::LowerCase, {}});
    if (choice.lowerUrl)
        rewrites.push_back({CompanyField::Url, FieldRewrite::LowerCase, {}});
    return rewrites;
}

Result<RewriteOutcome> FormatRecords(Store& store, const QString& dataFolder, const FormatChoice& choice,
                                     const RecordScope& scope, const FormatProgress& progress) {
    const std::vector<FieldRewrite> rewrites = FormatRewrites(choice);
    // Nothing to rewrite ends the run before the lock is taken or the store is touched.
    if (rewrites.empty())
        return RewriteOutcome{};
    // Lives until the function returns, so it spans the scope lookup, the count and the rewriting.
    FolderLock lock;
    const Result<CompanyFilter> filter = LockedScopeFilter(lock, store, dataFolder, scope);
    if (!filter)
        return filter.status();
    long long total = 0;
    if (progress) {
        const Result<long long> counted = store.companies().count(*filter);
        if (!counted)
            return counted.status();
        total = *counted;
        progress(0, total);
    }
    RewriteProgress read;
    // The total was counted before the rewriting began, so done is capped to keep the reported
    // progress from passing it.
    if (progress)
        read = [&](long long done) { progress(std::min(done, total), total); };
    return store.companies().rewriteFields(*filter, rewrites, read);
}

}  // namespace torvane

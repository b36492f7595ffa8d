#include "records/recordformat.h"

#include <memory>
#include <optional>

#include "store/folderlock.h"
#include "util/regex.h"

namespace torvane {
namespace {

// The area code and the local number the number rule finds in a value.
struct NumberParts {
    std::string areaCode;
    std::string number;
};

std::optional<NumberParts> FindNumber(std::string_view value) {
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

void ReplaceFirst(std::string& text, std::string_view what, std::string_view with) {
    const size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
}

}  // namespace

const std::array<const char*, kNumberLayoutCount>& NumberLayouts() {
    static const std::array<const char*, kNumberLayoutCount> layouts = {
        "01099996666",      "010-99996666",     "(010)99996666",    "010 99996666",   "+86(010)99996666",
        "+86-010-99996666", "086(010)99996666", "086-010-99996666", "86-10-99996666", "86 10 99996666"};
    return layouts;
}

std::string FormatNumber(std::string_view value, std::string_view layout) {
    if (value.empty() || layout.empty())
        return std::string(value);
    const std::optional<NumberParts> parts = FindNumber(value);
    if (!parts)
        return std::string(value);
    std::string result(layout);
    ReplaceFirst(result, "10", parts->areaCode);
    ReplaceFirst(result, "99996666", parts->number);
    return result;
}

std::vector<FieldRewrite> FormatRewrites(const FormatChoice& choice) {
    std::vector<FieldRewrite> rewrites;
    auto numbers = [&](CompanyField field, int layout) {
        if (layout < 0 || layout >= kNumberLayoutCount)
            return;
        const std::string pattern = NumberLayouts()[static_cast<size_t>(layout)];
        rewrites.push_back({field, FieldRewrite::Function,
                            [pattern](std::string_view stored) { return FormatNumber(stored, pattern); }});
    };
    numbers(CompanyField::Tel, choice.telLayout);
    numbers(CompanyField::Fax, choice.faxLayout);
    if (choice.lowerEmail)
        rewrites.push_back({CompanyField::Email, FieldRewrite::LowerCase, {}});
    if (choice.lowerUrl)
        rewrites.push_back({CompanyField::Url, FieldRewrite::LowerCase, {}});
    return rewrites;
}

Result<long long> FormatRecords(Store& store, const QString& dataFolder, const FormatChoice& choice,
                                const RecordScope& scope, const FormatProgress& progress) {
    const std::vector<FieldRewrite> rewrites = FormatRewrites(choice);
    if (rewrites.empty())
        return 0LL;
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
    if (progress)
        read = [&](long long done) { progress(std::min(done, total), total); };
    return store.companies().rewriteFields(*filter, rewrites, read);
}

}  // namespace torvane

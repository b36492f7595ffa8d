// The formatting "格式化记录": telephone and fax numbers rewritten into one of ten layouts (the
// number rule), e-mail and web addresses turned into lower case. The window and torvane-cli both
// run it through FormatRecords.
#pragma once

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/recordscope.h"
#include "store/store.h"

namespace torvane {

// The ten layouts of "电话格式：" and "传真格式：", each written with the area code 10 and the
// number 99996666.
inline constexpr int kNumberLayoutCount = 10;
const std::array<const char*, kNumberLayoutCount>& NumberLayouts();

// The number rule. The value is searched for an area code and a local number, first with
// (\S*\s*\S*)0([0-9]{2,3})[^0-9]*([0-9]{7,8})(\S*\s*\S*), then, when that finds nothing, with
// (\S*\s*\S*)([1-2][0-9]{1}|[3-9][0-9]{2})[^0-9]*([0-9]{7,8}$)(\S*\s*\S*) (greedy, first match).
// With a match the result is the layout with its first "10" replaced by the area code (group 2)
// and then its first "99996666" by the local number (group 3): everything else of the value is
// dropped (an extension). Without a match, or with an empty value or layout, the value is
// returned unchanged.
//
// The rule reads only a value that holds one fixed-line number: a value holding a mobile number
// (eleven digits from 13 to 19, with or without 86 before them), more than one number (two runs
// of seven or more digits), or no number the rule finds (letters only) is not read and stays as
// it is, so that formatting never turns it into a different number.
std::string FormatNumber(std::string_view value, std::string_view layout);
// The same, without a value when the rule cannot read it as one fixed-line number (an empty
// value or layout gives the value).
std::optional<std::string> FormatFixedLineNumber(std::string_view value, std::string_view layout);

// What the dialog asks for. A layout is an index into NumberLayouts(); -1 leaves the column as it is.
struct FormatChoice {
    int telLayout = -1;
    int faxLayout = -1;
    bool lowerEmail = false;
    bool lowerUrl = false;
    bool any() const { return telLayout >= 0 || faxLayout >= 0 || lowerEmail || lowerUrl; }
};
// Refusal of a choice that formats nothing.
inline constexpr char kNothingToFormat[] = "请至少选择一个格式化条件";

// The rewrites of a choice: the number rule on tel and fax, lower case (ASCII letters) on email
// and url.
std::vector<FieldRewrite> FormatRewrites(const FormatChoice& choice);

// Called while records are formatted: records read so far, and the records of the scope.
using FormatProgress = std::function<void(long long done, long long total)>;

// Formats the records of the scope: every record whose values change is written, in one
// transaction (a failure leaves every record as it was). Returns the number of records changed,
// of values changed and of numbers left as they were because the rule could not read them. The
// data folder's search lock is held for the run (as for the duplicate filter).
Result<RewriteOutcome> FormatRecords(Store& store, const QString& dataFolder, const FormatChoice& choice,
                                     const RecordScope& scope, const FormatProgress& progress = {});

}  // namespace torvane

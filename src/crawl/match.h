// The template language: field templates, cut templates, block elements, value and link cleaning.
// All functions are safe to call from many threads at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/regex.h"

namespace torvane {

// Field template with "||" alternatives; the first non-empty result wins.
std::string GetMatch(std::string_view sHtml, std::string_view sData, std::size_t iLen);
// The same under the budget of this application, shared by its alternatives: empty when the budget
// ends before the template is through (budget.end() tells why).
std::string GetMatch(std::string_view sHtml, std::string_view sData, std::size_t iLen,
                     regex::MatchBudget& budget);
// One regular-expression alternative; group 1 of every match, cleaned, joined by "^".
std::string GetMatchMB(std::string_view sHtml, std::string_view sData, std::size_t iLen);
// One cut template "before(:SP:)after"; iStart is the 1-based byte position of "(:SP:)" in sData.
std::string GetMatchMB2(std::string_view sHtml, std::string_view sData, std::size_t iStart, std::size_t iLen);
// Picks one element of a split block by index ("||" alternatives of indexes).
std::string GetMatchMB3(const std::vector<std::string>& slResultList, std::string_view sData,
                        std::size_t iLen);
// Value cleaning; iLen counts GBK width (ASCII 1, other characters 2).
std::string CleanField(std::string_view value, std::size_t iLen);
// Link cleaning.
std::string CleanLink(std::string_view value);
// GetMatch without cleaning or cutting.
std::string MatchTest(std::string_view sHtml, std::string_view sData);
std::string MatchTest(std::string_view sHtml, std::string_view sData, regex::MatchBudget& budget);

// --- checking a template before it is stored or tried ---

// The forms of template whose regular expressions can be checked.
enum class TemplateKind {
    Field,        // a field template: "||" alternatives, each an expression or a cut template
    CompanyName,  // "rules$$name": follow-up rules ("||", each "expression^urlTemplate"), and a
                  // name part that is a field template or "block(SPLIT)separator||nameTemplate"
    List,         // "$$" alternatives, each "expression$N$exclusion||urlTemplate"
};

// A regular expression of a template that does not compile.
struct TemplateFault {
    std::string expression;  // the expression as written in the template
    std::string reason;      // regex::CompileError of it
};

// The first regular expression of a template (a stored one: "#13" and "#10" stand for line breaks)
// that does not compile; nullopt when every one does. The matchers pass over such an expression as
// one that finds nothing, so a template holding one silently loses that part.
std::optional<TemplateFault> FindTemplateFault(TemplateKind kind, std::string_view storedTemplate);

}  // namespace torvane

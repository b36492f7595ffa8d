// Regular expressions in the template dialect: case-sensitive, "." matches line breaks, "^" and "$"
// only at the ends of the whole text, \d \w \s ASCII only, inline option groups allowed. Patterns
// and subjects are UTF-8; matching is by character. This is the matching API of the template
// language, the crawl and the authoring tools; everything here is safe to call from many threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace torvane::regex {

// One compiled expression. Immutable once built, so one object may be used by many threads at once.
class CompiledRegex;

// The compiled form of pattern, from a bounded process-wide cache; null when the pattern does not
// compile (or is empty). Thread-safe.
std::shared_ptr<const CompiledRegex> Compile(std::string_view pattern);

// One match, valid only inside the callback that receives it.
class RegexMatch {
public:
    RegexMatch(std::string_view subject, const std::size_t* ovector, std::size_t pairs)
        : subject_(subject), ovector_(ovector), pairs_(pairs) {}
    // Whole match (group 0).
    std::string_view Whole() const { return Group(0); }
    // The text of group n; empty when the group did not take part or does not exist.
    std::string_view Group(std::size_t n) const;

private:
    std::string_view subject_;
    const std::size_t* ovector_;
    std::size_t pairs_;
};

// Calls onMatch for every match of regex in subject, in order. Matches do not overlap: each search
// starts where the previous match ended, and after an empty match one character further on. Stops
// when onMatch returns false, at the end of the subject, or at a matching error (resource limits).
void ForEachMatch(const CompiledRegex& regex, std::string_view subject,
                  const std::function<bool(const RegexMatch&)>& onMatch);

// True when the expression matches somewhere in text. An empty text or expression, or an expression
// that does not compile, gives false.
bool Test(std::string_view text, std::string_view expression);

// text as a literal part of an expression: every character that means something in an expression
// ("\\^$.|?*+()[]{}") gets a "\\" in front of it, so a text copied from a page matches only itself.
std::string EscapeText(std::string_view text);

}  // namespace torvane::regex

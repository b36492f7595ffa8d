// Regular expressions in the template dialect: case-sensitive, "." matches line breaks, "^" and "$"
// only at the ends of the whole text, \d \w \s ASCII only, inline option groups allowed. Patterns
// and subjects are UTF-8; matching is by character. This is the matching API of the template
// language, the crawl and the authoring tools; everything here is safe to call from many threads.
#pragma once

#include <atomic>
#include <chrono>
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

// Why pattern does not compile in the dialect: the library's reason and the character where it
// stands ("missing terminating ] for character class at character 8"); empty when it compiles.
// An empty pattern compiles (it matches everywhere; Compile refuses it as no template).
std::string CompileError(std::string_view pattern);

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

// What one application of a template may spend: a time allowance for all its expressions, over
// every start position of the page, and a stop flag that ends it early.
struct MatchLimits {
    static constexpr std::chrono::milliseconds kDefaultAllowance{2000};
    std::chrono::steady_clock::duration allowance = kDefaultAllowance;
    const std::atomic<bool>* stop = nullptr;  // none: only the allowance ends it
};

// The budget of one application of a template, from its construction on; used by one thread, for
// the expressions of that application one after the other. PCRE2 counts its own work per start
// position only (its match limit starts again at every position), so a template that backtracks
// a little at each of a page's positions would never reach it; the budget bounds the whole
// application. Ending is final: once it has ended, no expression matches under it again.
class MatchBudget {
public:
    enum class End {
        None,    // matching may go on
        RanOut,  // the allowance is spent, or one start position needed more than PCRE2's limits
        Stopped  // the stop flag was set
    };

    explicit MatchBudget(const MatchLimits& limits = {});

    // True while matching may go on; otherwise false, with end() telling why. Looks at the clock
    // and the stop flag.
    bool GoOn();
    // One start position needed more work than PCRE2's per-call limits allow.
    void RunOut();
    End end() const { return end_; }
    bool ranOut() const { return end_ == End::RanOut; }
    bool stopped() const { return end_ == End::Stopped; }

private:
    std::chrono::steady_clock::time_point deadline_;
    const std::atomic<bool>* stop_;
    End end_ = End::None;
};

// Calls onMatch for every match of regex in subject, in order. Matches do not overlap: each search
// starts where the previous match ended, and after an empty match one character further on. Stops
// when onMatch returns false, at the end of the subject, at a matching error, or when the budget
// ends (the matches before stay reported; budget.end() tells).
void ForEachMatch(const CompiledRegex& regex, std::string_view subject, MatchBudget& budget,
                  const std::function<bool(const RegexMatch&)>& onMatch);
// The same under a budget of the default limits of its own.
void ForEachMatch(const CompiledRegex& regex, std::string_view subject,
                  const std::function<bool(const RegexMatch&)>& onMatch);

// True when the expression matches somewhere in text. An empty text or expression, or an expression
// that does not compile, gives false.
bool Test(std::string_view text, std::string_view expression);

// text as a literal part of an expression: every character that means something in an expression
// ("\\^$.|?*+()[]{}") gets a "\\" in front of it, so a text copied from a page matches only itself.
std::string EscapeText(std::string_view text);

}  // namespace torvane::regex

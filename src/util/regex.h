// Regular expressions in the template dialect: case-sensitive, "." matches line breaks, "^" and "$"
// only at the ends of the whole text, \d \w \s ASCII only, inline option groups allowed.
// Patterns and subjects are UTF-8; matching is by character. Safe to call from many threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// True when the expression matches somewhere in text. An empty text or expression, or an expression
// that does not compile, gives false.
bool RegexTest(std::string_view text, std::string_view expression);
// Every whole match, in order.
std::vector<std::string> RegexMatchList(std::string_view text, std::string_view expression);
// Group 1 of every match joined by "^" (no cleaning).
std::string RegexGroupJoin(std::string_view text, std::string_view expression);
// CleanLink of group 1 of the first match; empty when none.
std::string RegexFirstGroup(std::string_view text, std::string_view expression);
// For every match: CleanLink(group 1) "||" CleanLink(group 2); the pairs joined by "^".
std::string RegexGroupPairs(std::string_view text, std::string_view expression);

}  // namespace torvane

// Shortcuts over the matching API that the tests (and the fuzz targets) use to look at what an
// expression finds: every whole match, group 1 of every match, the first group 1 cleaned as a
// link, and the pairs of cleaned groups 1 and 2.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crawl/match.h"
#include "util/regex.h"

namespace torvane {

namespace shortcuts_detail {
template <typename F>
void EachMatch(std::string_view text, std::string_view expression, F&& onMatch) {
    if (text.empty() || expression.empty())
        return;
    if (auto compiled = regex::Compile(expression))
        regex::ForEachMatch(*compiled, text, onMatch);
}
template <typename F>
std::string JoinMatches(std::string_view text, std::string_view expression, F&& value) {
    std::string joined;
    bool first = true;
    EachMatch(text, expression, [&](const regex::RegexMatch& m) {
        if (!first)
            joined += '^';
        first = false;
        joined += value(m);
        return true;
    });
    return joined;
}
}  // namespace shortcuts_detail

inline bool RegexTest(std::string_view text, std::string_view expression) {
    return regex::Test(text, expression);
}

inline std::vector<std::string> RegexMatchList(std::string_view text, std::string_view expression) {
    std::vector<std::string> list;
    shortcuts_detail::EachMatch(text, expression, [&](const regex::RegexMatch& m) {
        list.emplace_back(m.Whole());
        return true;
    });
    return list;
}

inline std::string RegexGroupJoin(std::string_view text, std::string_view expression) {
    return shortcuts_detail::JoinMatches(text, expression,
                                         [](const regex::RegexMatch& m) { return std::string(m.Group(1)); });
}

inline std::string RegexFirstGroup(std::string_view text, std::string_view expression) {
    std::string value;
    shortcuts_detail::EachMatch(text, expression, [&](const regex::RegexMatch& m) {
        value = CleanLink(m.Group(1));
        return false;
    });
    return value;
}

inline std::string RegexGroupPairs(std::string_view text, std::string_view expression) {
    return shortcuts_detail::JoinMatches(text, expression, [](const regex::RegexMatch& m) {
        return CleanLink(m.Group(1)) + "||" + CleanLink(m.Group(2));
    });
}

}  // namespace torvane

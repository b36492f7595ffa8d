// The template dialect of regular expressions and the shortcuts built on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/regex_shortcuts.h"
#include "util/regex.h"

namespace torvane {
namespace {

struct DialectCase {
    const char* name;
    std::string text;
    std::string expression;
    std::vector<std::string> matches;  // every whole match, in order
};

void PrintTo(const DialectCase& c, std::ostream* os) {
    *os << c.name;
}

class DialectTest : public ::testing::TestWithParam<DialectCase> {};

TEST_P(DialectTest, MatchList) {
    const DialectCase& c = GetParam();
    EXPECT_EQ(RegexMatchList(c.text, c.expression), c.matches);
    EXPECT_EQ(RegexTest(c.text, c.expression), !c.matches.empty());
}

using V = std::vector<std::string>;

std::string Repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Regex, DialectTest,
    ::testing::Values(
        // \d \w \s are ASCII only: full-width digits, Chinese letters and the ideographic space are not.
        DialectCase{"DigitAsciiOnly", "１２3４56", R"(\d+)", V{"3", "56"}},
        DialectCase{"WordAsciiOnly", "abc中文_1", R"(\w+)", V{"abc", "_1"}},
        DialectCase{"SpaceClass", "a\t\n\r\f b\u3000c", R"(\s+)", V{"\t\n\r\f "}},
        // Their negations take every other character, Chinese ones too.
        DialectCase{"NonSpace", "电话： 0731，甲\u3000乙", R"(\S+)", V{"电话：", "0731，甲\u3000乙"}},
        DialectCase{"NonDigit", "a1中2", R"(\D+)", V{"a", "中"}},
        DialectCase{"NonWord", "ab中文 c", R"(\W+)", V{"中文 "}},
        DialectCase{"NonSpaceInGroup", "<td>甲乙</td>", R"(<td>(\S+)</td>)", V{"<td>甲乙</td>"}},
        // "." crosses line breaks.
        DialectCase{"DotMatchesLineFeed", "<b>a\r\nb</b>", "<b>(.*)</b>", V{"<b>a\r\nb</b>"}},
        DialectCase{"DotOneCharacterEach", "中a文", ".", V{"中", "a", "文"}},
        DialectCase{"CountsCharacters", "中文字x", ".{2}", V{"中文", "字x"}},
        // "^" and "$" only at the ends of the whole text.
        DialectCase{"DollarNotBeforeFinalNewline", "tel 123\n", R"(\d+$)", V{}},
        DialectCase{"DollarAtVeryEnd", "tel 123", R"(\d+$)", V{"123"}},
        DialectCase{"DollarNotAtLineEnd", "a1\nb2", R"(\d$)", V{"2"}},
        DialectCase{"CaretNotAtLineStart", "a\nb", "^b", V{}},
        DialectCase{"CaretAtStart", "ab\nab", "^a", V{"a"}},
        // Case-sensitive unless an inline group switches it.
        DialectCase{"CaseSensitive", "ABC abc", "abc", V{"abc"}},
        DialectCase{"InlineCaseless", "ABC abc", "(?i)abc", V{"ABC", "abc"}},
        DialectCase{"InlineCaselessGroup", "TD Td td", "T(?i:d)", V{"TD", "Td"}},
        // Greedy by default, lazy with "?".
        DialectCase{"Greedy", "<td>1</td><td>2</td>", "<td>.*</td>", V{"<td>1</td><td>2</td>"}},
        DialectCase{"Lazy", "<td>1</td><td>2</td>", "<td>.*?</td>", V{"<td>1</td>", "<td>2</td>"}},
        // Successive matches do not overlap.
        DialectCase{"NoOverlap", "ababa", "aba", V{"aba"}},
        // Deep enough backtracking to overflow the JIT's stack: the match is still found.
        DialectCase{"DeepBacktracking", std::string(20000, 'a') + "c", "(a|b)*c",
                    V{std::string(20000, 'a') + "c"}},
        // An empty match moves on by one character, not one byte.
        DialectCase{"EmptyMatchAdvancesByCharacter", "中x文", "x*", V{"", "x", "", ""}},
        DialectCase{"EmptyLookahead", "ab", "(?=b)", V{""}},
        // Stray bytes never match but do not stop the search.
        DialectCase{"InvalidUtf8Subject",
                    "a\xFF"
                    "b\xE4"
                    "c",
                    "[a-c]", V{"a", "b", "c"}},
        DialectCase{"InvalidUtf8Pattern", "abc", "a\xFF", V{}},
        // Before matching, a page is searched for the plain text every match must hold; what is
        // optional, repeated, grouped, quoted or caseless is not part of that text.
        DialectCase{"OptionalLastCharacter", "成时间", "成立?时间", V{"成时间"}},
        DialectCase{"RepeatedCharacter", "xyzb", "xyza{0,2}b", V{"xyzb"}},
        DialectCase{"OneOrMore", "abbbc ac", "ab+c", V{"abbbc"}},
        DialectCase{"OptionalGroup", "adef", "a(bcd)?def", V{"adef"}},
        DialectCase{"GroupWithBracketInClass", "ab) xyz a xyz", R"(a(b[)])? xyz)", V{"ab) xyz", "a xyz"}},
        DialectCase{"Alternatives", "xyz", "abcd|xyz", V{"xyz"}},
        DialectCase{"CaselessPlainText", "ABCD", "(?i)abcd", V{"ABCD"}},
        DialectCase{"ExtendedSpacing", "abc", "(?x) a b c", V{"abc"}},
        DialectCase{"HexEscape", "ABC", R"(\x41BC)", V{"ABC"}},
        DialectCase{"Quoting", "a.b", R"(\Qa.b\E)", V{"a.b"}},
        DialectCase{"EscapedDots", "www.site.com wwwxsitexcom", R"(www\.site\.com)", V{"www.site.com"}},
        DialectCase{"ClassBeforeText", "(b xyz [b xyz", R"([(]b xyz)", V{"(b xyz"}},
        DialectCase{"EveryMatchOfAPage", "<b>1</b> x <b>2</b>", R"(<b>(\d)</b>)", V{"<b>1</b>", "<b>2</b>"}},
        DialectCase{"TextBeforeKeep", "abcdef abcdef", R"(abc\Kdef)", V{"def", "def"}},
        DialectCase{"LookBehind", "名称：甲 名称：乙", "(?<=名称：)[甲乙]", V{"甲", "乙"}},
        // A caseless pattern's text is searched without case for ASCII letters only: "k" and "s"
        // match the Kelvin sign and the long s, and letters beyond ASCII have cases of their own.
        DialectCase{"CaselessKelvinAndLongS", "BOO\u212ACA\u017FE", "(?i)bookcase", V{"BOO\u212ACA\u017FE"}},
        DialectCase{"CaselessLetterBeyondAscii", "XYZ\u00C9", "(?i)xyz\u00E9", V{"XYZ\u00C9"}},
        DialectCase{"CaselessChinese", "联系人：ABC", "(?i)联系人：abc", V{"联系人：ABC"}},
        // Matching runs span by span: matches across a span's end, right after it, and a character
        // cut by it are found as in one run; a scan too long for the quick path (the JIT's and the
        // interpreter's) is finished by the careful one, also behind the verbs that open a pattern.
        DialectCase{"MatchAcrossASpanEnd", std::string(16 * 1024 - 2, 'x') + "<b>12345</b>", R"(<b>\d+</b>)",
                    V{"<b>12345</b>"}},
        DialectCase{"MatchRightAfterASpan", std::string(16 * 1024 + 1, 'x') + "ab", "ab", V{"ab"}},
        DialectCase{"CharacterCutByASpanEnd", std::string(16 * 1024 - 1, 'x') + "中文中", "文中", V{"文中"}},
        DialectCase{"MatchesInManySpans", Repeated("<i>1</i>" + std::string(10000, '-'), 10), "<i>1</i>",
                    V(10, "<i>1</i>")},
        DialectCase{"LongLazyScan", "<div>" + std::string(50000, 'y') + "</div>", "<div>.*?</div>",
                    V{"<div>" + std::string(50000, 'y') + "</div>"}},
        DialectCase{"LongLazyScanInTheInterpreter", "<td>" + std::string(30000, 'z') + "</td>",
                    R"(<td>\S+?</td>)", V{"<td>" + std::string(30000, 'z') + "</td>"}},
        DialectCase{"LongScanBehindAVerb", "<p>" + std::string(50000, 'w') + "</p>",
                    "(*NO_START_OPT)<p>.*?</p>", V{"<p>" + std::string(50000, 'w') + "</p>"}},
        // Expressions that do not compile give nothing.
        DialectCase{"UnclosedGroup", "abc", "(abc", V{}}, DialectCase{"UnclosedClass", "abc", "[a", V{}},
        DialectCase{"EmptyExpression", "abc", "", V{}}, DialectCase{"EmptyText", "", "a*", V{}}),
    [](const ::testing::TestParamInfo<DialectCase>& info) { return std::string(info.param.name); });

struct GroupCase {
    const char* name;
    std::string text;
    std::string expression;
    std::string join;   // RegexGroupJoin
    std::string first;  // RegexFirstGroup
    std::string pairs;  // RegexGroupPairs
};

void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << c.name;
}

class GroupTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupTest, Shortcuts) {
    const GroupCase& c = GetParam();
    EXPECT_EQ(RegexGroupJoin(c.text, c.expression), c.join);
    EXPECT_EQ(RegexFirstGroup(c.text, c.expression), c.first);
    EXPECT_EQ(RegexGroupPairs(c.text, c.expression), c.pairs);
}

INSTANTIATE_TEST_SUITE_P(
    Regex, GroupTest,
    ::testing::Values(
        // Group 1 joined raw (keeps the empty middle value); the first group and the pairs are link-cleaned.
        GroupCase{"Cells", "<td>甲</td><td></td><td>丙</td>", "<td>(.*?)</td>", "甲^^丙", "甲",
                  "甲||^||^丙||"},
        GroupCase{"Links", "<a href='a.asp?id=1'>甲</a><a href=\"b.asp?id=2\" >乙 </a>",
                  "<a href=(.*?)>(.*?)</a>", "'a.asp?id=1'^\"b.asp?id=2\" ", "a.asp?id=1",
                  "a.asp?id=1||甲^b.asp?id=2||乙"},
        GroupCase{"GroupNotTaken", "ab", "(a)|b", "a^", "a", "a||^||"},
        GroupCase{"NoMatch", "abc", "(x)", "", "", ""}, GroupCase{"BadExpression", "abc", "(a", "", "", ""}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// What the search for a caseless pattern's text relies on: in this library's caseless matching no
// character beyond ASCII pairs with an ASCII letter other than k and s, and none outside U+3000 to
// U+9FFF pairs with one inside.
TEST(RegexCaseless, OnlyKAndSHaveCasesBeyondAscii) {
    std::string beyondAscii;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const auto byte = [](unsigned v) { return static_cast<char>(v); };
        if (c < 0x800) {
            beyondAscii += byte(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            beyondAscii += byte(0xE0 | (c >> 12));
            beyondAscii += byte(0x80 | ((c >> 6) & 0x3F));
        } else {
            beyondAscii += byte(0xF0 | (c >> 18));
            beyondAscii += byte(0x80 | ((c >> 12) & 0x3F));
            beyondAscii += byte(0x80 | ((c >> 6) & 0x3F));
        }
        beyondAscii += byte(0x80 | (c & 0x3F));
    }
    EXPECT_EQ(RegexMatchList(beyondAscii,
                             R"((?i)[\x{20}-\x{4A}\x{4C}-\x{52}\x{54}-\x{6A}\x{6C}-\x{72}\x{74}-\x{7E}])"),
              V{});
    EXPECT_EQ(RegexMatchList(beyondAscii, "(?i)[ks]"), (V{"\u017F", "\u212A"}));
    const V cjk = RegexMatchList(beyondAscii, R"((?i)[\x{3000}-\x{9FFF}])");
    EXPECT_EQ(cjk.size(), 0x7000u);
    for (const std::string& c : cjk) {
        ASSERT_EQ(c.size(), 3u);
        EXPECT_TRUE(static_cast<unsigned char>(c[0]) >= 0xE3 && static_cast<unsigned char>(c[0]) <= 0xE9);
    }
}

// Many threads match at once, each with expressions of its own; enough distinct expressions go
// through that the shared cache of compiled expressions fills up and starts over on the way.
TEST(RegexThreads, DistinctExpressionsAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                const std::string text = "<td>" + key + "=" + std::to_string(i) + "</td><td>" + key + "=中" +
                                         std::to_string(t) + "</td><td>other=1</td>";
                const std::string joined = RegexGroupJoin(text, key + "=(.*?)</td>");
                const std::string expected = std::to_string(i) + "^中" + std::to_string(t);
                if (joined != expected)
                    ++failures;
                if (!RegexTest(text, "(?i)<TD>" + key))
                    ++failures;
                if (RegexTest(text, key + "=("))
                    ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

// ---- The matching budget -------------------------------------------------------------------------

// Runs of "a" each followed by "b": "(a|aa)+$" tries every way to split the rest of a run at each
// of its positions before the "b" fails it. On this 31 KB page that is about 20 s of work, each
// position well within PCRE2's own limit; with shorter runs each position stays within even the
// quick path's limit, and a page of 4 MB takes seconds.
std::string RunsOfA(std::size_t run, std::size_t length) {
    return Repeated(std::string(run, 'a') + "b", length / (run + 1));
}

const char kBacktracking[] = "(a|aa)+$";

struct Outcome {
    int matches = 0;
    regex::MatchBudget::End end = regex::MatchBudget::End::None;
};

Outcome MatchUnder(const std::string& text, const std::string& expression, const regex::MatchLimits& limits) {
    const auto compiled = regex::Compile(expression);
    EXPECT_TRUE(compiled);
    Outcome outcome;
    if (!compiled)
        return outcome;
    regex::MatchBudget budget(limits);
    regex::ForEachMatch(*compiled, text, budget, [&](const regex::RegexMatch&) {
        ++outcome.matches;
        return true;
    });
    outcome.end = budget.end();
    return outcome;
}

TEST(MatchBudget, ATemplateThatBacktracksEverywhereRunsOut) {
    const regex::MatchLimits limits{std::chrono::milliseconds(50)};
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"every position on the careful path", RunsOfA(28, 31 * 1024)},
        {"every position on the quick path", RunsOfA(10, 4 * 1024 * 1024)},
    };
    for (const Case& c : cases) {
        const Outcome o = MatchUnder(c.text, kBacktracking, limits);
        EXPECT_EQ(o.end, regex::MatchBudget::End::RanOut) << c.name;
        EXPECT_EQ(o.matches, 0) << c.name;
    }
    // One position that needs more than PCRE2's own limit ends the budget as well, at once.
    const Outcome o = MatchUnder(std::string(200, 'a') + "b", kBacktracking, {std::chrono::hours(1)});
    EXPECT_EQ(o.end, regex::MatchBudget::End::RanOut);
}

TEST(MatchBudget, TheStopFlagEndsAnApplicationHalfway) {
    std::atomic<bool> stop{false};
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop = true;
    });
    const Outcome o = MatchUnder(RunsOfA(28, 31 * 1024), kBacktracking, {std::chrono::hours(1), &stop});
    stopper.join();
    EXPECT_EQ(o.end, regex::MatchBudget::End::Stopped);
    // A budget whose flag is already set matches nothing; one that has ended stays ended.
    const auto compiled = regex::Compile("a");
    regex::MatchBudget stopped({std::chrono::hours(1), &stop});
    int matches = 0;
    regex::ForEachMatch(*compiled, "aaa", stopped, [&](const regex::RegexMatch&) { return ++matches > 0; });
    EXPECT_EQ(matches, 0);
    stop = false;
    EXPECT_FALSE(stopped.GoOn());
    EXPECT_TRUE(stopped.stopped());
}

// What every page asks of real templates stays well within a tight budget, and their matches are
// all found: the budget costs them nothing.
TEST(MatchBudget, OrdinaryTemplatesFindEveryMatchWithinIt) {
    std::string page;
    for (int i = 0; i < 2000; ++i)
        page += "<tr><td>联系人：</td><td>张" + std::to_string(i) + "</td><td>电话：0731-" +
                std::to_string(10000 + i) + "</td></tr>\r\n";
    for (const char* expression : {R"(<td>张(\d+)</td>)", R"(电话：([\d-]+))", R"((?i)<TD>联系人：</td>)",
                                   R"(<tr>(.*?)</tr>)", R"(\S+?</tr>)"}) {
        const Outcome o = MatchUnder(page, expression, {});
        EXPECT_EQ(o.end, regex::MatchBudget::End::None) << expression;
        EXPECT_EQ(o.matches, 2000) << expression;
    }
}

TEST(RegexCompileError, SaysWhyAndWhere) {
    EXPECT_EQ(regex::CompileError("(\\S+)<"), "");
    EXPECT_EQ(regex::CompileError(""), "");
    EXPECT_EQ(regex::CompileError("电话：(\\d+"), "missing closing parenthesis at character 8");
    const std::string unclosed = regex::CompileError("(\\S+[<");
    EXPECT_EQ(unclosed.rfind("missing terminating ] for character class at character ", 0), 0u) << unclosed;
    // What does not compile is exactly what Compile refuses.
    for (const char* pattern : {"(\\S+[<", "((", "a{2,1}", "(?<n>a)(?<n>b)", "\\", "(\\S+)", "a||b"}) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(regex::CompileError(pattern).empty(), regex::Compile(pattern) != nullptr);
    }
}

}  // namespace
}  // namespace torvane

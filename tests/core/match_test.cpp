// Field templates, cut templates, block elements, value and link cleaning.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "crawl/match.h"

namespace torvane {
namespace {

// Appends s n times; zero or a negative n gives "". Sizes differ by measure: Repeat("中", 75) is
// 225 bytes of UTF-8, but counts as 150 in the GBK width used by the length cases below.
std::string Repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// ---- GetMatch / MatchTest ----------------------------------------------------------------------

struct FieldCase {
    const char* name;
    std::string page;
    std::string tmpl;
    // The limit applies to one value at a time, before the values are joined with "^". In
    // MixedWidthCut it is 3: "a中b" is cut to "a中" and "中中" to "中", which gives "a中^中".
    std::size_t len;
    // The cleaned and the raw result can come from different alternatives, because GetMatch judges
    // a value empty after cleaning and MatchTest judges the raw text. In CleanedEmptyFallsThrough
    // "a < b" cleans to nothing, so GetMatch goes on and returns "ok", while MatchTest stops at "a
    // < b".
    std::string cleaned;  // GetMatch
    std::string raw;      // MatchTest
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of FieldCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldTemplateTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTemplateTest, GetMatchAndMatchTest) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(GetMatch(c.page, c.tmpl, c.len), c.cleaned);
    EXPECT_EQ(MatchTest(c.page, c.tmpl), c.raw);
}

// The empty cell sits in the middle here and at the end in the next string. A join that skipped
// empty values would give "甲^丙" and "甲^乙", and a value's position would no longer tell its cell.
const std::string kCells3 = "<tr><td>甲</td><td></td><td>丙</td></tr>";
const std::string kCellsLastEmpty = "<tr><td>甲</td><td>乙</td><td></td></tr>";

// The lambda at the end turns the case's name into the test's name, so names must be unique and
// made of ASCII letters, digits and underscores. The first case runs like this: the page has no
// "<b>", so the second alternative takes the text from after "电话：" to the next "<br>", " 0731-8888
// &nbsp;"; cleaning turns the entity into a space and trims both ends.
INSTANTIATE_TEST_SUITE_P(
    Match, FieldTemplateTest,
    ::testing::Values(
        // A regular-expression alternative that finds nothing hands over to the cut template.
        FieldCase{"CutAfterRegexFindsNothing", "<p>公司：某某</p><p>电话： 0731-8888 &nbsp;<br>传真：1<br>",
                  "<b>(.*?)</b>||电话：(:SP:)<br>", 8000, "0731-8888", " 0731-8888 &nbsp;"},
        // Every match contributes a value, empty ones too.
        FieldCase{"EmptyMiddleValue", kCells3, "<td>(.*?)</td>", 8000, "甲^^丙", "甲^^丙"},
        FieldCase{"EmptyLastValue", kCellsLastEmpty, "<td>(.*?)</td>", 8000, "甲^乙^", "甲^乙^"},
        // Two empty values still make the non-empty result "^", so the next alternative is not tried;
        // a single empty value is an empty result and the next one is.
        FieldCase{"AllEmptyValuesStopAlternatives", "<td></td><td></td><i>x</i>",
                  "<td>(.*?)</td>||<i>(.*?)</i>", 8000, "^", "^"},
        FieldCase{"OneEmptyValueFallsThrough", "<td></td><i>x</i>", "<td>(.*?)</td>||<i>(.*?)</i>", 8000, "x",
                  "x"},
        // A value that cleans to nothing is empty, and the next alternative is tried.
        FieldCase{"CleanedEmptyFallsThrough", "<i>a < b</i><u>ok</u>", "<i>(.*?)</i>||<u>(.*?)</u>", 8000,
                  "ok", "a < b"},
        FieldCase{"TagsRemovedAndLowered", "<i>Tel<br>0731</i>", "<i>(.*?)</i>", 8000, "tel0731",
                  "Tel<br>0731"},
        FieldCase{"NoTagNoLowering", "<i>Tel 0731</i>", "<i>(.*?)</i>", 8000, "Tel 0731", "Tel 0731"},
        FieldCase{"NbspAndBel", "<i>&nbsp;&nbsp;x&nbsp;</i><i>a\ab</i>", "<i>(.*?)</i>", 8000, "x^ab",
                  "&nbsp;&nbsp;x&nbsp;^a\ab"},
        // A bad expression in the first alternative does not stop the second.
        FieldCase{"BadFirstAlternative", "<i>张三</i>", "<i>(.*?</i>||<i>(.*?)</i>", 8000, "张三", "张三"},
        FieldCase{"BadFirstAlternativeThenCut", "联系人：张三<br>", "([||联系人：(:SP:)<br>", 8000, "张三",
                  "张三"},
        // Cut templates: empty before or after never matches; "after" is looked for after "before".
        FieldCase{"CutEmptyBefore", "a<br>b<br>", "(:SP:)<br>", 8000, "", ""},
        FieldCase{"CutEmptyAfter", "名称：甲", "名称：(:SP:)", 8000, "", ""},
        FieldCase{"CutAfterOnlyBeforeBefore", "</td>名称：甲", "名称：(:SP:)</td>", 8000, "", ""},
        FieldCase{"CutFirstOccurrence", "<td>名称：甲</td><td>名称：乙</td>", "名称：(:SP:)</td>", 8000, "甲",
                  "甲"},
        FieldCase{"CutIsCaseSensitive", "TEL:1<BR>tel:2<br>", "tel:(:SP:)<br>", 8000, "2", "2"},
        FieldCase{"CutValueCleaned", "地址：<b>Changsha RD</b>  1号<br>", "地址：(:SP:)<br>", 8000,
                  "changsha rd 1号", "<b>Changsha RD</b>  1号"},
        // Lengths count GBK width and never split a character; MatchTest never cuts.
        FieldCase{"CutAsciiTo150", "<i>" + std::string(200, 'a') + "</i>", "<i>(.*?)</i>", 150,
                  std::string(150, 'a'), std::string(200, 'a')},
        FieldCase{"CutChineseTo150", "<i>" + Repeat("中", 100) + "</i>", "<i>(.*?)</i>", 150,
                  Repeat("中", 75), Repeat("中", 100)},
        FieldCase{"OddWidthNeverSplits", "<i>" + Repeat("中", 100) + "</i>", "<i>(.*?)</i>", 151,
                  Repeat("中", 75), Repeat("中", 100)},
        FieldCase{"MixedWidthCut", "<i>a中b</i><i>中中</i>", "<i>(.*?)</i>", 3, "a中^中", "a中b^中中"},
        FieldCase{"CutTemplateLength", "名称：长沙某某有限公司<br>", "名称：(:SP:)<br>", 8, "长沙某某",
                  "长沙某某有限公司"},
        // The dialect inside field templates.
        FieldCase{"InlineCaseless", "<TD>Fax</TD><TD>0731</TD>", "(?i)<td>fax</td><td>(.*?)</td>", 8000,
                  "0731", "0731"},
        FieldCase{"CrLfIsTwoCharacters", "<td>地址</td>\r\n<td>长沙</td>", "<td>地址</td>.<td>(.*?)</td>",
                  8000, "", ""},
        FieldCase{"DotsAcrossCrLf", "<td>地址</td>\r\n<td>长沙</td>", "<td>地址</td>..<td>(.*?)</td>", 8000,
                  "长沙", "长沙"},
        FieldCase{"AsciiDigitsOnly", "邮编：４１００００ 410000", R"((\d{6}))", 8000, "410000", "410000"},
        // A match without group 1 contributes an empty value.
        FieldCase{"NoGroup", "abc abc", "abc", 8000, "^", "^"},
        FieldCase{"EmptyPage", "", "<i>(.*?)</i>", 8000, "", ""},
        FieldCase{"EmptyTemplate", "<i>x</i>", "", 8000, "", ""}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST(GetMatchMB2, StartIsBytePositionOfMarker) {
    const std::string page = "<td>电话：0731-1<br>手机：139<br>";
    const std::string tmpl = "手机：(:SP:)<br>";
    const std::size_t start = tmpl.find("(:SP:)") + 1;  // 10: "手机：" is nine bytes
    // The first "<br>" in the page stands before "手机：". The value is still "139", because the
    // closing text is looked for from the end of the opening text onwards.
    EXPECT_EQ(GetMatchMB2(page, tmpl, start, 8000), "139");
    // Zero is what find() + 1 gives when the marker is absent, since npos wraps round to 0. It
    // therefore has to yield an empty value.
    EXPECT_EQ(GetMatchMB2(page, tmpl, 0, 8000), "");
    EXPECT_EQ(GetMatchMB2(page, tmpl, tmpl.size() + 5, 8000), "");
}

TEST(GetMatchMB, OneExpressionAllMatches) {
    // The values are cleaned one by one before the join. " A " holds no tag, so it is trimmed but
    // keeps its capital; "B<br>" holds one, so it is lowered too. Cleaning the joined text would
    // give "a^b".
    EXPECT_EQ(GetMatchMB("<td> A </td><td>B<br></td>", "<td>(.*?)</td>", 8000), "A^b");
    EXPECT_EQ(GetMatchMB("<i>x</i>", "<i>(.*?</i>", 8000), "");
}

// ---- GetMatchMB3 -------------------------------------------------------------------------------

struct IndexCase {
    const char* name;
    // Zero-based positions in the block, written as text, separated by "||" and tried from left to
    // right.
    std::string indexes;
    std::string expected;
};

void PrintTo(const IndexCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockIndexTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(BlockIndexTest, PicksElement) {
    const std::vector<std::string> block = {"<b>甲</b>", " 乙 ", "丙&nbsp;公司"};
    EXPECT_EQ(GetMatchMB3(block, GetParam().indexes, 8000), GetParam().expected);
}

// A piece that is not wholly a number is passed over, not read as far as it goes: "1a||2" gives
// element 2, where a parser stopping at the first bad character would pick element 1. An index too
// big for an integer is passed over in the same way, and Overflow ends at element 0.
INSTANTIATE_TEST_SUITE_P(
    Match, BlockIndexTest,
    ::testing::Values(IndexCase{"OutOfRangeThenValid", "5||1", "乙"}, IndexCase{"NotANumber", "x", ""},
                      IndexCase{"NotANumberThenValid", "x||0", "甲"},
                      IndexCase{"NegativeThenValid", "-1||2", "丙 公司"},
                      IndexCase{"JustPastTheEnd", "3", ""}, IndexCase{"TrailingJunk", "1a||2", "丙 公司"},
                      IndexCase{"Overflow", "99999999999999999999||0", "甲"},
                      IndexCase{"FirstQualifyingWins", "2||0", "丙 公司"}, IndexCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

TEST(GetMatchMB3, EmptyBlockAndLength) {
    EXPECT_EQ(GetMatchMB3({}, "0", 8000), "");
    // "长沙" has a width of 4 and "市" would bring it to 6, so a limit of 5 stops after two
    // characters.
    EXPECT_EQ(GetMatchMB3({"长沙市"}, "0", 5), "长沙");
}

// ---- CleanField --------------------------------------------------------------------------------

struct CleanCase {
    const char* name;
    std::string value;
    std::size_t len;
    std::string expected;
};

void PrintTo(const CleanCase& c, std::ostream* os) {
    *os << c.name;
}

class CleanFieldTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanFieldTest, Cleans) {
    EXPECT_EQ(CleanField(GetParam().value, GetParam().len), GetParam().expected);
}

// The cases fix the order of the steps. Tags go before the trim, so the line breaks inside "<td>"
// disappear in TrimAfterTags. They also go before "&lt;1&gt;" is decoded, or the resulting "<1>"
// would be removed as a tag. A "<" with no ">" after it empties the value, even when an earlier
// tag was complete. The cut comes last: with a limit of 3, "=" counts 1 and the first stray byte
// 2, so the second stray byte no longer fits.
INSTANTIATE_TEST_SUITE_P(
    Match, CleanFieldTest,
    ::testing::Values(
        CleanCase{"TagRemovedLowered", "Tel<br>0731", 8000, "tel0731"},
        CleanCase{"NoTagUnchanged", "Tel 0731", 8000, "Tel 0731"},
        CleanCase{"OpenWithoutClose", "a < b", 8000, ""},
        CleanCase{"LaterOpenWithoutClose", "<b>x</b> < y", 8000, ""},
        CleanCase{"CloseWithoutOpen", "a > b", 8000, "a > b"},
        CleanCase{"EntitiesOnlyWithTag", "&quot;Q&quot; &lt;1&gt;", 8000, "&quot;Q&quot; &lt;1&gt;"},
        CleanCase{"EntitiesWithTag", "<p>&quot;Q&quot; &lt;1&gt; &amp;</p>", 8000, "\"q\" <1> &amp;"},
        CleanCase{"UpperNbspOnlyWithTag", "A&NBSP;B", 8000, "A&NBSP;B"},
        CleanCase{"UpperNbspWithTag", "<b>A&NBSP;B</b>", 8000, "a b"},
        CleanCase{"FullWidthNotLowered", "<b>中文ＡＢＣ</b>", 8000, "中文ＡＢＣ"},
        CleanCase{"Nbsp", "&nbsp;&nbsp;x&nbsp;", 8000, "x"},
        // "&nbsp;" becomes a space before runs of spaces collapse, so one beside a space leaves one.
        CleanCase{"NbspBesideSpace", "Tel:&nbsp; 0731&nbsp;&nbsp;8888", 8000, "Tel: 0731 8888"},
        CleanCase{"SpaceRuns", "a    b  c", 8000, "a b c"}, CleanCase{"Bel", "a\a\ab", 8000, "ab"},
        CleanCase{"TrimControls", "\t\r\n x \x01\n", 8000, "x"},
        CleanCase{"TrimAfterTags", "<td>\r\n  长沙  \r\n</td>", 8000, "长沙"},
        CleanCase{"Ascii200To150", std::string(200, 'a'), 150, std::string(150, 'a')},
        CleanCase{"Chinese100To150", Repeat("中", 100), 150, Repeat("中", 75)},
        CleanCase{"Chinese100To151", Repeat("中", 100), 151, Repeat("中", 75)},
        CleanCase{"CutBeforeWideChar", "a中b", 2, "a"}, CleanCase{"CutAfterWideChar", "a中b", 3, "a中"},
        CleanCase{"CutAfterTrim", "   abcdef", 3, "abc"},
        // Stray bytes (never in a decoded page) count 2 each, like any non-ASCII byte.
        CleanCase{"StrayBytesWithinLength", "=\x94\x8b", 3, "=\x94"}, CleanCase{"ZeroLength", "x", 0, ""},
        CleanCase{"Empty", "", 8000, ""}),
    [](const ::testing::TestParamInfo<CleanCase>& info) { return std::string(info.param.name); });

// ---- CleanLink ---------------------------------------------------------------------------------

struct LinkCase {
    const char* name;
    std::string value;
    std::string expected;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class CleanLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(CleanLinkTest, Cleans) {
    EXPECT_EQ(CleanLink(GetParam().value), GetParam().expected);
}

// The text ends at the first "<" or ">", whichever comes earlier, and blanks, "&nbsp;" and quotes
// are taken off the ends. " 'show.asp?id=7'>详细 " is cut to " 'show.asp?id=7'" and then loses the
// space and both quotes. Unlike in a cleaned field, letter case stays.
INSTANTIATE_TEST_SUITE_P(
    Match, CleanLinkTest,
    ::testing::Values(
        LinkCase{"QuotedWithText", " 'show.asp?id=7'>详细 ", "show.asp?id=7"},
        LinkCase{"DoubleQuotes", "\"a.htm\"", "a.htm"}, LinkCase{"Nbsp", "&nbsp;a.htm&nbsp;", "a.htm"},
        LinkCase{"TagAfter", "a.htm<br>", "a.htm"}, LinkCase{"LessThenGreater", "a.htm>b<c", "a.htm"},
        LinkCase{"InnerSpaceKept", "  list.asp?p=2 target=_blank ", "list.asp?p=2 target=_blank"},
        LinkCase{"CaseKept", "Show.ASP?ID=7", "Show.ASP?ID=7"}, LinkCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// ---- The matching budget -----------------------------------------------------------------------

// A field template runs under the budget of its application: an alternative that runs out of it
// leaves the field empty (the values found before are dropped, the alternatives after it not
// tried), and the budget tells; the cleaned and the raw form alike. Templates that finish keep
// their values, also on the same page.
TEST(MatchBudget, ATemplateThatRunsOutLeavesItsFieldEmpty) {
    // Runs of "a": "(a|aa)+$" backtracks for about 20 s over this page before the "b" fails it.
    const std::string page = "<b>甲</b>" + Repeat(std::string(28, 'a') + "b", 1100) + "<b>乙</b>";
    const regex::MatchLimits tight{std::chrono::milliseconds(50)};
    struct Case {
        const char* name;
        // GetMatch takes a length and MatchTest does not, so each is wrapped in a lambda of one
        // common signature. The lambdas must capture nothing, or they would not convert to a plain
        // function pointer.
        std::string (*apply)(const std::string& page, const std::string& tmpl, regex::MatchBudget&);
    };
    const Case cases[] = {
        {"GetMatch", [](const std::string& p, const std::string& t,
                        regex::MatchBudget& b) { return GetMatch(p, t, 100, b); }},
        {"MatchTest", [](const std::string& p, const std::string& t,
                         regex::MatchBudget& b) { return MatchTest(p, t, b); }},
    };
    for (const Case& c : cases) {
        // The slow expression stands alone, then after an alternative that finds nothing, then
        // before one that would find "甲^乙". The third order shows that running out ends the whole
        // template, where an ordinary empty value would have handed over to "<b>(.*?)</b>".
        for (const char* tmpl : {"(a|aa)+$", "<i>(.*?)</i>||(a|aa)+$", "(a|aa)+$||<b>(.*?)</b>"}) {
            // A budget remembers that it ran out, so each template needs a new one; a spent budget
            // would spoil the checks after it.
            regex::MatchBudget budget(tight);
            EXPECT_EQ(c.apply(page, tmpl, budget), "") << c.name << " " << tmpl;
            EXPECT_TRUE(budget.ranOut()) << c.name << " " << tmpl;
        }
        regex::MatchBudget budget(tight);
        EXPECT_EQ(c.apply(page, "<i>(.*?)</i>||<b>(.*?)</b>", budget), "甲^乙") << c.name;
        EXPECT_EQ(budget.end(), regex::MatchBudget::End::None) << c.name;
    }
}

// ---- Threads -----------------------------------------------------------------------------------

// Several analysis threads cut fields at once, each with templates and pages of its own.
TEST(MatchThreads, DistinctTemplatesAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // still run. The counter is captured by reference and has to outlive the threads.
        threads.emplace_back([t, &failures] {
            const std::string tag = "f" + std::to_string(t);
            const std::string regexTmpl = "<" + tag + ">(.*?)</" + tag + ">";
            // "<x>" does not occur in the page, so GetMatch finds nothing with the regular
            // expression and goes on to the cut template.
            const std::string cutTmpl = "<x>||字段" + std::to_string(t) + "：(:SP:)<br>";
            for (int i = 0; i < kRounds; ++i) {
                const std::string n = std::to_string(i);
                // For t = 0 and i = 5 the page is "<f0>A5<br>中</f0><f0>&nbsp;5</f0>字段0：值5<br>".
                // The cleaned result is "a5中^5", the raw one "A5<br>中^&nbsp;5", and the cut
                // template finds "值5". A value left over from another round would carry a
                // different number.
                const std::string page = "<" + tag + ">A" + n + "<br>中</" + tag + "><" + tag + ">&nbsp;" +
                                         n + "</" + tag + ">字段" + std::to_string(t) + "：值" + n + "<br>";
                if (GetMatch(page, regexTmpl, 8000) != "a" + n + "中^" + n)
                    ++failures;
                if (GetMatch(page, cutTmpl, 8000) != "值" + n)
                    ++failures;
                if (MatchTest(page, regexTmpl) != "A" + n + "<br>中^&nbsp;" + n)
                    ++failures;
            }
        });
    }
    // The joins make the count below complete, and a std::thread destroyed while still joinable
    // would end the program.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

// ---- checking a template --------------------------------------------------------------------

TEST(TemplateFault, TheFirstExpressionThatDoesNotCompileIsNamed) {
    using K = TemplateKind;
    struct Case {
        const char* what;
        TemplateKind kind;
        std::string tmpl;
        std::string fault;  // the expression named; empty: none
    };
    // Parts that are not expressions may hold an open parenthesis without a fault: the text around
    // (:SP:), the separator after (SPLIT), and the part between $N$ and "$$" in a list template.
    // Where a rule is split at "^", the expression named is the piece before the caret.
    const Case cases[] = {
        {"a sound field template", K::Field, "<b>(.*?)</b>||电话：(:SP:)<br>", ""},
        {"an unclosed class", K::Field, "(\\S+[<", "(\\S+[<"},
        {"the second alternative", K::Field, "<b>(.*?)</b>||电话：((\\d+)", "电话：((\\d+)"},
        {"a cut template is plain text", K::Field, "[前(:SP:)后(", ""},
        {"an empty template", K::Field, "", ""},
        {"line-break escapes are read first", K::Field, "(a#13#10", "(a\r\n"},
        {"block indexes", K::Field, "5||1", ""},
        {"a follow-up rule", K::CompanyName, "href=\"(.*?)[\"^(ID)$$<h1>(.*?)</h1>", "href=\"(.*?)[\""},
        {"the name after the rules", K::CompanyName, "href=\"(.*?)\"^(ID)$$<h1>(.*?</h1>", "<h1>(.*?</h1>"},
        {"a block template", K::CompanyName, "<div>(.*?)</div>)(SPLIT)<br>||<b>(.*?)</b>",
         "<div>(.*?)</div>)"},
        {"the name of a block", K::CompanyName, "<div>(.*?)</div>(SPLIT)<br>||<b>((.*?)</b>",
         "<b>((.*?)</b>"},
        {"a sound block with its separator", K::CompanyName, "<div>(.*?)</div>(SPLIT)<br>(", ""},
        {"a sound list template", K::List, "<a href=(.*?)>$N$ad(||^http://h/(ID)$$<li>(.*?)</li>", ""},
        {"a list alternative", K::List, "<a href=(.*?)>$$<li>(.*?</li>$N$x||(ID)", "<li>(.*?</li>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<TemplateFault> fault = FindTemplateFault(c.kind, c.tmpl);
        if (c.fault.empty()) {
            // The streamed part is evaluated only if the check fails, that is, when there is a
            // fault to read, so an empty optional is not dereferenced here.
            EXPECT_FALSE(fault) << fault->expression << ": " << fault->reason;
            continue;
        }
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->expression, c.fault);
        EXPECT_FALSE(fault->reason.empty());
    }
    const std::optional<TemplateFault> unclosed = FindTemplateFault(K::Field, "(\\S+[<");
    ASSERT_TRUE(unclosed);
    EXPECT_NE(unclosed->reason.find("missing terminating ]"), std::string::npos) << unclosed->reason;
}

}  // namespace
}  // namespace torvane

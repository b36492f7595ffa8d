/*
 * Takes values out of page text with templates, and checks the expressions a template holds. A
 * field template is tried alternative by alternative from left to right: one with a cut marker
 * takes the text between two plain texts, another runs as a regular expression, and the first
 * non-empty result wins. The alternatives draw on one MatchBudget, so its end also ends the
 * template. Values go through CleanField, except in MatchTest. The matching functions log an
 * exception and return an empty string, which a caller cannot tell from finding nothing.
 */
#include "crawl/match.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "util/find.h"
#include "util/log.h"
#include "util/regex.h"
#include "util/strings.h"
#include "util/text.h"

namespace torvane {
namespace {

constexpr std::string_view kAltSeparator = "||";
constexpr std::string_view kCutMarker = "(:SP:)";

// The cast matters where char is signed: the bytes of UTF-8 Chinese text would be negative there
// and count as blanks.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// The result is a view into s and lives no longer than the text behind it.
std::string_view Trim(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// One left-to-right pass; replaced text is not looked at again.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    // from must not be empty, since an empty text is found at the same place again and the loop
    // would not end.
    std::size_t pos = s.find(from);
    if (pos == std::string::npos)
        return;
    std::string out;
    out.reserve(s.size());
    std::size_t last = 0;
    while (pos != std::string::npos) {
        out.append(s, last, pos - last);
        out.append(to);
        last = pos + from.size();
        pos = s.find(from, last);
    }
    out.append(s, last, std::string::npos);
    s = std::move(out);
}

// Calls onAlt for every "||"-separated alternative until it returns true.
template <typename F>
void ForEachAlternative(std::string_view sData, F onAlt) {
    // Empty alternatives are passed on too: "a||" gives "a" and then "". The separator splits
    // wherever it stands, even inside a regular expression.
    std::size_t start = 0;
    while (true) {
        std::size_t sep = sData.find(kAltSeparator, start);
        std::string_view alt =
            sData.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        if (onAlt(alt) || sep == std::string_view::npos)
            return;
        start = sep + kAltSeparator.size();
    }
}

// Group 1 of every match, cleaned when clean is set, joined by "^"; empty when the budget ends.
std::string RegexValues(std::string_view sHtml, std::string_view sData, bool clean, std::size_t iLen,
                        regex::MatchBudget& budget) {
    if (sHtml.empty() || sData.empty())
        return {};
    // An expression that does not compile counts as finding nothing, so the caller goes on to the
    // next alternative.
    auto compiled = regex::Compile(sData);
    if (!compiled)
        return {};
    std::string acc;
    regex::ForEachMatch(*compiled, sHtml, budget, [&](const regex::RegexMatch& m) {
        // The separator goes before each value, empty ones included, and the first is removed at
        // the end: "a", "" and "b" collect as "^a^^b" and return as "a^^b". A single empty value
        // therefore returns as no result.
        acc += '^';
        if (clean)
            acc += CleanField(m.Group(1), iLen);
        else
            acc += m.Group(1);
        return true;
    });
    // Values gathered before the budget ended are dropped, so a partial list is not taken for the
    // full one.
    if (budget.end() != regex::MatchBudget::End::None)
        return {};
    if (!acc.empty())
        acc.erase(0, 1);
    return acc;
}

// The text between the first occurrence of the plain text before the marker and the next occurrence
// of the plain text after it; iStart is the 1-based byte position of the marker.
std::string CutValue(std::string_view sHtml, std::string_view sData, std::size_t iStart, bool clean,
                     std::size_t iLen) {
    if (sHtml.empty() || sData.empty() || iStart == 0 || iStart - 1 > sData.size())
        return {};
    // For "<b>(:SP:)</b>" iStart is 4: before is the first 3 bytes, and after starts at offset 3 +
    // 6 = 9, giving "</b>". That the marker really stands at iStart is the caller's duty; it is
    // not checked.
    const std::string_view before = sData.substr(0, iStart - 1);
    const std::size_t afterPos = iStart - 1 + kCutMarker.size();
    // Both sides need text, so a template that begins or ends with the marker finds nothing.
    if (before.empty() || afterPos >= sData.size())
        return {};
    const std::string_view after = sData.substr(afterPos);
    std::size_t from = FindText(sHtml, before);
    if (from == std::string_view::npos)
        return {};
    // The end is searched for behind the start text, so an earlier occurrence does not count: in
    // "x</b><b>Acme</b>" the cut runs from 8 to 12 and gives "Acme".
    from += before.size();
    const std::size_t to = FindText(sHtml, after, from);
    if (to == std::string_view::npos)
        return {};
    const std::string_view between = sHtml.substr(from, to - from);
    return clean ? CleanField(between, iLen) : std::string(between);
}

std::string FirstAlternative(std::string_view sHtml, std::string_view sData, bool clean, std::size_t iLen,
                             regex::MatchBudget& budget) {
    std::string result;
    if (sHtml.empty() || sData.empty())
        return result;
    ForEachAlternative(sData, [&](std::string_view alt) {
        // A marker makes the whole alternative plain text; the + 1 turns its offset into the
        // 1-based position CutValue expects.
        const std::size_t marker = alt.find(kCutMarker);
        if (marker != std::string_view::npos)
            result = CutValue(sHtml, alt, marker + 1, clean, iLen);
        else
            result = RegexValues(sHtml, alt, clean, iLen, budget);
        // An alternative that ran out of the budget leaves none for the next ones.
        return !result.empty() || budget.end() != regex::MatchBudget::End::None;
    });
    return result;
}

// The integer written in text (blanks around it allowed); -1 when it is not one.
long long IntOrMinus1(std::string_view text) {
    text = Trim(text);
    // std::from_chars takes a minus sign but no plus sign, so the plus is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up and fit: " +3 " gives 3, while "3a" and a number too large
    // for long long give -1.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return -1;
    return value;
}

}  // namespace

std::string GetMatch(std::string_view sHtml, std::string_view sData, std::size_t iLen,
                     regex::MatchBudget& budget) {
    try {
        return FirstAlternative(sHtml, sData, true, iLen, budget);
    } catch (...) {
        LogCaughtException(logCrawl, "matching a template");
        return {};
    }
}

std::string GetMatch(std::string_view sHtml, std::string_view sData, std::size_t iLen) {
    regex::MatchBudget budget;
    return GetMatch(sHtml, sData, iLen, budget);
}

std::string GetMatchMB(std::string_view sHtml, std::string_view sData, std::size_t iLen) {
    try {
        regex::MatchBudget budget;
        // The text is not split at "||" here; it is compiled as one expression.
        return RegexValues(sHtml, sData, true, iLen, budget);
    } catch (...) {
        LogCaughtException(logCrawl, "matching a template for every value");
        return {};
    }
}

std::string GetMatchMB2(std::string_view sHtml, std::string_view sData, std::size_t iStart,
                        std::size_t iLen) {
    try {
        return CutValue(sHtml, sData, iStart, true, iLen);
    } catch (...) {
        LogCaughtException(logCrawl, "cutting a value");
        return {};
    }
}

std::string GetMatchMB3(const std::vector<std::string>& slResultList, std::string_view sData,
                        std::size_t iLen) {
    std::string result;
    if (sData.empty() || slResultList.empty())
        return result;
    try {
        ForEachAlternative(sData, [&](std::string_view alt) {
            // Indexes count from 0, and unusable ones are passed over: "7||1" on a block of three
            // elements skips 7 and takes the second element. The first index in range ends the
            // search even when its cleaned value is empty.
            const long long n = IntOrMinus1(alt);
            if (n < 0 || static_cast<unsigned long long>(n) >= slResultList.size())
                return false;
            result = CleanField(slResultList[static_cast<std::size_t>(n)], iLen);
            return true;
        });
    } catch (...) {
        LogCaughtException(logCrawl, "picking a value of a split block");
        result.clear();
    }
    return result;
}

std::string CleanField(std::string_view value, std::size_t iLen) {
    std::string s;
    if (value.find('<') != std::string_view::npos) {
        // Drop the tags and keep the text between them; a "<" that is never closed empties the value.
        s.reserve(value.size());
        std::size_t pos = 0;
        while (true) {
            const std::size_t open = value.find('<', pos);
            if (open == std::string_view::npos) {
                s.append(value.substr(pos));
                break;
            }
            s.append(value.substr(pos, open - pos));
            const std::size_t close = value.find('>', open + 1);
            if (close == std::string_view::npos)
                return {};
            pos = close + 1;
        }
        // Lowercasing happens only to values that held a tag: "<b>ACME</b>" becomes "acme", but
        // "ACME" stays. It also lets the entity names below match in any case.
        AsciiLowerInPlace(s);
        ReplaceAll(s, "&quot;", "\"");
        // Decoded after the tags are gone, so a "<" written as an entity stays in the value and is
        // not taken for the start of a tag.
        ReplaceAll(s, "&lt;", "<");
        ReplaceAll(s, "&gt;", ">");
        s = std::string(Trim(s));
    } else {
        s.assign(value);
    }
    // Comes before the runs are joined and the ends trimmed, so spaces made from entities are
    // treated like the others.
    ReplaceAll(s, "&nbsp;", " ");
    // Runs of spaces become one space, then BEL characters go.
    if (s.find("  ") != std::string::npos) {
        // Compacts in place; out never overtakes i, so no unread byte is overwritten. Only the
        // space character is joined, not tabs or line breaks.
        std::size_t out = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == ' ' && out > 0 && s[out - 1] == ' ')
                continue;
            s[out++] = s[i];
        }
        s.resize(out);
    }
    std::erase(s, '\a');
    const std::string_view trimmed = Trim(s);
    // No byte counts more than 2, whether it starts a character or not.
    if (trimmed.size() <= iLen / 2)
        return std::string(trimmed);
    // With iLen 50, values of up to 25 bytes have returned already; only longer ones need their
    // width measured.
    return std::string(CutToGbkWidth(trimmed, iLen));
}

// Unlike CleanField, it keeps the letter case and sets no length limit, as a link must stay
// usable.
std::string CleanLink(std::string_view value) {
    std::string s;
    const std::string_view trimmed = Trim(value);
    s.reserve(trimmed.size());
    for (char c : trimmed)
        if (c != '"' && c != '\'')
            s += c;
    ReplaceAll(s, "&nbsp;", "");
    // Cutting at both signs leaves the address alone when a match ran too far: /c/1.html>Acme</a>
    // is cut to /c/1.html>Acme and then to /c/1.html.
    const std::size_t lt = s.find('<');
    if (lt != std::string::npos)
        s.resize(lt);
    const std::size_t gt = s.find('>');
    if (gt != std::string::npos)
        s.resize(gt);
    return s;
}

std::string MatchTest(std::string_view sHtml, std::string_view sData, regex::MatchBudget& budget) {
    try {
        // Without cleaning iLen is not used, so the value passed for it has no effect.
        return FirstAlternative(sHtml, sData, false, std::numeric_limits<std::size_t>::max(), budget);
    } catch (...) {
        LogCaughtException(logCrawl, "testing a template");
        return {};
    }
}

std::string MatchTest(std::string_view sHtml, std::string_view sData) {
    regex::MatchBudget budget;
    return MatchTest(sHtml, sData, budget);
}

namespace {

// An empty expression is no fault, as the matchers return nothing for it without compiling it.
std::optional<TemplateFault> ExpressionFault(std::string_view expression) {
    if (expression.empty())
        return std::nullopt;
    std::string reason = regex::CompileError(expression);
    if (reason.empty())
        return std::nullopt;
    return TemplateFault{std::string(expression), std::move(reason)};
}

std::optional<TemplateFault> FieldTemplateFault(std::string_view t) {
    for (const std::string& alternative : SplitText(t, kAltSeparator)) {
        if (alternative.find(kCutMarker) != std::string::npos)
            continue;  // a cut template is plain text
        if (auto fault = ExpressionFault(alternative))
            return fault;
    }
    return std::nullopt;
}

}  // namespace

std::optional<TemplateFault> FindTemplateFault(TemplateKind kind, std::string_view storedTemplate) {
    // The parts are taken from the decoded text, so a reported expression is in decoded form too.
    const std::string t = DecodeTemplateText(storedTemplate);
    switch (kind) {
        case TemplateKind::Field:
            return FieldTemplateFault(t);
        case TemplateKind::List:
            for (const std::string& alternative : SplitText(t, "$$")) {
                // Of "E$N$X||U" only E is compiled; neither the exclusion X nor the address
                // template U is checked.
                const std::string rule = SplitAtFirst(alternative, kAltSeparator).first;
                if (auto fault = ExpressionFault(SplitAtFirst(rule, "$N$").first))
                    return fault;
            }
            return std::nullopt;
        case TemplateKind::CompanyName: {
            std::string name = t;
            // Without "$$" there are no follow-up rules and the whole text is the name part.
            if (const std::size_t rulesEnd = t.find("$$"); rulesEnd != std::string::npos) {
                for (const std::string& rule :
                     SplitText(std::string_view(t).substr(0, rulesEnd), kAltSeparator)) {
                    if (auto fault = ExpressionFault(SplitAtFirst(rule, "^").first))
                        return fault;
                }
                name = t.substr(rulesEnd + 2);
            }
            if (name.find("(SPLIT)") == std::string::npos)
                return FieldTemplateFault(name);
            // For "B(SPLIT),||N" the block template B is checked first, then N, which follows the
            // first "||" of the rest; the separator "," is not an expression.
            const auto [block, rest] = SplitAtFirst(name, "(SPLIT)");
            if (auto fault = FieldTemplateFault(block))
                return fault;
            return FieldTemplateFault(SplitAtFirst(rest, kAltSeparator).second);
        }
    }
    return std::nullopt;
}

}  // namespace torvane

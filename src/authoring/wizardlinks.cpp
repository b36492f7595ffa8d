/*
 * Works out two templates from the links of a list page: a pattern that company links match, and
 * the address of a list page with its number as an expression. CollectLinks gathers the links, and
 * both derivations rest on CompareAddresses, which turns the differing parts of two addresses into
 * groups. DeriveListTemplate and ListTemplateCandidates compare company links with each other;
 * DeriveListUrlTemplate compares the page's own address with that of a further page and has
 * PageNumberTemplate put the page expression in. CheckListTemplates finally tests both templates
 * on downloaded pages 1 and 3.
 */
#include "authoring/wizardlinks.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>
#include <utility>

#include "crawl/match.h"
#include "util/expr.h"
#include "util/regex.h"
#include "util/strings.h"
#include "util/text.h"
#include "util/url.h"

namespace torvane {
namespace {

constexpr std::size_t npos = std::string_view::npos;
// TryListPageAddress and PageNumberTemplate search finished patterns for these groups as plain
// text, so a change of spelling must reach the patterns and the searches alike.
constexpr std::string_view kDigitsGroup = "(\\d+)";
constexpr std::string_view kAnyGroup = "(\\S+)";

// "-" does not separate: "list-2.html" splits into "list-2", "." and "html", and the number has to
// be found inside the token later.
bool IsSeparator(char c) {
    return c == '&' || c == '.' || c == '/' || c == '=' || c == '?' || c == '_';
}

// Holds for an empty text as well, so an empty token compared with a number gives the digits
// group.
bool AllDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Separators and the (possibly empty) texts before, between and after them.
std::vector<std::string_view> AddressTokens(std::string_view s) {
    // "a.asp?id=5" gives "a", ".", "asp", "?", "id", "=" and "5". Keeping separators and empty
    // texts as tokens means that n separators make 2n + 1 tokens and that joining them restores
    // the address.
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (IsSeparator(s[i])) {
            tokens.push_back(s.substr(start, i - start));
            tokens.push_back(s.substr(i, 1));
            start = i + 1;
        }
    }
    tokens.push_back(s.substr(start));
    return tokens;
}

// The first single-quoted text in value that holds "." or "?" (the address of an "onClick" handler).
std::optional<std::string> QuotedAddress(std::string_view value) {
    std::size_t open = value.find('\'');
    while (open != npos) {
        const std::size_t close = value.find('\'', open + 1);
        if (close == npos)
            break;
        const std::string_view quoted = value.substr(open + 1, close - open - 1);
        if (quoted.find_first_of(".?") != npos)
            return std::string(quoted);
        // The search resumes behind the closing quote, so the quotes stay paired: in
        // "go('x','a.asp?id=1')" the text x is passed over and a.asp?id=1 is returned.
        open = value.find('\'', close + 1);
    }
    return std::nullopt;
}

// A link text that names a company: it holds a company-name keyword and is wider than 5 (GBK).
bool NamesCompany(std::string_view text, const std::vector<std::string>& companyName) {
    return ContainsKeyword(text, companyName) && GbkWidth(text) > 5;
}

// In a regular expression a bare "?" would make the character before it optional and not match the
// question mark of the address: "view.asp?id=(\d+)" has to become "view.asp\?id=(\d+)".
std::string EscapeFirstQuestionMark(std::string s) {
    const std::size_t q = s.find('?');
    if (q != npos)
        s.insert(q, 1, '\\');
    return s;
}

void ReplaceFirst(std::string& s, std::string_view from, std::string_view to) {
    const std::size_t at = s.find(from);
    if (at != npos)
        s.replace(at, from.size(), to);
}

// The text after the last "/" of the address without its query.
std::string LastPathSegment(std::string_view url) {
    // The query goes first because it may itself hold a "/". An address ending in "/" gives an
    // empty name.
    url = url.substr(0, url.find('?'));
    const std::size_t slash = url.rfind('/');
    return std::string(slash == npos ? url : url.substr(slash + 1));
}

// Group 1 of every match of pattern in text.
std::vector<std::string> Groups(std::string_view text, const regex::CompiledRegex* pattern) {
    std::vector<std::string> groups;
    if (pattern) {
        regex::ForEachMatch(*pattern, text, [&](const regex::RegexMatch& m) {
            groups.emplace_back(m.Group(1));
            return true;
        });
    }
    return groups;
}

std::optional<std::int64_t> WholeNumber(std::string_view s) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Trailing characters, an empty text and a number too large for 64 bits all give nullopt;
    // leading zeros are accepted, so "01" is 1.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// The page-number expression of a list whose page 1 has number first and whose numbers grow by step.
std::string PageExpression(std::int64_t first, std::int64_t step) {
    if (step == 1 && first == 1)
        return "(PAGENUM)";
    // With first 0 and step 20 the result is "<((PAGENUM)-1)*20>", which gives 0, 20 and 40 for
    // pages 1 to 3. A step of 1 and a first number of 0 are left out of the expression.
    std::string e = "<((PAGENUM)-1)";
    if (step != 1)
        e += "*" + std::to_string(step);
    if (first != 0)
        e += "+" + std::to_string(first);
    return e + ">";
}

}  // namespace

PageLinks CollectLinks(const HtmlScanner& page, const std::vector<std::string>& linkInnerTags,
                       const WizardLog& debugLog) {
    PageLinks links;
    std::string tag;
    std::string previousTag;
    std::string address;
    for (const HtmlItem& item : page.items()) {
        if (item.kind == HtmlItemKind::Tag) {
            std::string name = AsciiLower(page.Name(item));
            // An inner tag leaves tag at "a", so the text in "<a><b>Co" still counts as the link's
            // text. Its parameters then pass through the loop below as well.
            if (std::find(linkInnerTags.begin(), linkInnerTags.end(), name) == linkInnerTags.end())
                tag = std::move(name);
            if (tag != "a")
                continue;
            for (const HtmlParam& param : item.params) {
                const std::string_view paramName = page.Text(param.name);
                const std::string_view value = page.Text(param.value);
                if (AsciiLower(TrimBlanks(paramName)) == "href") {
                    address = value;
                } else if (paramName == "onClick" && address == "#") {
                    if (auto quoted = QuotedAddress(value))
                        address = std::move(*quoted);
                }
                // Runs after every parameter, so one address can enter all several times;
                // DeriveListUrlTemplate skips an entry equal to its current prefix.
                if (!address.empty())
                    links.all.push_back(address);
            }
        } else if (item.kind == HtmlItemKind::Text) {
            const std::string text(TrimBlanks(page.Text(item)));
            if (debugLog)
                debugLog({.detail = text + "," + address + "," + tag});
            // "<a><b>Co</b>Ltd</a>": the text after the inner tag's end belongs to the short link text.
            if (previousTag == "a" && tag.find('/') != npos && !links.texts.empty() &&
                GbkWidth(links.texts.back()) <= 5) {
                links.texts.back() += text;
            }
            // Must be set before tag is cleared below: the next text learns from it that it
            // follows a link's text. It changes with every text, so a link text is extended once
            // at most.
            previousTag = tag;
            // Text and address are pushed together, so equal indexes in texts and addresses belong
            // to one link. An empty text leaves tag and address waiting for the next text of the
            // link.
            if (tag == "a" && !address.empty() && !text.empty()) {
                links.texts.push_back(text);
                links.addresses.push_back(address);
                tag.clear();
                address.clear();
            }
        }
    }
    return links;
}

std::string CompareAddresses(std::string_view x, std::string_view y) {
    if (x == y)
        return {};
    const std::vector<std::string_view> a = AddressTokens(x);
    const std::vector<std::string_view> b = AddressTokens(y);
    if (a.size() != b.size())
        return {};
    std::string pattern;
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) {
            pattern += a[i];
            continue;
        }
        // Two differing tokens are allowed, the third ends the comparison. "v.asp?id=12&t=a" and
        // "v.asp?id=15&t=b" give "v.asp?id=(\d+)&t=(\S+)". The "?" is still unescaped here;
        // callers see to that.
        if (++differing == 3)
            return {};
        pattern += AllDigits(a[i]) && AllDigits(b[i]) ? kDigitsGroup : kAnyGroup;
    }
    return pattern;
}

ListTemplate DeriveListTemplate(const PageLinks& links, const std::vector<std::string>& companyName) {
    ListTemplate result;
    bool haveFirst = false;
    for (std::size_t i = 0; i < links.texts.size() && i < links.addresses.size(); ++i) {
        const std::string& text = links.texts[i];
        if (!NamesCompany(text, companyName))
            continue;
        const std::string& address = links.addresses[i];
        if (!haveFirst) {
            result.firstLink = address;
            haveFirst = true;
            continue;
        }
        const std::string pattern(TrimBlanks(CompareAddresses(result.firstLink, address)));
        if (pattern.empty()) {
            // The later link takes over as the one to compare with, so each company link is tried
            // against the one just before it. If no pair fits, pattern stays empty and firstLink
            // holds the last company link.
            result.firstLink = address;
            continue;
        }
        result.pattern = EscapeFirstQuestionMark(pattern);
        result.secondLink = address;
        return result;
    }
    return result;
}

std::vector<ListTemplate> ListTemplateCandidates(const PageLinks& links,
                                                 const std::vector<std::string>& companyName) {
    std::vector<ListTemplate> candidates;
    std::set<std::string> patterns;
    ListTemplate first = DeriveListTemplate(links, companyName);
    // The result of DeriveListTemplate leads the list; the set keeps the pair loop below from
    // adding the same pattern again.
    if (!first.pattern.empty()) {
        patterns.insert(first.pattern);
        candidates.push_back(std::move(first));
    }
    // The company links, with their token counts: addresses of different counts never compare.
    std::vector<std::pair<const std::string*, std::size_t>> companies;
    for (std::size_t i = 0; i < links.texts.size() && i < links.addresses.size(); ++i) {
        if (NamesCompany(links.texts[i], companyName))
            companies.emplace_back(&links.addresses[i], AddressTokens(links.addresses[i]).size());
    }
    for (std::size_t j = 1; j < companies.size(); ++j) {
        // Counts down from j - 1 to 0, so each company link meets its nearest predecessors first
        // and patterns from neighbouring links come earlier in the list.
        for (std::size_t i = j; i-- > 0;) {
            if (companies[i].second != companies[j].second)
                continue;
            std::string pattern(TrimBlanks(CompareAddresses(*companies[i].first, *companies[j].first)));
            if (pattern.empty())
                continue;
            pattern = EscapeFirstQuestionMark(std::move(pattern));
            if (patterns.insert(pattern).second)
                candidates.push_back({std::move(pattern), *companies[i].first, *companies[j].first});
        }
    }
    return candidates;
}

// For b "list1" and a "list2" the prefix "list" is in a and "list1" is not, which gives
// "list(\d+)". For "1" and "2" the first character already fails and the result is "(\d+)".
std::string NumberPattern(std::string_view b, std::string_view a) {
    if (b.empty())
        return {};
    // The shortest prefix of b (in whole characters) that a does not hold ends at the page number.
    for (std::size_t end = 0; end < b.size();) {
        const std::size_t last = end;
        end = std::min(b.size(), end + Utf8SeqLen(static_cast<unsigned char>(b[end])));
        if (a.find(b.substr(0, end)) == npos)
            return std::string(b.substr(0, last)) + std::string(kDigitsGroup);
    }
    // a holds all of b: the number is the whole token.
    return std::string(kDigitsGroup);
}

std::string PageNumberTemplate(std::string_view base, std::string_view page2, std::string_view pattern) {
    const auto compiled = regex::Compile(pattern);
    const std::vector<std::string> b = Groups(base, compiled.get());
    const std::vector<std::string> a = Groups(page2, compiled.get());
    // Without a number that differs there is nothing to count with, so page2 itself is returned as
    // an address without a page expression. Groups that differ but are not whole numbers give an
    // empty result instead.
    if (b.size() != a.size() || b == a || pattern.find(kDigitsGroup) == npos)
        return std::string(page2);
    std::optional<std::int64_t> first;
    std::int64_t step = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (b[i] == a[i])
            continue;
        const auto c = WholeNumber(b[i]);
        const auto n = WholeNumber(a[i]);
        if (!c || !n)
            return {};
        // Texts such as "1" and "01" differ while their numbers do not; they would give a step of
        // 0.
        if (*c == *n)
            continue;
        first = *c;
        step = *n - *c;
    }
    if (!first)
        return std::string(page2);
    std::string result(pattern);
    ReplaceFirst(result, kDigitsGroup, PageExpression(*first, step));
    // The result is an address and no longer a regular expression, so the escape from
    // EscapeFirstQuestionMark is taken back. With "1" on base and "2" on page2,
    // "list.asp\?p=(\d+)" becomes "list.asp?p=(PAGENUM)".
    ReplaceFirst(result, "\\?", "?");
    return result;
}

std::string ListPageLinkAddress(std::string_view base, std::string_view link) {
    std::string address(TrimBlanks(link));
    // A bare query belongs to the page's own name: "?page=2" on a base ending in "/a/list.asp"
    // becomes "list.asp?page=2" before it is joined.
    if (address.starts_with('?'))
        address = LastPathSegment(base) + address;
    return JoinUrl(base, address);
}

std::string TryListPageAddress(std::string_view base, std::string_view address) {
    const std::string page2 = ListPageLinkAddress(base, address);
    std::string pattern = CompareAddresses(base, page2);
    if (pattern.empty())
        return {};
    pattern = EscapeFirstQuestionMark(std::move(pattern));
    // A page number inside a longer token shows up as the any group. For pages "list1.asp" and
    // "list2.asp" the pattern ends in "(\S+).asp"; NumberPattern narrows the group to "list(\d+)",
    // so that PageNumberTemplate finds digits to replace.
    if (const std::size_t any = pattern.find(kAnyGroup); any != npos) {
        const auto compiled = regex::Compile(pattern);
        auto firstGroup = [&](std::string_view text) {
            const std::vector<std::string> groups = Groups(text, compiled.get());
            return CleanLink(groups.empty() ? std::string() : groups.front());
        };
        pattern.replace(any, kAnyGroup.size(), NumberPattern(firstGroup(base), firstGroup(page2)));
    }
    return PageNumberTemplate(base, page2, pattern);
}

std::string DeriveListUrlTemplate(std::string_view base, const PageLinks& links, const AskNextPageUrl& ask) {
    static const std::vector<std::string> kNextPageTexts = {"下页", "2", "3", "下一页"};
    for (std::size_t i = 0; i < links.texts.size() && i < links.addresses.size(); ++i) {
        // The keywords are found anywhere in the text, so "12" counts as a page link too. A link
        // that yields no template does not end the search.
        if (!ContainsKeyword(links.texts[i], kNextPageTexts))
            continue;
        std::string result = TryListPageAddress(base, links.addresses[i]);
        if (!result.empty())
            return result;
    }
    // Links that extend the page's own name ("list.asp" → "list.asp?page=2" → …).
    std::string prefix = LastPathSegment(base);
    for (const std::string& entry : links.all) {
        if (!entry.starts_with(prefix) || entry == prefix || entry == base)
            continue;
        // The next entry has to extend this one, so the search follows a chain of ever longer
        // addresses, and repeats of the same entry are skipped.
        prefix = entry;
        std::string result = TryListPageAddress(base, entry);
        if (!result.empty())
            return result;
    }
    std::optional<std::string> answer = ask ? ask() : std::nullopt;
    // Without an answer the last prefix is tried. If it leads back to base itself the result is
    // empty, because equal addresses have nothing to compare.
    return TryListPageAddress(base, answer ? *answer : prefix);
}

ListCheck CheckListTemplates(std::string_view listUrlTemplate, std::string_view listTemplate,
                             const PageDownload& download) {
    ListCheck check;
    std::string url1;
    try {
        url1 = ExpandPageUrl(listUrlTemplate, 1);
        // Stored before the checks below, so the caller has the address of page 3 even when the
        // check does not pass.
        check.page3Url = ExpandPageUrl(listUrlTemplate, 3);
    } catch (const ExprError&) {
        return check;
    }
    const auto compiled = regex::Compile(listTemplate);
    if (!compiled || !download)
        return check;
    const std::string page1 = download(url1);
    const std::string page3 = download(check.page3Url);
    // Equal pages mean that the page number in the address had no effect, so the list template is
    // not even counted on them.
    if (page1.empty() || page3.empty() || page1 == page3)
        return check;
    auto links = [&](std::string_view page, std::string* last) {
        std::size_t count = 0;
        regex::ForEachMatch(*compiled, page, [&](const regex::RegexMatch& m) {
            ++count;
            if (last)
                *last = CleanLink(m.Whole());
            return true;
        });
        return count;
    };
    std::string last;
    // Each page needs at least four matches, repeated links included. Page 3 is searched only if
    // page 1 has enough, and last ends up with its final match, since every match overwrites the
    // one before.
    if (links(page1, nullptr) > 3 && links(page3, &last) > 3) {
        check.passed = true;
        check.lastLinkOnPage3 = std::move(last);
    }
    return check;
}

}  // namespace torvane

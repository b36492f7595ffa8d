/*
 * Turns two company pages of one site into one cutting template per field row. ReadCompanyPage
 * reduces a page to its texts in page order. DeriveFieldTemplates walks those of page A, asks
 * FieldOfText which row a text labels, looks the label up on page B and has BuildFieldTemplate cut
 * the surroundings of the value out of the raw html. The texts thus decide what is label and
 * value, while the html supplies the template. Name, contact and position rows still empty go to
 * RepairTemplate, which recognises the value itself instead of a label. TemplatesCutCompanies
 * tries finished templates on both pages.
 */
#include "authoring/wizardfields.h"

#include <algorithm>
#include <cstddef>

#include "authoring/htmlscan.h"
#include "crawl/match.h"
#include "util/regex.h"
#include "util/strings.h"
#include "util/text.h"

namespace torvane {
namespace {

constexpr std::size_t npos = std::string::npos;
constexpr std::string_view kFullWidthSpace = "\u3000";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An empty text counts as blank too, since all_of holds for an empty range.
bool IsBlankText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsBlank);
}

// Runs of blanks that follow a non-blank, counted from the second character.
int SpaceRuns(std::string_view value) {
    // Trailing blanks make a run of their own, leading ones make none: "Li  Wei " gives 2, " Li"
    // gives 0. An untrimmed value can therefore get a wider capture than its trimmed form.
    int runs = 0;
    for (std::size_t i = 1; i < value.size(); ++i)
        if (IsBlank(value[i]) && !IsBlank(value[i - 1]))
            ++runs;
    return runs;
}

// Up to count characters of text before position at, or from position at on.
std::string_view CharsBefore(std::string_view text, std::size_t at, std::size_t count) {
    std::size_t from = at;
    while (count > 0 && from > 0) {
        --from;
        // Bytes of the form 10xxxxxx continue a UTF-8 character; stepping back over them keeps the
        // cut on a character boundary, so that no template starts with half a character.
        while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
            --from;
        --count;
    }
    return text.substr(from, at - from);
}
std::string_view CharsFrom(std::string_view text, std::size_t at, std::size_t count) {
    std::size_t to = at;
    while (count > 0 && to < text.size()) {
        // The min keeps a sequence cut short at the end of text from moving past that end.
        to = std::min(text.size(), to + Utf8SeqLen(static_cast<unsigned char>(text[to])));
        --count;
    }
    return text.substr(at, to - at);
}

struct LabelAndValue {
    std::string label;
    std::string value;
    bool inOne = false;  // "电话：0731-…": label and value in one text
};

// The label keeps its colon: "Tel: 0731" gives "Tel:" and " 0731" in one. After a bare "Tel:" the
// rest is narrower than 3, so the whole text is the label and next the value. The full-width colon
// is sought only when text has no ":" at all, and a colon in first place splits nothing.
LabelAndValue SplitLabel(const std::string& text, const std::string& next) {
    std::size_t colon = text.find(':');
    std::size_t colonSize = 1;
    if (colon == npos) {
        colon = text.find("：");
        colonSize = std::string_view("：").size();
    }
    if (colon != npos && colon > 0) {
        const std::string rest = text.substr(colon + colonSize);
        if (GbkWidth(TrimBlanks(rest)) >= 3)
            return {text.substr(0, colon + colonSize), rest, true};
    }
    return {text, next, false};
}

// The template of a value in html: the text from the label to the value, the capture and the four
// characters after the value. Empty when the label or, after it, the value is not found.
std::string BuildFieldTemplate(std::string_view html, std::string_view label, std::string_view value) {
    label = TrimBlanks(label);
    value = TrimBlanks(value);
    if (label.empty() || value.empty())
        return {};
    const std::size_t labelPos = html.find(label);
    if (labelPos == npos)
        return {};
    // Starting behind the label keeps an equal text earlier in the page, or inside the label, from
    // being taken for the value.
    const std::size_t valuePos = html.find(value, labelPos + label.size());
    if (valuePos == npos)
        return {};
    // For "Tel:</td><td>0731</td></tr>" with label "Tel:" and value "0731", before is
    // "Tel:</td><td>", after is "</td" and the capture is "(\S+)". The tags between label and
    // value become part of the template and anchor it.
    const std::string_view before = html.substr(labelPos, valuePos - labelPos);
    const std::string_view after = CharsFrom(html, valuePos + value.size(), 4);
    const std::string capture = ValueCapture(value);
    // A cut template is plain text: its parts are found as they stand.
    if (capture == "(:SP:)")
        return std::string(before) + capture + std::string(after);
    return regex::EscapeText(before) + capture + regex::EscapeText(after);
}

// Group 1 of every match of expression in text, joined by "^".
std::string JoinedValues(std::string_view text, std::string_view expression) {
    std::string joined;
    const auto compiled = regex::Compile(expression);
    // To the caller, an expression that does not compile looks like one without matches.
    if (!compiled)
        return joined;
    // A flag marks the first value, because joined may still be empty after it: the groups "" and
    // "x" give "^x".
    bool first = true;
    regex::ForEachMatch(*compiled, text, [&](const regex::RegexMatch& m) {
        if (!first)
            joined += '^';
        first = false;
        joined += m.Group(1);
        return true;
    });
    return joined;
}

// Calling an empty std::function throws std::bad_function_call, hence the test here and in
// LogText.
void Log(const WizardLog& log, WizardStep step, std::size_t field = 0) {
    if (log)
        log({.step = step, .field = field});
}

void LogText(const WizardLog& log, std::string text) {
    if (log)
        log({.step = WizardStep::Debug, .detail = std::move(text)});
}

}  // namespace

CompanyPageTexts ReadCompanyPage(std::string html, const WizardLog& debugLog) {
    CompanyPageTexts page;
    const HtmlScanner scanner(
        html, [&](std::string_view message, std::string_view) { LogText(debugLog, std::string(message)); });
    for (const HtmlItem& item : scanner.items()) {
        if (item.kind != HtmlItemKind::Text)
            continue;
        const std::string_view text = scanner.Text(item);
        // Just the texts that are exactly one line break go. Longer blank texts, such as two line
        // breaks, stay in the list, and DeriveFieldTemplates has to step over them.
        if (text == "\r\n" || text == "\n" || text == "\r" || text.find("function") != std::string_view::npos)
            continue;
        page.texts.emplace_back(text);
        LogText(debugLog, page.texts.back());
    }
    // The scanner was built on html, so the move waits until the last text has been copied out.
    page.html = std::move(html);
    return page;
}

std::optional<std::size_t> FieldOfText(std::string_view text, const std::vector<WizardFieldRow>& rows) {
    // A label spaced out as "电 话" thus still matches the keyword "电话". The keywords are not
    // treated this way, so one with an inner space finds nothing.
    const std::string cleaned = ReplaceAll(ReplaceAll(CleanLink(text), " ", ""), kFullWidthSpace, "");
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (ContainsKeyword(cleaned, rows[i].keywords))
            return i;
    return std::nullopt;
}

std::string ValueCapture(std::string_view value) {
    // The parts after the first \S+ may match nothing, so a capture also fits values with fewer
    // runs: the one derived from "Li Wei" takes "Li" as well.
    switch (SpaceRuns(value)) {
        case 0:
            return "(\\S+)";
        case 1:
            return "(\\S+\\s*\\S*)";
        case 2:
            return "(\\S+\\s*\\S*\\s*\\S*)";
        default:
            return "(:SP:)";
    }
}

void DeriveFieldTemplates(const CompanyPageTexts& pageA, const CompanyPageTexts& pageB,
                          const WizardKeywords& keywords, std::vector<std::string>& templates,
                          const WizardLog& log) {
    const std::vector<std::string>& a = pageA.texts;
    const std::vector<std::string>& b = pageB.texts;
    const std::vector<WizardFieldRow>& rows = keywords.fieldRows;
    // Grows the list to one entry per row and never shrinks it; templates already there keep their
    // index.
    templates.resize(std::max(templates.size(), rows.size()));
    // Indexes may step back by one from k (label and value in one text), so they are signed; the walk
    // itself always moves forward.
    auto at = [](const std::vector<std::string>& texts, std::ptrdiff_t i) -> const std::string* {
        return i >= 0 && static_cast<std::size_t>(i) < texts.size() ? &texts[static_cast<std::size_t>(i)]
                                                                    : nullptr;
    };
    std::size_t k = 0;
    // The last text has no successor that could be its value, so it is not examined as a label.
    while (k + 1 < a.size()) {
        const std::optional<std::size_t> field = FieldOfText(a[k], rows);
        // Passing over filled rows leaves the given templates alone and lets the first label that
        // yields a template decide its row.
        if (!field || !templates[*field].empty()) {
            ++k;
            continue;
        }
        LabelAndValue lv = SplitLabel(a[k], a[k + 1]);
        const auto m =
            std::find_if(b.begin(), b.end(), [&](const std::string& t) { return t.starts_with(lv.label); });
        if (m == b.end() || m == b.begin()) {
            ++k;
            continue;
        }
        // Both indexes stand on the label; the value is expected one further on, at ka + 1 and mb
        // + 1.
        auto ka = static_cast<std::ptrdiff_t>(k);
        auto mb = m - b.begin();
        // Blank texts after the label on both pages stand between it and the value.
        auto skipBlank = [&] {
            const std::string* nextA = at(a, ka + 1);
            const std::string* nextB = at(b, mb + 1);
            // The indexes move together and only past blanks found on both pages, so that they
            // keep pointing at corresponding places.
            if (nextA && nextB && IsBlankText(*nextA) && IsBlankText(*nextB)) {
                ++ka;
                ++mb;
                const std::string* value = at(a, ka + 1);
                lv.value = value ? *value : std::string();
            }
        };
        // Label and value share text k, so after a step back ka + 1 is that text again: for k = 7,
        // ka becomes 6 and a[7] is compared. A separate value may have two blank texts before it,
        // one for each call of skipBlank.
        if (lv.inOne) {
            --ka;
            --mb;
        } else {
            skipBlank();
        }
        skipBlank();
        // With the label at 4, a blank at 5 and the value at 6, ka is 5: goOn(2) continues at 7,
        // past the value, and goOn(1) at 6, where the value is itself tried as a label. The max
        // guarantees progress when ka was stepped back.
        auto goOn = [&](std::ptrdiff_t step) { k = std::max(k + 1, static_cast<std::size_t>(ka + step)); };
        const std::string* shownA = at(a, ka + 1);
        const std::string* shownB = at(b, mb + 1);
        if (shownA && shownB && *shownA == *shownB) {
            goOn(2);  // the same on both pages: a caption, not a value
            continue;
        }
        const std::string tmpl = BuildFieldTemplate(pageA.html, lv.label, lv.value);
        if (tmpl.empty()) {
            goOn(1);
            continue;
        }
        templates[*field] = tmpl;
        Log(log, WizardStep::FieldMatched, *field);
        goOn(2);
    }
    Log(log, WizardStep::FieldsMatched);
    const std::pair<CompanyField, const std::vector<std::string>*> repairs[] = {
        {CompanyField::Name, &keywords.companyName},
        {CompanyField::Contact, &keywords.contact},
        {CompanyField::Position, &keywords.position},
    };
    for (const auto& [companyField, keys] : repairs) {
        for (std::size_t n = 0; n < rows.size(); ++n) {
            if (rows[n].field == companyField && templates[n].empty()) {
                templates[n] = RepairTemplate(n, *keys, pageA, pageB, log);
                // One attempt per field: further empty rows of the same field stay empty, whether
                // or not this repair succeeds.
                break;
            }
        }
    }
}

bool TemplatesCutCompanies(const std::vector<std::string>& templates, const std::vector<WizardFieldRow>& rows,
                           const CompanyPageTexts& pageA, const CompanyPageTexts& pageB) {
    const bool hasName = std::any_of(rows.begin(), rows.end(),
                                     [](const WizardFieldRow& r) { return r.field == CompanyField::Name; });
    for (std::size_t n = 0; n < rows.size() && n < templates.size(); ++n) {
        // Once there is a company-name row the other rows carry no weight, so an empty name
        // template leads to false however well they cut.
        if (templates[n].empty() || (hasName && rows[n].field != CompanyField::Name))
            continue;
        const auto width = static_cast<std::size_t>(FieldInfo(rows[n].field).cutWidth);
        const std::string a = GetMatch(pageA.html, templates[n], width);
        const std::string b = GetMatch(pageB.html, templates[n], width);
        if (!a.empty() && !b.empty() && a != b)
            return true;
    }
    return false;
}

std::string RepairTemplate(std::size_t n, const std::vector<std::string>& keywords,
                           const CompanyPageTexts& pageA, const CompanyPageTexts& pageB,
                           const WizardLog& log) {
    Log(log, WizardStep::RepairingField, n);
    const std::vector<std::string>& b = pageB.texts;
    for (std::size_t i = 2; i < pageA.texts.size(); ++i) {
        const std::string& text = pageA.texts[i];
        const std::string_view trimmed = TrimBlanks(text);
        // A text that page B shows as well belongs to the site's frame rather than to one company.
        // The texts are compared untrimmed, so a difference in outer blanks already makes them
        // distinct.
        if (!ContainsKeyword(text, keywords) || GbkWidth(trimmed) <= 5 || SpaceRuns(trimmed) >= 2 ||
            std::find(b.begin(), b.end(), text) != b.end()) {
            continue;
        }
        // The trimmed text has at most one run and trailing blanks add at most one more, so the
        // capture is a regular expression and not the cut marker, which JoinedValues could not
        // use.
        const std::string capture = ValueCapture(text);
        const std::string_view html = pageA.html;
        // The same text may stand in several places of the html with different surroundings; each
        // place is tried until one works.
        for (std::size_t at = html.find(text); at != npos; at = html.find(text, at + 1)) {
            const std::string tmpl = regex::EscapeText(CharsBefore(html, at, 6)) + capture +
                                     regex::EscapeText(CharsFrom(html, at + text.size(), 6));
            const std::string values = JoinedValues(pageB.html, tmpl);
            // A "^" means that several places on page B fit, or that the value holds this
            // character; both are refused.
            if (!values.empty() && values.find('^') == npos) {
                Log(log, WizardStep::FieldMatched, n);
                return tmpl;
            }
        }
    }
    Log(log, WizardStep::FieldFailed, n);
    return {};
}

}  // namespace torvane

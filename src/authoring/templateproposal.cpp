#include "authoring/templateproposal.h"

#include <algorithm>

#include "crawl/match.h"
#include "store/settings.h"
#include "util/expr.h"
#include "util/numbers.h"
#include "util/regex.h"
#include "util/strings.h"
#include "util/text.h"
#include "util/url.h"

namespace torvane {
namespace {

// The longest template a proposal gives; a value further from its keyword is not taken as its value.
constexpr qsizetype kMaxProposal = 500;
const QString kNbsp = QStringLiteral("&nbsp;");

// Characters around a value that are not part of it: blanks and other controls, colons, and "&nbsp;".
bool IsNoise(QChar c) {
    return c.unicode() <= 32 || c == QLatin1Char(':') || c == QChar(0xFF1A);  // "："
}

// Where a value stands in the page: [begin, end).
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
};

// The text of page between begin and end without the noise at either end, as the page holds it (an
// "&nbsp;" inside the value stays, so the template finds the value where it stands).
Span ValueIn(QStringView page, qsizetype begin, qsizetype end) {
    while (begin < end) {
        if (IsNoise(page[begin]))
            ++begin;
        else if (page.sliced(begin, end - begin).startsWith(kNbsp))
            begin += kNbsp.size();
        else
            break;
    }
    while (end > begin) {
        if (IsNoise(page[end - 1]))
            --end;
        else if (page.sliced(begin, end - begin).endsWith(kNbsp))
            end -= kNbsp.size();
        else
            break;
    }
    return {begin, end};
}

// The length of a value as the limits count it (GBK width: ASCII 1, other characters 2), without
// the blanks, colons and "&nbsp;" inside it.
std::size_t ValueWidth(QStringView value) {
    QString text = value.toString();
    text.remove(kNbsp);
    text.removeIf(IsNoise);
    return GbkWidth(text.toStdString());
}

QString Escaped(QStringView text) {
    return QString::fromStdString(regex::EscapeText(text.toString().toStdString()));
}

// The template that cuts the value at span out of page[begin, end): the page text before and after
// the value taken literally, the value itself captured.
QString TemplateOf(QStringView page, qsizetype begin, Span value, qsizetype end) {
    return Escaped(page.sliced(begin, value.begin - begin)) +
           CapturePattern(page.sliced(value.begin, value.end - value.begin).toString()) +
           Escaped(page.sliced(value.end, end - value.end));
}

// One pass of the proposal over the keywords, on the part of the page from `from` on: a template
// (empty when no keyword gives one), or where to start again when a value stands in a drop-down list.
struct Pass {
    QString proposal;
    std::optional<qsizetype> again;
};

// next holds the first place of each keyword at or after an earlier start (-1: none, kUnknown: not
// looked for yet); a place before `from` is looked for again.
constexpr qsizetype kUnknown = -2;

Pass ProposeFrom(const QString& page, const QStringList& keywords, qsizetype from,
                 std::vector<qsizetype>& next) {
    const QStringView text(page);
    for (qsizetype k = 0; k < keywords.size(); ++k) {
        const QString& keyword = keywords[k];
        if (keyword.isEmpty())
            continue;
        qsizetype& at = next[static_cast<std::size_t>(k)];
        if (at == kUnknown || (at >= 0 && at < from))
            at = page.indexOf(keyword, from);
        if (at < 0)
            continue;
        // Deep in the page a keyword counts only right after a tag: elsewhere it is running text.
        if (at - from + 1 > 10 && !text.sliced(at - 8, 8).contains(QLatin1Char('>')))
            continue;
        // A template reaches no further than kMaxProposal characters from its keyword: no search for
        // the value goes beyond.
        const QStringView reach = text.sliced(at, std::min(page.size() - at, kMaxProposal));
        const auto find = [&](QChar c, qsizetype start) {
            const qsizetype found = reach.indexOf(c, start - at);
            return found < 0 ? found : at + found;
        };
        // The value between the keyword and the next tag.
        const qsizetype lt = find(QLatin1Char('<'), at);
        if (lt > at + keyword.size()) {
            const Span value = ValueIn(text, at + keyword.size(), lt);
            if (ValueWidth(text.sliced(value.begin, value.end - value.begin)) >= 2)
                return {TemplateOf(text, at, value, lt + 1), std::nullopt};
        }
        // Otherwise the first text wider than 2 between the tags that follow. The template reaches 3
        // characters past the "<" after the value for every tag passed.
        qsizetype cursor = at;
        for (qsizetype passed = 1;; ++passed) {
            const qsizetype gt = find(QLatin1Char('>'), cursor);
            if (gt < 0)
                break;
            cursor = gt + 1;
            const qsizetype close = find(QLatin1Char('<'), cursor);
            if (close < 0)
                break;  // no text between tags within reach
            const qsizetype end = std::min(page.size(), close + 1 + 3 * passed);
            if (end - at > kMaxProposal)
                break;
            const Span value = ValueIn(text, cursor, close);
            if (ValueWidth(text.sliced(value.begin, value.end - value.begin)) > 2) {
                if (text.sliced(at, end - at).contains(QLatin1String("</option>")))
                    return {QString(), cursor};
                return {TemplateOf(text, at, value, end), std::nullopt};
            }
            cursor = close + 1;
        }
    }
    return {};
}

// The proposal works on positions in the one page it is given: nothing of the page is copied, each
// place of a keyword is looked at no further than a template reaches, and a value passed over in a
// drop-down list starts the proposal again after it. So a page costs time in proportion to its
// length times the number of keywords, whatever it holds.
QString Propose(const QString& page, const QStringList& keywords) {
    std::vector<qsizetype> next(static_cast<std::size_t>(keywords.size()), kUnknown);
    qsizetype from = 0;
    while (true) {
        Pass pass = ProposeFrom(page, keywords, from, next);
        if (!pass.again)
            return pass.proposal;
        from = *pass.again;
    }
}

}  // namespace

QString CapturePattern(const QString& value) {
    const bool twoWords = value.contains(QLatin1Char(' ')) || value.contains(QLatin1String("\r\n"));
    return twoWords ? QStringLiteral("(\\S+\\s*\\S*)") : QStringLiteral("(\\S+)");
}

QString ProposeFieldTemplate(const QString& page, const QString& keywords) {
    return Propose(page, keywords.split(QLatin1Char(',')));
}

std::optional<int> PageCountOnPage(const std::string& page, const std::string& maxPageRules) {
    for (const std::string& rule : SplitText(maxPageRules, ",")) {
        const auto compiled = regex::Compile(rule);
        if (!compiled)
            continue;
        std::optional<std::string> group;
        regex::ForEachMatch(*compiled, page, [&](const regex::RegexMatch& m) {
            group = std::string(m.Group(1));
            return false;
        });
        if (group)
            return DigitsToInt(*group);
    }
    return std::nullopt;
}

Result<std::string> ReadPageCountRules(AppContext& app) {
    const Result<QString> rules = ReadXTCS(app.store().settings(), QStringLiteral("maxpagecs"),
                                           SettingDefault(QStringLiteral("maxpagecs"), app.deployment()));
    if (!rules)
        return rules.status();
    return rules->toStdString();
}

std::optional<AutoSetRefusal> CheckAutoSet(const EngineForm& form) {
    if (form.listUrl.trimmed().isEmpty())
        return AutoSetRefusal{QStringLiteral("企业列表页面不能为空，请重新输入"), false};
    if (form.listTemplate.trimmed().isEmpty())
        return AutoSetRefusal{QStringLiteral("企业页面不能为空，请重新输入"), true};
    return std::nullopt;
}

AutoSetOutcome AutoSetTemplates(const EngineForm& form, const std::string& maxPageRules,
                                const AutoSetFetcher& fetch, const std::atomic<bool>* cancel) {
    using Stop = AutoSetOutcome::Stop;
    AutoSetOutcome out;
    const auto cancelled = [&] {
        if (!cancel || !cancel->load())
            return false;
        out = AutoSetOutcome();
        out.stop = Stop::Cancelled;
        return true;
    };
    const std::string indexUrl = form.indexUrl.trimmed().toStdString();
    if (!indexUrl.empty()) {
        const bool empty = fetch(indexUrl, PageKind::List).empty();
        if (cancelled())
            return out;
        if (empty) {
            out.stop = Stop::IndexPageEmpty;
            return out;
        }
    }
    // List page 1 of the first list-page address (several are joined by "^").
    const std::string listUrls = form.listUrl.trimmed().toStdString();
    try {
        out.listPageUrl = ExpandPageUrl(SplitTextItem(listUrls, "^", 0), 1);
    } catch (const ExprError& error) {
        out.stop = Stop::BadListUrl;
        out.problem = QString::fromUtf8(error.what());
        return out;
    }
    const std::string listPage = fetch(out.listPageUrl, PageKind::List);
    if (cancelled())
        return out;
    if (form.pageCount.trimmed().isEmpty())
        out.pageCount = PageCountOnPage(listPage, maxPageRules);
    if (listPage.empty()) {
        out.stop = Stop::ListPageEmpty;
        return out;
    }
    // The first company link of the list template: its first alternative's link expression, with
    // the URL template after "||" and the exclusion after "$N$" as the crawl applies them.
    const std::string listTemplate = SplitTextItem(form.listTemplate.toStdString(), "$$", 0);
    // Named references, not structured bindings: the lambda below uses the template and the
    // exclusion, and clang before 16 cannot capture structured bindings.
    const auto templateParts = SplitAtFirst(listTemplate, "||");
    const std::string& rule = templateParts.first;
    const std::string& urlTemplate = templateParts.second;
    const auto ruleParts = SplitAtFirst(rule, "$N$");
    const std::string& expression = ruleParts.first;
    const std::string& exclusion = ruleParts.second;
    std::string link;
    if (const auto compiled = regex::Compile(expression)) {
        regex::ForEachMatch(*compiled, listPage, [&](const regex::RegexMatch& m) {
            std::string found = CleanLink(m.Whole());
            if (!urlTemplate.empty()) {
                const std::string built = ReplaceAll(urlTemplate, "(ID)", CleanLink(m.Group(1)));
                // A template that starts with "^" names a second page: the company page is the match.
                if (built.empty() || built[0] != '^')
                    found = built;
            }
            const std::string absolute = JoinUrl(out.listPageUrl, found);
            if (found.empty() || (!exclusion.empty() && absolute.find(exclusion) != std::string::npos))
                return true;
            link = absolute;
            return false;
        });
    }
    if (link.empty()) {
        out.stop = Stop::NoCompanyLink;
        return out;
    }
    out.companyPageUrl = link;
    const QString companyPage = QString::fromStdString(fetch(link, PageKind::Company));
    if (cancelled())
        return out;
    if (companyPage.isEmpty()) {
        out.stop = Stop::CompanyPageEmpty;
        return out;
    }
    for (std::size_t i = 0; i < form.templates.size(); ++i) {
        const TemplateRow& row = form.templates[i];
        if (cancelled())
            return out;
        if (!row.text.trimmed().isEmpty())
            continue;
        const QString proposal = ProposeFieldTemplate(companyPage, row.keywords);
        if (!proposal.isEmpty())
            out.proposals.emplace_back(i, proposal);
    }
    return out;
}

}  // namespace torvane

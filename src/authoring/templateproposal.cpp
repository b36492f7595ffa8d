#include "authoring/templateproposal.h"

#include "crawl/match.h"
#include "util/expr.h"
#include "util/numbers.h"
#include "util/regex.h"
#include "util/strings.h"
#include "util/url.h"

namespace torvane {
namespace {

// text without leading and trailing characters whose code is 32 or less.
QString TrimControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// Positions below are counted from 1, as the proposal's rules count them; 0 means "not found".
qsizetype Pos(QChar c, const QString& text) {
    return text.indexOf(c) + 1;
}

// The template that cuts value out of the candidate text.
QString WithCapture(QString candidate, const QString& value) {
    candidate.replace(value, CapturePattern(value));
    return candidate;
}

QString Propose(const QString& page, const QStringList& keywords) {
    for (const QString& keyword : keywords) {
        if (keyword.isEmpty())
            continue;
        const qsizetype at = page.indexOf(keyword);  // from 0
        if (at < 0)
            continue;
        // Deep in the page a keyword counts only right after a tag: elsewhere it is running text.
        if (at + 1 > 10 && !page.mid(at - 8, 8).contains(QLatin1Char('>')))
            continue;
        QString tail = page.mid(at);
        const qsizetype p = Pos(QLatin1Char('<'), tail);
        if (p > 0) {
            // The value stands between the keyword and the next tag.
            const QString candidate = tail.left(p);
            QString value =
                p - 1 > keyword.size() ? tail.mid(keyword.size(), p - 1 - keyword.size()) : QString();
            for (const char* noise : {":", "：", " ", "&nbsp;"})
                value.remove(QString::fromUtf8(noise));
            if (value.size() >= 2) {
                const QString result = WithCapture(candidate, value);
                if (!result.contains(QLatin1String("</option>")))
                    return result;
            }
        }
        // Otherwise the value is the first text of more than 2 characters between the tags that follow.
        qsizetype offset = 0;
        while (tail.contains(QLatin1Char('>'))) {
            const qsizetype close = Pos(QLatin1Char('>'), tail);
            offset += close;
            tail = tail.mid(close);
            const qsizetype q = Pos(QLatin1Char('<'), tail);
            const QString value = q > 0 ? TrimControls(tail.left(q - 1)) : QString();
            offset += q + 3;
            if (value.size() > 2) {
                QString candidate = WithCapture(page.mid(at, offset), value);
                candidate.replace(QLatin1String("?"), QLatin1String("\\?"));
                if (candidate.contains(QLatin1String("</option>")))
                    return Propose(tail, keywords);  // a drop-down list: take the next place after it
                return candidate.left(500);
            }
            tail = tail.mid(q);
        }
    }
    return {};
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

std::optional<AutoSetRefusal> CheckAutoSet(const EngineForm& form) {
    if (form.listUrl.trimmed().isEmpty())
        return AutoSetRefusal{QStringLiteral("企业列表页面不能为空，请重新输入"), false};
    if (form.listTemplate.trimmed().isEmpty())
        return AutoSetRefusal{QStringLiteral("企业页面不能为空，请重新输入"), true};
    return std::nullopt;
}

AutoSetOutcome AutoSetTemplates(const EngineForm& form, const std::string& maxPageRules,
                                const AutoSetFetcher& fetch) {
    using Stop = AutoSetOutcome::Stop;
    AutoSetOutcome out;
    const std::string indexUrl = form.indexUrl.trimmed().toStdString();
    if (!indexUrl.empty() && fetch(indexUrl, PageKind::List).empty()) {
        out.stop = Stop::IndexPageEmpty;
        return out;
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
    if (form.pageCount.trimmed().isEmpty())
        out.pageCount = PageCountOnPage(listPage, maxPageRules);
    if (listPage.empty()) {
        out.stop = Stop::ListPageEmpty;
        return out;
    }
    // The first company link of the list template: its first alternative's link expression, with
    // the URL template after "||" and the exclusion after "$N$" as the crawl applies them.
    const std::string listTemplate = SplitTextItem(form.listTemplate.toStdString(), "$$", 0);
    const auto [rule, urlTemplate] = SplitAtFirst(listTemplate, "||");
    const auto [expression, exclusion] = SplitAtFirst(rule, "$N$");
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
    if (companyPage.isEmpty()) {
        out.stop = Stop::CompanyPageEmpty;
        return out;
    }
    for (std::size_t i = 0; i < form.templates.size(); ++i) {
        const TemplateRow& row = form.templates[i];
        if (!row.text.trimmed().isEmpty())
            continue;
        const QString proposal = ProposeFieldTemplate(companyPage, row.keywords);
        if (!proposal.isEmpty())
            out.proposals.emplace_back(i, proposal);
    }
    return out;
}

}  // namespace torvane

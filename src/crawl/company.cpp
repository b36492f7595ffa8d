#include "crawl/company.h"

#include <algorithm>

#include "crawl/match.h"
#include "util/log.h"
#include "util/regex.h"
#include "util/strings.h"
#include "util/url.h"

namespace torvane {
namespace {

// In block-split mode the name part of the block is cut shorter.
constexpr std::size_t kSplitNameWidth = 50;
constexpr std::size_t kBlockWidth = 1000;

bool IsExtra(CompanyField f) {
    return static_cast<int>(f) >= static_cast<int>(CompanyField::Extra1);
}

}  // namespace

Company GetCompany(const std::string& sUrl, const std::string& sHtml, const TEngine& e,
                   const std::function<std::string(const std::string&)>& fetchFollowUp,
                   const regex::MatchLimits& limits, CutReport* report) {
    Company f;
    CutReport ownReport;
    CutReport& r = report ? *report : ownReport;
    const auto ranOut = [&r](CompanyField field) {
        return std::find(r.ranOut.begin(), r.ranOut.end(), field) != r.ranOut.end();
    };
    // Notes how the budget of one of a field's templates ended; false when the cutting must end.
    const auto settle = [&](const regex::MatchBudget& budget, CompanyField field) {
        if (budget.stopped()) {
            r.stopped = true;
            return false;
        }
        if (budget.ranOut() && !ranOut(field))
            r.ranOut.push_back(field);
        return true;
    };
    // The page, and the pages the follow-up rules fetch after it (copied only when there are any).
    std::string followed;
    std::string_view text = sHtml;
    std::string t = e.ComName;
    try {
        const size_t rulesEnd = t.find("$$");
        if (rulesEnd != std::string::npos) {
            const std::string rules = t.substr(0, rulesEnd);
            t = t.substr(rulesEnd + 2);
            for (const std::string& rule : SplitText(rules, "||")) {
                // Named references, not a structured binding: the lambda below uses the template,
                // and clang before 16 cannot capture structured bindings.
                const auto split = SplitAtFirst(rule, "^");
                const std::string& expression = split.first;
                const std::string& urlTemplate = split.second;
                auto compiled = regex::Compile(expression);
                if (!compiled)
                    return f;  // a follow-up rule that does not compile: no company
                std::string link;
                bool matched = false;
                // Each rule has a budget of its own: the fetches between them take no time of it.
                regex::MatchBudget budget(limits);
                regex::ForEachMatch(*compiled, sHtml, budget, [&](const regex::RegexMatch& m) {
                    matched = true;
                    link = urlTemplate.empty() ? CleanLink(m.Whole())
                                               : ReplaceAll(urlTemplate, "(ID)", CleanLink(m.Group(1)));
                    return false;
                });
                if (!settle(budget, CompanyField::Name))
                    return f;
                if (!matched)
                    continue;
                if (followed.empty())
                    followed = sHtml;
                followed += fetchFollowUp(JoinUrl(sUrl, link));
                text = followed;
            }
        }
        // One field template applied under a budget of its own.
        const auto cut = [&](CompanyField field, std::string_view templ, std::size_t width,
                             std::string& value) {
            regex::MatchBudget budget(limits);
            value = GetMatch(text, templ, width, budget);
            return settle(budget, field);
        };
        const bool split = t.find("(SPLIT)") != std::string::npos;
        std::vector<std::string> parts;
        if (split) {
            const auto [blockTemplate, rest] = SplitAtFirst(t, "(SPLIT)");
            std::string block;
            if (!cut(CompanyField::Name, blockTemplate, kBlockWidth, block))
                return f;
            const auto [separator, nameTemplate] = SplitAtFirst(rest, "||");
            parts = SplitText(block, separator);
            if (nameTemplate.empty())
                f[CompanyField::Name] = GetMatchMB3(parts, "0", kSplitNameWidth);
            else if (!cut(CompanyField::Name, nameTemplate, kSplitNameWidth, f[CompanyField::Name]))
                return f;
        } else if (!cut(CompanyField::Name, t, FieldInfo(CompanyField::Name).cutWidth,
                        f[CompanyField::Name])) {
            return f;
        }
        // A name template of which some part ran out finds no company.
        if (ranOut(CompanyField::Name))
            f[CompanyField::Name].clear();
        for (const CompanyFieldInfo& info : CompanyFields()) {
            // The name is cut above; the source and the query tool's fields have no template.
            if (info.field == CompanyField::Name || !*info.templateColumn)
                continue;
            const std::string& templ = TemplateOf(e, info.field);
            const auto width = static_cast<std::size_t>(info.cutWidth);
            // The additional fields are always cut from the page, never from the block.
            if (split && !IsExtra(info.field))
                f[info.field] = GetMatchMB3(parts, templ, width);
            else if (!cut(info.field, templ, width, f[info.field]))
                return f;
            if (info.field == CompanyField::Url)
                f[info.field] = CheckUrl(f[info.field]);
        }
    } catch (...) {
        // Fields cut so far stay.
        LogCaughtException(logCrawl, "cutting a company's fields");
    }
    return f;
}

std::vector<Company> CompanyRows(const Company& cut, const std::string& jobUrl, int engineId) {
    std::vector<Company> rows;
    if (cut[CompanyField::Name].empty())
        return rows;
    const size_t n = SplitText(cut[CompanyField::Name], "^").size();
    const std::string source = SplitAtFirst(jobUrl, "^").first;
    for (size_t v = 0; v < n; ++v) {
        Company row;
        for (int i = 0; i < kCompanyFieldCount; ++i)
            row.fields[static_cast<size_t>(i)] =
                SplitTextItem(cut.fields[static_cast<size_t>(i)], "^", static_cast<int>(v));
        row[CompanyField::Source] = source;
        row.engineId = engineId;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace torvane

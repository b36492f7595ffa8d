#include "crawl/company.h"

#include "crawl/match.h"
#include "util/regex.h"
#include "util/strings.h"
#include "util/url.h"

namespace torvane {

CompanyFields GetCompany(const std::string& sUrl, const std::string& sHtml, const TEngine& e,
                         const std::function<std::string(const std::string&)>& fetchFollowUp) {
    CompanyFields f;
    std::string text = sHtml;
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
                regex::ForEachMatch(*compiled, sHtml, [&](const regex::RegexMatch& m) {
                    matched = true;
                    link = urlTemplate.empty() ? CleanLink(m.Whole())
                                               : ReplaceAll(urlTemplate, "(ID)", CleanLink(m.Group(1)));
                    return false;
                });
                if (!matched)
                    continue;
                text += fetchFollowUp(JoinUrl(sUrl, link));
            }
        }
        if (t.find("(SPLIT)") != std::string::npos) {
            const auto [blockTemplate, rest] = SplitAtFirst(t, "(SPLIT)");
            const std::string block = GetMatch(text, blockTemplate, 1000);
            const auto [separator, nameTemplate] = SplitAtFirst(rest, "||");
            const std::vector<std::string> parts = SplitText(block, separator);
            f.name = nameTemplate.empty() ? GetMatchMB3(parts, "0", 50) : GetMatch(text, nameTemplate, 50);
            f.lxr = GetMatchMB3(parts, e.ComLxr, 30);
            f.zw = GetMatchMB3(parts, e.ComZW, 50);
            f.jyfw = GetMatchMB3(parts, e.ComJYFW, 150);
            f.tel = GetMatchMB3(parts, e.ComTel, 50);
            f.fax = GetMatchMB3(parts, e.ComFax, 50);
            f.mobile = GetMatchMB3(parts, e.commobile, 30);
            f.address = GetMatchMB3(parts, e.ComAddress, 255);
            f.postcode = GetMatchMB3(parts, e.ComPostCode, 10);
            f.email = GetMatchMB3(parts, e.ComEmail, 150);
            f.url = GetMatchMB3(parts, e.ComUrl, 200);
            f.jj = GetMatchMB3(parts, e.jj, 8000);
        } else {
            f.name = GetMatch(text, t, 150);
            f.lxr = GetMatch(text, e.ComLxr, 30);
            f.zw = GetMatch(text, e.ComZW, 50);
            f.jyfw = GetMatch(text, e.ComJYFW, 150);
            f.tel = GetMatch(text, e.ComTel, 50);
            f.fax = GetMatch(text, e.ComFax, 50);
            f.mobile = GetMatch(text, e.commobile, 30);
            f.address = GetMatch(text, e.ComAddress, 255);
            f.postcode = GetMatch(text, e.ComPostCode, 10);
            f.email = GetMatch(text, e.ComEmail, 150);
            f.url = GetMatch(text, e.ComUrl, 200);
            f.jj = GetMatch(text, e.jj, 8000);
        }
        f.url = CheckUrl(f.url);
        for (int i = 0; i < 8; ++i)
            f.cs[i] = GetMatch(text, e.cs[i], 8000);
    } catch (...) {
        // Fields cut so far stay.
    }
    return f;
}

std::vector<CompanyRow> CompanyRows(const CompanyFields& f, const std::string& jobUrl, int engineId) {
    std::vector<CompanyRow> rows;
    if (f.name.empty())
        return rows;
    const size_t n = SplitText(f.name, "^").size();
    const std::string source = SplitAtFirst(jobUrl, "^").first;
    auto item = [](const std::string& joined, size_t i) {
        return SplitTextItem(joined, "^", static_cast<int>(i));
    };
    for (size_t v = 0; v < n; ++v) {
        CompanyRow row;
        row.name = item(f.name, v);
        row.tel = item(f.tel, v);
        row.fax = item(f.fax, v);
        row.address = item(f.address, v);
        row.postcode = item(f.postcode, v);
        row.lxr = item(f.lxr, v);
        row.zw = item(f.zw, v);
        row.mobile = item(f.mobile, v);
        row.jyfw = item(f.jyfw, v);
        row.email = item(f.email, v);
        row.url = item(f.url, v);
        row.jj = item(f.jj, v);
        row.notefrom = source;
        row.engineId = std::to_string(engineId);
        for (int c = 0; c < 8; ++c)
            row.cs[c] = item(f.cs[c], v);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace torvane

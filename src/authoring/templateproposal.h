// The engine editor's "自动设置所有对应": the page count of a site's first list page and a cutting
// template proposed for every company field whose template is still empty, from the keyword lists
// of table fieldcaption and a sample company page.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "authoring/engineform.h"
#include "fetch/decode.h"
#include "store/appcontext.h"
#include "store/status.h"

namespace torvane {

// The capture pattern for a proposed value: "(\S+)", or "(\S+\s*\S*)" when the value holds a space
// or a carriage return and line feed pair.
QString CapturePattern(const QString& value);

// The field-template proposal for one field: the first keyword of the comma-separated list that
// stands in the page (within the first 10 characters, or with a ">" among the 8 characters before
// it) and is followed by a value gives a template that cuts that value; empty when no keyword gives
// one. The value is the text between the keyword and the next tag when that is at least 2 wide, else
// the first text more than 2 wide between the tags that follow, no further from the keyword than a
// template of 500 characters reaches; widths are GBK widths (ASCII 1, other characters 2) without
// the blanks, colons and "&nbsp;" in the value. The template takes the page text around the value
// literally (escaped) and captures the value where the page holds it, so every proposal has exactly
// one capture group. A value found after a drop-down list ("</option>") is passed over for the next
// suitable place after it. Time and memory grow with the page's length, never with its square.
QString ProposeFieldTemplate(const QString& page, const QString& keywords);

// The page count a list page shows: the expressions of the setting maxpagecs (comma-separated) are
// tried in order and the first that matches gives its group 1, read by its digits (1 when it has
// none); nullopt when no expression matches.
std::optional<int> PageCountOnPage(const std::string& page, const std::string& maxPageRules);

// The setting maxpagecs as the store holds it (its default when unset); the store's status when it
// cannot be read.
Result<std::string> ReadPageCountRules(AppContext& app);

// The checks before the automatic setting starts, in their order: empty list-page addresses
// ("企业列表页面不能为空，请重新输入", field ListUrl), empty list template ("企业页面不能为空，请重新输入",
// field ListTemplate). nullopt when it can start.
struct AutoSetRefusal {
    QString message;
    bool listTemplate = false;  // the list template's field, else the list-page addresses'
};
std::optional<AutoSetRefusal> CheckAutoSet(const EngineForm& form);

// Fetches a page and decodes it as the engine's pages of that kind; empty when nothing came back.
// Called off the window thread.
using AutoSetFetcher = std::function<std::string(const std::string& url, PageKind kind)>;

struct AutoSetOutcome {
    // Where it stopped early: an empty category page, an empty list page or company page, or no
    // company link on the list page. Nothing is changed then, but what was found before.
    // Cancelled: the editor was closed (nothing is to be changed).
    enum class Stop {
        None,
        IndexPageEmpty,
        ListPageEmpty,
        NoCompanyLink,
        CompanyPageEmpty,
        BadListUrl,
        Cancelled
    };
    Stop stop = Stop::None;
    QString problem;               // BadListUrl: why the list-page address cannot be expanded
    std::string listPageUrl;       // the first list page's address
    std::string companyPageUrl;    // the company page the templates were proposed from
    std::optional<int> pageCount;  // for an empty "页面数量："
    std::vector<std::pair<std::size_t, QString>> proposals;  // (row of form.templates, template)
};

// The automatic setting on a copy of the form (CheckAutoSet passed): fetches the category page
// when one is given (stopping when it is empty), list page 1 of the first list-page address, and
// the first company page its list template finds; proposes the page count for an empty page count
// and a template for every row whose template is empty after trimming. Rows with a template are
// never changed. Safe to run off the window thread. Once cancel is set, the run stops at its next
// step (the fetcher is to give up its download by the same flag) and reports Stop::Cancelled.
AutoSetOutcome AutoSetTemplates(const EngineForm& form, const std::string& maxPageRules,
                                const AutoSetFetcher& fetch, const std::atomic<bool>* cancel = nullptr);

}  // namespace torvane

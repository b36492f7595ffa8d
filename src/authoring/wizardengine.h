// The engine the template wizard proposes, as the engine editor stores it: a new engine of a
// category, with the page count its list pages show.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

#include "authoring/engineform.h"
#include "authoring/wizardkeywords.h"
#include "authoring/wizardlinks.h"

namespace torvane {

// The number of list pages that the list page at typedUrl (page 1 of listUrlTemplate) shows, its
// own included:
// - from its links: the highest page P whose address under listUrlTemplate is one of the page's
//   links (read as ListPageLinkAddress reads them), such as the pager's last page;
// - from its text: the count the expressions of maxpagecs read (PageCountOnPage, "共N页"), less the
//   pages before the typed one that its links show (a pager's first page when the typed page is not).
// The higher of the two, and at least 1. A template without a page number in it (every page the same
// address) gives 1, and so does a page-number expression that cannot be evaluated.
int ProposedPageCount(std::string_view listUrlTemplate, std::string_view typedUrl, const PageLinks& links,
                      const std::string& typedPage, const std::string& maxPageRules);

// What the wizard proposes, and what the user adds for storing it.
struct WizardProposal {
    std::string listUrlTemplate;              // "企业列表模板："
    std::string listTemplate;                 // "企业页面模板："
    std::vector<WizardFieldRow> fieldRows;    // the wizard's field rows …
    std::vector<std::string> fieldTemplates;  // … and the template of each (empty: none found)
    int pageCount = 1;
};

// The form the engine editor holds when it was opened for a new engine on the category page, the
// wizard's "确定(&C)" wrote the proposal into it and the name was typed: "按分类搜索", the list-page
// URL template, the list template, each row's template from the wizard's row of the same field (rows
// of a field the wizard has no row for stay empty), and the page count.
EngineForm ProposedEngineForm(const WizardProposal& proposal, const QString& name,
                              std::vector<TemplateRow> rows);

}  // namespace torvane

// The template wizard: from the address of one list page of a directory site it proposes an engine's
// list-page URL template, list template and field templates, and reports every step in a log.
//
// TemplateWizard runs the whole flow of "浏览" over the steps of wizardlinks.h and wizardfields.h. It
// touches no window and no store: downloads, the question for a next-page address and the log are
// handed in as functions, so a dialog can run Browse off the window thread (the functions are then
// called on that thread) and tests run it offline. One object serves one dialog: the field templates
// found stay from one Browse to the next, since a field that has one is not analysed again.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/wizardfields.h"
#include "authoring/wizardkeywords.h"
#include "authoring/wizardlinks.h"
#include "fetch/fetch.h"

namespace torvane {

// The warning shown when "浏览" is pressed without an address.
inline constexpr char kWizardNoAddress[] = "请先输入网址";

struct WizardServices {
    // DownloadPage; the text in UTF-8, empty when nothing came.
    PageDownload downloadPage;
    // SocketDownloadPage, with or without the Referer line; the text in UTF-8, empty when nothing came.
    std::function<std::string(const std::string& url, bool referer)> socketDownloadPage;
    // "手工输入": the address of list page 2 when the page shows none.
    AskNextPageUrl askNextPageUrl;
    // The log memo.
    WizardLog log;
};

// Downloads over the network with these options. Pages are decoded to UTF-8: a page that is valid
// UTF-8 stays as it is, any other is read as GBK (GB18030).
WizardServices NetworkWizardServices(const FetchOptions& options, AskNextPageUrl askNextPageUrl,
                                     WizardLog log);

struct WizardOptions {
    bool debugMode = false;       // "调试模式": texts and links are logged too
    bool refererSupport = false;  // "启用Referer支持": pages come through SocketDownloadPage
};

// How a run of Browse ended.
enum class WizardOutcome {
    NoAddress,          // nothing typed: warn with kWizardNoAddress
    DownloadFailed,     // the typed page did not download
    NoListTemplate,     // no pair of company links
    NoListUrlTemplate,  // no address of list page 2
    CheckFailed,        // no list template is borne out by list pages 1 and 3 and the company pages
    Done,               // a proposal: both list templates, the page count and the field templates
};

// The wizard proposes a list template only when it leads to company pages that the field templates
// cut: list pages 1 and 3 show more than 3 of its links, and the company-name template found on the
// two company pages cuts a different name from each (without a company-name row, any field template
// that does). The list templates a page offers are tried in turn (ListTemplateCandidates) until one
// is borne out; each is verified as one step, the field templates included, so "验证成功!" is only
// logged for a list template whose company pages gave field templates.
class TemplateWizard {
public:
    // fieldRows of keywords are the engine editor's rows; fieldTemplates() has one entry per row.
    // maxPageRules is the setting maxpagecs, read for the page count a list page shows.
    TemplateWizard(WizardKeywords keywords, WizardServices services, std::string maxPageRules = {});

    // "浏览" on the typed address. A run that ends before Done proposes nothing: the list templates
    // and page count are then empty, and the field templates those of earlier runs.
    WizardOutcome Browse(std::string_view address, const WizardOptions& options);

    // "企业列表模板：" (tableurl): page 1 of it is the typed page. Empty unless the last run proposed one.
    const std::string& listUrlTemplate() const { return listUrlTemplate_; }
    // "企业页面模板：" (tabletemplate). Empty unless the last run proposed one.
    const std::string& listTemplate() const { return listTemplate_; }
    // "页面数量：": the number of list pages the typed page shows (ProposedPageCount), when proposed.
    std::optional<int> pageCount() const { return pageCount_; }
    const std::string& firstCompanyLink() const { return firstCompanyLink_; }
    // The last company link of list page 3 under the proposed list template.
    const std::string& secondCompanyLink() const { return secondCompanyLink_; }
    // One per field row, in row order; empty where no template was found.
    const std::vector<std::string>& fieldTemplates() const { return fieldTemplates_; }
    const PageLinks& links() const { return links_; }

private:
    void Log(WizardStep step, std::string detail = {}) const;

    WizardKeywords keywords_;
    WizardServices services_;
    std::string maxPageRules_;
    std::string listUrlTemplate_;
    std::string listTemplate_;
    std::optional<int> pageCount_;
    std::string firstCompanyLink_;
    std::string secondCompanyLink_;
    std::vector<std::string> fieldTemplates_;
    PageLinks links_;
};

}  // namespace torvane

// The keyword lists the template wizard works with, and the log it writes.
//
// The lists are shipped data of table fieldcaption in main.jdb: the field rows ("cominfo") in the
// order the engine editor lists them, and the rows "comkey" and "urlkey". The wizard never reads the
// store itself: whoever opens the wizard hands the lists in (LoadWizardKeywords reads them from the
// store), so every step can be run and tested on lists of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/company.h"
#include "store/status.h"
#include "store/store.h"

namespace torvane {

// One row of the engine editor's field-template list and the keywords that label its field.
struct WizardFieldRow {
    CompanyField field = CompanyField::Name;
    std::vector<std::string> keywords;
};

struct WizardKeywords {
    std::vector<WizardFieldRow> fieldRows;   // in the editor's row order
    std::vector<std::string> companyName;    // "comkey"/"comname": a link text holding one names a company
    std::vector<std::string> contact;        // "comkey"/"comlxr"
    std::vector<std::string> position;       // "comkey"/"comzw"
    std::vector<std::string> linkInnerTags;  // "urlkey"/"urlkey": tag names that leave the current tag
};

// The entries of a comma-separated keyword list, blanks around each removed; empty entries are left
// out (an empty keyword would be found in every text).
std::vector<std::string> SplitKeywordList(std::string_view list);

// True when one of the keywords occurs in text.
bool ContainsKeyword(std::string_view text, const std::vector<std::string>& keywords);

// The wizard's lists from the rows of table fieldcaption, in id order: one field row per "cominfo"
// row, its field named by the row's comname; the company-name, contact and position keywords from the
// first rows "comkey"/"comname", "comkey"/"comlxr" and "comkey"/"comzw", the link's inner tags from
// the first row "urlkey"/"urlkey" (a list whose row is missing stays empty). Fails when a "cominfo"
// row names no company field: its templates would have nowhere to go and every later row would be
// offset from the editor's.
Result<WizardKeywords> WizardKeywordsFromCaptions(const std::vector<FieldCaptionRow>& rows);

// The wizard's lists as the store holds them (WizardKeywordsFromCaptions over every fieldcaption
// row); a failed read returns the store's status.
Result<WizardKeywords> LoadWizardKeywords(EngineStore& store);

// A step of the wizard's analysis, as its log tells it.
enum class WizardStep {
    Downloading,             // the typed page is being downloaded
    RetryingOverSocket,      // its download failed; the socket path is tried
    DownloadFailed,          // it did not download
    Downloaded,              //
    ScanningListPage,        // its links are being read
    ListPageScanned,         //
    FindingListTemplate,     // the company links' template is sought
    ListTemplateFailed,      //
    ListTemplateFound,       // detail: the list template
    FindingListUrlTemplate,  // the list pages' address template is sought
    ListUrlTemplateFailed,   //
    ListUrlTemplateFound,    // detail: the list-page URL template
    TryingListTemplate,      // detail: the next candidate list template, the former one not borne out
    Verifying,               // list pages 1 and 3 and two company pages are checked
    Verified,                //
    FindingFieldTemplates,   //
    VerifyFailed,            //
    FieldMatched,            // field: the row whose template was found
    FieldsMatched,           // the first pass over the field rows is done
    RepairingField,          // field: the row whose template is sought again
    FieldFailed,             // field: the row left without a template
    Debug,                   // detail: a text or link of a page ("调试模式")
};

struct WizardLogLine {
    WizardStep step = WizardStep::Debug;
    std::string detail;
    std::size_t field = 0;
    bool operator==(const WizardLogLine&) const = default;
};

// Receives one line for the wizard's log; an empty function drops the lines.
using WizardLog = std::function<void(const WizardLogLine& line)>;

// The line as the wizard's window shows it ("企业页面模板分析成功:<template>").
std::string WizardLogText(const WizardLogLine& line);

}  // namespace torvane

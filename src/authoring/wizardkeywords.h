// The keyword lists the template wizard works with, and the log it writes.
//
// The lists are shipped data of table fieldcaption in main.jdb: the field rows ("cominfo") in the
// order the engine editor lists them, and the rows "comkey" and "urlkey". The wizard never reads the
// store itself: whoever opens the wizard hands the lists in (LoadWizardKeywords builds them from a
// lookup of that table), so every step can be run and tested on lists of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/company.h"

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

// The keyword text of the first fieldcaption row with this tablename and fieldname; empty when there
// is no such row.
using KeywordLookup = std::function<std::string(std::string_view tablename, std::string_view fieldname)>;

// The wizard's lists from the field rows (as the editor lists them) and the "comkey" and "urlkey" rows.
WizardKeywords LoadWizardKeywords(std::vector<WizardFieldRow> fieldRows, const KeywordLookup& lookup);

// Receives one line for the wizard's log; an empty function drops the lines.
using WizardLog = std::function<void(const std::string& line)>;

}  // namespace torvane

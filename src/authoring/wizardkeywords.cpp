#include "authoring/wizardkeywords.h"

#include <utility>

#include "util/strings.h"

namespace torvane {

std::vector<std::string> SplitKeywordList(std::string_view list) {
    std::vector<std::string> keywords;
    for (const std::string& piece : SplitText(list, ",")) {
        const std::string_view keyword = TrimBlanks(piece);
        if (!keyword.empty())
            keywords.emplace_back(keyword);
    }
    return keywords;
}

bool ContainsKeyword(std::string_view text, const std::vector<std::string>& keywords) {
    for (const std::string& keyword : keywords)
        if (!keyword.empty() && text.find(keyword) != std::string_view::npos)
            return true;
    return false;
}

WizardKeywords LoadWizardKeywords(std::vector<WizardFieldRow> fieldRows, const KeywordLookup& lookup) {
    WizardKeywords keywords;
    keywords.fieldRows = std::move(fieldRows);
    auto list = [&](std::string_view table, std::string_view field) {
        return lookup ? SplitKeywordList(lookup(table, field)) : std::vector<std::string>();
    };
    keywords.companyName = list("comkey", "comname");
    keywords.contact = list("comkey", "comlxr");
    keywords.position = list("comkey", "comzw");
    keywords.linkInnerTags = list("urlkey", "urlkey");
    return keywords;
}

}  // namespace torvane

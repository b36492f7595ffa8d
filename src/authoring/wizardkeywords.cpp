/*
 * Sorts the rows of table fieldcaption into the wizard's keyword lists and offers the substring
 * test used with them. LoadWizardKeywords reads the rows and passes them to
 * WizardKeywordsFromCaptions, which splits each row's keywords with SplitKeywordList; a failure
 * travels up as the status of the Result.
 */
#include "authoring/wizardkeywords.h"

#include <QLatin1String>
#include <QString>

#include <optional>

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
    // The search compares bytes, so letter case counts, and an empty list matches nothing. Lists
    // not built by SplitKeywordList may hold empty entries, hence the check.
    for (const std::string& keyword : keywords)
        if (!keyword.empty() && text.find(keyword) != std::string_view::npos)
            return true;
    return false;
}

Result<WizardKeywords> WizardKeywordsFromCaptions(const std::vector<FieldCaptionRow>& rows) {
    WizardKeywords keywords;
    for (const FieldCaptionRow& row : rows) {
        if (row.tableName != QLatin1String("cominfo"))
            continue;
        const std::optional<CompanyField> field = FieldOfColumn(row.recordColumn.toStdString());
        // Field rows name their field in recordColumn, while the lists below are looked up by
        // templateColumn.
        if (!field) {
            return Status::Error(QStringLiteral("main.jdb"),
                                 QStringLiteral("fieldcaption row %1 names no company field: \"%2\"")
                                     .arg(row.id)
                                     .arg(row.recordColumn));
        }
        keywords.fieldRows.push_back({*field, SplitKeywordList(row.keywords.toStdString())});
    }
    // The first matching row ends the search even if its keywords are empty; later rows of the
    // same name are not consulted.
    auto list = [&](QLatin1String table, QLatin1String field) {
        for (const FieldCaptionRow& row : rows)
            if (row.tableName == table && row.templateColumn == field)
                return SplitKeywordList(row.keywords.toStdString());
        return std::vector<std::string>();
    };
    keywords.companyName = list(QLatin1String("comkey"), QLatin1String("comname"));
    keywords.contact = list(QLatin1String("comkey"), QLatin1String("comlxr"));
    keywords.position = list(QLatin1String("comkey"), QLatin1String("comzw"));
    keywords.linkInnerTags = list(QLatin1String("urlkey"), QLatin1String("urlkey"));
    return keywords;
}

Result<WizardKeywords> LoadWizardKeywords(EngineStore& store) {
    const Result<std::vector<FieldCaptionRow>> rows = store.fieldCaptions();
    if (!rows)
        return rows.status();
    return WizardKeywordsFromCaptions(*rows);
}

}  // namespace torvane

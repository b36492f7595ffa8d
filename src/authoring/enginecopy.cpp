/*
 * Decides which category an engine is filed under, converts between engines and their list
 * entries, and writes one set of templates to many engines. The functions share no state, and only
 * the template copy touches the store.
 */
#include "authoring/enginecopy.h"

namespace torvane {

std::optional<EngineTarget> EngineTargetOf(const TEngineSort& node, EnginePage page) {
    // The page sets only bz for categories: region 5 gives {0, 5, 1} on the keyword page and {0,
    // 5, 0} otherwise.
    const int bz = page == EnginePage::Keyword ? 1 : 0;
    switch (node.kind) {
        case kSortIndustry:
            if (node.id > 0)
                return EngineTarget{node.id, 0, bz};
            return std::nullopt;
        case kSortRegion:
            if (node.id > 0)
                return EngineTarget{0, node.id, bz};
            return std::nullopt;
        case kSortKeyword:
            if (page == EnginePage::Keyword)
                return EngineTarget{0, node.id, bz};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

QString EngineEntry(const EngineName& engine) {
    return QString::number(engine.id) + QLatin1Char(',') + engine.name;
}

int EngineIdOfEntry(const QString& entry) {
    bool ok = false;
    // Only the part before the first comma counts, so names may contain commas: "12,a,b" gives 12.
    const int id = entry.section(QLatin1Char(','), 0, 0).trimmed().toInt(&ok);
    return ok ? id : 0;
}

TemplateCopyOutcome CopyTemplates(EngineStore& store, const std::vector<int>& ids,
                                  const std::vector<TemplateRow>& rows) {
    TemplateCopyOutcome outcome;
    std::vector<std::pair<CompanyField, QString>> templates;
    for (const TemplateRow& row : rows)
        templates.emplace_back(row.field, row.text);
    // Without templates no id is looked up, so both counts stay 0.
    if (templates.empty())
        return outcome;
    for (int id : ids) {
        const Result<bool> set = store.setTemplates(id, templates);
        if (!set) {
            // The counts so far are returned with the error, since the earlier ids have already
            // been handled.
            outcome.status = set.status();
            return outcome;
        }
        if (*set)
            ++outcome.copied;
        else
            ++outcome.skipped;
    }
    return outcome;
}

}  // namespace torvane

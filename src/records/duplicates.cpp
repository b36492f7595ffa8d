/*
 * Offers the fields that records can be compared on and runs the duplicate filter under the search
 * lock. The scope is resolved and the records are deleted under one lock object, so no search can
 * change the data between the two.
 */
#include "records/duplicates.h"

#include "records/recordpages.h"
#include "store/folderlock.h"

namespace torvane {

Result<std::vector<DuplicateFieldChoice>> DuplicateFieldChoices(EngineStore& engines) {
    const Result<std::vector<FieldCaptionRow>> rows = engines.fieldCaptions();
    if (!rows)
        return rows.status();
    std::vector<DuplicateFieldChoice> choices;
    for (const FieldCaptionRow& row : *rows) {
        if (const std::optional<CompanyField> field = FieldOfColumn(row.recordColumn.toStdString()))
            choices.push_back({row.caption, *field});
    }
    return choices;
}

Result<DuplicateRemoval> RemoveDuplicates(Store& store, const QString& dataFolder, CompanyField field,
                                          const RecordScope& scope, const DuplicateProgress& progress) {
    FolderLock lock;
    const Result<CompanyFilter> filter = LockedScopeFilter(lock, store, dataFolder, scope);
    if (!filter)
        return filter.status();
    Result<DuplicateRemoval> removal = store.companies().removeDuplicates(field, *filter, progress);
    // The records are already gone here, so a log that cannot be written is noted beside the
    // result and does not turn it into a failure. A run that deleted nothing writes no entry.
    if (removal && removal->deleted > 0)
        removal->logFailure = LogDeletion(store.log(), removal->deleted, QStringLiteral("过滤重复数据"));
    return removal;
}

QString DuplicateReport(const DuplicateRemoval& removal) {
    return QStringLiteral("共删除[%1]条重复记录").arg(removal.found);
}

}  // namespace torvane

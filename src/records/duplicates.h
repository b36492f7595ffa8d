// The duplicate filter "过滤重复数据": deletes the records that repeat the value of one field and
// recounts the engines' results. The window (a three-page wizard) and torvane-cli both run it
// through RemoveDuplicates.
#pragma once

#include <QString>

#include <vector>

#include "records/recordscope.h"
#include "store/store.h"

namespace torvane {

// A choice of the field list "请选择过滤重复字段：": the caption of a row of the field captions and
// the company field its record column names.
struct DuplicateFieldChoice {
    QString caption;
    CompanyField field = CompanyField::Name;
};
// The rows of the field captions in the table's order whose record column is a company field;
// rows naming no company column (the keyword lists of the template wizard) are left out, since
// no record can be compared on them.
Result<std::vector<DuplicateFieldChoice>> DuplicateFieldChoices(EngineStore& engines);

// Runs the filter on the records of the scope (see CompanyStore::removeDuplicates: groups found
// within the scope, deletion not limited to it, null and blank values never deleted, every engine
// that lost records recounted). The data folder's search lock is held for the run, so that no
// search (of this program or another) saves records or counts meanwhile; when a search holds it
// the filter does not run and the status says so.
Result<DuplicateRemoval> RemoveDuplicates(Store& store, const QString& dataFolder, CompanyField field,
                                          const RecordScope& scope, const DuplicateProgress& progress = {});

// The report of the last page: "共删除[" n "]条重复记录", n being the number found.
QString DuplicateReport(const DuplicateRemoval& removal);

}  // namespace torvane

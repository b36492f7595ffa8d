/*
 * Functions without state of their own: those given an EngineStore pass the change on to it, while
 * those given an EngineListModel alter that list alone.
 */
#include "authoring/moveengine.h"

#include <utility>
#include <vector>

#include "crawl/enginelist.h"

namespace torvane {

QString MoveTargetCaption(const TEngineSort& node) {
    return node.id > 0 ? node.name : QString();
}

QString CheckMoveTarget(const QString& targetCaption) {
    return targetCaption.isEmpty() ? QStringLiteral("选定类别不能为空，请重新选择") : QString();
}

Result<bool> MoveEngineToCategory(EngineStore& store, int engineId, const TEngineSort& target) {
    if (target.id <= 0)
        return false;
    // One of the two ids is always 0: region 7 gives hy 0 and dq 7.
    const int hy = target.kind == kSortIndustry ? target.id : 0;
    const int dq = target.kind == kSortIndustry ? 0 : target.id;
    return store.moveEngine(engineId, hy, dq);
}

bool MoveEngineRow(EngineListModel& list, int row, int delta) {
    const int other = row + delta;
    // With 3 rows, moving row 2 by 1 gives 3 and is refused.
    if (delta == 0 || row < 0 || row >= list.count() || other < 0 || other >= list.count())
        return false;
    list.swapRows(row, other);
    return true;
}

UpDownState UpDownEnabled(int row, int count) {
    // Covers row -1 and an empty list; a single row also gets false twice.
    if (row < 0 || row >= count)
        return {};
    return {row > 0, row < count - 1};
}

void RemoveEngineRow(EngineListModel& list, int row) {
    list.removeRowAt(row);
}

Status DeleteEngine(EngineStore& store, int engineId) {
    return store.deleteEngine(engineId);
}

}  // namespace torvane

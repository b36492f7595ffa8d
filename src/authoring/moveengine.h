// Engine list maintenance: moving an engine to another category (the logic of TfrmMoveEngine),
// "上移" / "下移" in the current list, and "删除引擎(&D)".
#pragma once

#include <QString>

#include "authoring/categorytree.h"
#include "store/store.h"

namespace torvane {

class EngineListModel;

// What "类别名称：" shows for a node of the move dialog's tree: its caption, or nothing for a root
// (id 0 or negative).
QString MoveTargetCaption(const TEngineSort& node);
// The check of "确定": "选定类别不能为空，请重新选择" while the field is empty, else nothing.
QString CheckMoveTarget(const QString& targetCaption);

// Files the engine under the target category: a region category (kind other than 0) gives dq = its
// id and hy = 0, an industry category hy = its id and dq = 0. Nothing is stored when the engine is
// not there or already filed there. True when the engine was moved.
Result<bool> MoveEngineToCategory(EngineStore& store, int engineId, const TEngineSort& target);

// Trades the engine of row with its neighbour (delta -1 "上移", +1 "下移"), with its check mark and
// row texts. Only the list changes, not the stored order. False, and nothing moves, when there is
// no neighbour on that side.
bool MoveEngineRow(EngineListModel& list, int row, int delta);

// Which of "上移" / "下移" are enabled for the selected row of a list of count rows.
struct UpDownState {
    bool up = false;
    bool down = false;
};
UpDownState UpDownEnabled(int row, int count);

// Removes a row from the list; the other rows keep their order, check marks and texts.
void RemoveEngineRow(EngineListModel& list, int row);

// Deletes the engine row by id. Its collected companies stay.
Status DeleteEngine(EngineStore& store, int engineId);

}  // namespace torvane

// Categories of the two trees: what the category dialog TfrmSort checks and stores, and deleting
// a category with its engines and their collected companies.
#pragma once

#include <vector>

#include <QString>

#include "authoring/categorytree.h"

namespace torvane {

// The table of a category: hyb for industry nodes (kind 0), dqb for every other kind.
using SortTable = CategoryTable;
SortTable SortTableOfKind(int kind);
// Kind of the nodes a table's rows make: 1 for dqb, 0 for hyb.
int KindOfSortTable(SortTable table);

// What "上级分类：" shows for a parent id: the parent row's name, "按地区分类" / "按行业分类" for
// id 0, empty when the row is not found.
Result<QString> ParentCaption(EngineStore& store, SortTable table, int parentId);

// Checks of "确定", in order: the trimmed name is not empty ("名称不能为空"); the trimmed parent text
// is not empty ("上级分类不能为空，请重新输入"); the parent id is not negative ("找不到该上级分类").
// The parent text is informative only: the parent id given on opening is what gets stored.
enum class SortField { None, Name, Parent };
struct SortCheck {
    QString message;  // empty when the input may be stored
    SortField field = SortField::None;
    bool ok() const { return message.isEmpty(); }
};
SortCheck CheckSortInput(const QString& name, const QString& parentText, int parentId);

// Deletes a category (id > 0; roots are left alone): the companies of the engines filed under it
// (cominfo rows by engineid), those engines and the category row. Sub-categories keep their rows
// and their engines. Returns the ids of the engines deleted; false in deleted when nothing was done.
struct CategoryDeletion {
    bool deleted = false;
    std::vector<int> engineIds;
    Status status;  // why the deletion failed
};
CategoryDeletion DeleteCategory(Store& store, const TEngineSort& node);

}  // namespace torvane

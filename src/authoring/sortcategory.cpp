/*
 * Ties the category trees to their tables, checks category input and passes deletion on to the
 * overload that takes a table and an id.
 */
#include "authoring/sortcategory.h"

namespace torvane {
SortTable SortTableOfKind(int kind) {
    return kind == kSortIndustry ? SortTable::Industry : SortTable::Region;
}

int KindOfSortTable(SortTable table) {
    return table == SortTable::Industry ? kSortIndustry : kSortRegion;
}

Result<QString> ParentCaption(EngineStore& store, SortTable table, int parentId) {
    // Id 0 is the root, whose caption is fixed, so the store is not asked.
    if (parentId == 0)
        return table == SortTable::Industry ? QStringLiteral("按行业分类") : QStringLiteral("按地区分类");
    const Result<std::optional<QString>> name = store.categoryName(table, parentId);
    // A failed lookup is passed on as an error; a missing row is no error and gives an empty
    // caption.
    if (!name)
        return name.status();
    return name->value_or(QString());
}

SortCheck CheckSortInput(const QString& name, const QString& parentText, int parentId) {
    if (name.trimmed().isEmpty())
        return {QStringLiteral("名称不能为空"), SortField::Name};
    if (parentText.trimmed().isEmpty())
        return {QStringLiteral("上级分类不能为空，请重新输入"), SortField::Parent};
    if (parentId < 0)
        return {QStringLiteral("找不到该上级分类"), SortField::Parent};
    return {};
}

CategoryDeletion DeleteCategory(Store& store, const TEngineSort& node) {
    CategoryDeletion result;
    if (node.id <= 0)
        return result;
    // This overload fills engineIds through the pointer; deleted follows from the status alone.
    result.status = torvane::DeleteCategory(store, SortTableOfKind(node.kind), node.id, &result.engineIds);
    result.deleted = result.status.ok();
    return result;
}

}  // namespace torvane

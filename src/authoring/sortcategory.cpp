#include "authoring/sortcategory.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantMap>

#include "crawl/crawlstore.h"
#include "store/database.h"
#include "store/tables.h"

namespace torvane {
namespace {

QString TableName(SortTable table) {
    return table == SortTable::Industry ? QStringLiteral("hyb") : QStringLiteral("dqb");
}

const char* Statement(SortTable table, const char* region, const char* industry) {
    return table == SortTable::Industry ? industry : region;
}

}  // namespace

SortTable SortTableOfKind(int kind) {
    return kind == kSortIndustry ? SortTable::Industry : SortTable::Region;
}

int KindOfSortTable(SortTable table) {
    return table == SortTable::Industry ? kSortIndustry : kSortRegion;
}

QString CategoryName(SortTable table, int id) {
    QSqlQuery q(Database(DbFile::Main));
    q.prepare(QString::fromLatin1(Statement(table, tables::dqb::kNameById, tables::hyb::kNameById)));
    q.bindValue(QStringLiteral(":id"), id);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0).toString();
}

QString ParentCaption(SortTable table, int parentId) {
    if (parentId == 0)
        return table == SortTable::Industry ? QStringLiteral("按行业分类") : QStringLiteral("按地区分类");
    return CategoryName(table, parentId);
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

int InsertCategory(SortTable table, const QString& name, int parentId) {
    const QString t = TableName(table);
    const int id = NextID(t, QStringLiteral("id"), DbFile::Main).toInt();
    const int sortId = NextID(t, QStringLiteral("sortid"), DbFile::Main).toInt();
    ExecMain(QString::fromLatin1(Statement(table, tables::dqb::kInsert, tables::hyb::kInsert)),
             {{QStringLiteral(":id"), id},
              {QStringLiteral(":name"), name},
              {QStringLiteral(":parentid"), parentId},
              {QStringLiteral(":sortid"), sortId}});
    return id;
}

void UpdateCategory(SortTable table, int id, const QString& name, int parentId) {
    ExecMain(QString::fromLatin1(Statement(table, tables::dqb::kUpdate, tables::hyb::kUpdate)),
             {{QStringLiteral(":id"), id},
              {QStringLiteral(":name"), name},
              {QStringLiteral(":parentid"), parentId}});
}

CategoryDeletion DeleteCategory(const TEngineSort& node) {
    CategoryDeletion result;
    if (node.id <= 0)
        return result;
    const SortTable table = SortTableOfKind(node.kind);
    result.engineIds =
        table == SortTable::Industry ? EngineIdsOf(node.id, 0, false) : EngineIdsOf(0, node.id, false);

    // Companies first (one transaction on cominfo.jdb), then engines and the row (one on main.jdb).
    DeleteCompaniesOfEngines(result.engineIds);
    QSqlDatabase db = Database(DbFile::Main);
    const bool inTransaction = db.transaction();
    QSqlQuery q(db);
    if (!result.engineIds.empty()) {
        q.prepare(QString::fromLatin1(tables::engine::kDeleteById));
        for (int id : result.engineIds) {
            q.bindValue(QStringLiteral(":id"), id);
            q.exec();
        }
    }
    q.prepare(QString::fromLatin1(Statement(table, tables::dqb::kDelete, tables::hyb::kDelete)));
    q.bindValue(QStringLiteral(":id"), node.id);
    q.exec();
    if (inTransaction && !db.commit())
        db.rollback();
    result.deleted = true;
    return result;
}

}  // namespace torvane

#include "authoring/moveengine.h"

#include <utility>
#include <vector>

#include <QSqlQuery>

#include "crawl/enginelist.h"
#include "store/database.h"
#include "store/tables.h"

namespace torvane {

QString MoveTargetCaption(const TEngineSort& node) {
    return node.id > 0 ? node.name : QString();
}

QString CheckMoveTarget(const QString& targetCaption) {
    return targetCaption.isEmpty() ? QStringLiteral("选定类别不能为空，请重新选择") : QString();
}

bool MoveEngineToCategory(int engineId, const TEngineSort& target) {
    if (target.id <= 0)
        return false;
    const int hy = target.kind == kSortIndustry ? target.id : 0;
    const int dq = target.kind == kSortIndustry ? 0 : target.id;

    QSqlQuery q(Database(DbFile::Main));
    q.prepare(QString::fromLatin1(tables::engine::kCategoryOf));
    q.bindValue(QStringLiteral(":id"), engineId);
    if (!q.exec() || !q.next())
        return false;
    // An empty column counts as 0.
    if (q.value(0).toInt() == hy && q.value(1).toInt() == dq)
        return false;
    q.finish();

    QSqlQuery u(Database(DbFile::Main));
    u.prepare(QString::fromLatin1(tables::engine::kSetCategory));
    u.bindValue(QStringLiteral(":hy"), hy);
    u.bindValue(QStringLiteral(":dq"), dq);
    u.bindValue(QStringLiteral(":id"), engineId);
    return u.exec();
}

bool MoveEngineRow(EngineListModel& list, int row, int delta) {
    const int other = row + delta;
    if (delta == 0 || row < 0 || row >= list.count() || other < 0 || other >= list.count())
        return false;
    std::swap(list.engine(row), list.engine(other));
    const bool checkedRow = list.isChecked(row);
    const bool checkedOther = list.isChecked(other);
    const QString statusRow = list.statusText(row);
    const QString statusOther = list.statusText(other);
    const QString pagesRow = list.pagesText(row);
    const QString pagesOther = list.pagesText(other);
    list.setChecked(row, checkedOther);
    list.setChecked(other, checkedRow);
    list.setStatusText(row, statusOther);
    list.setStatusText(other, statusRow);
    list.setPagesText(row, pagesOther);
    list.setPagesText(other, pagesRow);
    list.refreshResultCount(row);
    list.refreshResultCount(other);
    return true;
}

UpDownState UpDownEnabled(int row, int count) {
    if (row < 0 || row >= count)
        return {};
    return {row > 0, row < count - 1};
}

void RemoveEngineRow(EngineListModel& list, int row) {
    if (row < 0 || row >= list.count())
        return;
    // The list offers no removal of one row: it is refilled with the rows that stay.
    struct Kept {
        TEngine engine;
        bool checked;
        QString status;
        QString pages;
    };
    std::vector<Kept> kept;
    kept.reserve(static_cast<size_t>(list.count() - 1));
    for (int i = 0; i < list.count(); ++i)
        if (i != row)
            kept.push_back({list.engine(i), list.isChecked(i), list.statusText(i), list.pagesText(i)});
    list.clear();
    for (const Kept& k : kept) {
        const int r = list.AppendEngine(k.engine);
        list.setChecked(r, k.checked);
        list.setStatusText(r, k.status);
        list.setPagesText(r, k.pages);
    }
}

void DeleteEngine(int engineId) {
    ExecMain(QString::fromLatin1(tables::engine::kDeleteById), {{QStringLiteral(":id"), engineId}});
}

}  // namespace torvane

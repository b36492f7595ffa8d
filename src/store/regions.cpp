/*
 * Looks up an engine's code for a region with one prepared query. A failed prepare, a failed run
 * and a missing row all give an empty string, so callers can't tell them apart.
 */
#include "store/regions.h"

#include <QSqlQuery>

#include "store/database.h"
#include "store/tables.h"

namespace torvane {

QString GetRegionCode(const QString& region, qint64 engineId) {
    QSqlQuery q(Database(DbFile::Main));
    if (!q.prepare(QString::fromUtf8(tables::dqdyb::kRegionCode)))
        return QString();
    q.bindValue(QStringLiteral(":engineid"), engineId);
    q.bindValue(QStringLiteral(":dqname"), region);
    if (!q.exec() || !q.next())
        return QString();
    return q.value(0).toString();
}

}  // namespace torvane

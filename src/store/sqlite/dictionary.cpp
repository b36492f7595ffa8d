// The query tool's dictionary: table zd of cominfo.jdb.
#include <QSqlError>
#include <QSqlQuery>

#include "store/sqlite/parts.h"
#include "store/sqlite/tables.h"

namespace torvane::sqlite {

Result<std::vector<DictionaryEntry>> SqliteStore::Dictionary::entries(const QString& kind) {
    const Result<QSqlDatabase> db = c_.connect(DbFile::Cominfo);
    if (!db)
        return db.status();
    QSqlQuery q(*db);
    // Forward-only spares Qt from caching rows already passed; the loop below reads them once, in
    // order.
    q.setForwardOnly(true);
    if (!q.prepare(QString::fromUtf8(tables::zd::kSelectOfKind)))
        return c_.failure(DbFile::Cominfo, q.lastError());
    q.bindValue(QStringLiteral(":lb"), kind);
    if (!q.exec())
        return c_.failure(DbFile::Cominfo, q.lastError());
    std::vector<DictionaryEntry> rows;
    while (q.next())
        rows.push_back({q.value(0).toInt(), q.value(1).toString()});
    // next() returns false both after the last row and when a step fails, so only lastError()
    // tells a complete list from one cut short.
    if (q.lastError().isValid())
        return c_.failure(DbFile::Cominfo, q.lastError());
    return rows;
}

}  // namespace torvane::sqlite

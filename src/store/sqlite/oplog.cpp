// The operation log (table log of cominfo.jdb).
#include <QSqlError>
#include <QSqlQuery>

#include "store/sqlite/parts.h"
#include "store/sqlite/tables.h"

namespace torvane::sqlite {
namespace {

// Appends entries to the operation log and reads them back by day range and type. Times are stored
// as text, and one format constant serves the insert, the range bounds and the parsing on reading,
// so changing it would put rows already stored out of step with all three.
QString LogDate(const QDateTime& when) {
    return when.toString(QString::fromLatin1(tables::oplog::kDateFormat));
}

// Midnight of a day, as logdate is stored.
QString Midnight(const QDate& day) {
    return LogDate(day.startOfDay());
}

}  // namespace

// Opens no transaction itself: on a connection with one open, the entry is committed or rolled
// back with the caller's other changes.
Status SqliteStore::OperationLog::writeOn(const QSqlDatabase& db, const LogEntry& entry) {
    QSqlQuery q(db);
    if (!q.prepare(QString::fromUtf8(tables::oplog::kInsert)))
        return c_.failure(DbFile::Cominfo, q.lastError());
    q.bindValue(QStringLiteral(":type"), entry.type);
    // The note column takes text; an empty note is stored as empty text.
    q.bindValue(QStringLiteral(":note"), entry.note.isNull() ? QStringLiteral("") : entry.note);
    q.bindValue(QStringLiteral(":logdate"), LogDate(entry.when));
    return Exec(c_, DbFile::Cominfo, q);
}

Status SqliteStore::OperationLog::write(const LogEntry& entry) {
    const Result<QSqlDatabase> db = c_.connect(DbFile::Cominfo);
    if (!db)
        return db.status();
    return writeOn(*db, entry);
}

Result<std::vector<LogEntry>> SqliteStore::OperationLog::entries(const QDate& from, const QDate& through,
                                                                 const QString& typeText) {
    std::vector<LogEntry> lines;
    // An invalid or reversed range gives an empty list, not a failure, and the database isn't
    // touched.
    if (!from.isValid() || !through.isValid() || through < from)
        return lines;
    const Result<QSqlDatabase> db = c_.connect(DbFile::Cominfo);
    if (!db)
        return db.status();
    QSqlQuery q(*db);
    q.setForwardOnly(true);
    const bool ofType = !typeText.isEmpty();
    if (!q.prepare(QString::fromUtf8(ofType ? tables::oplog::kBetweenOfType : tables::oplog::kBetween)))
        return c_.failure(DbFile::Cominfo, q.lastError());
    q.bindValue(QStringLiteral(":from"), Midnight(from));
    // The upper bound is the midnight after the last day: for 3 to 5 May it is 6 May 00:00, so an
    // entry of 5 May 23:59 lies below it.
    q.bindValue(QStringLiteral(":before"), Midnight(through.addDays(1)));
    // Wildcards in the text match literally: "50%" is bound as "%50!%%".
    if (ofType)
        q.bindValue(QStringLiteral(":type"), ContainsPattern(typeText));
    if (!q.exec())
        return c_.failure(DbFile::Cominfo, q.lastError());
    const QString format = QString::fromLatin1(tables::oplog::kDateFormat);
    while (q.next())
        lines.push_back({q.value(0).toString(), q.value(1).toString(),
                         QDateTime::fromString(q.value(2).toString(), format)});
    // next() returns false at the end and on an error alike; without this check a broken read
    // would pass as a complete, shorter list.
    if (q.lastError().isValid())
        return c_.failure(DbFile::Cominfo, q.lastError());
    return lines;
}

}  // namespace torvane::sqlite

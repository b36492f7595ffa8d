// The default mail template: table mailmb of cominfo.jdb.
#include <QSqlQuery>
#include <QVariant>

#include "store/sqlite/parts.h"
#include "store/sqlite/tables.h"

namespace torvane::sqlite {

Result<MailTemplateRow> SqliteStore::Mail::readTemplate() {
    const Result<QSqlDatabase> db = c_.connect(DbFile::Cominfo);
    if (!db)
        return db.status();
    QSqlQuery q(*db);
    q.setForwardOnly(true);
    if (!q.exec(QString::fromUtf8(tables::mailmb::kRead)))
        return c_.failure(DbFile::Cominfo, q.lastError());
    MailTemplateRow row;
    if (q.next()) {
        row.title = q.value(0).toString();
        row.body = q.value(1).toString();
    } else if (q.lastError().isValid()) {
        return c_.failure(DbFile::Cominfo, q.lastError());
    }
    return row;
}

Status SqliteStore::Mail::writeTemplate(const MailTemplateRow& mailTemplate) {
    const Result<QSqlDatabase> db = c_.connect(DbFile::Cominfo);
    if (!db)
        return db.status();
    // Change the row, or insert it when there is none, in one transaction: two programs saving at
    // once never leave two rows.
    return WriteTransaction(c_, DbFile::Cominfo, *db, [&]() -> Status {
        QSqlQuery q(*db);
        for (const char* statement : {tables::mailmb::kUpdate, tables::mailmb::kInsert}) {
            if (!q.prepare(QString::fromUtf8(statement)))
                return c_.failure(DbFile::Cominfo, q.lastError());
            q.bindValue(QStringLiteral(":title"), mailTemplate.title);
            q.bindValue(QStringLiteral(":body"), mailTemplate.body);
            if (!q.exec())
                return c_.failure(DbFile::Cominfo, q.lastError());
            if (q.numRowsAffected() > 0)
                break;
        }
        return Status::Ok();
    });
}

}  // namespace torvane::sqlite

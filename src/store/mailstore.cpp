/*
 * Reads and writes the mail template and reads a company record over the calling thread's
 * cominfo.jdb connection, converting between Qt strings and UTF-8 std::string. The statements come
 * from store/tables.h. Failures are reported through the error argument, as the database path
 * followed by the driver's text.
 */
#include "store/mailstore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include "store/database.h"
#include "store/tables.h"

namespace torvane {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

QString QueryError(const QSqlQuery& q) {
    return QStringLiteral("%1: %2").arg(DbPath(DbFile::Cominfo), q.lastError().text());
}

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

bool ReadMailTemplate(std::string* title, std::string* body, QString* error) {
    QSqlQuery q(Database(DbFile::Cominfo));
    if (!q.exec(S(tables::mailmb::kRead))) {
        *error = QueryError(q);
        return false;
    }
    // Cleared only after the query succeeded, so a failed read leaves the caller's strings as they
    // were.
    title->clear();
    body->clear();
    if (q.next()) {
        *title = q.value(0).toString().toStdString();
        *body = q.value(1).toString().toStdString();
    }
    return true;
}

bool WriteMailTemplate(std::string_view title, std::string_view body, QString* error) {
    QSqlDatabase db = Database(DbFile::Cominfo);
    if (!db.transaction()) {
        *error = QStringLiteral("%1: %2").arg(DbPath(DbFile::Cominfo), db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    // Counting inside the transaction keeps the choice between insert and update valid for the
    // write that follows.
    bool ok = q.exec(S(tables::mailmb::kCount)) && q.next();
    const bool empty = ok && q.value(0).toLongLong() == 0;
    if (ok) {
        // Ends the count's SELECT, which is still active after one row, before the query object is
        // prepared again.
        q.finish();
        ok = q.prepare(S(empty ? tables::mailmb::kInsert : tables::mailmb::kUpdate));
        q.bindValue(QStringLiteral(":title"), Utf8(title));
        q.bindValue(QStringLiteral(":body"), Utf8(body));
        ok = ok && q.exec();
    }
    if (!ok) {
        *error = QueryError(q);
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        *error = QStringLiteral("%1: %2").arg(DbPath(DbFile::Cominfo), db.lastError().text());
        // A failed commit can leave the transaction open; on this long-lived connection it would
        // then block the next transaction().
        db.rollback();
        return false;
    }
    return true;
}

std::optional<Company> ReadCompany(long long id, QString* error) {
    // Cleared up front, so that an empty result with no error text means no such record.
    error->clear();
    QStringList columns;
    for (const CompanyFieldInfo& f : CompanyFields())
        columns << QLatin1String(f.column);
    QSqlQuery q(Database(DbFile::Cominfo));
    // Only column names from the fixed field list are pasted into the statement; the id is bound.
    if (!q.prepare(S(tables::cominfo::kSelectById).arg(columns.join(QStringLiteral(", "))))) {
        *error = QueryError(q);
        return std::nullopt;
    }
    q.bindValue(QStringLiteral(":id"), id);
    if (!q.exec()) {
        *error = QueryError(q);
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    Company company;
    company.id = id;
    int i = 0;
    for (; i < kCompanyFieldCount; ++i)
        company.fields[static_cast<std::size_t>(i)] = q.value(i).toString().toStdString();
    // The loop leaves i at kCompanyFieldCount: with n fields in columns 0 to n-1, the engine id is
    // column n and the load date n+1. The select must keep that order.
    company.engineId = q.value(i).toLongLong();
    company.loadDate = q.value(i + 1).toString().toStdString();
    return company;
}

}  // namespace torvane

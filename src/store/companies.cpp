#include "store/companies.h"

#include <sqlite3.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QVariant>

#include "store/database.h"
#include "store/tables.h"
#include "util/text.h"

namespace torvane {

QString LoadDateText(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

namespace {
// Empty fields are stored as empty text, never as NULL, so that conditions such as email<>''
// treat every record alike.
QString Text(const QString& value) {
    static const QString empty = QStringLiteral("");
    return value.isNull() ? empty : value;
}
}  // namespace

namespace {

// Parameters of tables::cominfo::kInsert in the order the record's fields are bound.
const char* const kParams[] = {":name",     ":tel",      ":fax",      ":address", ":postcode", ":lxr",
                               ":zw",       ":mobile",   ":jyfw",     ":email",   ":url",      ":jj",
                               ":notefrom", ":engineid", ":loaddate", ":cs1",     ":cs2",      ":cs3",
                               ":cs4",      ":cs5",      ":cs6",      ":cs7",     ":cs8"};
constexpr int kParamCount = sizeof(kParams) / sizeof(kParams[0]);

// The name as stored: cut to a GBK width of 150. Every UTF-16 unit is at most 2 wide, so up to 75
// units never need cutting.
QString StoredName(const QString& name) {
    if (name.size() <= 75)
        return name;
    const std::string utf8 = name.toStdString();
    return QString::fromStdString(std::string(CutToGbkWidth(utf8, 150)));
}

// The text fields of a record in parameter order (all but engineid and loaddate).
std::array<const QString*, kParamCount> Fields(const CompanyRecord& r, const QString& name) {
    return {&name,    &r.tel,   &r.fax,   &r.address, &r.postcode, &r.lxr,   &r.zw,   &r.mobile,
            &r.jyfw,  &r.email, &r.url,   &r.jj,      &r.notefrom, nullptr,  nullptr, &r.cs[0],
            &r.cs[1], &r.cs[2], &r.cs[3], &r.cs[4],   &r.cs[5],    &r.cs[6], &r.cs[7]};
}

// SQLite: the statement bound straight from the records' text, without a QVariant per value. A
// batch is saved many times per second during a crawl, so this is the path that counts.
int InsertNative(sqlite3* h, const std::vector<CompanyRecord>& records) {
    // Take the write lock first (waiting up to the busy time-out for another writer), so that no
    // row is refused only because another program was writing.
    if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 0;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, tables::cominfo::kInsert, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        return 0;
    }
    int index[kParamCount];
    for (int i = 0; i < kParamCount; ++i)
        index[i] = sqlite3_bind_parameter_index(st, kParams[i]);
    // The row's text, as UTF-8 in one buffer reused for every row: SQLite stores UTF-8, and the
    // values are bound in place without a copy.
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    std::vector<char> buffer;
    int stored = 0;
    for (const CompanyRecord& r : records) {
        const QString name = StoredName(r.name);
        auto fields = Fields(r, name);
        fields[14] = r.loadDate.isEmpty() ? nullptr : &r.loadDate;
        qsizetype need = 1;
        for (const QString* f : fields) {
            if (f)
                need += utf8.requiredSpace(f->size());
        }
        if (buffer.size() < static_cast<size_t>(need))
            buffer.resize(static_cast<size_t>(need) * 2);
        char* out = buffer.data();
        // A value SQLite will not take (longer than its limit) refuses the row: the statement
        // would otherwise keep the value bound for the row before.
        bool bound = true;
        for (int i = 0; i < kParamCount; ++i) {
            if (!fields[i])
                continue;
            char* end = utf8.appendToBuffer(out, *fields[i]);
            // Empty fields are stored as empty text, never as NULL.
            bound &=
                sqlite3_bind_text(st, index[i], out, static_cast<int>(end - out), SQLITE_STATIC) == SQLITE_OK;
            out = end;
        }
        bound &= sqlite3_bind_int64(st, index[13], r.engineId) == SQLITE_OK;
        if (!fields[14])
            bound &= sqlite3_bind_null(st, index[14]) == SQLITE_OK;
        // A refused row backs out alone; the transaction goes on.
        if (bound && sqlite3_step(st) == SQLITE_DONE)
            ++stored;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        return 0;
    }
    return stored;
}

}  // namespace

int InsertCompanies(const std::vector<CompanyRecord>& records) {
    if (records.empty())
        return 0;
    QSqlDatabase db = Database(DbFile::Cominfo);
    if (!db.isOpen())
        return 0;
    if (sqlite3* h = NativeSqliteHandle(db))
        return InsertNative(h, records);
    return InsertCompaniesPortable(db, records);
}

int InsertCompaniesPortable(QSqlDatabase& db, const std::vector<CompanyRecord>& records) {
    if (records.empty() || !db.isOpen() || !db.transaction())
        return 0;
    int stored = 0;
    {
        QSqlQuery q(db);
        if (!q.prepare(QString::fromUtf8(tables::cominfo::kInsert))) {
            db.rollback();
            return 0;
        }
        QString names[kParamCount];
        for (int i = 0; i < kParamCount; ++i)
            names[i] = QString::fromLatin1(kParams[i]);
        for (const CompanyRecord& r : records) {
            const QString name = StoredName(r.name);
            const auto fields = Fields(r, name);
            for (int i = 0; i < kParamCount; ++i) {
                if (fields[i])
                    q.bindValue(names[i], Text(*fields[i]));
            }
            q.bindValue(names[13], r.engineId);
            q.bindValue(names[14], r.loadDate.isEmpty() ? QVariant() : QVariant(r.loadDate));
            // Engines that abort the whole transaction on a failed statement need a savepoint per
            // row here; SQLite backs out only the refused statement.
            if (q.exec())
                ++stored;
        }
    }
    if (!db.commit()) {
        db.rollback();
        return 0;
    }
    return stored;
}

std::vector<std::pair<qint64, qint64>> CountCompaniesByEngine() {
    std::vector<std::pair<qint64, qint64>> counts;
    QSqlQuery q(Database(DbFile::Cominfo));
    q.setForwardOnly(true);
    if (!q.exec(QString::fromUtf8(tables::cominfo::kCountByEngine)))
        return counts;
    while (q.next())
        counts.emplace_back(q.value(0).toLongLong(), q.value(1).toLongLong());
    return counts;
}

}  // namespace torvane

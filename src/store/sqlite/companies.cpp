// Company records: saving, counting, paging, the name index, deletion and compaction.
#include <sqlite3.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

#include "store/sqlite/compact.h"
#include "store/sqlite/parts.h"
#include "store/sqlite/tables.h"
#include "util/log.h"
#include "util/text.h"

namespace torvane::sqlite {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// The columns a company is stored and read with: the text fields of the field table, then the
// engine, the time it was stored and the id.
QStringList TextColumns() {
    QStringList columns;
    for (const CompanyFieldInfo& f : CompanyFields())
        columns << QString::fromLatin1(f.column);
    return columns;
}
// Built once and kept. The marks are numbered, two more than the text columns: with three text
// columns they are ?1 to ?5, where ?4 takes the engine and ?5 the load date. InsertCompany binds
// by these positions, so the two must change together.
const QString& InsertStatement() {
    static const QString statement = [] {
        const QStringList columns = TextColumns();
        QStringList marks;
        for (int i = 0; i < columns.size() + 2; ++i)
            marks << QStringLiteral("?%1").arg(i + 1);
        return S(tables::cominfo::kInsert)
            .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    }();
    return statement;
}
// CompanyOfRow reads by position and relies on this order: the text fields first, then what
// kOtherColumns adds, the engine, the load date and the id.
const QString& SelectColumns() {
    static const QString columns =
        TextColumns().join(QStringLiteral(", ")) + QStringLiteral(", ") + S(tables::records::kOtherColumns);
    return columns;
}

// The name as stored: cut to its GBK width (never inside a character).
std::string StoredName(const std::string& name) {
    // A shortcut that spares the conversion. A character takes at most two GBK columns and at
    // least one UTF-8 byte, so a name with no more bytes than half the width fits: for a width of
    // 100, that is up to 50 bytes.
    if (name.size() <= static_cast<size_t>(kStoredNameWidth) / 2)
        return name;
    return std::string(CutToGbkWidth(name, kStoredNameWidth));
}

// The value of an id column as stored: its decimal digits as a number, 0 for none (empty text or
// text that is no whole number).
long long StoredId(const std::string& text) {
    // " 42 " gives 42; empty text, "12a" and a number too large for 64 bits clear ok and give 0.
    bool ok = false;
    const long long id = QString::fromStdString(text).trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

// A statement finalised when it goes out of scope.
struct Statement {
    // May stay null when the prepare fails; finalising null does nothing.
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

// Failures that concern one row alone: the row is refused and the batch goes on. Every other
// failure (a full disk, an I/O error, a lock held too long, a damaged file) fails the batch.
bool RowRefusedAlone(int code) {
    // The low byte is the primary code, so extended codes are judged alike:
    // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, which is SQLITE_CONSTRAINT.
    switch (code & 0xff) {
        case SQLITE_CONSTRAINT:
        case SQLITE_TOOBIG:
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
            return true;
        default:
            return false;
    }
}

// The load date of a record stored now.
std::string Now() {
    // Local time to the minute, in the layout that Where uses for its day bounds. With fixed
    // widths and the year first, comparing such texts compares the times.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

// Runs the prepared InsertStatement() for one company and readies it for the next: the result of
// the step (SQLITE_DONE when stored), or of the bind that failed.
int InsertCompany(sqlite3_stmt* insert, const Company& company, const std::string& now) {
    // Kept in a local until after the step: the texts are bound with SQLITE_STATIC, so SQLite
    // reads them in place and they must stay alive and unchanged until then.
    const std::string name = StoredName(company[CompanyField::Name]);
    // A value SQLite will not take (longer than its limit) refuses the row: the statement
    // would otherwise keep the value bound for the row before. Empty fields are stored as
    // empty text, never as NULL, so that conditions such as email<>'' treat every record alike.
    int rc = SQLITE_OK;
    // Fields count from 0 and parameters from 1, so field 0, the name, goes to ?1. The loop ends
    // at the first bind that fails, and that code then skips the step and is returned.
    for (int i = 0; i < kCompanyFieldCount && rc == SQLITE_OK; ++i) {
        const std::string& value = i == 0 ? name : company.fields[static_cast<size_t>(i)];
        if (CompanyFields()[static_cast<size_t>(i)].kind == ColumnKind::Integer)
            rc = sqlite3_bind_int64(insert, i + 1, StoredId(value));
        else
            rc =
                sqlite3_bind_text(insert, i + 1, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(insert, kCompanyFieldCount + 1, company.engineId);
    // A company that brings its own load date keeps it; an empty one gets the time passed in,
    // which is shared by a whole batch or import.
    const std::string& loadDate = company.loadDate.empty() ? now : company.loadDate;
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(insert, kCompanyFieldCount + 2, loadDate.data(),
                               static_cast<int>(loadDate.size()), SQLITE_STATIC);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(insert);
    // Done on failure as well, so the statement is ready for the next company and holds no
    // pointers to the strings of this one. The code returned is the one saved in rc.
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    return rc;
}

// A company as a statement reading SelectColumns() gives it.
Company CompanyOfRow(const QSqlQuery& q) {
    // The reverse of InsertCompany. A NULL column reads as empty text, and an integer column as
    // its digits, so an id field that was saved empty and stored as 0 comes back as "0".
    Company c;
    for (int i = 0; i < kCompanyFieldCount; ++i)
        c.fields[static_cast<size_t>(i)] = q.value(i).toString().toStdString();
    c.engineId = q.value(kCompanyFieldCount).toLongLong();
    c.loadDate = q.value(kCompanyFieldCount + 1).toString().toStdString();
    c.id = q.value(kCompanyFieldCount + 2).toLongLong();
    return c;
}

}  // namespace

// A LIKE pattern finding text anywhere in a column: "%", the text with "!", "%" and "_" escaped
// by "!", "%".
QString ContainsPattern(const QString& text) {
    // For example 50%_a! becomes %50!%!_a!!%, which finds the typed signs themselves. Empty text
    // gives %%, which matches whatever text the column holds.
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += QLatin1Char('%');
    for (const QChar c : text) {
        if (c == QLatin1Char('!') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('!');
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

// A list of ids as one JSON text, so that it travels as a single bound parameter whatever its
// length: 3 and 7 give [3,7], no ids give []. Eight characters an id is merely a first guess for
// the buffer.
QString JsonIds(const std::vector<long long>& ids) {
    QString json;
    json.reserve(static_cast<qsizetype>(ids.size()) * 8 + 2);
    json += QLatin1Char('[');
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            json += QLatin1Char(',');
        json += QString::number(ids[i]);
    }
    json += QLatin1Char(']');
    return json;
}

// Joins one term for each part of the filter and each bound that is set, and puts their values
// into params under the names the terms use. The caller prepares a statement with the text and
// then calls Bind with the same params. A list that is present but empty still adds its term,
// unlike a list that is absent.
QString Where(const CompanyFilter& filter, const IdBounds& bounds, QVariantMap* params) {
    QStringList terms;
    if (filter.engineId) {
        terms << S(tables::records::kOfEngine);
        params->insert(QStringLiteral(":engineid"), *filter.engineId);
    }
    if (filter.engineIds) {
        terms << S(tables::records::kOfEngines);
        params->insert(QStringLiteral(":engineids"), JsonIds(*filter.engineIds));
    }
    if (filter.folderId) {
        terms << S(tables::records::kOfFolder);
        params->insert(QStringLiteral(":favid"), *filter.folderId);
    }
    if (filter.loadedBetween) {
        terms << S(tables::records::kLoadedBetween);
        params->insert(QStringLiteral(":loadfrom"), filter.loadedBetween->first);
        params->insert(QStringLiteral(":loadto"), filter.loadedBetween->second);
    }
    // Numbers the patterns :like0, :like1 and so on, so that two conditions, even on the same
    // field, have parameters of their own.
    int n = 0;
    for (const auto& [field, text] : filter.contains) {
        // The column comes from the field table, never from what a user typed.
        const QString name = QStringLiteral(":like%1").arg(n++);
        terms << S(tables::records::kContains).arg(QString::fromLatin1(FieldInfo(field).column), name);
        params->insert(name, ContainsPattern(text));
    }
    if (filter.ids) {
        terms << S(tables::records::kListed);
        params->insert(QStringLiteral(":listed"), JsonIds(*filter.ids));
    }
    if (filter.loadedOn) {
        terms << S(tables::records::kLoadedOn);
        // The two midnights that enclose the day: for 31 May they are 05-31 00:00 and 06-01 00:00
        // of that year, since addDays carries over the end of a month.
        const QString format = QStringLiteral("yyyy-MM-dd 00:00");
        params->insert(QStringLiteral(":dayfrom"), filter.loadedOn->toString(format));
        params->insert(QStringLiteral(":dayto"), filter.loadedOn->addDays(1).toString(format));
    }
    if (filter.notExported)
        terms << S(tables::records::kNotExported);
    // The five bounds are independent, and those without a value add no term.
    const std::pair<const std::optional<long long>*, const char*> kBounds[] = {
        {&bounds.upTo, tables::records::kUpTo},
        {&bounds.after, tables::records::kAfter},
        {&bounds.before, tables::records::kBefore},
        {&bounds.from, tables::records::kFrom},
        {&bounds.through, tables::records::kThrough}};
    for (const auto& [value, term] : kBounds) {
        if (!*value)
            continue;
        const QString t = QString::fromLatin1(term);
        terms << t;
        // The parameter name is cut out of the term itself, from the colon to the end: a term like
        // id<=:x gives :x. A term must therefore end with its parameter.
        params->insert(t.mid(t.indexOf(QLatin1Char(':'))), **value);
    }
    // The text is put into a larger statement at a place that expects a condition, so a filter
    // with nothing set gives kAll instead of empty text.
    return terms.isEmpty() ? S(tables::records::kAll) : terms.join(QStringLiteral(" AND "));
}

// Needs a prepared statement, as preparing again drops the bindings. Parameters outside the
// filter, such as :pagesize or :skip, are bound by the caller.
void Bind(QSqlQuery& q, const QVariantMap& params) {
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(it.key(), it.value());
}

SqliteStore::Companies::Companies(SqliteStore& store)
    : store_(store), c_(store.connections()), names_(std::make_unique<NameSearch>(c_)) {}

SqliteStore::Companies::~Companies() = default;

// Stores the records and the crawl progress in one transaction, so that the progress on disk does
// not run ahead of the records it stands for. A refused record is counted and passed over; other
// failures undo the whole batch, including the records already counted as stored.
Result<SaveOutcome> SqliteStore::Companies::save(const std::vector<Company>& companies,
                                                 const std::vector<ProgressUpdate>& progress) {
    SaveOutcome outcome;
    if (companies.empty() && progress.empty())
        return outcome;
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    // The raw handle behind the Qt connection: the statements below run on the same connection,
    // and so in the same transaction, without going through QSqlQuery.
    sqlite3* h = Connections::handle(*d);
    const QString file = c_.path(DbFile::Cominfo);
    auto failed = [&](const QString& which) {
        return c_.failure(which == file ? DbFile::Cominfo : DbFile::Main,
                          QString::fromUtf8(sqlite3_errmsg(h)));
    };
    // Take the write lock first (waiting up to the busy time-out for another writer), so that no
    // row is refused only because another program was writing.
    if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed(file);
    // The status passed in is made before this runs, so it carries the message of the original
    // failure and not that of the ROLLBACK.
    auto rollback = [&](const Status& s) -> Result<SaveOutcome> {
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        return s;
    };

    if (!companies.empty()) {
        // Lives in this block so that it is finalised before the COMMIT below.
        Statement insert;
        const QByteArray sql = InsertStatement().toUtf8();
        if (sqlite3_prepare_v2(h, sql.constData(), -1, &insert.st, nullptr) != SQLITE_OK)
            return rollback(failed(file));
        const std::string now = Now();
        for (const Company& company : companies) {
            const int rc = InsertCompany(insert.st, company, now);
            if (rc == SQLITE_DONE) {
                ++outcome.stored;
            } else if (RowRefusedAlone(rc == SQLITE_OK ? sqlite3_extended_errcode(h) : rc)) {
                // A failed INSERT undoes just itself and leaves the transaction open, so the next
                // company can go on.
                ++outcome.refused;
            } else {
                return rollback(failed(file));
            }
        }
    }

    if (!progress.empty()) {
        Statement upsert;
        if (sqlite3_prepare_v2(h, tables::crawlprogress::kUpsert, -1, &upsert.st, nullptr) != SQLITE_OK)
            return rollback(failed(file));
        // The seven parameters are bound by position; clearEngines fills the same statement in the
        // same order, counted from 0.
        for (const ProgressUpdate& u : progress) {
            const EngineProgress& p = u.progress;
            sqlite3_bind_int(upsert.st, 1, u.engineId);
            sqlite3_bind_int(upsert.st, 2, p.status);
            sqlite3_bind_int(upsert.st, 3, p.resultCount);
            sqlite3_bind_int(upsert.st, 4, p.pagesDone);
            sqlite3_bind_int(upsert.st, 5, p.urlIndex);
            sqlite3_bind_int64(upsert.st, 6, p.walkStart);
            // NULL, not 0, marks an update that brings no page count, so it cannot be mistaken for
            // a count of zero.
            if (u.withPageCount)
                sqlite3_bind_int(upsert.st, 7, p.pageCount);
            else
                sqlite3_bind_null(upsert.st, 7);
            const int rc = sqlite3_step(upsert.st);
            sqlite3_reset(upsert.st);
            // No allowance for single rows here: progress that cannot be written fails the batch,
            // records included.
            if (rc != SQLITE_DONE)
                return rollback(failed(file));
        }
    }

    // A COMMIT that fails, for instance because the file is busy, can leave the transaction open;
    // the rollback ends it so that the connection can begin another.
    if (sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return rollback(failed(file));
    // The engine table's copy follows the saved progress.
    if (!progress.empty())
        outcome.copyFailure = static_cast<Engines&>(store_.engines()).copyProgress(progress);
    // The transaction is committed by now, so a failed copy into the engine table is told in
    // copyFailure and the call still succeeds.
    return outcome;
}

Result<long long> SqliteStore::Companies::count(const CompanyFilter& filter) {
    return countUpTo(filter, std::numeric_limits<long long>::max());
}

Result<long long> SqliteStore::Companies::countUpTo(const CompanyFilter& filter, long long upTo) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    QVariantMap params;
    IdBounds bounds;
    // The largest value stands for no bound. It is left out of the condition instead of being
    // compared with every id.
    if (upTo != std::numeric_limits<long long>::max())
        bounds.upTo = upTo;
    if (!q.prepare(S(tables::records::kCount).arg(Where(filter, bounds, &params))))
        return fail(q);
    Bind(q, params);
    if (!q.exec() || !q.next())
        return fail(q);
    return q.value(0).toLongLong();
}

Result<long long> SqliteStore::Companies::newestId() {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    if (!q.exec(S(tables::records::kMaxId)) || !q.next())
        return fail(q);
    // An empty table has no newest id; the NULL it yields reads as 0.
    return q.value(0).toLongLong();
}

Result<std::pair<long long, long long>> SqliteStore::Companies::newestAndCount(const CompanyFilter& filter) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlDatabase db = *d;
    // The newest id and the count in one read transaction, so that they describe the same rows
    // and the count needs no bound on id (an index counts it).
    if (!db.transaction())
        return c_.failure(DbFile::Cominfo, db.lastError());
    // A starting value, because a Result holds either a value or a failure; each path below
    // replaces it.
    Result<std::pair<long long, long long>> result = Status::Error(c_.path(DbFile::Cominfo), QString());
    {
        // The query lives in this inner block, so it is closed before the commit ends the
        // transaction.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(S(tables::records::kMaxId)) || !q.next()) {
            result = fail(q);
        } else {
            const long long top = q.value(0).toLongLong();
            q.finish();
            QVariantMap params;
            const QString where = Where(filter, {}, &params);
            if (!q.prepare(S(tables::records::kCount).arg(where))) {
                result = fail(q);
            } else {
                Bind(q, params);
                if (!q.exec() || !q.next())
                    result = fail(q);
                else
                    result = std::make_pair(top, q.value(0).toLongLong());
            }
        }
    }
    // Reached after a failed read too, since the transaction must end in either case. Nothing was
    // written, so its result does not change the answer.
    db.commit();
    return result;
}

// Reads up to limit records from one end of the range and returns them in ascending order either
// way. With ids 1 to 10, no bounds and a limit of 3, a descending read fetches 10, 9, 8 and
// returns 8, 9, 10.
Result<std::vector<Company>> SqliteStore::Companies::readPage(const CompanyFilter& filter,
                                                              const IdBounds& bounds, bool descending,
                                                              int limit) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    QVariantMap params;
    const QString where = Where(filter, bounds, &params);
    if (!q.prepare(
            S(tables::records::kSelectPage)
                .arg(SelectColumns(), where, descending ? QStringLiteral("DESC") : QStringLiteral("ASC"))))
        return fail(q);
    Bind(q, params);
    q.bindValue(QStringLiteral(":pagesize"), limit);
    if (!q.exec())
        return fail(q);
    std::vector<Company> rows;
    // A negative limit would turn into a huge unsigned size here, so it reserves nothing.
    rows.reserve(static_cast<size_t>(std::max(0, limit)));
    while (q.next())
        rows.push_back(CompanyOfRow(q));
    // An error in the middle of the rows ends the loop just like the last row does; without this
    // check a cut-off page would pass for a full one.
    if (q.lastError().isValid())
        return fail(q);
    if (descending)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

// Gives the id that lies skip records into the filtered order: with 200 records a page, a skip of
// 400 finds where the third page begins. Past the end the result is an empty optional, which is a
// success and not a failure.
Result<std::optional<long long>> SqliteStore::Companies::idAt(const CompanyFilter& filter,
                                                              const IdBounds& bounds, bool descending,
                                                              long long skip) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    QVariantMap params;
    const QString where = Where(filter, bounds, &params);
    if (!q.prepare(S(tables::records::kIdAt)
                       .arg(where, descending ? QStringLiteral("DESC") : QStringLiteral("ASC"))))
        return fail(q);
    Bind(q, params);
    q.bindValue(QStringLiteral(":skip"), skip);
    if (!q.exec())
        return fail(q);
    if (!q.next())
        return std::optional<long long>();
    return std::optional<long long>(q.value(0).toLongLong());
}

std::optional<std::vector<long long>> SqliteStore::Companies::findNames(const QString& text,
                                                                        long long ceiling) {
    // No value and an empty list differ: the first means the index gave no answer, the second that
    // no name matched.
    auto ids = names_->find(text, ceiling);
    if (!ids)
        return std::nullopt;
    return std::vector<long long>(ids->begin(), ids->end());
}

void SqliteStore::Companies::prepareNameIndex() {
    names_->prepare();
}

void SqliteStore::Companies::waitForNameIndex() {
    names_->waitForBuild();
}

// Turns each source text into its 64-bit key as the row is read, so the texts themselves are not
// kept in memory.
Result<std::vector<std::uint64_t>> SqliteStore::Companies::sourceKeys(int engineId, long long afterId) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    if (!q.prepare(S(tables::cominfo::kSourcesOfWalk)))
        return fail(q);
    q.bindValue(QStringLiteral(":engineid"), engineId);
    q.bindValue(QStringLiteral(":after"), afterId);
    if (!q.exec())
        return fail(q);
    std::vector<std::uint64_t> keys;
    while (q.next())
        keys.push_back(SourceKey(q.value(0).toString().toStdString()));
    if (q.lastError().isValid())
        return fail(q);
    return keys;
}

// Deletes the records of the engines and resets their progress in one transaction. The loop stops
// at the first failure, and then the engines already handled are rolled back as well.
Status SqliteStore::Companies::clearEngines(const std::vector<int>& engineIds, bool keywordEngines) {
    if (engineIds.empty())
        return Status::Ok();
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlDatabase db = *d;
    if (!db.transaction())
        return c_.failure(DbFile::Cominfo, db.lastError());
    // Prepared once and bound again for each engine.
    QSqlQuery del(db), progress(db);
    Status status;
    if (!del.prepare(S(tables::cominfo::kDeleteOfEngine))) {
        status = fail(del);
    } else if (!progress.prepare(S(tables::crawlprogress::kUpsert))) {
        status = fail(progress);
    } else {
        for (int id : engineIds) {
            del.bindValue(QStringLiteral(":engineid"), id);
            if (!del.exec()) {
                status = fail(del);
                break;
            }
            // Not searched: a new walk, the page count of keyword engines 1.
            const QVariantList values{id,
                                      int(kStatusWaiting),
                                      0,
                                      0,
                                      0,
                                      0LL,
                                      keywordEngines ? QVariant(1) : QVariant(QMetaType(QMetaType::Int))};
            // Positions 0 to 6 here are parameters 1 to 7 in save. For other than keyword engines
            // the last value is a null integer, the same NULL that save binds when there is no
            // page count.
            for (int i = 0; i < values.size(); ++i)
                progress.bindValue(i, values[i]);
            if (!progress.exec()) {
                status = fail(progress);
                break;
            }
        }
    }
    // Both statements are released before the transaction is committed or rolled back.
    del.finish();
    progress.finish();
    if (status.ok() && !db.commit())
        status = c_.failure(DbFile::Cominfo, db.lastError());
    // Covers a failed commit as well as a failed statement.
    if (!status.ok())
        db.rollback();
    return status;
}

// --- editing single records ---------------------------------------------------------------------

Result<std::optional<EditConflict>> SqliteStore::Companies::firstChanged(const QSqlDatabase& db,
                                                                         const std::vector<Company>& asRead) {
    // Compares the records as the editor read them with the stored ones and returns the first that
    // differs, in the order of asRead. Its callers run it inside their write transaction, so no
    // other writer can slip in between this check and the change that follows.
    std::vector<long long> ids;
    ids.reserve(asRead.size());
    for (const Company& c : asRead)
        ids.push_back(c.id);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(S(tables::recordedit::kSelectListed).arg(SelectColumns())))
        return fail(q);
    q.bindValue(QStringLiteral(":ids"), JsonIds(ids));
    if (!q.exec())
        return fail(q);
    // Keyed by id, because the rows need not come in the order of asRead and deleted ones are
    // missing.
    std::map<long long, Company> now;
    while (q.next()) {
        Company c = CompanyOfRow(q);
        now.emplace(c.id, std::move(c));
    }
    if (q.lastError().isValid())
        return fail(q);
    // Read as the editor read them, so that the same stored value compares equal.
    for (const Company& read : asRead) {
        // A missing record is a conflict as well; the last member of EditConflict tells it from
        // one that was changed.
        const auto it = now.find(read.id);
        if (it == now.end() || it->second != read)
            return std::optional<EditConflict>(
                EditConflict{read.id, read[CompanyField::Name], it == now.end()});
    }
    return std::optional<EditConflict>();
}

// Writes the changed fields of one record, provided the stored record still equals asRead. Check
// and update share a transaction.
Result<EditOutcome> SqliteStore::Companies::updateRecord(
    const Company& asRead, const std::vector<std::pair<CompanyField, std::string>>& changes) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    EditOutcome outcome;
    const Status status = WriteTransaction(c_, DbFile::Cominfo, *d, [&]() -> Status {
        const Result<std::optional<EditConflict>> changed = firstChanged(*d, {asRead});
        if (!changed)
            return changed.status();
        outcome.conflict = *changed;
        // A conflict is an outcome and not a failure: the transaction ends normally with nothing
        // written. The check comes first, so a call without changes still reports a conflict.
        if (outcome.conflict || changes.empty())
            return Status::Ok();
        QStringList sets;
        QVariantMap params;
        for (const auto& [field, value] : changes) {
            // The column comes from the field table, never from what a user typed.
            const QString column = QString::fromLatin1(FieldInfo(field).column);
            // The column name serves as the parameter name too, as in name=:name.
            sets << column + QStringLiteral("=:") + column;
            // The same conversions as in InsertCompany, the id here and the cut name below, so
            // that an edited record is stored just as a new one would be.
            if (FieldInfo(field).kind == ColumnKind::Integer) {
                params.insert(QStringLiteral(":") + column, StoredId(value));
                continue;
            }
            const std::string stored = field == CompanyField::Name ? StoredName(value) : value;
            params.insert(QStringLiteral(":") + column, QString::fromStdString(stored));
        }
        params.insert(QStringLiteral(":id"), asRead.id);
        QSqlQuery q(*d);
        if (!q.prepare(S(tables::recordedit::kUpdate).arg(sets.join(QStringLiteral(", ")))))
            return fail(q);
        Bind(q, params);
        return Exec(c_, DbFile::Cominfo, q);
    });
    if (!status.ok())
        return status;
    if (outcome.conflict)
        qCWarning(logStore).noquote()
            << c_.path(DbFile::Cominfo) + QStringLiteral(": ") + ConflictReason(*outcome.conflict);
    return outcome;
}

// Unlike save, a single refused record is a failure here, and its message goes to the caller.
Result<long long> SqliteStore::Companies::insertRecord(const Company& company) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    sqlite3* h = Connections::handle(*d);
    long long id = 0;
    const Status status = WriteTransaction(c_, DbFile::Cominfo, *d, [&]() -> Status {
        Statement insert;
        const QByteArray sql = InsertStatement().toUtf8();
        if (sqlite3_prepare_v2(h, sql.constData(), -1, &insert.st, nullptr) != SQLITE_OK ||
            InsertCompany(insert.st, company, Now()) != SQLITE_DONE)
            return c_.failure(DbFile::Cominfo, QString::fromUtf8(sqlite3_errmsg(h)));
        // Read at once on the same connection, before another insert can replace it.
        id = sqlite3_last_insert_rowid(h);
        return Status::Ok();
    });
    if (!status.ok())
        return status;
    return id;
}

// Deletes the listed records together or not at all: one that was changed or removed since it was
// read stops the whole call and is returned as the conflict.
Result<EditOutcome> SqliteStore::Companies::deleteRecords(const std::vector<Company>& asRead,
                                                          const std::optional<LogEntry>& logEntry) {
    EditOutcome outcome;
    if (asRead.empty())
        return outcome;
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    const Status status = WriteTransaction(c_, DbFile::Cominfo, *d, [&]() -> Status {
        const Result<std::optional<EditConflict>> changed = firstChanged(*d, asRead);
        if (!changed)
            return changed.status();
        outcome.conflict = *changed;
        if (outcome.conflict)
            return Status::Ok();
        std::vector<long long> ids;
        for (const Company& c : asRead)
            ids.push_back(c.id);
        QSqlQuery q(*d);
        if (!q.prepare(S(tables::recordedit::kDeleteListed)))
            return fail(q);
        q.bindValue(QStringLiteral(":ids"), JsonIds(ids));
        if (Status s = Exec(c_, DbFile::Cominfo, q); !s.ok())
            return s;
        q.finish();
        // The entry is written on the connection that holds the transaction, so the deletion and
        // its log entry stand or fall together.
        if (logEntry)
            return static_cast<OperationLog&>(store_.log()).writeOn(*d, *logEntry);
        return Status::Ok();
    });
    if (!status.ok())
        return status;
    if (outcome.conflict)
        qCWarning(logStore).noquote()
            << c_.path(DbFile::Cominfo) + QStringLiteral(": ") + ConflictReason(*outcome.conflict);
    return outcome;
}

// --- importing records ----------------------------------------------------------------------------

namespace {

// Unlike numbers, names can contain quotes and backslashes, so Qt's JSON writer does the escaping.
QString JsonTexts(const std::vector<QString>& texts) {
    QJsonArray array;
    for (const QString& t : texts)
        array.append(t);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// An import in progress. It takes over the write transaction that beginImport opened and holds it
// until commit succeeds, a failed commit rolls it back, or the object is destroyed. During that
// time writers on other connections have to wait. Once open_ is false, the three public calls
// return the closed() failure.
class SqliteRecordImport final : public RecordImport {
public:
    // writeLog writes a log entry on the connection given (inside this transaction).
    using LogWriter = std::function<Status(const QSqlDatabase&, const LogEntry&)>;
    SqliteRecordImport(Connections& c, QSqlDatabase db, LogWriter writeLog, long long ceiling)
        : c_(c),
          db_(std::move(db)),
          h_(Connections::handle(db_)),
          writeLog_(std::move(writeLog)),
          ceiling_(ceiling),
          now_(Now()) {}
    // Destroying an import that was not committed undoes it. The insert statement is finalised
    // first, so that none is pending when the ROLLBACK runs.
    ~SqliteRecordImport() override {
        finalise();
        if (open_)
            sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    // Passes the newest id from before the import as the first parameter and the names as one JSON
    // text as the second, and returns how many records went. No names means no statement and 0.
    Result<long long> deleteNamed(const std::vector<QString>& names) override {
        if (!open_)
            return closed();
        if (names.empty())
            return 0LL;
        Statement del;
        const QByteArray json = JsonTexts(names).toUtf8();
        if (sqlite3_prepare_v2(h_, tables::recordimport::kDeleteNamed, -1, &del.st, nullptr) != SQLITE_OK ||
            sqlite3_bind_int64(del.st, 1, ceiling_) != SQLITE_OK ||
            sqlite3_bind_text(del.st, 2, json.constData(), static_cast<int>(json.size()), SQLITE_STATIC) !=
                SQLITE_OK ||
            sqlite3_step(del.st) != SQLITE_DONE)
            return failed();
        // Counts the rows of the statement that has just ended, so it is read before anything else
        // is written.
        return static_cast<long long>(sqlite3_changes64(h_));
    }

    // A refused record is a normal answer with the reason in refusal, and the import can go on.
    // After another failure the transaction is still open; the caller ends it by destroying the
    // object.
    Result<ImportInsert> insert(const Company& company) override {
        if (!open_)
            return closed();
        // Prepared at the first record and reused until finalise() releases it.
        if (!insert_.st) {
            const QByteArray sql = InsertStatement().toUtf8();
            if (sqlite3_prepare_v2(h_, sql.constData(), -1, &insert_.st, nullptr) != SQLITE_OK)
                return failed();
        }
        ImportInsert outcome;
        const int rc = InsertCompany(insert_.st, company, now_);
        if (rc == SQLITE_DONE) {
            outcome.stored = true;
        } else if (RowRefusedAlone(rc == SQLITE_OK ? sqlite3_extended_errcode(h_) : rc)) {
            outcome.refusal = QString::fromUtf8(sqlite3_errmsg(h_));
        } else {
            return failed();
        }
        return outcome;
    }

    // Writes the log entry as the last change of the transaction and then commits. If either
    // fails, the imported records are rolled back with it and the import is closed.
    Status commit(const LogEntry& logEntry) override {
        if (!open_)
            return closed();
        finalise();
        if (Status logged = writeLog_(db_, logEntry); !logged.ok())
            return rollback(logged);
        if (sqlite3_exec(h_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return rollback(failed());
        open_ = false;
        return Status::Ok();
    }

private:
    Status failed() const { return c_.failure(DbFile::Cominfo, QString::fromUtf8(sqlite3_errmsg(h_))); }
    Status closed() const {
        return c_.failure(DbFile::Cominfo, QStringLiteral("the import was committed or rolled back"));
    }
    Status rollback(const Status& why) {
        // Callers build why beforehand, since the ROLLBACK replaces the connection's last error
        // message.
        sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
        open_ = false;
        return why;
    }
    void finalise() {
        sqlite3_finalize(insert_.st);
        // Set to null so that a second call, or the destructor of Statement, does not finalise it
        // again.
        insert_.st = nullptr;
    }

    Connections& c_;
    // Must stay declared before h_, which is taken from this member after the constructor's
    // argument has been moved into it.
    QSqlDatabase db_;
    sqlite3* h_;
    LogWriter writeLog_;
    const long long ceiling_;
    const std::string now_;
    Statement insert_;
    // True while the transaction is open; commit and rollback clear it, and the destructor rolls
    // back only if it is still set.
    bool open_ = true;
};

}  // namespace

// Takes the write lock before it reads the newest id, so no other writer can add a record between
// the two. The transaction is left open on success and handed to the returned object.
Result<std::unique_ptr<RecordImport>> SqliteStore::Companies::beginImport() {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    sqlite3* h = Connections::handle(*d);
    if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return c_.failure(DbFile::Cominfo, QString::fromUtf8(sqlite3_errmsg(h)));
    // The newest record before the import, read inside its transaction.
    QSqlQuery q(*d);
    if (!q.exec(S(tables::records::kMaxId)) || !q.next()) {
        const Status s = fail(q);
        q.finish();
        // No import object exists yet that would end the transaction, so it is ended here.
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        return s;
    }
    const long long ceiling = q.value(0).toLongLong();
    q.finish();
    auto& log = static_cast<OperationLog&>(store_.log());
    // The lambda keeps a reference to the store's log, so the store has to outlive the import.
    return std::unique_ptr<RecordImport>(std::make_unique<SqliteRecordImport>(
        c_, *d, [&log](const QSqlDatabase& db, const LogEntry& entry) { return log.writeOn(db, entry); },
        ceiling));
}

// The names go in as one JSON parameter, so a single statement answers for the whole list; an
// empty list returns before a connection is asked for.
Result<std::vector<QString>> SqliteStore::Companies::storedNames(const std::vector<QString>& names) {
    std::vector<QString> stored;
    if (names.empty())
        return stored;
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    if (!q.prepare(S(tables::recordimport::kStoredNames)))
        return fail(q);
    q.bindValue(QStringLiteral(":names"), JsonTexts(names));
    if (!q.exec())
        return fail(q);
    while (q.next())
        stored.push_back(q.value(0).toString());
    if (q.lastError().isValid())
        return fail(q);
    return stored;
}

// Makes the condition available outside this file without id bounds; its parameters are bound as
// for Where.
QString FilterWhere(const CompanyFilter& filter, QVariantMap* params) {
    return Where(filter, {}, params);
}

Status SqliteStore::Companies::compact() {
    // A build still running may have the file open on its own connection, and CompactCominfo fails
    // while another connection does.
    names_->waitForBuild();
    Status s = CompactCominfo(c_);
    if (!s.ok())
        qCWarning(logStore).noquote() << s.message();
    return s;
}

}  // namespace torvane::sqlite

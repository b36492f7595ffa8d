// Exports of company records: a source that streams the records of a filter in batches, and the
// database export that copies them into a new SQLite file. Both work on a connection of their own
// (SQLite's own interface, which any one thread may use), so that an export runs off the thread
// that started it, and both remember the ids they exported in a temporary table of that
// connection, so that LastExport is set on exactly those records once the files are complete.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "store/sqlite/parts.h"
#include "store/sqlite/tables.h"
#include "util/log.h"
#include "util/partfile.h"

namespace torvane::sqlite {
namespace {

using namespace tables::recordexport;

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Records read by one statement of a streamed export.
constexpr int kBatchSize = 4096;
// How often the database export reports its progress (and can be cancelled), in records.
constexpr long long kProgressStep = 1000;

struct Statement {
    sqlite3_stmt* st = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(st); }
};

// A connection to cominfo.jdb of the export's own. Failures name the file and are logged.
class Connection {
public:
    Connection(QString path, int busyTimeoutMs) : path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs) {}
    ~Connection() { sqlite3_close_v2(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The file must exist (mode=rw never creates one); it is in WAL mode already.
    Status Open() {
        if (!QFileInfo(path_).isFile())
            return Fail(QStringLiteral("no such file"));
        const QByteArray uri =
            (QUrl::fromLocalFile(path_).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw")).toUtf8();
        // One thread at a time uses the connection (the export's reader, then the marking once the
        // reader has stopped), so SQLite's locking of every call on it is left out.
        if (sqlite3_open_v2(uri.constData(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return Fail();
        sqlite3_busy_timeout(db_, busyTimeoutMs_);
        // A small page cache, whatever the number of records, and no memory-mapped reading: every
        // page of a mapped file read would stay in the process's memory until the export ends.
        // The temporary tables live in a file, not in memory.
        for (const char* pragma :
             {"PRAGMA mmap_size=0", "PRAGMA cache_size=-8192", "PRAGMA temp_store=FILE"}) {
            if (sqlite3_exec(db_, pragma, nullptr, nullptr, nullptr) != SQLITE_OK)
                return Fail();
        }
        return Status::Ok();
    }

    sqlite3* handle() const { return db_; }
    const QString& path() const { return path_; }

    // A failure of the file with SQLite's reason (or the one given).
    Status Fail(const QString& reason = {}) const {
        return Logged(Status::Error(
            path_, reason.isEmpty()
                       ? QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : "cannot open the database")
                       : reason));
    }
    static Status Logged(Status s) {
        qCWarning(logStore).noquote() << s.message();
        return s;
    }

    Status Exec(const char* sql) const {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? Status::Ok() : Fail();
    }
    Status Prepare(const QString& sql, Statement* statement) const {
        const QByteArray text = sql.toUtf8();
        return sqlite3_prepare_v2(db_, text.constData(), -1, &statement->st, nullptr) == SQLITE_OK
                   ? Status::Ok()
                   : Fail();
    }
    // Runs a statement that returns no rows.
    Status Run(sqlite3_stmt* st) const {
        const int rc = sqlite3_step(st);
        const Status s = rc == SQLITE_DONE || rc == SQLITE_ROW ? Status::Ok() : Fail();
        sqlite3_reset(st);
        return s;
    }

private:
    const QString path_;
    const int busyTimeoutMs_;
    sqlite3* db_ = nullptr;
};

// Binds the named values of a filter to a statement (names the statement lacks are skipped).
void BindValues(sqlite3_stmt* st, const QVariantMap& values) {
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int index = sqlite3_bind_parameter_index(st, it.key().toUtf8().constData());
        if (index == 0)
            continue;
        const QVariant& v = it.value();
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            sqlite3_bind_int64(st, index, v.toLongLong());
        else
            sqlite3_bind_text(st, index, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
    }
}

void BindInteger(sqlite3_stmt* st, const char* name, long long value) {
    sqlite3_bind_int64(st, sqlite3_bind_parameter_index(st, name), value);
}

// A column of cominfo as the table declares it.
struct TableColumn {
    std::string name;
    std::string type;
    bool primaryKey = false;
};

QString Quoted(const std::string& name) {
    QString quoted = QString::fromStdString(name);
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString QuotedList(const std::vector<TableColumn>& columns) {
    QStringList names;
    for (const TableColumn& c : columns)
        names << Quoted(c.name);
    return names.join(QStringLiteral(", "));
}

// The exported columns: every column of cominfo, or those asked for in that order, each checked
// against the table.
Result<std::vector<TableColumn>> ExportedColumns(const Connection& db,
                                                 const std::vector<std::string>& asked) {
    Statement q;
    if (Status s = db.Prepare(S(kColumns), &q); !s.ok())
        return s;
    std::vector<TableColumn> table;
    int rc;
    while ((rc = sqlite3_step(q.st)) == SQLITE_ROW) {
        auto text = [&](int i) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(q.st, i));
            return std::string(p ? p : "");
        };
        table.push_back({text(0), text(1), sqlite3_column_int(q.st, 2) != 0});
    }
    if (rc != SQLITE_DONE)
        return db.Fail();
    if (asked.empty()) {
        // Every column but the export's own bookkeeping: when a record was last exported says
        // nothing about the company.
        std::erase_if(table, [](const TableColumn& c) {
            return QString::fromStdString(c.name).compare(QLatin1String(kLastExportColumn),
                                                          Qt::CaseInsensitive) == 0;
        });
        return table;
    }
    std::vector<TableColumn> chosen;
    for (const std::string& name : asked) {
        const auto it =
            std::find_if(table.begin(), table.end(), [&](const TableColumn& c) { return c.name == name; });
        if (it == table.end())
            return db.Fail(
                QStringLiteral("table cominfo has no column %1").arg(QString::fromStdString(name)));
        chosen.push_back(*it);
    }
    return chosen;
}

Result<long long> NewestId(const Connection& db) {
    Statement q;
    if (Status s = db.Prepare(S(kNewestId), &q); !s.ok())
        return s;
    if (sqlite3_step(q.st) != SQLITE_ROW)
        return db.Fail();
    return static_cast<long long>(sqlite3_column_int64(q.st, 0));
}

Status ListExportedAnew(const Connection& db) {
    if (Status s = db.Exec(kCreateExported); !s.ok())
        return s;
    return db.Exec(kClearExported);
}

// Sets LastExport on the records listed in temp.exported, in one transaction that waits for
// another writer up to the busy time-out.
Status MarkExported(const Connection& db, const QDateTime& when) {
    if (Status s = db.Exec("BEGIN IMMEDIATE"); !s.ok())
        return s;
    Statement mark;
    Status s = db.Prepare(S(kMarkExported), &mark);
    if (s.ok()) {
        const QByteArray time = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        sqlite3_bind_text(mark.st, 1, time.constData(), static_cast<int>(time.size()), SQLITE_TRANSIENT);
        s = db.Run(mark.st);
    }
    if (s.ok())
        s = db.Exec("COMMIT");
    if (!s.ok())
        sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    return s.ok() ? db.Exec(kClearExported) : s;
}

class SqliteRecordSource final : public CompanyRecordSource {
public:
    SqliteRecordSource(std::unique_ptr<Connection> db, std::vector<ExportedColumn> columns)
        : db_(std::move(db)), columns_(std::move(columns)) {}

    // Prepares the batch statement and the list of exported ids.
    Status Start(const QString& select, const QString& where, const QVariantMap& values, long long ceiling) {
        if (Status s = db_->Prepare(S(kSelectBatch).arg(select, where), &batch_); !s.ok())
            return s;
        BindValues(batch_.st, values);
        BindInteger(batch_.st, ":ceiling", ceiling);
        BindInteger(batch_.st, ":batch", kBatchSize);
        if (Status s = ListExportedAnew(*db_); !s.ok())
            return s;
        return db_->Prepare(S(kAddExported), &add_);
    }

    const std::vector<ExportedColumn>& columns() const override { return columns_; }

    Fetch Next(ExportRow& row) override {
        while (!failed_ && !done_) {
            if (!inBatch_) {
                BindInteger(batch_.st, ":after", after_);
                inBatch_ = true;
                rowsInBatch_ = 0;
            }
            const int rc = sqlite3_step(batch_.st);
            if (rc == SQLITE_ROW) {
                Fill(row);
                return Fetch::Row;
            }
            sqlite3_reset(batch_.st);
            inBatch_ = false;
            if (rc != SQLITE_DONE) {
                Failed(db_->Fail());
                break;
            }
            // Between batches: no statement reads cominfo, so no snapshot is held.
            if (Status s = FlushIds(); !s.ok())
                Failed(s);
            else if (rowsInBatch_ < kBatchSize)
                done_ = true;
        }
        return failed_ ? Fetch::Failed : Fetch::End;
    }

    std::string error() const override { return error_; }

    Status markExported(const QDateTime& when) override {
        if (Status s = FlushIds(); !s.ok())
            return s;
        return MarkExported(*db_, when);
    }

private:
    void Fill(ExportRow& row) {
        sqlite3_stmt* st = batch_.st;
        const int n = static_cast<int>(columns_.size());
        row.resize(columns_.size());
        for (int i = 0; i < n; ++i) {
            ExportValue& value = row[static_cast<std::size_t>(i)];
            switch (sqlite3_column_type(st, i)) {
                case SQLITE_NULL:
                    value.SetNull();
                    break;
                case SQLITE_INTEGER:
                    value.SetInteger(sqlite3_column_int64(st, i));
                    break;
                default: {
                    // Text (a real or a blob as its text).
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                    value.SetText(std::string_view(text ? text : "",
                                                   static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
                    break;
                }
            }
        }
        after_ = sqlite3_column_int64(st, n);
        ids_.push_back(after_);
        ++rowsInBatch_;
    }

    // Adds the ids given since the last flush to temp.exported, in one transaction of the
    // temporary database.
    Status FlushIds() {
        if (ids_.empty())
            return Status::Ok();
        if (Status s = db_->Exec("BEGIN"); !s.ok())
            return s;
        Status s;
        for (long long id : ids_) {
            sqlite3_bind_int64(add_.st, 1, id);
            if (s = db_->Run(add_.st); !s.ok())
                break;
        }
        if (s.ok())
            s = db_->Exec("COMMIT");
        if (!s.ok())
            sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        ids_.clear();
        return s;
    }

    void Failed(const Status& s) {
        failed_ = true;
        error_ = s.reason().toStdString();
    }

    std::unique_ptr<Connection> db_;
    std::vector<ExportedColumn> columns_;
    Statement batch_;
    Statement add_;
    long long after_ = 0;
    bool inBatch_ = false;
    int rowsInBatch_ = 0;
    bool done_ = false;
    bool failed_ = false;
    std::string error_;
    std::vector<long long> ids_;
};

// The declared type of a column of the exported table: the counter for the id; integers INT,
// floating-point FLOAT, sized text VARCHAR of its size, memo TEXT (a column declared MEMO would
// take numeric affinity in SQLite and turn a text such as "0571" into the number 571), date and
// time TIMESTAMP.
QString TargetType(const TableColumn& column) {
    if (column.primaryKey)
        return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    const QString type = QString::fromStdString(column.type).trimmed().toUpper();
    const QString base = type.section(QLatin1Char('('), 0, 0).trimmed();
    switch (KindOfDeclaredType(column.type)) {
        case ColumnKind::Integer:
            return QStringLiteral("INT");
        case ColumnKind::DateTime:
            return QStringLiteral("TIMESTAMP");
        case ColumnKind::Text:
            break;
    }
    for (const char* floating : {"REAL", "FLOAT", "DOUBLE", "NUMERIC", "DECIMAL", "MONEY", "CURRENCY"}) {
        if (base == QLatin1String(floating))
            return QStringLiteral("FLOAT");
    }
    if (base.endsWith(QLatin1String("CHAR")) && type.contains(QLatin1Char('('))) {
        const int size = type.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0).trimmed().toInt();
        if (size > 0)
            return QStringLiteral("VARCHAR(%1)").arg(size);
    }
    return QStringLiteral("TEXT");
}

// The temporary file of the database export, beside the target (a PartFile, locked while the
// export lives); removed unless renamed to the target.
class TargetFile {
public:
    explicit TargetFile(QString target) : target_(std::move(target)) {}
    // An empty file of our own under a hidden name (SQLite takes an empty file as a new database).
    // Its descriptor stays open until the file is renamed, so that the lock does: the database
    // is detached by then, so closing it drops none of SQLite's own locks on the file.
    Status Create() {
        if (!part_.Create(target_))
            return Failure(part_.error());
        return Status::Ok();
    }
    const QString& path() const { return part_.path(); }
    // Brings the complete file to disk and renames it to the target.
    Status Commit() {
        if (::fsync(part_.fd()) != 0)
            return Failure(errno);
        if (const int e = part_.Close(); e != 0)
            return Failure(e);
        if (!part_.Rename(target_))
            return Failure(part_.error());
        const int dir = ::open(QFile::encodeName(QFileInfo(target_).absolutePath()).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return Status::Ok();
    }
    Status Failure(int error) const {
        return Connection::Logged(Status::Error(target_, QString::fromLocal8Bit(std::strerror(error))));
    }
    Status Failure(const QString& reason) const { return Connection::Logged(Status::Error(target_, reason)); }

private:
    const QString target_;
    PartFile part_;
};

// Counts the rows the copy selects and stops it when the export is cancelled.
struct CopyProgress {
    const RecordProgress* progress = nullptr;
    long long done = 0;
    bool cancelled = false;
};

void CountCopiedRow(sqlite3_context* context, int, sqlite3_value**) {
    auto* p = static_cast<CopyProgress*>(sqlite3_user_data(context));
    ++p->done;
    if (p->done % kProgressStep == 0 && *p->progress && !(*p->progress)(p->done)) {
        p->cancelled = true;
        sqlite3_result_error(context, "cancelled", -1);
        return;
    }
    sqlite3_result_int(context, 1);
}

}  // namespace

Result<std::unique_ptr<CompanyRecordSource>> SqliteStore::Companies::openRecords(
    const CompanyFilter& filter, const std::vector<std::string>& columns) {
    auto db = std::make_unique<Connection>(c_.path(DbFile::Cominfo), c_.busyTimeoutMs());
    if (Status s = db->Open(); !s.ok())
        return s;
    const Result<std::vector<TableColumn>> chosen = ExportedColumns(*db, columns);
    if (!chosen)
        return chosen.status();
    const Result<long long> ceiling = NewestId(*db);
    if (!ceiling)
        return ceiling.status();
    std::vector<ExportedColumn> exported;
    for (const TableColumn& c : *chosen)
        exported.push_back({c.name, KindOfDeclaredType(c.type)});
    QVariantMap values;
    const QString where = FilterWhere(filter, &values);
    auto source = std::make_unique<SqliteRecordSource>(std::move(db), std::move(exported));
    if (Status s = source->Start(QuotedList(*chosen), where, values, *ceiling); !s.ok())
        return s;
    return std::unique_ptr<CompanyRecordSource>(std::move(source));
}

Result<DatabaseExport> SqliteStore::Companies::exportDatabase(const CompanyFilter& filter,
                                                              const std::vector<std::string>& columns,
                                                              const QString& path, const QDateTime& when,
                                                              const RecordProgress& progress) {
    Connection db(c_.path(DbFile::Cominfo), c_.busyTimeoutMs());
    if (Status s = db.Open(); !s.ok())
        return s;
    const Result<std::vector<TableColumn>> chosen = ExportedColumns(db, columns);
    if (!chosen)
        return chosen.status();

    TargetFile target(path);
    if (Status s = target.Create(); !s.ok())
        return s;
    {
        Statement attach;
        if (Status s = db.Prepare(S(kAttachTarget), &attach); !s.ok())
            return s;
        const QByteArray file = target.path().toUtf8();
        sqlite3_bind_text(attach.st, 1, file.constData(), static_cast<int>(file.size()), SQLITE_TRANSIENT);
        if (Status s = db.Run(attach.st); !s.ok())
            return target.Failure(s.reason());
    }
    // The file is written once, then synced and renamed: no journal is needed.
    auto detach = [&] { return db.Exec(kDetachTarget); };
    // After a failed step the step's reason is what the user reads; a detach failing as well was
    // logged by Exec, and the connection is closed with the source.
    auto detachAfterFailure = [&] { std::ignore = detach(); };
    for (const char* pragma : {kTargetJournalOff, kTargetSynchronousOff}) {
        if (Status s = db.Exec(pragma); !s.ok()) {
            detachAfterFailure();
            return target.Failure(s.reason());
        }
    }

    QStringList definitions;
    std::vector<TableColumn> filled;
    for (const TableColumn& c : *chosen) {
        definitions << Quoted(c.name) + QLatin1Char(' ') + TargetType(c);
        if (!c.primaryKey)
            filled.push_back(c);
    }
    if (Status s =
            db.Exec(S(kCreateTargetTable).arg(definitions.join(QStringLiteral(", "))).toUtf8().constData());
        !s.ok()) {
        detachAfterFailure();
        return target.Failure(s.reason());
    }

    CopyProgress counter{&progress};
    DatabaseExport result;
    Status copied = ListExportedAnew(db);
    if (copied.ok() && sqlite3_create_function(db.handle(), kExportRowFunction, 0, SQLITE_UTF8, &counter,
                                               CountCopiedRow, nullptr, nullptr) != SQLITE_OK)
        copied = db.Fail();
    if (copied.ok())
        copied = db.Exec("BEGIN");
    if (copied.ok()) {
        // One read snapshot for the list of ids and the copy.
        QVariantMap values;
        Statement list;
        copied = db.Prepare(S(kListExported).arg(FilterWhere(filter, &values)), &list);
        if (copied.ok()) {
            BindValues(list.st, values);
            copied = db.Run(list.st);
        }
        // Without another column to fill (only the id was asked for), each row is a new number.
        const QString into = filled.empty() ? QStringLiteral("id") : QuotedList(filled);
        const QString from = filled.empty() ? QStringLiteral("NULL") : into;
        Statement copy;
        if (copied.ok())
            copied = db.Prepare(S(kCopyIntoTarget).arg(into, from), &copy);
        if (copied.ok())
            copied = db.Run(copy.st);
        if (copied.ok())
            copied = db.Exec("COMMIT");
        if (!copied.ok())
            sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    const Status detached = detach();
    if (counter.cancelled) {
        result.cancelled = true;
        return result;
    }
    // SQLite does not say which file a failed copy concerns: both are named.
    if (!copied.ok())
        return target.Failure(
            QStringLiteral("%1 (copying the records of %2)").arg(copied.reason(), db.path()));
    // A file still attached to the connection is not handed out.
    if (!detached.ok())
        return target.Failure(detached.reason());
    if (progress && !progress(counter.done)) {
        result.cancelled = true;
        return result;
    }
    // No record: no file (the caller says so instead of handing out an empty table).
    if (counter.done == 0)
        return result;
    if (Status s = target.Commit(); !s.ok())
        return s;
    result.records = counter.done;
    result.markFailure = MarkExported(db, when);
    return result;
}

}  // namespace torvane::sqlite

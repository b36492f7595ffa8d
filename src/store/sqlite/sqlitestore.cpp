/*
 * Opens the pair of SQLite files in a folder as one store and carries the helpers for running
 * statements on them. Open first checks both files through a separate read-only SQLite handle,
 * then builds the store and connects to each, reporting the first problem it meets. The store owns
 * one object per area of data, each built with a reference back to the store. Exec and
 * WriteTransaction turn driver errors into a Status, and the settings code at the end uses
 * WriteTransaction to replace values as a unit. Open does not upgrade the schema; upgradeSchema is
 * a separate call.
 */
#include "store/sqlite/sqlitestore.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <sqlite3.h>

#include <set>

#include "store/sqlite/parts.h"
#include "store/sqlite/tables.h"

namespace torvane::sqlite {
namespace {

// Tables (and a few of their columns) without which a file is not one of ours.
struct Expected {
    // CheckDatabaseFile lowercases these names and those in the file before comparing, as SQLite
    // ignores ASCII case in names.
    const char* table;
    std::vector<const char*> columns;
};
// Both lists are built on the first call and kept, so the returned reference stays valid.
const std::vector<Expected>& ExpectedTables(DbFile kind) {
    static const std::vector<Expected> main = {
        {"engine", {"id", "name", "tableurl", "tabletemplate", "comname"}},
        {"hyb", {"id", "name", "parentid"}},
        {"dqb", {"id", "name", "parentid"}},
        {"dqlist", {"name"}},
        {"dqdyb", {"engineid", "dqname", "dycode"}},
        {"fieldcaption", {"id", "fieldname", "fieldcaption"}},
    };
    static const std::vector<Expected> cominfo = {
        {"cominfo", {"id", "name", "tel", "notefrom", "engineid", "loaddate"}},
        {"XTCS", {"CSMC", "ZFCS"}},
    };
    return kind == DbFile::Main ? main : cominfo;
}

OpenProblem ProblemOfCode(int code) {
    // The low byte of an extended SQLite code is its primary code. SQLITE_BUSY_SNAPSHOT, for one,
    // is 517, and 517 & 0xff gives 5, SQLITE_BUSY, so it is reported as Locked.
    switch (code & 0xff) {
        case SQLITE_NOTADB:
            return OpenProblem::NotOurs;
        case SQLITE_CORRUPT:
            return OpenProblem::Damaged;
        case SQLITE_FULL:
            return OpenProblem::DiskFull;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return OpenProblem::Locked;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return OpenProblem::ReadOnly;
        default:
            return OpenProblem::Other;
    }
}

// The problem a failed open of an already checked file had, from SQLite's text.
OpenProblem ProblemOfReason(const QString& reason) {
    const QString r = reason.toLower();
    // The whole phrase is needed: SQLite's text for a corrupt file, "database disk image is
    // malformed", also has the word "disk" and must get past this test to reach the one for
    // Damaged.
    if (r.contains(QLatin1String("disk is full")))
        return OpenProblem::DiskFull;
    if (r.contains(QLatin1String("locked")) || r.contains(QLatin1String("busy")))
        return OpenProblem::Locked;
    if (r.contains(QLatin1String("readonly")) || r.contains(QLatin1String("read-only")) ||
        r.contains(QLatin1String("read only")))
        return OpenProblem::ReadOnly;
    if (r.contains(QLatin1String("malformed")))
        return OpenProblem::Damaged;
    if (r.contains(QLatin1String("not a database")))
        return OpenProblem::NotOurs;
    return OpenProblem::Other;
}

bool Writable(const QString& path) {
    // access also fails when the path does not exist, so false does not by itself mean that a
    // permission is lacking.
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

}  // namespace

// Tests run from the cheapest to the dearest and the first problem found is returned. On success
// f.problem keeps its initial value, which Open compares with None.
OpenFailure CheckDatabaseFile(const QString& path, DbFile kind) {
    OpenFailure f;
    f.file = path;
    const QFileInfo info(path);
    if (!info.exists()) {
        f.problem = OpenProblem::Missing;
        return f;
    }
    if (!info.isFile()) {
        f.problem = OpenProblem::NotOurs;
        f.reason = QStringLiteral("not a regular file");
        return f;
    }
    // SQLite takes a file of zero bytes for a valid database without tables, so without this test
    // it would be reported as NotOurs with a long list of missing tables.
    if (info.size() == 0) {
        f.problem = OpenProblem::Empty;
        return f;
    }
    // Read only what the file says of its tables; nothing is written to it.
    sqlite3* db = nullptr;
    const QByteArray native = QFile::encodeName(path);
    // Without SQLITE_OPEN_CREATE a file that vanished since the test above is not made anew.
    // Opening may succeed on a file that is no database, as SQLite reads the content later; that
    // error then shows in the statements below.
    int rc = sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    std::set<QString> columnsSeen;
    std::map<QString, std::set<QString>> tables;
    if (rc == SQLITE_OK) {
        // With a timeout SQLite waits for a lock held by another program instead of failing at
        // once with SQLITE_BUSY.
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table'", -1, &st, nullptr);
        // The loop enters on the OK of a successful prepare, goes on while rows come and leaves on
        // DONE or an error. If prepare failed, it is skipped, and finalizing the null statement
        // does nothing.
        while (rc == SQLITE_OK || rc == SQLITE_ROW) {
            rc = sqlite3_step(st);
            // Indexing the map without assigning is enough: it creates the table's entry with an
            // empty set, which the next loop fills with column names.
            if (rc == SQLITE_ROW)
                tables[QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
                           .toLower()];
        }
        // DONE is the normal end of a query, so it is turned back into OK; any other value left in
        // rc is then a real error.
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
        sqlite3_finalize(st);
        for (auto& [table, columns] : tables) {
            // Stops at the first failing table, so that rc is not overwritten by the next prepare.
            if (rc != SQLITE_OK)
                break;
            const QByteArray sql = "PRAGMA table_info(\"" + table.toUtf8() + "\")";
            rc = sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
            while (rc == SQLITE_OK || rc == SQLITE_ROW) {
                rc = sqlite3_step(st);
                // Column 1 of a table_info row is the column's name; column 0 is its position.
                if (rc == SQLITE_ROW)
                    columns.insert(
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)))
                            .toLower());
            }
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
            sqlite3_finalize(st);
        }
    }
    if (rc != SQLITE_OK) {
        f.problem = ProblemOfCode(sqlite3_extended_errcode(db) ? sqlite3_extended_errcode(db) : rc);
        // SQLite can also answer CANTOPEN when it cannot create a side file in the folder, such as
        // the shared-memory file of a database in WAL mode. A folder without write access is
        // therefore reported as ReadOnly.
        if (f.problem == OpenProblem::Other && rc == SQLITE_CANTOPEN)
            f.problem = Writable(info.absolutePath()) ? OpenProblem::Other : OpenProblem::ReadOnly;
        // The message belongs to the handle, so it is copied into the QString before the handle is
        // closed. A handle usually exists even after a failed open and has to be closed then too.
        f.reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return f;
    }
    sqlite3_close_v2(db);

    // All gaps are gathered so that the reason names them together. A missing table is listed
    // once, without its columns: a file lacking hyb and the comname column of engine gives
    // "missing engine.comname, hyb".
    QStringList missing;
    for (const Expected& e : ExpectedTables(kind)) {
        const auto it = tables.find(QString::fromLatin1(e.table).toLower());
        if (it == tables.end()) {
            missing << QString::fromLatin1(e.table);
            continue;
        }
        for (const char* column : e.columns) {
            if (!it->second.count(QString::fromLatin1(column).toLower()))
                missing << QString::fromLatin1(e.table) + QLatin1Char('.') + QString::fromLatin1(column);
        }
    }
    if (!missing.isEmpty()) {
        f.problem = OpenProblem::NotOurs;
        f.reason = QStringLiteral("missing %1").arg(missing.join(QStringLiteral(", ")));
        return f;
    }
    // Saving needs the file and, for its log, the folder.
    if (!Writable(path) || !Writable(info.absolutePath())) {
        f.problem = OpenProblem::ReadOnly;
        f.reason = QString::fromLocal8Bit(strerror(EACCES));
        return f;
    }
    return f;
}

// The path is built from folder_ because folder has already been moved from. Members are
// initialised in the order of their declaration, so folder_ must stay declared before
// connections_.
SqliteStore::SqliteStore(QString folder, std::string key, int busyTimeoutMs)
    : folder_(std::move(folder)),
      key_(std::move(key)),
      connections_(QDir(folder_).filePath(DbFileName(DbFile::Main)),
                   QDir(folder_).filePath(DbFileName(DbFile::Cominfo)), busyTimeoutMs) {
    engines_ = std::make_unique<Engines>(*this);
    companies_ = std::make_unique<Companies>(*this);
    settings_ = std::make_unique<Settings>(*this);
    mail_ = std::make_unique<Mail>(*this);
    favourites_ = std::make_unique<Favourites>(*this);
    log_ = std::make_unique<OperationLog>(*this);
    dictionary_ = std::make_unique<Dictionary>(*this);
}

SqliteStore::~SqliteStore() = default;

std::unique_ptr<SqliteStore> SqliteStore::Open(const QString& folder, std::string engineTemplateKey,
                                               OpenFailure* failure, int busyTimeoutMs) {
    *failure = {};
    // Both files are checked before either is connected, so a bad second file is found before the
    // store exists.
    for (DbFile file : {DbFile::Main, DbFile::Cominfo}) {
        const OpenFailure f = CheckDatabaseFile(QDir(folder).filePath(DbFileName(file)), file);
        if (f.problem != OpenProblem::None) {
            *failure = f;
            return nullptr;
        }
    }
    std::unique_ptr<SqliteStore> store(new SqliteStore(folder, std::move(engineTemplateKey), busyTimeoutMs));
    for (DbFile file : {DbFile::Main, DbFile::Cominfo}) {
        const Result<QSqlDatabase> db = store->connections_.connect(file);
        // A file that passed the check can still fail here, for instance if another program has
        // locked it since. The kind of problem is worked out from the reason text, and returning
        // destroys the store just built.
        if (!db) {
            failure->file = db.status().file();
            failure->reason = db.status().reason();
            failure->problem = ProblemOfReason(failure->reason);
            return nullptr;
        }
    }
    return store;
}

// This and the accessors below return references to objects the store owns; they must not be used
// after the store is gone.
EngineStore& SqliteStore::engines() {
    return *engines_;
}
CompanyStore& SqliteStore::companies() {
    return *companies_;
}
SettingsStore& SqliteStore::settings() {
    return *settings_;
}
MailStore& SqliteStore::mail() {
    return *mail_;
}

FavouriteStore& SqliteStore::favourites() {
    return *favourites_;
}
LogStore& SqliteStore::log() {
    return *log_;
}
DictionaryStore& SqliteStore::dictionary() {
    return *dictionary_;
}

// --- helpers --------------------------------------------------------------------------------------

Status Exec(Connections& c, DbFile file, QSqlQuery& q) {
    if (!q.exec())
        return c.failure(file, q.lastError());
    return Status::Ok();
}

// Keys in params are the placeholders with their colon, as in ":id". A failed prepare returns
// before anything has run.
Status Exec(Connections& c, DbFile file, const QString& statement, const QVariantMap& params) {
    const Result<QSqlDatabase> db = c.connect(file);
    if (!db)
        return db.status();
    QSqlQuery q(*db);
    if (!q.prepare(statement))
        return c.failure(file, q.lastError());
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(it.key(), it.value());
    return Exec(c, file, q);
}

Status WriteTransaction(Connections& c, DbFile file, const QSqlDatabase& db,
                        const std::function<Status()>& work) {
    QSqlQuery q(db);
    return WriteTransaction(c, file, q, work);
}

Status WriteTransaction(Connections& c, DbFile file, QSqlQuery& q, const std::function<Status()>& work) {
    // IMMEDIATE takes the write lock at the start, so a lock held by another program shows here,
    // before work has run. SQLite refuses a BEGIN inside an open transaction, so work must not
    // call WriteTransaction, or Settings::write, on the same connection.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return c.failure(file, q.lastError());
    Status status = work();
    q.finish();
    if (status.ok() && !q.exec(QStringLiteral("COMMIT")))
        status = c.failure(file, q.lastError());
    // A COMMIT that fails, for example on a busy file, can leave the transaction open, so it is
    // rolled back like failed work. The result of ROLLBACK is not looked at, and the caller gets
    // the first error.
    if (!status.ok())
        q.exec(QStringLiteral("ROLLBACK"));
    return status;
}

// --- settings -------------------------------------------------------------------------------------

Result<std::optional<QString>> SqliteStore::Settings::read(const QString& name) {
    const Result<QSqlDatabase> db = c_.connect(DbFile::Cominfo);
    if (!db)
        return db.status();
    QSqlQuery q(*db);
    if (!q.prepare(QString::fromUtf8(tables::xtcs::kRead)))
        return c_.failure(DbFile::Cominfo, q.lastError());
    q.bindValue(QStringLiteral(":name"), name);
    if (!q.exec())
        return c_.failure(DbFile::Cominfo, q.lastError());
    if (!q.next())
        return std::optional<QString>();
    return std::optional<QString>(q.value(0).toString().trimmed());
}

Status SqliteStore::Settings::write(const QString& name, const QString& value) {
    return writeAll({{name, value}});
}

// If a name occurs twice in values, the second pass updates the row of the first, so the last
// value wins.
Status SqliteStore::Settings::writeAll(const std::vector<std::pair<QString, QString>>& values) {
    const Result<QSqlDatabase> db = c_.connect(DbFile::Cominfo);
    if (!db)
        return db.status();
    QSqlQuery q(*db);
    // A setting may hold a secret (a mail password an older version stored in the clear, replaced
    // by its protected form at start): the replaced value must leave no copy in the free space of
    // the file's pages. SQLite overwrites deleted content with zeros while secure_delete is on; it
    // is on for this write only, the records keep the connection's own setting.
    if (!q.exec(QStringLiteral("PRAGMA secure_delete")) || !q.next())
        return c_.failure(DbFile::Cominfo, q.lastError());
    // The value is kept as a number because the setting has more than two states: 2 is SQLite's
    // "fast" mode, and it is put back as such below.
    const int secureDelete = q.value(0).toInt();
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA secure_delete=1")))
        return c_.failure(DbFile::Cominfo, q.lastError());
    // Update first; insert only when no row has the name. All in one transaction, so that two
    // programs writing the same key never leave two rows, and a failure leaves every value as it was.
    Status status = WriteTransaction(c_, DbFile::Cominfo, *db, [&]() -> Status {
        QSqlQuery update(*db), insert(*db);
        if (!update.prepare(QString::fromUtf8(tables::xtcs::kUpdate)))
            return c_.failure(DbFile::Cominfo, update.lastError());
        if (!insert.prepare(QString::fromUtf8(tables::xtcs::kInsert)))
            return c_.failure(DbFile::Cominfo, insert.lastError());
        for (const auto& [name, value] : values) {
            update.bindValue(QStringLiteral(":name"), name);
            update.bindValue(QStringLiteral(":value"), value);
            if (!update.exec())
                return c_.failure(DbFile::Cominfo, update.lastError());
            // SQLite counts the rows an UPDATE matched, even where the new value equals the old
            // one. Writing the same value again therefore still counts as an update and adds no
            // second row.
            if (update.numRowsAffected() > 0)
                continue;
            insert.bindValue(QStringLiteral(":name"), name);
            insert.bindValue(QStringLiteral(":value"), value);
            if (!insert.exec())
                return c_.failure(DbFile::Cominfo, insert.lastError());
        }
        return Status::Ok();
    });
    // The earlier setting is put back whether or not the write succeeded. An error here is
    // reported only if there was none before, and in that case the values have already been
    // committed.
    if (!q.exec(QStringLiteral("PRAGMA secure_delete=%1").arg(secureDelete)) && status.ok())
        status = c_.failure(DbFile::Cominfo, q.lastError());
    return status;
}

}  // namespace torvane::sqlite

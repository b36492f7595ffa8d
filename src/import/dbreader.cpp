// .db files: a table of an SQLite database, such as the "公司信息" table of our database export,
// read through a read-only connection of its own. The table's name comes from the file's own
// catalogue and is quoted as an identifier, never pasted into the statement as it stands.
#include <sqlite3.h>

#include <QFile>

#include "import/importparts.h"

namespace torvane::importfiles {
namespace {

// Owns one connection and at most one statement on it. Open comes first, then Prepare as often as
// needed; the statement handed out is valid until the next Prepare or the end of the object.
class Database {
public:
    Database() = default;
    // A copy would hold the same two handles, and both destructors would release them.
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() {
        // The statement goes before the connection: sqlite3_close refuses to close a connection
        // that still has an unfinalized statement. Both calls accept null, so an object that was
        // never opened ends cleanly too.
        sqlite3_finalize(statement_);
        sqlite3_close(db_);
    }

    Status Open(const QString& path) {
        path_ = path;
        const int rc =
            sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READONLY, nullptr);
        // SQLite usually leaves a handle even when opening fails, and the detailed message is read
        // from it; without one only the code's general text is left. The handle stays in db_, and
        // the destructor closes it.
        if (rc != SQLITE_OK)
            return Failure(
                path, db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc)));
        return Status::Ok();
    }

    Status Prepare(const std::string& sql) {
        // Releasing the earlier statement here lets one connection first list the tables and then
        // select from one of them.
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK)
            return Failure(path_, QString::fromUtf8(sqlite3_errmsg(db_)));
        return Status::Ok();
    }

    sqlite3* db() const { return db_; }
    sqlite3_stmt* statement() const { return statement_; }
    const QString& path() const { return path_; }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    QString path_;
};

// Doubles each quote inside the name, so that it cannot end the identifier early: a"b becomes
// "a""b".
std::string QuotedIdentifier(const QString& name) {
    std::string quoted = "\"";
    for (char c : name.toStdString()) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + '"';
}

Result<QStringList> Tables(Database& db) {
    // An underscore is a wildcard in LIKE, hence the escape: only names that begin with "sqlite_"
    // are left out, while a table called "sqlite1" is still listed.
    if (Status prepared = db.Prepare(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
            "ORDER BY rowid");
        !prepared)
        return prepared;
    QStringList names;
    int rc;
    while ((rc = sqlite3_step(db.statement())) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(db.statement(), 0)));
    // The loop also ends on an error, so anything but SQLITE_DONE means that the list may be
    // incomplete and is not returned.
    if (rc != SQLITE_DONE)
        return Failure(db.path(), QString::fromUtf8(sqlite3_errmsg(db.db())));
    return names;
}

class SqliteSource final : public RowSource {
public:
    // Needs a statement that is prepared but not yet stepped: the columns are described from it
    // here, and Next takes the rows from the first one on.
    explicit SqliteSource(std::unique_ptr<Database> db) : db_(std::move(db)) {
        sqlite3_stmt* st = db_->statement();
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            // Null for a column declared without a type; it is then classed by an empty type name.
            const char* type = sqlite3_column_decltype(st, i);
            columns_.push_back(
                {sqlite3_column_name(st, i), KindOfDeclaredType(type ? type : "") == ColumnKind::Integer
                                                 ? ColumnKind::Integer
                                                 : ColumnKind::Text});
        }
    }

    const std::vector<ExportedColumn>& columns() const override { return columns_; }

    Fetch Next(ExportRow& row) override {
        sqlite3_stmt* st = db_->statement();
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            return Fetch::End;
        if (rc != SQLITE_ROW) {
            error_ = (db_->path() + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db_->db())))
                         .toStdString();
            return Fetch::Failed;
        }
        row.resize(columns_.size());
        for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
            ExportValue& value = row[static_cast<std::size_t>(i)];
            // SQLite types each value, not the column, so the choice is made anew for every cell:
            // a text column may hold an integer in one row and a null in the next.
            switch (sqlite3_column_type(st, i)) {
                case SQLITE_NULL:
                    value.SetNull();
                    break;
                case SQLITE_INTEGER:
                    value.SetInteger(sqlite3_column_int64(st, i));
                    break;
                case SQLITE_FLOAT:
                    value.SetText(NumberText(sqlite3_column_double(st, i)));
                    break;
                default: {
                    // The text is fetched before its length, because the conversion to UTF-8 can
                    // change the number of bytes that sqlite3_column_bytes reports.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                    value.SetText(std::string_view(text ? text : "",
                                                   static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
                }
            }
        }
        return Fetch::Row;
    }

    std::string error() const override { return error_; }

private:
    std::unique_ptr<Database> db_;
    std::vector<ExportedColumn> columns_;
    std::string error_;
};

}  // namespace

Result<QStringList> SqliteTables(const QString& path) {
    Database db;
    if (Status opened = db.Open(path); !opened)
        return opened;
    return Tables(db);
}

Result<std::unique_ptr<RowSource>> OpenSqlite(const QString& path, const QString& table) {
    auto db = std::make_unique<Database>();
    if (Status opened = db->Open(path); !opened)
        return opened;
    const auto names = Tables(*db);
    if (!names)
        return names.status();
    const auto index = PickTable(path, *names, table);
    if (!index)
        return index.status();
    // Sorting by rowid gives a fixed row order. This Prepare ends the catalogue query, but the
    // names were copied out of it and stay usable.
    if (Status prepared =
            db->Prepare("SELECT * FROM " + QuotedIdentifier((*names)[*index]) + " ORDER BY rowid");
        !prepared) {
        // A table without row ids is read in its own order.
        if (Status plain = db->Prepare("SELECT * FROM " + QuotedIdentifier((*names)[*index])); !plain)
            return plain;
    }
    // The source takes over the connection, which therefore stays open as long as rows can be
    // read.
    return std::unique_ptr<RowSource>(std::make_unique<SqliteSource>(std::move(db)));
}

}  // namespace torvane::importfiles

// Connections to the two database files of the data folder.
//
// main.jdb holds the engines, category trees, region lists and field captions; cominfo.jdb the
// company records, settings, favourites and mail templates. Both are SQLite files (WAL mode, a
// busy time-out of 10 s) that several programs open at once.
//
// Qt SQL connections belong to the thread that opened them, so every thread has its own
// long-lived connection to each file: Database(DbFile::Main) on any thread returns that thread's
// connection, opening it on first use. A worker thread releases its connections when it ends (or
// earlier with CloseThreadConnections). ConnectDatabases and CompactCominfo make every thread
// reopen its connection on next use.
//
// The programs never create either file: a missing file is a connection failure.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

struct sqlite3;

namespace torvane {

enum class DbFile { Main, Cominfo };

// "main.jdb" or "cominfo.jdb".
QString DbFileName(DbFile file);

// Path of the file in the data folder recorded by the last ConnectDatabases (the data folder in
// use when there was none yet).
QString DbPath(DbFile file);

// Closes and reopens the calling thread's connections to both files of the data folder in use and
// records their paths for the rest of the run. False when either file is missing or cannot be
// opened as a database.
bool ConnectDatabases();

// The calling thread's connection to the file, opened on first use. When the file cannot be
// opened the returned connection is not open (isOpen() false); every query on it fails.
QSqlDatabase Database(DbFile file);

// Closes the calling thread's connections (they reopen on next use).
void CloseThreadConnections();
void CloseThreadConnection(DbFile file);

// Opens a new connection to the file under a unique name; the caller closes it with
// CloseConnection. Used for single statements beside the long-lived connections.
QSqlDatabase OpenFreshConnection(DbFile file);
void CloseConnection(QSqlDatabase& db);

// Runs one statement that returns no rows on a fresh connection to the file. Errors are
// swallowed: the caller cannot tell success from failure.
// The overloads bind named parameters (":name" → value) before running.
void ExecMain(const QString& statement);
void ExecCominfo(const QString& statement);
void ExecMain(const QString& statement, const QVariantMap& params);
void ExecCominfo(const QString& statement, const QVariantMap& params);

// Probes with "select <column> from <table> where 1=0" (or "select *") on the thread's connection:
// true when the query succeeds. Names other than plain identifiers count as missing.
bool FieldExists(const QString& table, const QString& column, DbFile file = DbFile::Main);
bool TableExists(const QString& table, DbFile file);

// Largest value of the column plus one, as text; "1" when the table is empty or the query fails.
QString NextID(const QString& table, const QString& column, DbFile file);

// The SQLite handle behind a connection; null for another driver or a closed connection.
sqlite3* NativeSqliteHandle(const QSqlDatabase& db);

// Internal: counts ConnectDatabases/compaction so that every thread reopens (used by compaction).
void InvalidateConnections(DbFile file);

}  // namespace torvane

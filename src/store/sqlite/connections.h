// Connections to the two SQLite files of one data folder.
//
// main.jdb holds the engines, category trees, region lists and field captions; cominfo.jdb the
// company records, settings, favourites and mail templates. Both are opened in WAL mode with a
// busy time-out, so that several programs share them: readers never block the writer, and a writer
// waits for another up to the time-out.
//
// Qt SQL connections belong to the thread that opened them, so every thread has its own
// long-lived connection to each file, opened on first use and closed when the thread ends (or
// earlier with closeThread). The store that owns a Connections object must outlive every thread
// that used it, except the thread that destroys it, whose connections are closed then.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <atomic>

#include "store/status.h"

struct sqlite3;

namespace torvane::sqlite {

enum class DbFile { Main, Cominfo };

QString DbFileName(DbFile file);  // "main.jdb", "cominfo.jdb"

// The reason of a failed statement, as SQLite gives it ("database or disk is full", …).
QString ErrorReason(const QSqlError& error);

class Connections {
public:
    // busyTimeoutMs: how long a write waits for another writer before it fails.
    Connections(QString mainPath, QString cominfoPath, int busyTimeoutMs);
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    const QString& path(DbFile file) const { return file == DbFile::Main ? mainPath_ : cominfoPath_; }
    int busyTimeoutMs() const { return busyTimeoutMs_; }

    // The calling thread's connection to the file, opened on first use. When the file cannot be
    // opened the returned connection is not open and its lastError() says why.
    QSqlDatabase get(DbFile file);
    // The calling thread's connection, or why it cannot be opened.
    Result<QSqlDatabase> connect(DbFile file);
    // A failure naming the file, with the reason of the connection's last error.
    Status failure(DbFile file, const QSqlError& error) const;
    Status failure(DbFile file, const QString& reason) const;

    // Closes the calling thread's connections (they reopen on next use).
    void closeThread();
    void closeThread(DbFile file);
    // Makes every thread reopen its connection to the file on next use (after compaction).
    void invalidate(DbFile file);

    // A new connection under a unique name; the caller closes it with closeFresh.
    QSqlDatabase openFresh(DbFile file);
    static void closeFresh(QSqlDatabase& db);

    // The SQLite handle behind a connection; null for a closed connection.
    static sqlite3* handle(const QSqlDatabase& db);

private:
    // Opens a connection under the name; on failure it is not open and *why says why.
    QSqlDatabase open(const QString& name, DbFile file, QString* why);

    const int serial_;
    const int busyTimeoutMs_;
    const QString mainPath_;
    const QString cominfoPath_;
    std::atomic<int> generation_[2] = {0, 0};
    std::atomic<int> freshCounter_{0};
};

// The busy time-out of the programs' connections.
inline constexpr int kBusyTimeoutMs = 10000;

}  // namespace torvane::sqlite

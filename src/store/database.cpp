#include "store/database.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>
#include <QUrl>

#include <sqlite3.h>

#include <array>

#include "store/checkpoint.h"
#include "util/datafolder.h"

namespace torvane {
namespace {

constexpr int kBusyTimeoutMs = 10000;

struct Shared {
    QMutex mutex;
    std::array<QString, 2> paths;  // recorded by ConnectDatabases
    std::array<QAtomicInt, 2> generation;
    QAtomicInt freshCounter;
};

Shared& State() {
    static Shared shared;
    return shared;
}

int Index(DbFile file) {
    return file == DbFile::Main ? 0 : 1;
}

// The connections of one thread; removed when the thread ends.
struct ThreadConnections {
    std::array<QString, 2> names;
    std::array<int, 2> generation{-1, -1};

    void Close(int i) {
        if (names[i].isEmpty())
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(names[i], false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(names[i]);
        names[i].clear();
        generation[i] = -1;
    }
    ~ThreadConnections() {
        Close(0);
        Close(1);
    }
};

// QThreadStorage rather than thread_local: Qt deletes it while the thread finishes, before
// QThread::wait() returns, so a finished worker leaves no connection behind.
ThreadConnections& Mine() {
    static QThreadStorage<ThreadConnections*> storage;
    if (!storage.hasLocalData())
        storage.setLocalData(new ThreadConnections);
    return *storage.localData();
}

bool IsIdentifier(const QString& name) {
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

// Opens a connection under the given name. The file must exist: SQLite would otherwise create an
// empty one, and the URI form with mode=rw keeps it from doing so even if the file vanishes
// between the check and the open.
QSqlDatabase OpenNamed(const QString& name, const QString& path) {
    // Before the first connection: once SQLite is initialised its configuration is fixed. Memory
    // statistics would take a global lock on every allocation of every connection.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (!QFileInfo(path).isFile())
        return db;
    QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw");
    db.setDatabaseName(uri);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open())
        return db;
    QSqlQuery q(db);
    // A file that is not a database opens fine and fails on the first read.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        db.close();
        return db;
    }
    q.finish();
    // Several programs share the files: readers never block the writer, and a writer waits for
    // another up to the busy time-out.
    q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    q.finish();
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // Pages are read straight from the mapped file (up to 2 GB); the cache holds the pages a save
    // writes, whose keys grow in order, so a few megabytes keep a connection's memory bounded
    // however many records the file holds. The log is folded back into the file in large steps on
    // the checkpoint thread, and its file cut back to this size whenever it starts over.
    q.exec(QStringLiteral("PRAGMA cache_size=-8192"));
    q.exec(QStringLiteral("PRAGMA mmap_size=2147483647"));
    q.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(qint64(kCheckpointPages) * 4096));
    WatchLog(NativeSqliteHandle(db), path);
    return db;
}

void CloseAtExit() {
    CloseThreadConnections();
}

}  // namespace

sqlite3* NativeSqliteHandle(const QSqlDatabase& db) {
    if (db.driverName() != QLatin1String("QSQLITE") || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

QString DbFileName(DbFile file) {
    return file == DbFile::Main ? QStringLiteral("main.jdb") : QStringLiteral("cominfo.jdb");
}

QString DbPath(DbFile file) {
    Shared& s = State();
    QMutexLocker lock(&s.mutex);
    const QString& p = s.paths[Index(file)];
    return p.isEmpty() ? DataFile(DbFileName(file)) : p;
}

void InvalidateConnections(DbFile file) {
    State().generation[Index(file)].fetchAndAddOrdered(1);
}

QSqlDatabase Database(DbFile file) {
    static const bool registered = [] {
        // The main thread's connections go when the application object does, while the SQL
        // plug-in is still there.
        qAddPostRoutine(CloseAtExit);
        return true;
    }();
    (void)registered;
    ThreadConnections& mine = Mine();
    const int i = Index(file);
    const int gen = State().generation[i].loadAcquire();
    if (!mine.names[i].isEmpty() && mine.generation[i] == gen) {
        QSqlDatabase db = QSqlDatabase::database(mine.names[i], false);
        if (db.isOpen())
            return db;
    }
    mine.Close(i);
    mine.names[i] = QStringLiteral("torvane-%1-%2")
                        .arg(file == DbFile::Main ? QStringLiteral("main") : QStringLiteral("cominfo"))
                        .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16);
    mine.generation[i] = gen;
    return OpenNamed(mine.names[i], DbPath(file));
}

bool ConnectDatabases() {
    {
        Shared& s = State();
        QMutexLocker lock(&s.mutex);
        s.paths[0] = DataFile(DbFileName(DbFile::Main));
        s.paths[1] = DataFile(DbFileName(DbFile::Cominfo));
    }
    InvalidateConnections(DbFile::Main);
    InvalidateConnections(DbFile::Cominfo);
    const bool mainOk = Database(DbFile::Main).isOpen();
    const bool cominfoOk = Database(DbFile::Cominfo).isOpen();
    return mainOk && cominfoOk;
}

void CloseThreadConnections() {
    Mine().Close(0);
    Mine().Close(1);
}

void CloseThreadConnection(DbFile file) {
    Mine().Close(Index(file));
}

QSqlDatabase OpenFreshConnection(DbFile file) {
    const QString name = QStringLiteral("torvane-fresh-%1").arg(State().freshCounter.fetchAndAddOrdered(1));
    return OpenNamed(name, DbPath(file));
}

void CloseConnection(QSqlDatabase& db) {
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

namespace {
void ExecFresh(DbFile file, const QString& statement, const QVariantMap& params) {
    QSqlDatabase db = OpenFreshConnection(file);
    if (db.isOpen()) {
        QSqlQuery q(db);
        if (params.isEmpty()) {
            q.exec(statement);
        } else if (q.prepare(statement)) {
            for (auto it = params.cbegin(); it != params.cend(); ++it)
                q.bindValue(it.key(), it.value());
            q.exec();
        }
    }
    CloseConnection(db);
}
}  // namespace

void ExecMain(const QString& statement) {
    ExecFresh(DbFile::Main, statement, {});
}
void ExecCominfo(const QString& statement) {
    ExecFresh(DbFile::Cominfo, statement, {});
}
void ExecMain(const QString& statement, const QVariantMap& params) {
    ExecFresh(DbFile::Main, statement, params);
}
void ExecCominfo(const QString& statement, const QVariantMap& params) {
    ExecFresh(DbFile::Cominfo, statement, params);
}

bool FieldExists(const QString& table, const QString& column, DbFile file) {
    if (!IsIdentifier(table) || !IsIdentifier(column))
        return false;
    QSqlQuery q(Database(file));
    return q.exec(QStringLiteral("select %1 from %2 where 1=0").arg(column, table));
}

bool TableExists(const QString& table, DbFile file) {
    if (!IsIdentifier(table))
        return false;
    QSqlQuery q(Database(file));
    return q.exec(QStringLiteral("select * from %1 where 1=0").arg(table));
}

QString NextID(const QString& table, const QString& column, DbFile file) {
    if (!IsIdentifier(table) || !IsIdentifier(column))
        return QStringLiteral("1");
    QSqlQuery q(Database(file));
    if (!q.exec(QStringLiteral("SELECT MAX(%1)+1 AS MAXID FROM %2").arg(column, table)) || !q.next())
        return QStringLiteral("1");
    const QVariant v = q.value(0);
    if (v.isNull() || v.toString().isEmpty())
        return QStringLiteral("1");
    return v.toString();
}

}  // namespace torvane

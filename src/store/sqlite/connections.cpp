#include "store/sqlite/connections.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>
#include <QUrl>

#include <sqlite3.h>

#include <array>
#include <unordered_map>

#include "store/sqlite/checkpoint.h"
#include "util/log.h"

namespace torvane::sqlite {
namespace {

// Runs a statement of the opening of a file, again and again while another program holds the file
// for a moment (its own switch of the file to WAL mode, or its recovery of the log: SQLite answers
// those at once, without waiting for the busy time-out), until the busy time-out has passed.
bool ExecWhileBusy(QSqlQuery& q, const QString& sql, int busyTimeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (true) {
        if (q.exec(sql))
            return true;
        const int code = q.lastError().nativeErrorCode().toInt() & 0xff;
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || waited.elapsed() >= busyTimeoutMs)
            return false;
        QThread::msleep(5);
    }
}

int Index(DbFile file) {
    return file == DbFile::Main ? 0 : 1;
}

std::atomic<int> gNextSerial{1};

// The connections one thread holds, by store serial; closed when the thread ends.
struct ThreadConnections {
    struct Entry {
        std::array<QString, 2> names;
        std::array<int, 2> generation{-1, -1};
        std::array<QString, 2> openError;  // why the last open failed
    };
    std::unordered_map<int, Entry> byStore;

    static void Close(Entry& e, int i) {
        if (e.names[i].isEmpty())
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(e.names[i], false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(e.names[i]);
        e.names[i].clear();
        e.generation[i] = -1;
    }
    void CloseAll() {
        for (auto& [serial, entry] : byStore) {
            Close(entry, 0);
            Close(entry, 1);
        }
        byStore.clear();
    }
    ~ThreadConnections() { CloseAll(); }
};

// QThreadStorage rather than thread_local: Qt deletes it while a QThread finishes, before wait()
// returns, so a finished worker leaves no connection behind.
ThreadConnections& Mine() {
    static QThreadStorage<ThreadConnections*> storage;
    if (!storage.hasLocalData())
        storage.setLocalData(new ThreadConnections);
    return *storage.localData();
}

// The main thread's connections go when the application object does, while the SQL plug-in is
// still there; a worker's go when it ends.
void CloseAtExit() {
    Mine().CloseAll();
}

}  // namespace

QString DbFileName(DbFile file) {
    return file == DbFile::Main ? QStringLiteral("main.jdb") : QStringLiteral("cominfo.jdb");
}

QString ErrorReason(const QSqlError& error) {
    // SQLite's own text says why ("database or disk is full"); the driver's only what failed.
    QString reason = error.databaseText().trimmed();
    if (reason.isEmpty())
        reason = error.driverText().trimmed();
    return reason.isEmpty() ? QStringLiteral("unknown database error") : reason;
}

Connections::Connections(QString mainPath, QString cominfoPath, int busyTimeoutMs)
    : serial_(gNextSerial.fetch_add(1)),
      busyTimeoutMs_(busyTimeoutMs),
      mainPath_(std::move(mainPath)),
      cominfoPath_(std::move(cominfoPath)) {
    static const bool registered = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(CloseAtExit);
        // Before the first connection: once SQLite is initialised its configuration is fixed.
        // Memory statistics would take a global lock on every allocation of every connection.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)registered;
}

Connections::~Connections() {
    closeThread();
    Mine().byStore.erase(serial_);
}

sqlite3* Connections::handle(const QSqlDatabase& db) {
    if (db.driverName() != QLatin1String("QSQLITE") || !db.driver() || !db.isOpen())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

Status Connections::failure(DbFile file, const QSqlError& error) const {
    return failure(file, ErrorReason(error));
}

// Every failure of the store passes here, and is logged.
Status Connections::failure(DbFile file, const QString& reason) const {
    Status s = Status::Error(path(file), reason);
    qCWarning(logStore).noquote() << s.message();
    return s;
}

// The file must exist: SQLite would otherwise create an empty one, and the URI form with mode=rw
// keeps it from doing so even if the file vanishes between the check and the open.
QSqlDatabase Connections::open(const QString& name, DbFile file, QString* why) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    const QString& filePath = path(file);
    if (!QFileInfo(filePath).isFile()) {
        *why = QStringLiteral("no such file");
        return db;
    }
    const QString uri =
        QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw");
    db.setDatabaseName(uri);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs_));
    if (!db.open()) {
        *why = ErrorReason(db.lastError());
        return db;
    }
    QSqlQuery q(db);
    // A file that is not a database opens fine and fails on the first read.
    if (!ExecWhileBusy(q, QStringLiteral("SELECT count(*) FROM sqlite_master"), busyTimeoutMs_)) {
        *why = ErrorReason(q.lastError());
        q = QSqlQuery();
        db.close();
        return db;
    }
    q.finish();
    // Several programs share the files: readers never block the writer, and a writer waits for
    // another up to the busy time-out. Switching a file to WAL writes its header: on a full disk
    // or a read-only file that fails, and the connection is not used.
    if (!ExecWhileBusy(q, QStringLiteral("PRAGMA journal_mode=WAL"), busyTimeoutMs_) || !q.next() ||
        q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        *why = q.lastError().isValid() ? ErrorReason(q.lastError())
                                       : QStringLiteral("the file cannot be switched to WAL mode");
        q = QSqlQuery();
        db.close();
        return db;
    }
    q.finish();
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // Pages are read straight from the mapped file (up to 2 GB); the cache holds the pages a save
    // writes, whose keys grow in order, so a few megabytes keep a connection's memory bounded
    // however many records the file holds. The log is folded back into the file in large steps on
    // the checkpoint thread, and its file cut back to this size whenever it starts over.
    q.exec(QStringLiteral("PRAGMA cache_size=-8192"));
    q.exec(QStringLiteral("PRAGMA mmap_size=2147483647"));
    q.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(qint64(kCheckpointPages) * 4096));
    WatchLog(handle(db), filePath);
    return db;
}

QSqlDatabase Connections::get(DbFile file) {
    ThreadConnections::Entry& mine = Mine().byStore[serial_];
    const int i = Index(file);
    const int gen = generation_[i].load(std::memory_order_acquire);
    if (!mine.names[i].isEmpty() && mine.generation[i] == gen) {
        QSqlDatabase db = QSqlDatabase::database(mine.names[i], false);
        if (db.isOpen())
            return db;
    }
    ThreadConnections::Close(mine, i);
    mine.names[i] = QStringLiteral("torvane-%1-%2-%3")
                        .arg(serial_)
                        .arg(file == DbFile::Main ? QStringLiteral("main") : QStringLiteral("cominfo"))
                        .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16);
    mine.generation[i] = gen;
    mine.openError[i].clear();
    return open(mine.names[i], file, &mine.openError[i]);
}

Result<QSqlDatabase> Connections::connect(DbFile file) {
    QSqlDatabase db = get(file);
    if (db.isOpen())
        return db;
    const QString why = Mine().byStore[serial_].openError[Index(file)];
    return failure(file, why.isEmpty() ? QStringLiteral("cannot open the database") : why);
}

void Connections::closeThread() {
    closeThread(DbFile::Main);
    closeThread(DbFile::Cominfo);
}

void Connections::closeThread(DbFile file) {
    auto it = Mine().byStore.find(serial_);
    if (it != Mine().byStore.end())
        ThreadConnections::Close(it->second, Index(file));
}

void Connections::invalidate(DbFile file) {
    generation_[Index(file)].fetch_add(1, std::memory_order_acq_rel);
}

QSqlDatabase Connections::openFresh(DbFile file) {
    const QString name = QStringLiteral("torvane-%1-fresh-%2").arg(serial_).arg(freshCounter_.fetch_add(1));
    QString why;
    return open(name, file, &why);
}

void Connections::closeFresh(QSqlDatabase& db) {
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

}  // namespace torvane::sqlite

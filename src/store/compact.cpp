#include "store/compact.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryFile>

#include "store/checkpoint.h"
#include "store/database.h"

namespace torvane {
namespace {

CompactStep& InjectedFailure() {
    static CompactStep step = CompactStep::None;
    return step;
}

bool Injected(CompactStep step) {
    return InjectedFailure() == step;
}

bool SyncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The steps on one dedicated connection; true when the copy replaced the file.
bool Replace(QSqlDatabase& db, const QString& path, const QString& tmp) {
    QSqlQuery q(db);
    // Out of WAL mode: this checkpoints and removes the -wal file, and SQLite refuses it while any
    // other connection has the file open, whose writes would otherwise go to the replaced file.
    if (Injected(CompactStep::Exclusive) || !q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) ||
        !q.next() || q.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
        return false;
    q.finish();

    if (Injected(CompactStep::Copy) || !q.prepare(QStringLiteral("VACUUM INTO :target")))
        return false;
    q.bindValue(QStringLiteral(":target"), tmp);
    if (!q.exec())
        return false;
    q.finish();

    // Nobody reads or writes the old file from here on.
    if (Injected(CompactStep::Lock) || !q.exec(QStringLiteral("BEGIN EXCLUSIVE")))
        return false;
    bool replaced = false;
    // A -wal file left beside the new file would be applied to it.
    if (!QFileInfo::exists(path + QStringLiteral("-wal")) && !Injected(CompactStep::Sync) &&
        SyncPath(tmp, O_RDONLY)) {
        if (!Injected(CompactStep::Rename) &&
            ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) == 0) {
            replaced = true;
            SyncPath(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
        }
    }
    q.exec(QStringLiteral("ROLLBACK"));
    return replaced;
}

}  // namespace

void SetCompactFailureForTest(CompactStep step) {
    InjectedFailure() = step;
}

bool CompactCominfo() {
    CloseThreadConnection(DbFile::Cominfo);
    InvalidateConnections(DbFile::Cominfo);
    const QString path = DbPath(DbFile::Cominfo);
    if (!QFileInfo(path).isFile())
        return false;

    // An empty file of our own (mode 0600) in the same folder, so that the rename stays on one
    // file system; VACUUM INTO accepts an empty target.
    QTemporaryFile tmpFile(QFileInfo(path).absolutePath() + QStringLiteral("/~SMXXXXXX.tmp"));
    tmpFile.setAutoRemove(false);
    if (!tmpFile.open())
        return false;
    const QString tmp = tmpFile.fileName();
    tmpFile.close();

    bool replaced = false;
    WaitForCheckpoints();
    {
        QSqlDatabase db = OpenFreshConnection(DbFile::Cominfo);
        if (db.isOpen())
            replaced = Replace(db, path, tmp);
        // When the file stayed, it goes back to WAL mode as the connections open it again.
        CloseConnection(db);
    }
    if (!replaced)
        QFile::remove(tmp);
    // The connection is usable again either way; it reopens (in WAL mode) right here.
    Database(DbFile::Cominfo);
    return replaced;
}

}  // namespace torvane

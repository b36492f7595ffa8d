#include "store/sqlite/compact.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <QSqlError>

#include <cerrno>
#include <cstring>

#include "store/sqlite/checkpoint.h"

namespace torvane::sqlite {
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

QString Why(const QSqlQuery& q, const char* fallback) {
    return q.lastError().isValid() ? ErrorReason(q.lastError()) : QString::fromUtf8(fallback);
}

// The steps on one dedicated connection; an empty text when the copy replaced the file, else why
// it did not.
QString Replace(QSqlDatabase& db, const QString& path, const QString& tmp) {
    QSqlQuery q(db);
    // Out of WAL mode: this checkpoints and removes the -wal file, and SQLite refuses it while any
    // other connection has the file open, whose writes would otherwise go to the replaced file.
    if (Injected(CompactStep::Exclusive) || !q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) ||
        !q.next() || q.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
        return Why(q, "the file is in use by another connection or program");
    q.finish();

    if (Injected(CompactStep::Copy) || !q.prepare(QStringLiteral("VACUUM INTO :target")))
        return Why(q, "the compact copy could not be written");
    q.bindValue(QStringLiteral(":target"), tmp);
    if (!q.exec())
        return Why(q, "the compact copy could not be written");
    q.finish();

    // Nobody reads or writes the old file from here on.
    if (Injected(CompactStep::Lock) || !q.exec(QStringLiteral("BEGIN EXCLUSIVE")))
        return Why(q, "the file could not be locked");
    QString why;
    // A -wal file left beside the new file would be applied to it.
    if (QFileInfo::exists(path + QStringLiteral("-wal"))) {
        why = QStringLiteral("a write-ahead log is still beside the file");
    } else if (Injected(CompactStep::Sync) || !SyncPath(tmp, O_RDONLY)) {
        why = QStringLiteral("the compact copy could not be written to the disk");
    } else if (Injected(CompactStep::Rename) ||
               ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        why = QStringLiteral("the compact copy could not replace the file: ") +
              QString::fromLocal8Bit(std::strerror(Injected(CompactStep::Rename) ? EIO : errno));
    } else {
        SyncPath(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
    }
    q.exec(QStringLiteral("ROLLBACK"));
    return why;
}

}  // namespace

void SetCompactFailureForTest(CompactStep step) {
    InjectedFailure() = step;
}

Status CompactCominfo(Connections& connections) {
    connections.closeThread(DbFile::Cominfo);
    connections.invalidate(DbFile::Cominfo);
    const QString path = connections.path(DbFile::Cominfo);
    if (!QFileInfo(path).isFile())
        return Status::Error(path, QStringLiteral("no such file"));

    // An empty file of our own (mode 0600) in the same folder, so that the rename stays on one
    // file system; VACUUM INTO accepts an empty target.
    QTemporaryFile tmpFile(QFileInfo(path).absolutePath() + QStringLiteral("/~SMXXXXXX.tmp"));
    tmpFile.setAutoRemove(false);
    if (!tmpFile.open())
        return Status::Error(tmpFile.fileTemplate(), tmpFile.errorString());
    const QString tmp = tmpFile.fileName();
    tmpFile.close();

    QString why;
    WaitForCheckpoints();
    {
        QSqlDatabase db = connections.openFresh(DbFile::Cominfo);
        why = db.isOpen() ? Replace(db, path, tmp) : ErrorReason(db.lastError());
        // When the file stayed, it goes back to WAL mode as the connections open it again.
        Connections::closeFresh(db);
    }
    if (!why.isEmpty())
        QFile::remove(tmp);
    // The connection is usable again either way; it reopens (in WAL mode) right here.
    const Result<QSqlDatabase> reopened = connections.connect(DbFile::Cominfo);
    if (!why.isEmpty())
        return Status::Error(path, why);
    if (!reopened)
        return reopened.status();
    return Status::Ok();
}

}  // namespace torvane::sqlite

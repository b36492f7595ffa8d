#include "util/partfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>

namespace torvane {
namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Whether fd and path name the same file: a part file removed (as abandoned) by another export
// between its creation and its lock no longer does.
bool StillNamedBy(int fd, const QString& path) {
    struct stat byFd, byName;
    return ::fstat(fd, &byFd) == 0 && ::stat(Native(path).constData(), &byName) == 0 &&
           byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
}

}  // namespace

void PartFile::Remove() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!path_.isEmpty() && !renamed_)
        ::unlink(Native(path_).constData());
    path_.clear();
    renamed_ = false;
    if (lockFd_ >= 0)  // after the unlink: no other export removes the file meanwhile
        ::close(lockFd_);
    lockFd_ = -1;
}

bool PartFile::Create(const QString& target) {
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    RemoveAbandonedPartFiles(folder);
    // O_EXCL never takes over another file; mode 0666 less the umask, as any file the user creates.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1/.%2.%3.part")
                                 .arg(folder, info.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const int fd = ::open(Native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error_ = errno;
            return false;
        }
        // Another export may take the new file for abandoned before it is locked and remove it:
        // then it is no longer under its name, and another name is tried.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamedBy(fd, name)) {
            ::close(fd);
            continue;
        }
        const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lockFd < 0) {
            error_ = errno;
            ::close(fd);
            ::unlink(Native(name).constData());
            return false;
        }
        fd_ = fd;
        lockFd_ = lockFd;
        path_ = name;
        return true;
    }
    error_ = EEXIST;
    return false;
}

int PartFile::Close() {
    if (fd_ < 0)
        return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
}

bool PartFile::Rename(const QString& finalPath) {
    if (::rename(Native(path_).constData(), Native(finalPath).constData()) != 0) {
        error_ = errno;
        return false;
    }
    renamed_ = true;
    if (lockFd_ >= 0) {  // the file is no part file any more
        ::close(lockFd_);
        lockFd_ = -1;
    }
    return true;
}

QStringList RemoveAbandonedPartFiles(const QString& folder) {
    static const QRegularExpression kPartName(
        QStringLiteral(R"(^\..+\.(xls|xlsx|csv|txt|db|zip|sig|xml)\.[0-9a-f]{8}\.part$)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList removed;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!kPartName.match(name).hasMatch())
            continue;
        const QString path = dir.filePath(name);
        const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // A lock that can be had belongs to no writer: the one that made the file is gone.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamedBy(fd, path) &&
            ::unlink(Native(path).constData()) == 0)
            removed << path;
        ::close(fd);
    }
    return removed;
}

}  // namespace torvane

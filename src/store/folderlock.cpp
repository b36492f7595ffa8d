/*
 * Guards a data folder with an exclusive flock on its lock file, whose content is the holder's
 * process id. The open descriptor is the lock: acquire keeps it in fd_ and release closes it. The
 * id in the file serves messages only; whether the folder is locked is decided by flock, so an id
 * left behind by an ended process does no harm.
 */
#include "store/folderlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>

namespace torvane {
namespace {

QByteArray LockPath(const QString& dataFolder) {
    return QFile::encodeName(QDir(dataFolder).filePath(QString::fromLatin1(kSearchLockFileName)));
}

// The process id written into the lock file by its holder.
long long ReadHolder(int fd) {
    char buffer[32] = {};
    // Reads at most 31 bytes, so the zeroed buffer stays terminated; an empty or unreadable file
    // gives 0.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0)
        return 0;
    return std::strtoll(buffer, nullptr, 10);
}

}  // namespace

Status FolderLock::acquire(const QString& dataFolder) {
    release();
    const QByteArray path = LockPath(dataFolder);
    // No O_TRUNC here: it would wipe the current holder's id before the lock is tried. O_CLOEXEC
    // keeps programs started from this one from inheriting the descriptor and with it the lock.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Status::Error(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since reading the holder and closing may change errno.
        const int error = errno;
        const long long holder = ReadHolder(fd);
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Status::Error(
                QFile::decodeName(path),
                QStringLiteral("另一个程序（进程号 %1）正在此数据文件夹中搜索，请等它结束后再试")
                    .arg(holder));
        return Status::Error(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error)));
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        const int error = errno;
        ::close(fd);
        return Status::Error(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error)));
    }
    // Set only once the id is written, so held() stays false after each failure above.
    fd_ = fd;
    return Status::Ok();
}

void FolderLock::release() {
    if (fd_ < 0)
        return;
    // The file stays: removing it could let two processes lock two different files.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

long long FolderLock::Holder(const QString& dataFolder) {
    const int fd = ::open(LockPath(dataFolder).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    long long holder = 0;
    // A shared lock is refused only while someone holds the exclusive one, so probes don't block
    // each other.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        holder = ReadHolder(fd);
    else
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return holder;
}

}  // namespace torvane

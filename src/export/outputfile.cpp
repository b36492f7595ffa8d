/*
 * Writes an export file under a temporary name and moves it into place at the end. Bytes collect
 * in buffer_ and reach the descriptor through Flush and WriteAll; Commit runs Close, then the
 * rename, then a sync of the folder. The first failure is kept in errno_ and reason_, and WriteAll
 * refuses to write after it, so a writer may go on and check the outcome once at the end.
 */
#include "export/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace torvane {
namespace {

bool SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

OutputFile::~OutputFile() = default;  // part_ removes the temporary file unless committed

bool OutputFile::Create(const QString& target) {
    target_ = target;
    if (!part_.Create(target)) {
        SetErrno(part_.error());
        return false;
    }
    fd_ = part_.fd();
    buffer_.reserve(kBufferSize);
    return true;
}

QString OutputFile::ReplaceRefusal(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};  // nothing there (or nothing this process can see): the rename tells
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("%1: is a folder").arg(path);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return QStringLiteral("%1: is not a regular file").arg(path);
    return {};
}

void OutputFile::SetErrno(int e) {
    // Later failures are dropped so that the cause is reported and not its consequences. A zero
    // code becomes EIO, because errno_ == 0 means that nothing failed.
    if (errno_ == 0 && reason_.isEmpty())
        errno_ = e ? e : EIO;
}

void OutputFile::Fail(const QString& reason) {
    if (errno_ == 0 && reason_.isEmpty()) {
        reason_ = reason;
        // -1 is no system error number; it tells error() to use reason_ instead of strerror.
        errno_ = -1;
    }
}

QString OutputFile::error() const {
    if (errno_ == 0)
        return {};
    const QString reason = errno_ == -1 ? reason_ : QString::fromLocal8Bit(std::strerror(errno_));
    return QStringLiteral("%1: %2").arg(target_, reason);
}

bool OutputFile::WriteAll(const char* data, std::size_t size) {
    if (errno_ != 0)
        return false;
    if (fd_ < 0) {
        SetErrno(EBADF);
        return false;
    }
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetErrno(errno);
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        written_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

void OutputFile::Spill(std::string_view bytes) {
    // The older bytes must go out first to keep the order. With 1048000 bytes buffered and 1000
    // more arriving, the sum passes 1048576: the old bytes are written and the 1000 start a new
    // buffer.
    Flush();
    if (bytes.size() >= kBufferSize)
        WriteAll(bytes.data(), bytes.size());
    else
        buffer_.append(bytes);
}

bool OutputFile::Flush() {
    if (!buffer_.empty()) {
        const bool ok = WriteAll(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }
    return ok();
}

bool OutputFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
    if (!Flush())
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pwrite leaves the file position alone, so later writes still append, and written_ is not
        // raised because the replaced bytes were counted before.
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetErrno(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool OutputFile::Close() {
    if (fd_ < 0)
        return ok();
    const bool flushed = Flush();
    std::string().swap(buffer_);
    if (!flushed)
        return false;
    // The content has to be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd_) != 0) {
        SetErrno(errno);
        return false;
    }
    fd_ = -1;
    if (const int e = part_.Close(); e != 0) {
        SetErrno(e);
        return false;
    }
    return true;
}

bool OutputFile::Commit(const QString& finalPath) {
    if (!Close())
        return false;
    if (!part_.Rename(finalPath)) {
        target_ = finalPath;
        SetErrno(part_.error());
        return false;
    }
    // Syncs the directory entry made by the rename. The file is already in place, so the result
    // does not change the outcome.
    SyncFolder(QFileInfo(finalPath).absolutePath());
    return true;
}

void OutputFile::Discard() {
    fd_ = -1;
    part_.Remove();
    std::string().swap(buffer_);
}

}  // namespace torvane

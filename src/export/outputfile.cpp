#include "export/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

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

OutputFile::~OutputFile() {
    if (!committed_)
        Discard();
}

bool OutputFile::Create(const QString& target) {
    target_ = target;
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    // A hidden name of our own beside the target; O_EXCL never takes over another file. Mode
    // 0666 less the umask, as any file the user creates.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1/.%2.%3.part")
                                 .arg(folder, info.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        fd_ = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporary_ = name;
            buffer_.reserve(kBufferSize);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    SetErrno(errno);
    return false;
}

void OutputFile::SetErrno(int e) {
    if (errno_ == 0 && reason_.isEmpty())
        errno_ = e ? e : EIO;
}

void OutputFile::Fail(const QString& reason) {
    if (errno_ == 0 && reason_.isEmpty()) {
        reason_ = reason;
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
    if (::fsync(fd_) != 0) {
        SetErrno(errno);
        return false;
    }
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
        SetErrno(errno);
        return false;
    }
    return true;
}

bool OutputFile::Commit(const QString& finalPath) {
    if (!Close())
        return false;
    if (::rename(QFile::encodeName(temporary_).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        target_ = finalPath;
        SetErrno(errno);
        return false;
    }
    committed_ = true;
    SyncFolder(QFileInfo(finalPath).absolutePath());
    return true;
}

void OutputFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty() && !committed_)
        ::unlink(QFile::encodeName(temporary_).constData());
    std::string().swap(buffer_);
}

}  // namespace torvane

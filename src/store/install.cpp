#include "store/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace torvane {
namespace {

const char* const kShippedFiles[] = {"main.jdb", "cominfo.jdb", "deployment.ini",
                                     "hint.txt", "rpt.rmf",     "cover.rmf"};

QString ErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool WriteAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Copies source to target through a temporary file in the target's folder, then links it in
// place: link() fails when the target exists, so an existing file is never replaced, and the
// target never appears half written.
bool CopyNoReplace(const QString& source, const QString& target, bool* existed, QString* error) {
    *existed = false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(source, in.errorString());
        return false;
    }
    const QByteArray data = in.readAll();
    const QByteArray tmp = QFile::encodeName(target + QStringLiteral(".installing"));
    const QByteArray dst = QFile::encodeName(target);
    ::unlink(tmp.constData());
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(target, ErrnoText());
        return false;
    }
    const bool written = WriteAll(fd, data) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(tmp.constData());
        errno = writeErrno;
        *error = QStringLiteral("%1: %2").arg(target, ErrnoText());
        return false;
    }
    const int rc = ::link(tmp.constData(), dst.constData());
    const int linkErrno = errno;
    ::unlink(tmp.constData());
    if (rc != 0) {
        if (linkErrno == EEXIST) {
            *existed = true;
            return true;
        }
        errno = linkErrno;
        *error = QStringLiteral("%1: %2").arg(target, ErrnoText());
        return false;
    }
    return true;
}

}  // namespace

QString ShareFolder() {
    const QString env = qEnvironmentVariable("TORVANE_SHARE_DIR");
    if (!env.isEmpty())
        return QDir(env).absolutePath();
    // The build tree lays its files out as an installed tree does (bin/ beside share/torvane/), so the
    // same rule finds them under /usr, /usr/local, a relocated prefix and the build folder.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/torvane"));
}

InstallResult InstallShippedFiles(const QString& dataFolder) {
    InstallResult result;
    const QString folder = QDir(dataFolder).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder)) {
            result.error = QStringLiteral("%1: cannot create the folder").arg(folder);
            return result;
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    const QString share = ShareFolder();
    for (const char* name : kShippedFiles) {
        const QString file = QString::fromLatin1(name);
        const QString target = folder + QLatin1Char('/') + file;
        if (QFileInfo::exists(target)) {
            result.kept << file;
            continue;
        }
        bool existed = false;
        if (!CopyNoReplace(share + QLatin1Char('/') + file, target, &existed, &result.error))
            return result;
        (existed ? result.kept : result.installed) << file;
    }
    result.ok = true;
    return result;
}

}  // namespace torvane

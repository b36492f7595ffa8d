#include "util/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace torvane {

Q_LOGGING_CATEGORY(logStore, "torvane.store")
Q_LOGGING_CATEGORY(logFetch, "torvane.fetch")
Q_LOGGING_CATEGORY(logCrawl, "torvane.crawl")
Q_LOGGING_CATEGORY(logRecords, "torvane.records")
Q_LOGGING_CATEGORY(logAuthoring, "torvane.authoring")
Q_LOGGING_CATEGORY(logMail, "torvane.mail")
Q_LOGGING_CATEGORY(logApp, "torvane.app")

namespace {

struct LogSink {
    std::mutex mutex;
    int fd = -1;      // the log file, opened for appending
    int lockFd = -1;  // "<name>.lock": the advisory lock of every program writing the file
    QByteArray path;  // the log file's name, encoded for the system
    QString program;
    qint64 pid = 0;
    qint64 limit = kLogFileLimit;
    int kept = kLogFilesKept;
    bool echo = false;
    bool installed = false;
};

LogSink& Sink() {
    static LogSink sink;
    return sink;
}

const char* Level(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return "debug";
        case QtInfoMsg:
            return "info";
        case QtWarningMsg:
            return "warning";
        case QtCriticalMsg:
            return "critical";
        case QtFatalMsg:
            return "fatal";
    }
    return "?";
}

// The file is the user's alone (it names files and hosts of the user's work).
int OpenForAppending(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    return fd;
}

void Lock(int fd, int operation) {
    while (::flock(fd, operation) != 0 && errno == EINTR) {
    }
}

void CloseFile(LogSink& sink) {
    if (sink.fd >= 0)
        ::close(sink.fd);
    if (sink.lockFd >= 0)
        ::close(sink.lockFd);
    sink.fd = sink.lockFd = -1;
}

// True when the open file is the one the name leads to (another program may have rotated it).
bool IsCurrent(const LogSink& sink) {
    struct stat open {};
    struct stat named {};
    return ::fstat(sink.fd, &open) == 0 && ::stat(sink.path.constData(), &named) == 0 &&
           open.st_ino == named.st_ino && open.st_dev == named.st_dev;
}

// With the lock held: opens the file the name leads to now, when the open one is not it.
void FollowRotation(LogSink& sink) {
    if (IsCurrent(sink))
        return;
    const int fd = OpenForAppending(sink.path);
    if (fd < 0)
        return;  // the old file takes the line
    ::close(sink.fd);
    sink.fd = fd;
}

qint64 OpenSize(const LogSink& sink) {
    struct stat st {};
    return ::fstat(sink.fd, &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
}

QByteArray Numbered(const QByteArray& path, int n) {
    return path + '.' + QByteArray::number(n);
}

bool Exists(const QByteArray& path) {
    return ::access(path.constData(), F_OK) == 0;
}

// With the lock held exclusively: moves the full file aside, keeping `kept` files in all (the file
// and "<name>.1" … "<name>.<kept-1>", the higher the older).
void Rotate(LogSink& sink) {
    int last = 0;  // the older files there are
    while (last < sink.kept - 1 && Exists(Numbered(sink.path, last + 1)))
        ++last;
    if (last >= 1 && last == sink.kept - 1)
        ::unlink(Numbered(sink.path, last--).constData());
    for (int i = last; i >= 1; --i)
        ::rename(Numbered(sink.path, i).constData(), Numbered(sink.path, i + 1).constData());
    if (sink.kept > 1)
        ::rename(sink.path.constData(), Numbered(sink.path, 1).constData());
    else
        ::unlink(sink.path.constData());
    FollowRotation(sink);
}

void WriteAll(int fd, const QByteArray& line) {
    // One write: appended whole, never interleaved with another process's line.
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, static_cast<size_t>(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

// With the sink's mutex held: appends the line to the file, rotating it first when it is full.
// The lock is held exclusively for both, so that no two programs find room for their lines in
// the same last bytes, nor write while the file is being moved.
void Append(LogSink& sink, const QByteArray& line) {
    Lock(sink.lockFd, LOCK_EX);
    FollowRotation(sink);
    const qint64 size = OpenSize(sink);
    if (size > 0 && size + line.size() > sink.limit)
        Rotate(sink);
    WriteAll(sink.fd, line);
    Lock(sink.lockFd, LOCK_UN);
}

void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LogSink& sink = Sink();
    std::lock_guard lock(sink.mutex);
    const QByteArray line =
        QStringLiteral("%1 %2[%3] %4 %5: %6\n")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), sink.program)
            .arg(sink.pid)
            .arg(QString::fromLatin1(Level(type)),
                 QString::fromLatin1(context.category ? context.category : "default"), message)
            .toUtf8();
    if (sink.echo)
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    if (type != QtDebugMsg || sink.echo) {
        if (sink.fd >= 0)
            Append(sink, line);
        else if (!sink.echo)
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    }
    if (type == QtFatalMsg)
        std::abort();
}

QString ProgramName(const QString& given) {
    if (!given.isEmpty())
        return given;
    const QString app = QCoreApplication::applicationName();
    return app.isEmpty() ? QStringLiteral("torvane") : app;
}

}  // namespace

bool InstallLogFile(const QString& dataFolder, bool echo, const LogFileOptions& options) {
    LogSink& sink = Sink();
    bool open = false;
    {
        std::lock_guard lock(sink.mutex);
        CloseFile(sink);
        sink.echo = echo;
        sink.program = ProgramName(options.program);
        sink.pid = static_cast<qint64>(::getpid());
        sink.limit = options.limit > 0 ? options.limit : kLogFileLimit;
        sink.kept = options.kept > 0 ? options.kept : kLogFilesKept;
        sink.path = QFile::encodeName(QDir(dataFolder).filePath(QString::fromLatin1(kLogFileName)));
        sink.fd = OpenForAppending(sink.path);
        sink.lockFd = ::open((sink.path + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (sink.fd < 0 || sink.lockFd < 0)
            CloseFile(sink);
        open = sink.fd >= 0;
        if (!sink.installed) {
            qInstallMessageHandler(Handler);
            sink.installed = true;
        }
    }
    if (echo)
        QLoggingCategory::setFilterRules(QStringLiteral("torvane.*.debug=true"));
    return open;
}

void UninstallLogFile() {
    LogSink& sink = Sink();
    std::lock_guard lock(sink.mutex);
    if (sink.installed) {
        qInstallMessageHandler(nullptr);
        sink.installed = false;
    }
    CloseFile(sink);
}

void LogCaughtException(const QLoggingCategory& (*category)(), const char* where, bool critical) {
    QString what = QStringLiteral("unknown exception");
    try {
        if (const std::exception_ptr caught = std::current_exception())
            std::rethrow_exception(caught);
    } catch (const std::exception& e) {
        what = QString::fromUtf8(e.what());
    } catch (...) {
        // Not a standard exception: nothing more to say about it than "unknown exception".
    }
    const QString line = QString::fromUtf8(where) + QStringLiteral(": ") + what;
    if (critical)
        qCCritical(category).noquote() << line;
    else
        qCWarning(category).noquote() << line;
}

}  // namespace torvane

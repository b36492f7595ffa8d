#include "util/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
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
    QFile file;
    QString path;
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

// With the sink's mutex held: moves the full file aside, keeping kLogFilesKept files.
void Rotate(LogSink& sink) {
    sink.file.close();
    for (int i = kLogFilesKept - 1; i >= 1; --i) {
        const QString older = sink.path + QStringLiteral(".%1").arg(i);
        const QString oldest = sink.path + QStringLiteral(".%1").arg(i + 1);
        QFile::remove(oldest);
        QFile::rename(older, oldest);
    }
    QFile::remove(sink.path + QStringLiteral(".1"));
    QFile::rename(sink.path, sink.path + QStringLiteral(".1"));
    QFile::remove(sink.path + QStringLiteral(".%1").arg(kLogFilesKept));
    sink.file.setFileName(sink.path);
    sink.file.open(QIODevice::Append | QIODevice::Text);
    sink.file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LogSink& sink = Sink();
    const QByteArray line =
        QStringLiteral("%1 %2 %3: %4\n")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), QString::fromLatin1(Level(type)),
                 QString::fromLatin1(context.category ? context.category : "default"), message)
            .toUtf8();
    std::lock_guard lock(sink.mutex);
    if (sink.echo)
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    if (type != QtDebugMsg || sink.echo) {
        if (sink.file.isOpen()) {
            if (sink.file.size() + line.size() > kLogFileLimit)
                Rotate(sink);
            sink.file.write(line);
            sink.file.flush();
        } else if (!sink.echo) {
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        }
    }
    if (type == QtFatalMsg)
        std::abort();
}

}  // namespace

bool InstallLogFile(const QString& dataFolder, bool echo) {
    LogSink& sink = Sink();
    {
        std::lock_guard lock(sink.mutex);
        sink.echo = echo;
        sink.file.close();
        sink.path = QDir(dataFolder).filePath(QString::fromLatin1(kLogFileName));
        sink.file.setFileName(sink.path);
        if (sink.file.open(QIODevice::Append | QIODevice::Text))
            sink.file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!sink.installed) {
            qInstallMessageHandler(Handler);
            sink.installed = true;
        }
    }
    if (echo)
        QLoggingCategory::setFilterRules(QStringLiteral("torvane.*.debug=true"));
    return sink.file.isOpen();
}

void UninstallLogFile() {
    LogSink& sink = Sink();
    std::lock_guard lock(sink.mutex);
    if (sink.installed) {
        qInstallMessageHandler(nullptr);
        sink.installed = false;
    }
    sink.file.close();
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

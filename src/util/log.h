// Logging: one category per module, and a log file in the data folder.
//
// Store and fetch errors are always logged (warning level). Every program installs the log file
// of its data folder once it knows the folder; with echo on (torvane-cli --verbose), every line
// also goes to stderr.
//
// Several programs write the one file of a data folder at once (torvane, torvane-cli, the query
// tool, the engine updater, and crawls run by any of them): every line names the program and its
// process id, and is appended in one write, so lines of different processes never interleave.
// The file is rotated under an advisory lock (flock on "<name>.lock" beside it, a file that is
// never moved): every program holds it while it appends a line, and rotates the file, when the
// line would take it past its limit, before letting go. A program that finds the file rotated
// under it (its open file is no longer the one the name leads to) opens the new one before it
// writes, so no line goes to a file that has been moved aside or removed.
#pragma once

#include <QLoggingCategory>
#include <QString>

namespace torvane {

Q_DECLARE_LOGGING_CATEGORY(logStore)
Q_DECLARE_LOGGING_CATEGORY(logFetch)
Q_DECLARE_LOGGING_CATEGORY(logCrawl)
Q_DECLARE_LOGGING_CATEGORY(logRecords)
Q_DECLARE_LOGGING_CATEGORY(logAuthoring)
Q_DECLARE_LOGGING_CATEGORY(logMail)
Q_DECLARE_LOGGING_CATEGORY(logApp)

// Name of the log file in the data folder; when it passes kLogFileLimit bytes it becomes
// "<name>.1" (the older "<name>.1" becoming "<name>.2", and so on up to kLogFilesKept).
inline constexpr char kLogFileName[] = "torvane.log";
inline constexpr qint64 kLogFileLimit = 1024 * 1024;
inline constexpr int kLogFilesKept = 3;

struct LogFileOptions {
    // The name every line carries; empty: the application's name (else "torvane").
    QString program;
    // Rotation: the size past which the file is moved aside, and how many files are kept.
    qint64 limit = kLogFileLimit;
    int kept = kLogFilesKept;
};

// Sends every message of the process (Qt's and ours) to the log file of the folder, each line
// "<time> <program>[<pid>] <level> <category>: <message>". Debug lines are written only with echo.
// Returns false (and logs to stderr only) when the file cannot be opened.
bool InstallLogFile(const QString& dataFolder, bool echo, const LogFileOptions& options = {});
// Stops writing to the file (messages go to stderr again).
void UninstallLogFile();

// Inside a catch block: logs "<where>: <what>" to the category as a warning (as critical with
// critical set), where <what> is the exception's what() for a std::exception and "unknown
// exception" for anything else.
void LogCaughtException(const QLoggingCategory& (*category)(), const char* where, bool critical = false);

}  // namespace torvane

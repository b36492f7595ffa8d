// Logging: one category per module, and a log file in the data folder.
//
// Store and fetch errors are always logged (warning level). Every program installs the log file
// of its data folder once it knows the folder; with echo on (torvane-cli --verbose), every line
// also goes to stderr.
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

// Sends every message of the process (Qt's and ours) to the log file of the folder, stamped with
// the time, the level and the category. Debug lines are written only with echo. Returns false (and
// logs to stderr only) when the file cannot be opened.
bool InstallLogFile(const QString& dataFolder, bool echo);
// Stops writing to the file (messages go to stderr again).
void UninstallLogFile();

// Inside a catch block: logs "<where>: <what>" to the category as a warning (as critical with
// critical set), where <what> is the exception's what() for a std::exception and "unknown
// exception" for anything else.
void LogCaughtException(const QLoggingCategory& (*category)(), const char* where, bool critical = false);

}  // namespace torvane

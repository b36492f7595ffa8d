// The start-up sequence that every program and every torvane-cli command that opens the databases
// runs before anything else. It shows nothing itself: the result carries the message for the
// caller to show (a message box in the programs, stderr in torvane-cli).
#pragma once

#include <QString>

#include <functional>

namespace torvane {

enum class StartupOutcome {
    Ready,          // databases connected, settings loaded, schema up to date
    OldData,        // olddata.jdb waits for conversion: solvane was started, the program ends
    ConnectFailed,  // a database is missing or cannot be opened: the program ends
};

struct StartupResult {
    StartupOutcome outcome = StartupOutcome::ConnectFailed;
    QString message;                // the message to show when the outcome is not Ready
    bool converterStarted = false;  // OldData: solvane was found and started
    bool ok() const { return outcome == StartupOutcome::Ready; }
};

// On the data folder in use:
// 1. olddata.jdb present: message "系统检测到升级程序包，请先运行数据升级程序升级", start "solvane"
//    from the data folder when it is there, end. Nothing else is opened.
// 2. ConnectDatabases; on failure "数据库连接失败，请重新安装本软件!", end.
// 3. LoadSettings, which brings the schema up to date.
// show, when given, receives the message at the moment it is due (before solvane starts), so a
// program can show its message box in the described order.
using MessageSink = std::function<void(const QString& message)>;
StartupResult RunStartup(const MessageSink& show = {});

// Starts a program detached; replaced in tests. Returns whether it started.
using ProgramStarter = std::function<bool(const QString& program, const QString& workingDir)>;
void SetProgramStarterForTest(ProgramStarter starter);

}  // namespace torvane

// The application context: what one program works on. Each program's main creates one (tests
// create their own on a temporary folder) and hands it down; nothing below it reaches for a
// process-wide data folder, deployment or store.
//
// Creating it runs the start-up sequence on the data folder:
// 1. olddata.jdb present: message "系统检测到升级程序包，请先运行数据升级程序升级", start "solvane"
//    from the data folder when it is there, end. Nothing else is opened.
// 2. The deployment settings are read.
// 3. Both database files are checked before anything is written (each must exist and be one of
//    ours) and opened; on failure "数据库连接失败，请重新安装本软件!" with the file, the folder and
//    the reason, end. A file that fails a check is left untouched.
// 4. The settings are read and the schema brought up to date; a failure ends start-up the same way.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "store/settings.h"
#include "store/status.h"
#include "store/store.h"
#include "util/deployment.h"

namespace torvane {

enum class StartupOutcome {
    Ready,          // databases connected, settings loaded, schema up to date
    OldData,        // olddata.jdb waits for conversion: solvane was started, the program ends
    ConnectFailed,  // a database is missing, not ours, damaged or cannot be written: the program ends
};

struct StartupResult {
    StartupOutcome outcome = StartupOutcome::ConnectFailed;
    QString message;                // the message to show when the outcome is not Ready
    bool converterStarted = false;  // OldData: solvane was found and started
    bool ok() const { return outcome == StartupOutcome::Ready; }
};

// Receives a start-up message at the moment it is due (before solvane starts), so that a program
// can show its message box in the described order.
using MessageSink = std::function<void(const QString& message)>;
// Starts a program detached; tests replace it. Returns whether it started.
using ProgramStarter = std::function<bool(const QString& program, const QString& workingDir)>;

class AppContext {
public:
    // Runs the start-up sequence on the folder; null (and the result saying why) when it ends.
    // busyTimeoutMs: how long a write waits for another program's write before it fails (0: the
    // programs' default, 10 s).
    static std::unique_ptr<AppContext> Start(const QString& dataFolder, StartupResult* result,
                                             const MessageSink& show = {}, const ProgramStarter& starter = {},
                                             int busyTimeoutMs = 0);
    ~AppContext();

    const QString& dataFolder() const { return folder_; }
    // Path of a file in the data folder.
    QString dataFile(const QString& name) const;
    const DeploymentSettings& deployment() const { return deployment_; }
    // Reads the deployment settings again, after a start-up step rewrote the file (the mail
    // passwords moved out of the clear). Only on the owner thread, before anything else reads them.
    void reloadDeployment();
    Store& store() { return *store_; }
    // The in-memory settings, read at start and changed by the dialogs that change them.
    SettingsValues& settings() { return settings_; }
    const SettingsValues& settings() const { return settings_; }

private:
    AppContext(QString folder, DeploymentSettings deployment, std::unique_ptr<Store> store,
               SettingsValues settings);

    QString folder_;
    DeploymentSettings deployment_;
    std::unique_ptr<Store> store_;
    SettingsValues settings_;
};

// The data folder a program uses without an override: the executable's folder when main.jdb lies
// there (portable use); else $TORVANE_HOME; else ~/.local/share/torvane. A folder given as bytes
// that are not UTF-8 text (from the environment or a command line) is refused: it would otherwise
// silently become another folder. So are an empty path (it would be the current folder) and a path
// that names something other than a folder; a folder that does not exist yet is accepted.
Result<QString> DefaultDataFolder();
Result<QString> DataFolderFromBytes(const QByteArray& bytes);

// The start-up message for a file that cannot be used.
QString DatabaseFailureMessage(const QString& file, const QString& reason);

}  // namespace torvane

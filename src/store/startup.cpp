/*
 * Gates a program's access to its databases. An olddata.jdb in the data folder ends the run before
 * any connection is opened, and a failed connection ends it before settings are loaded. The
 * converter is launched through a replaceable function, so a test can stand in for the real
 * process.
 */
#include "store/startup.h"

#include <QFileInfo>
#include <QProcess>

#include "store/database.h"
#include "store/settings.h"
#include "util/datafolder.h"

namespace torvane {
namespace {

// Built on first call, so a starter set during another file's static initialisation is kept. While
// it is empty, StartDetached uses QProcess.
ProgramStarter& Starter() {
    static ProgramStarter starter;
    return starter;
}

bool StartDetached(const QString& program, const QString& workingDir) {
    if (Starter())
        return Starter()(program, workingDir);
    return QProcess::startDetached(program, {}, workingDir);
}

}  // namespace

void SetProgramStarterForTest(ProgramStarter starter) {
    Starter() = std::move(starter);
}

StartupResult RunStartup(const MessageSink& show) {
    StartupResult result;
    const QString folder = DataFolder();
    if (QFileInfo::exists(DataFile(QStringLiteral("olddata.jdb")))) {
        result.outcome = StartupOutcome::OldData;
        result.message = QStringLiteral("系统检测到升级程序包，请先运行数据升级程序升级");
        if (show)
            show(result.message);
        const QString converter = DataFile(QStringLiteral("solvane"));
        const QFileInfo info(converter);
        // A directory can count as executable too, hence isFile. If either test fails,
        // converterStarted stays false and the outcome is still OldData.
        if (info.isFile() && info.isExecutable())
            result.converterStarted = StartDetached(converter, folder);
        return result;
    }
    if (!ConnectDatabases()) {
        result.outcome = StartupOutcome::ConnectFailed;
        result.message = QStringLiteral("数据库连接失败，请重新安装本软件!");
        if (show)
            show(result.message);
        return result;
    }
    LoadSettings();
    result.outcome = StartupOutcome::Ready;
    return result;
}

}  // namespace torvane

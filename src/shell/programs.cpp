/*
 * Checks that the program can be run, then starts it detached, so that it outlives the local
 * QProcess; each failure carries the full path and a reason.
 */
#include "shell/programs.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace torvane {

Status StartProgram(const QString& folder, const QString& name, const QStringList& arguments) {
    const QString path = QDir(folder).filePath(name);
    const QFileInfo info(path);
    if (!info.exists())
        return Status::Error(path, QStringLiteral("No such file or directory"));
    // Directories can have the execute permission too, hence the test for a regular file.
    if (!info.isFile() || !info.isExecutable())
        return Status::Error(path, QStringLiteral("Permission denied"));
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    if (!process.startDetached()) {
        const QString reason = process.error() == QProcess::UnknownError
                                   ? QStringLiteral("the program could not be started")
                                   : process.errorString();
        return Status::Error(path, reason);
    }
    return Status::Ok();
}

}  // namespace torvane

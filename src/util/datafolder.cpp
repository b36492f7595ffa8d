/*
 * Finds the folder of the shared data files anew at each call, from the first source that applies.
 * Only the override is shared state, and a mutex guards it.
 */
#include "util/datafolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace torvane {
namespace {

QMutex& FolderMutex() {
    static QMutex mutex;
    return mutex;
}

QString& OverrideFolder() {
    static QString folder;
    return folder;
}

}  // namespace

QString DataFolder() {
    {
        QMutexLocker lock(&FolderMutex());
        if (!OverrideFolder().isEmpty())
            return OverrideFolder();
    }
    // The executable's folder can be asked for only once an application object exists.
    if (QCoreApplication::instance()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        if (QFileInfo::exists(exeDir + QStringLiteral("/main.jdb")))
            return exeDir;
    }
    const QString home = qEnvironmentVariable("TORVANE_HOME");
    if (!home.isEmpty())
        return QDir(home).absolutePath();
    return QDir::homePath() + QStringLiteral("/.local/share/torvane");
}

void SetDataFolder(const QString& folder) {
    QMutexLocker lock(&FolderMutex());
    // Made absolute at once, so a later change of the working directory does not move the folder.
    OverrideFolder() = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
}

QString DataFile(const QString& name) {
    return DataFolder() + QLatin1Char('/') + name;
}

}  // namespace torvane

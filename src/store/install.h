// Installing the shipped files into a data folder: the databases, the deployment settings template,
// the tips of the tips window ("hint.txt") and the query tool's label and envelope templates
// ("rpt.rmf", "cover.rmf").
#pragma once

#include <QString>
#include <QStringList>

namespace torvane {

// Folder holding the shipped main.jdb, cominfo.jdb, deployment.ini, hint.txt and the help pages:
// $TORVANE_SHARE_DIR when set, else <executable folder>/../share/torvane.
QString ShareFolder();

struct InstallResult {
    bool ok = false;
    QStringList installed;  // file names copied
    QStringList kept;       // file names that were there already
    QString error;          // why it failed
};

// Creates the folder when needed (mode 0700) and copies each shipped file that it lacks (mode
// 0600). Existing files are never overwritten, and a file is either copied whole or not at all.
InstallResult InstallShippedFiles(const QString& dataFolder);

}  // namespace torvane

// The data folder holds main.jdb, cominfo.jdb, the deployment settings and the other files the
// programs share.
#pragma once

#include <QString>

namespace torvane {

// The folder in use: the override set by SetDataFolder when there is one; else the executable's
// folder when main.jdb lies there (portable use); else $TORVANE_HOME; else ~/.local/share/torvane.
QString DataFolder();

// Overrides the folder for this process (the --data-dir option, tests). An empty text removes it.
void SetDataFolder(const QString& folder);

// Path of a file inside the data folder.
QString DataFile(const QString& name);

}  // namespace torvane

// The data folder of a benchmark: the shipped databases installed there (files already there are
// kept) and opened the way every program opens them.
#pragma once

#include <QString>

#include <cstdio>

#include "store/install.h"
#include "store/startup.h"
#include "util/datafolder.h"

namespace torvane::bench {

// False, with the reason on stderr after the program's name, when the folder cannot be used.
inline bool OpenDataFolder(const QString& folder, const char* program) {
    const InstallResult installed = InstallShippedFiles(folder);
    if (!installed.ok) {
        std::fprintf(stderr, "%s: %s\n", program, qPrintable(installed.error));
        return false;
    }
    SetDataFolder(folder);
    const StartupResult start = RunStartup();
    if (!start.ok()) {
        std::fprintf(stderr, "%s: %s\n", program, start.message.toUtf8().constData());
        return false;
    }
    return true;
}

}  // namespace torvane::bench

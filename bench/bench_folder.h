// The data folder of a benchmark: the shipped databases installed there (files already there are
// kept) and opened the way every program opens them.
#pragma once

#include <QString>

#include <cstdio>
#include <memory>

#include "store/appcontext.h"
#include "store/install.h"

namespace torvane::bench {

// Installs the shipped files into the folder. False, with the reason on stderr after the program's
// name, when they cannot be installed.
inline bool InstallDataFolder(const QString& folder, const char* program) {
    const InstallResult installed = InstallShippedFiles(folder);
    if (!installed.ok)
        std::fprintf(stderr, "%s: %s\n", program, qPrintable(installed.error));
    return installed.ok;
}

// Installs the shipped files and runs the start-up sequence on the folder. Null, with the reason on
// stderr after the program's name, when the folder cannot be used.
inline std::unique_ptr<AppContext> OpenDataFolder(const QString& folder, const char* program) {
    if (!InstallDataFolder(folder, program))
        return nullptr;
    StartupResult start;
    std::unique_ptr<AppContext> context = AppContext::Start(folder, &start);
    if (!context)
        std::fprintf(stderr, "%s: %s\n", program, start.message.toUtf8().constData());
    return context;
}

}  // namespace torvane::bench

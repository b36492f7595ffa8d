// The program updater without a window (`update --unattended`): every step of the window's pages in
// order, each step's outcome printed on a line of its own (English, for scripts), failures on the
// error stream naming the file or address.
#pragma once

#include <QDate>
#include <QString>

#include <functional>
#include <ostream>

#include "update/updater.h"

namespace torvane::update {

struct UnattendedHooks {
    ServerText fetch = FetchServerText;
    // Asks a running main program to close; true when one took the request.
    std::function<bool(const QString& title)> closeMainProgram;
};

// 0 when the run completed: the package installed, or nothing newer on the server. 1 when the
// server could not be asked, the download failed, the package was refused or a file could not be
// replaced.
int RunUnattendedUpdate(const UpdaterSetup& setup, const QDate& today, const UnattendedHooks& hooks,
                        std::ostream& out, std::ostream& err);

}  // namespace torvane::update

#include <iostream>

#include <QString>

#include "cli/commands.h"
#include "store/install.h"
#include "store/startup.h"
#include "util/datafolder.h"

namespace torvane::cli {

int OpenStore(Context& ctx) {
    const StartupResult r = RunStartup(
        [&ctx](const QString& message) { ctx.err << "torvane-cli: " << message.toStdString() << "\n"; });
    return r.ok() ? 0 : 1;
}

namespace {

int CmdInit(Context& ctx, const Values&) {
    const QString folder = DataFolder();
    const InstallResult r = InstallShippedFiles(folder);
    if (!r.ok) {
        ctx.err << "torvane-cli init: " << r.error.toStdString() << "\n";
        return 1;
    }
    for (const QString& f : r.installed)
        ctx.out << "installed " << (folder + QLatin1Char('/') + f).toStdString() << "\n";
    for (const QString& f : r.kept)
        ctx.out << "kept " << (folder + QLatin1Char('/') + f).toStdString() << "\n";
    return OpenStore(ctx);
}

}  // namespace

const Command kInit{
    .name = "init",
    .summary = "install the shipped databases into the data folder",
    .description =
        "Installs the shipped databases (main.jdb, cominfo.jdb) and the deployment settings\n"
        "(deployment.ini) into the data folder, creating it when needed. Files already there are\n"
        "kept as they are; databases of an older version are brought up to date.\n"
        "The shipped files are taken from $TORVANE_SHARE_DIR, else from <program folder>/../share.\n",
    .run = CmdInit,
    .usesDataFolder = true,
};

}  // namespace torvane::cli

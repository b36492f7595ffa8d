/*
 * Opens the data folder for the command-line tool and builds the init command on top of that.
 * OpenStore is the step to take before using ctx.app: it finds the folder, starts the application
 * context and keeps it in ctx, so a second call returns 0 at once. CmdInit puts the shipped files
 * in place first and only then opens the store on them.
 */
#include <iostream>

#include <QString>

#include "cli/commands.h"
#include "mail/mailcontext.h"
#include "store/install.h"
#include "util/log.h"

namespace torvane::cli {

void ReportRefusedDataFolder(Context& ctx, const Status& refusal) {
    ctx.err << "torvane-cli: " << refusal.reason().toStdString();
    if (!refusal.file().isEmpty())
        ctx.err << ": " << refusal.file().toStdString();
    ctx.err << "\n";
}

// An empty string means failure. When the default folder is refused, the reason is already
// printed, so callers only return 1.
QString DataFolderOf(Context& ctx) {
    if (ctx.dataFolder)
        return *ctx.dataFolder;
    const Result<QString> folder = DefaultDataFolder();
    if (!folder) {
        ReportRefusedDataFolder(ctx, folder.status());
        return {};
    }
    return *folder;
}

int OpenStore(Context& ctx) {
    if (ctx.app)
        return 0;
    const QString folder = DataFolderOf(ctx);
    if (folder.isEmpty())
        return 1;
    InstallLogFile(folder, ctx.verbose);
    StartupResult r;
    // After a failed start OpenStore prints nothing itself, so whatever there is to say must come
    // through this sink.
    const MessageSink show = [&ctx](const QString& message) {
        ctx.err << "torvane-cli: " << message.toStdString() << "\n";
    };
    ctx.app = AppContext::Start(folder, &r, show);
    if (!r.ok())
        return 1;
    // The command goes on when a password cannot be protected: it is said, and tried again next time.
    ProtectPasswordsAtStart(*ctx.app, show);
    return 0;
}

namespace {

int CmdInit(Context& ctx, const Values&) {
    const QString folder = DataFolderOf(ctx);
    if (folder.isEmpty())
        return 1;
    const InstallResult r = InstallShippedFiles(folder);
    if (!r.ok) {
        ctx.err << "torvane-cli init: " << r.error.toStdString() << "\n";
        return 1;
    }
    for (const QString& f : r.installed)
        ctx.out << "installed " << (folder + QLatin1Char('/') + f).toStdString() << "\n";
    for (const QString& f : r.kept)
        ctx.out << "kept " << (folder + QLatin1Char('/') + f).toStdString() << "\n";
    // The exit status is that of opening the store, so init can list installed files and still end
    // with 1.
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
        "The shipped files are taken from $TORVANE_SHARE_DIR, else from <program folder>/../share/torvane.\n",
    .run = CmdInit,
    .usesDataFolder = true,
};

}  // namespace torvane::cli

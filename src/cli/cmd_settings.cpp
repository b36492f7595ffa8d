/*
 * Reads and writes single settings of the data folder's store. Each function opens the store first
 * and stops with OpenStore's exit code when that fails, then passes the KEY argument on as a
 * QString. A refused read or write prints its reason on ctx.err and gives exit status 1.
 */
#include <iostream>

#include <QString>

#include "cli/commands.h"
#include "store/settings.h"
#include "store/store.h"

namespace torvane::cli {
namespace {

int CmdSettingsGet(Context& ctx, const Values& values) {
    if (const int rc = OpenStore(ctx); rc != 0)
        return rc;
    const QString key = QString::fromStdString(values.Text("KEY"));
    // The default depends on both the key and the deployment, so it is looked up here and handed
    // to the read as the value to fall back on.
    const Result<QString> value =
        ReadXTCS(ctx.app->store().settings(), key, SettingDefault(key, ctx.app->deployment()));
    if (!value) {
        ctx.err << "torvane-cli settings get: " << value.status().message().toStdString() << "\n";
        return 1;
    }
    ctx.out << value->toStdString() << "\n";
    return 0;
}

int CmdSettingsSet(Context& ctx, const Values& values) {
    if (const int rc = OpenStore(ctx); rc != 0)
        return rc;
    const QString key = QString::fromStdString(values.Text("KEY"));
    const Status written =
        WriteXTCS(ctx.app->store().settings(), key, QString::fromStdString(values.Text("VALUE")));
    if (!written.ok()) {
        ctx.err << "torvane-cli settings set: " << written.message().toStdString() << "\n";
        return 1;
    }
    // Success prints nothing; only the exit status tells.
    return 0;
}

}  // namespace

const Command kSettings{
    .name = "settings",
    .summary = "read or write a setting",
    .usesDataFolder = true,
};

const Command kSettingsGet{
    .name = "get",
    .summary = "print the value of a setting",
    .description =
        "Prints the stored value of the setting KEY (blanks around it removed), or its default\n"
        "when it is not stored; a key that is not one of the settings has no default.\n",
    .arguments = {TextArgument("KEY")},
    .run = CmdSettingsGet,
};

// Text arguments accept an empty string. A VALUE such as --x needs a "--" before it, or the parser
// takes it for an option.
const Command kSettingsSet{
    .name = "set",
    .summary = "store a setting",
    .description = "Stores VALUE under KEY.\n",
    .arguments = {TextArgument("KEY"), TextArgument("VALUE")},
    .run = CmdSettingsSet,
};

}  // namespace torvane::cli

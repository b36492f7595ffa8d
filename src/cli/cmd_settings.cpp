#include <iostream>

#include <QString>

#include "cli/commands.h"
#include "store/settings.h"

namespace torvane::cli {
namespace {

int CmdSettingsGet(Context& ctx, const Values& values) {
    if (const int rc = OpenStore(ctx); rc != 0)
        return rc;
    const QString key = QString::fromStdString(values.Text("KEY"));
    ctx.out << ReadXTCS(key, SettingDefault(key)).toStdString() << "\n";
    return 0;
}

int CmdSettingsSet(Context& ctx, const Values& values) {
    if (const int rc = OpenStore(ctx); rc != 0)
        return rc;
    const QString key = QString::fromStdString(values.Text("KEY"));
    WriteXTCS(key, QString::fromStdString(values.Text("VALUE")));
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

const Command kSettingsSet{
    .name = "set",
    .summary = "store a setting",
    .description = "Stores VALUE under KEY.\n",
    .arguments = {TextArgument("KEY"), TextArgument("VALUE")},
    .run = CmdSettingsSet,
};

}  // namespace torvane::cli

#include <iostream>

#include <QString>

#include "cli/commands.h"
#include "store/settings.h"

namespace torvane::cli {

int CmdSettings(Context& ctx, const Args& args) {
    static const char kUsage[] =
        "Usage: torvane-cli [--data-dir DIR] settings get KEY\n"
        "       torvane-cli [--data-dir DIR] settings set KEY VALUE\n\n"
        "get prints the stored value of the setting KEY (blanks around it removed), or its default\n"
        "when it is not stored; a key that is not one of the settings has no default.\n"
        "set stores VALUE under KEY.\n";
    if (WantsHelp(args, ctx, kUsage))
        return 0;
    const bool get = args.size() == 2 && args[0] == "get";
    const bool set = args.size() == 3 && args[0] == "set";
    if (!get && !set) {
        ctx.err << kUsage;
        return 2;
    }
    if (const int rc = OpenStore(ctx); rc != 0)
        return rc;
    const QString key = QString::fromStdString(args[1]);
    if (get) {
        ctx.out << ReadXTCS(key, SettingDefault(key)).toStdString() << "\n";
    } else {
        WriteXTCS(key, QString::fromStdString(args[2]));
    }
    return 0;
}

}  // namespace torvane::cli

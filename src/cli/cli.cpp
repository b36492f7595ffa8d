/*
 * Holds the root command of the program and the table that ties commands to their groups. Run
 * hands the root to Execute, ApplyGlobalOptions stores the global options in the context, and
 * Subcommands answers which commands stand directly below a given one.
 */
#include "cli/cli.h"

#include <QString>

#include "cli/commands.h"

namespace torvane::cli {
namespace {

struct Subcommand {
    const Command* group;
    const Command* command;
};

// commands.def is included while the macro turns an entry into one row. The rows hold addresses,
// so a group is recognised by identity and not by its name.
const Subcommand kTree[] = {
#define TORVANE_CLI_COMMAND(group, command) {&group, &command},
#include "cli/commands.def"
#undef TORVANE_CLI_COMMAND
};

// Applies the global options before the command runs.
int ApplyGlobalOptions(Context& ctx, const Values& values) {
    ctx.verbose = values.Given("--verbose");
    if (values.Given("--data-dir")) {
        // A folder named by bytes that are not UTF-8 text would silently become another folder.
        const Result<QString> folder =
            DataFolderFromBytes(QByteArray::fromStdString(values.Text("--data-dir")));
        if (!folder) {
            ReportRefusedDataFolder(ctx, folder.status());
            return 2;
        }
        ctx.dataFolder = *folder;
    }
    return 0;
}

}  // namespace

const Command kProgram{
    .name = "torvane-cli",
    .description = "Headless front end of Torvane.",
    .options =
        {
            TextOption("--data-dir", "DIR",
                       "use DIR as the data folder (default: $TORVANE_HOME or ~/.local/share/torvane)"),
            FlagOption("--verbose", "report in more detail what the command does"),
        },
    .run = ApplyGlobalOptions,
    .version = TORVANE_VERSION,
};

// The order is that of commands.def; a command without subcommands gives an empty vector.
std::vector<const Command*> Subcommands(const Command& command) {
    std::vector<const Command*> subcommands;
    for (const Subcommand& s : kTree) {
        if (s.group == &command)
            subcommands.push_back(s.command);
    }
    return subcommands;
}

int Run(const Args& args, Context& ctx) {
    return Execute({&kProgram}, args, ctx);
}

}  // namespace torvane::cli

#include "cli/cli.h"

#include <QString>

#include "cli/commands.h"
#include "util/datafolder.h"
#include "util/deployment.h"

namespace torvane::cli {
namespace {

struct Subcommand {
    const Command* group;
    const Command* command;
};

const Subcommand kTree[] = {
#define TORVANE_CLI_COMMAND(group, command) {&group, &command},
#include "cli/commands.def"
#undef TORVANE_CLI_COMMAND
};

// Applies the global options before the command runs.
int ApplyGlobalOptions(Context& ctx, const Values& values) {
    if (values.Given("--data-dir")) {
        SetDataFolder(QString::fromStdString(values.Text("--data-dir")));
        ReloadDeployment();
    }
    ctx.verbose = values.Given("--verbose");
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
};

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

// The commands of torvane-cli. Each is declared in its own source as a Command (command.h) next to the
// function that does its work, and registered with one line in commands.def.
#pragma once

#include <limits>

#include "cli/command.h"

namespace torvane::cli {

// The program itself: the top group, whose options are the global options.
extern const Command kProgram;

#define TORVANE_CLI_COMMAND(group, command) extern const Command command;
#include "cli/commands.def"
#undef TORVANE_CLI_COMMAND

// The highest id of an engine or a category (ids are ints).
constexpr long long kMaxId = std::numeric_limits<int>::max();

// Says why a data folder was refused ("torvane-cli: <reason>: <folder>").
void ReportRefusedDataFolder(Context& ctx, const Status& refusal);

// The data folder of the command: "--data-dir", else the default folder. An empty text after a
// message on ctx.err when the default folder cannot be named.
QString DataFolderOf(Context& ctx);

// Runs the start-up sequence (old-data marker, the checks of both database files, settings and
// schema upgrade, then the mail passwords moved out of the clear) before a command touches the
// databases, and opens the log file of the data folder; messages go to ctx.err. 0 when ctx.app is
// ready, else the exit code for the command.
int OpenStore(Context& ctx);

}  // namespace torvane::cli

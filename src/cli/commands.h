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

// Runs the start-up sequence (old-data marker, connection, settings and schema upgrade) before a
// command touches the databases; its message goes to ctx.err. 0 when the databases are ready,
// else the exit code for the command.
int OpenStore(Context& ctx);

}  // namespace torvane::cli

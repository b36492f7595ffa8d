// The manual page and the bash completion of torvane-cli, generated at build time from the command
// table (commands.def and each command's declaration), so that neither falls behind the program.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace torvane::cli {

// Every command path from the program down, depth first in the order help lists them: the program
// itself, then "engines", "engines list", ...
std::vector<std::vector<const Command*>> CommandPaths();

// The manual page (roff, section 1): synopsis, global options, every command with its usage, its
// description, arguments and options, the environment and the exit status.
std::string ManualPage();

// A bash completion script: after the program's and the groups' options it offers the subcommands of
// the group reached, after "-" the options of the command reached, folder names after an option whose
// value is a folder and file names after one whose value is a file.
std::string BashCompletion();

}  // namespace torvane::cli

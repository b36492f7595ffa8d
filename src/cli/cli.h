// torvane-cli: a thin front end over the core. Each command is declared as data (command.h) and read
// by one parser; output goes to the streams of the context so that tests can capture it.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "store/appcontext.h"

namespace torvane::cli {

// What a command receives besides its arguments.
struct Context {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    bool outIsTerminal = false;
    // Whether the input stream is a terminal a question can be asked on.
    bool inIsTerminal = false;
    // Set by the program's "--verbose" option.
    bool verbose = false;
    // The data folder given by "--data-dir"; none: the default folder.
    std::optional<QString> dataFolder;
    // The application context, once OpenStore has run the start-up sequence.
    std::unique_ptr<AppContext> app;
};

using Args = std::vector<std::string>;

// Runs the program with argv[1..] (global options, command, command arguments); returns the exit code:
// 0 done, 1 the command failed, 2 the command line was refused (reason and usage on ctx.err).
int Run(const Args& args, Context& ctx);

}  // namespace torvane::cli

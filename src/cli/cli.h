// torvane-cli: a thin front end over the core. Each command is one function; output goes to the
// streams of the context so that tests can capture it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace torvane::cli {

struct Context {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    bool outIsTerminal = false;
};

using Args = std::vector<std::string>;
using CommandFn = int (*)(Context& ctx, const Args& args);

struct Command {
    const char* name;
    const char* summary;
    CommandFn run;
};

// Runs the program with argv[1..] (global options, command, command arguments); returns the exit code.
int Run(const Args& args, Context& ctx);

// True when args hold "--help" or "-h"; then prints usage to ctx.out.
bool WantsHelp(const Args& args, Context& ctx, const char* usage);

}  // namespace torvane::cli

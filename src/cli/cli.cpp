#include "cli/cli.h"

#include <iostream>

#include <QString>

#include "cli/commands.h"
#include "util/datafolder.h"
#include "util/deployment.h"

namespace torvane::cli {
namespace {

const Command kCommands[] = {
    {"expr", "evaluate an expression", CmdExpr},
    {"match", "apply a field template to a page", CmdMatch},
    {"init", "install the shipped databases into the data folder", CmdInit},
    {"settings", "read or write a setting", CmdSettings},
    {"fetch", "download a page and print it as UTF-8", CmdFetch},
    {"engines", "list, import, export, clear and reset engines", CmdEngines},
    {"crawl", "search the engines of a list", CmdCrawl},
    {"records", "count the stored companies", CmdRecords},
    {"mail", "set the mail account and template, send a mail to a record", CmdMail},
};

void PrintUsage(std::ostream& os) {
    os << "Usage: torvane-cli [--data-dir DIR] COMMAND [ARGS...]\n\n"
          "Headless front end of Torvane.\n\n"
          "Options:\n"
          "  --data-dir DIR  use DIR as the data folder (default: $TORVANE_HOME or ~/.local/share/torvane)\n"
          "  -h, --help      show this help\n\n"
          "Commands:\n";
    for (const Command& c : kCommands) {
        std::string name = c.name;
        name.resize(12, ' ');
        os << "  " << name << c.summary << "\n";
    }
    os << "\nRun 'torvane-cli COMMAND --help' for the options of a command.\n";
}

}  // namespace

bool WantsHelp(const Args& args, Context& ctx, const char* usage) {
    for (const std::string& a : args) {
        if (a == "--")
            break;
        if (a == "--help" || a == "-h") {
            ctx.out << usage;
            return true;
        }
    }
    return false;
}

int Run(const Args& args, Context& ctx) {
    size_t i = 0;
    while (i < args.size()) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            PrintUsage(ctx.out);
            return 0;
        }
        if (a == "--data-dir" || a.rfind("--data-dir=", 0) == 0) {
            std::string dir;
            if (a == "--data-dir") {
                if (i + 1 >= args.size()) {
                    ctx.err << "torvane-cli: --data-dir needs a folder\n";
                    return 2;
                }
                dir = args[++i];
            } else {
                dir = a.substr(11);
            }
            SetDataFolder(QString::fromStdString(dir));
            ReloadDeployment();
            ++i;
            continue;
        }
        break;
    }
    if (i >= args.size()) {
        PrintUsage(ctx.err);
        return 2;
    }
    const std::string& name = args[i];
    for (const Command& c : kCommands) {
        if (name == c.name)
            return c.run(ctx, Args(args.begin() + static_cast<long>(i) + 1, args.end()));
    }
    ctx.err << "torvane-cli: unknown command '" << name << "'\n";
    PrintUsage(ctx.err);
    return 2;
}

}  // namespace torvane::cli

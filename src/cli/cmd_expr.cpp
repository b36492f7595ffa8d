#include <iostream>

#include "cli/commands.h"
#include "util/expr.h"

namespace torvane::cli {

int CmdExpr(Context& ctx, const Args& args) {
    static const char kUsage[] =
        "Usage: torvane-cli expr TEXT\n\n"
        "Evaluates the expression TEXT and prints its value.\n"
        "Exit status 1 and the error on stderr when the expression cannot be evaluated.\n";
    if (WantsHelp(args, ctx, kUsage))
        return 0;
    if (args.size() != 1) {
        ctx.err << kUsage;
        return 2;
    }
    try {
        ctx.out << EvalExpression(args[0]) << "\n";
        return 0;
    } catch (const ExprError& e) {
        ctx.err << "torvane-cli expr: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace torvane::cli

/*
 * Evaluates the expression given as TEXT and prints its value with exit 0, or prints the
 * evaluation error on the error stream with exit 1.
 */
#include <iostream>

#include "cli/commands.h"
#include "util/expr.h"

namespace torvane::cli {
namespace {

int CmdExpr(Context& ctx, const Values& values) {
    try {
        // The value is computed before it is inserted, so a throwing evaluation leaves no partial
        // output. Exceptions other than ExprError pass through.
        ctx.out << EvalExpression(values.Text("TEXT")) << "\n";
        return 0;
    } catch (const ExprError& e) {
        ctx.err << "torvane-cli expr: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

const Command kExpr{
    .name = "expr",
    .summary = "evaluate an expression",
    .description =
        "Evaluates the expression TEXT and prints its value.\n"
        "Exit status 1 and the error on stderr when the expression cannot be evaluated.\n"
        "An expression that begins with \"--\", or with \"-\" and a letter, goes after \"--\"\n"
        "(torvane-cli expr -- -x).\n",
    .arguments = {TextArgument("TEXT")},
    .run = CmdExpr,
};

}  // namespace torvane::cli

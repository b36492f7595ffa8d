// The commands of torvane-cli, one function each (see cli.cpp for the table).
#pragma once

#include "cli/cli.h"

namespace torvane::cli {

int CmdExpr(Context& ctx, const Args& args);
int CmdMatch(Context& ctx, const Args& args);

}  // namespace torvane::cli

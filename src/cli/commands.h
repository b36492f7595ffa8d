// The commands of torvane-cli, one function each (see cli.cpp for the table).
#pragma once

#include "cli/cli.h"

namespace torvane::cli {

int CmdExpr(Context& ctx, const Args& args);
int CmdMatch(Context& ctx, const Args& args);

int CmdInit(Context& ctx, const Args& args);
int CmdSettings(Context& ctx, const Args& args);
int CmdFetch(Context& ctx, const Args& args);
int CmdEngines(Context& ctx, const Args& args);
int CmdCrawl(Context& ctx, const Args& args);
int CmdRecords(Context& ctx, const Args& args);
int CmdMail(Context& ctx, const Args& args);

// Runs the start-up sequence (old-data marker, connection, settings and schema upgrade) before a
// command touches the databases; its message goes to ctx.err. 0 when the databases are ready,
// else the exit code for the command.
int OpenStore(Context& ctx);

}  // namespace torvane::cli

// Small helpers shared by the commands of torvane-cli.
#pragma once

#include <string>

#include "cli/cli.h"

namespace torvane::cli {

// Reads a whole decimal number (optional leading "-"); false for anything else.
bool ParseNumber(const std::string& text, int* value);

// Prints "torvane-cli: <problem>" and the usage to ctx.err; returns the usage exit code 2.
int UsageError(Context& ctx, const char* usage, const std::string& problem);

}  // namespace torvane::cli

#include <iostream>

#include "cli/commands.h"
#include "store/store.h"

namespace torvane::cli {
namespace {

int CmdRecordsCount(Context& ctx, const Values& values) {
    const int engine = static_cast<int>(values.Integer("--engine", 0));
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    CompanyFilter filter;
    if (engine > 0)
        filter.engineId = engine;
    const Result<long long> count = ctx.app->store().companies().count(filter);
    if (!count) {
        ctx.err << "torvane-cli records count: " << count.status().message().toStdString() << "\n";
        return 1;
    }
    ctx.out << *count << "\n";
    return 0;
}

}  // namespace

const Command kRecords{
    .name = "records",
    .summary = "count and export the stored companies",
    .usesDataFolder = true,
};

const Command kRecordsCount{
    .name = "count",
    .summary = "print the number of stored companies",
    .description = "Prints the number of stored companies (of engine ID).\n",
    .options = {IntegerOption("--engine", "ID", 1, kMaxId, "count the companies of engine ID only")},
    .run = CmdRecordsCount,
};

}  // namespace torvane::cli

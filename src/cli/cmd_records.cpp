/*
 * Counts the stored companies and compacts the record file for the records group. Both functions
 * call OpenStore first and hand back its exit code when it is not 0, since ctx.app is ready only
 * after a 0. Results go to ctx.out, while a failure becomes one line on ctx.err and exit status 1.
 * The declarations at the end tie each function to its options and help text.
 */
#include <iostream>

#include "cli/commands.h"
#include "crawl/crawler.h"
#include "store/store.h"

namespace torvane::cli {
namespace {

int CmdRecordsCount(Context& ctx, const Values& values) {
    // The declared range starts at 1, so the fallback 0 can only mean that --engine was not given.
    // The cast loses nothing because kMaxId is the largest int.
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

int CmdRecordsCompact(Context& ctx, const Values&) {
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    const Result<Compaction> done = CompactRecordFile(ctx.app->store(), ctx.app->dataFolder(), nullptr);
    if (!done) {
        ctx.err << "torvane-cli records compact: " << done.status().message().toStdString() << "\n";
        return 1;
    }
    ctx.out << done->file.toStdString() << "\n"
            << "before: " << done->sizeBefore << " bytes\n"
            << "after:  " << done->sizeAfter << " bytes\n";
    return 0;
}

}  // namespace

// It has no run function, so Execute goes straight on to the subcommand.
const Command kRecords{
    .name = "records",
    .summary = "count, import, export, de-duplicate, format and compact the stored companies",
    .usesDataFolder = true,
};

const Command kRecordsCount{
    .name = "count",
    .summary = "print the number of stored companies",
    .description = "Prints the number of stored companies (of engine ID).\n",
    .options = {IntegerOption("--engine", "ID", 1, kMaxId, "count the companies of engine ID only")},
    .run = CmdRecordsCount,
};

const Command kRecordsCompact{
    .name = "compact",
    .summary = "rewrite the record file without the space of deleted records",
    .description =
        "Rewrites cominfo.jdb without the space that deleted records still take, and prints its size\n"
        "(with its write-ahead log) before and after. Refused while a search runs on the data folder;\n"
        "fails, leaving the file as it was, while another program has the file open.\n",
    .run = CmdRecordsCompact,
};

}  // namespace torvane::cli

#include <iostream>

#include "authoring/engineio.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "crawl/crawlstore.h"
#include "crawl/enginelist.h"
#include "crawl/resultlist.h"
#include "crawl/search.h"

namespace torvane::cli {
namespace {

const char kUsage[] =
    "Usage: torvane-cli [--data-dir DIR] engines COMMAND ...\n\n"
    "  engines list (--region ID | --industry ID | --keyword | --schedule)\n"
    "      one line per engine in list order: id, name, status, companies, pages (tab-separated)\n"
    "  engines import FILE (--region ID | --industry ID) [--keyword-page]\n"
    "      files the engines of engine file FILE under the category (as keyword engines with\n"
    "      --keyword-page)\n"
    "  engines export FILE (--engine ID | --region ID | --industry ID)\n"
    "      writes one engine (and its record file <id>.xml beside FILE) or a category's engines\n"
    "  engines clear ID\n"
    "      clears the progress and the stored companies of engine ID\n"
    "  engines reset (--region ID | --industry ID | --keyword)\n"
    "      clears the progress and the stored companies of every engine of the list\n";

// The list option of a command: region, industry, keyword list or scheduled task.
struct ListArg {
    int hy = 0;
    int dq = 0;
    bool keyword = false;
    bool schedule = false;
    int engine = 0;
    bool given = false;
};

// Reads the list options allowed in `allowed` ("rikse": region, industry, keyword, schedule, engine).
bool ParseListArgs(Context& ctx, const Args& args, size_t from, const std::string& allowed, ListArg* out,
                   std::vector<std::string>* rest, bool* keywordPage = nullptr) {
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto idOption = [&](char code, int* target) {
            if (allowed.find(code) == std::string::npos || out->given)
                return false;
            if (i + 1 >= args.size() || !ParseNumber(args[i + 1], target) || *target <= 0) {
                ctx.err << "torvane-cli engines: " << a << " needs an id\n";
                return false;
            }
            ++i;
            out->given = true;
            return true;
        };
        if (a == "--region") {
            if (!idOption('r', &out->dq))
                return false;
        } else if (a == "--industry") {
            if (!idOption('i', &out->hy))
                return false;
        } else if (a == "--engine") {
            if (!idOption('e', &out->engine))
                return false;
        } else if (a == "--keyword" && allowed.find('k') != std::string::npos && !out->given) {
            out->keyword = out->given = true;
        } else if (a == "--schedule" && allowed.find('s') != std::string::npos && !out->given) {
            out->schedule = out->given = true;
        } else if (a == "--keyword-page" && keywordPage) {
            *keywordPage = true;
        } else if (a.rfind("--", 0) == 0) {
            ctx.err << "torvane-cli engines: unexpected option " << a << "\n";
            return false;
        } else {
            rest->push_back(a);
        }
    }
    if (!out->given)
        ctx.err << "torvane-cli engines: name the list\n";
    return out->given;
}

void LoadList(EngineListModel& list, const ListArg& l) {
    if (l.keyword)
        list.LoadEngineList(0, 0);
    else if (l.schedule)
        list.LoadEngineList(0, -2);
    else
        list.LoadEngineList(l.hy, l.dq);
}

int List(Context& ctx, const Args& args) {
    ListArg l;
    std::vector<std::string> rest;
    if (!ParseListArgs(ctx, args, 1, "riks", &l, &rest) || !rest.empty())
        return 2;
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    EngineListModel list(l.keyword);
    LoadList(list, l);
    for (int i = 0; i < list.count(); ++i) {
        const TEngine& e = list.engine(i);
        ctx.out << e.ID << '\t' << e.NAME << '\t' << list.statusText(i).toStdString() << '\t' << e.resultcount
                << '\t' << list.pagesText(i).toStdString() << '\n';
    }
    return 0;
}

int Import(Context& ctx, const Args& args) {
    ListArg l;
    std::vector<std::string> rest;
    bool keywordPage = false;
    if (!ParseListArgs(ctx, args, 1, "ri", &l, &rest, &keywordPage) || rest.size() != 1)
        return 2;
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    const EngineImportResult r =
        ImportEngineFile(QString::fromStdString(rest[0]), l.hy, l.dq, keywordPage ? 1 : 0);
    // Success on stdout; anything refused, and an import that stored nothing, on stderr.
    const bool whole = !r.newIds.empty() && r.unrecognizedLines.empty() && r.unsavedLines == 0;
    if (whole)
        ctx.out << EngineImportMessage(r) << '\n';
    else
        ctx.err << "torvane-cli engines import: " << EngineImportMessage(r) << '\n';
    for (const UnrecognizedEngineLine& line : r.unrecognizedLines)
        ctx.err << rest[0] << ':' << line.line << ": " << line.reason << '\n';
    for (int id : r.newIds)
        ctx.out << id << '\n';
    return r.newIds.empty() ? 1 : 0;
}

int Export(Context& ctx, const Args& args) {
    ListArg l;
    std::vector<std::string> rest;
    if (!ParseListArgs(ctx, args, 1, "rie", &l, &rest) || rest.size() != 1)
        return 2;
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    const QString path = QString::fromStdString(rest[0]);
    if (l.engine > 0) {
        const int kind = EngineKind(l.engine);
        TEngine e;
        if (kind < 0 || !LoadEngineRecord(l.engine, kind == 1, &e)) {
            ctx.err << "torvane-cli engines export: no engine " << l.engine << "\n";
            return 1;
        }
        if (!ExportEngine(path, e)) {
            ctx.err << "torvane-cli engines export: 引擎导出失败! (" << rest[0] << ")\n";
            return 1;
        }
        ctx.out << "引擎导出成功!\n";
        return 0;
    }
    const std::vector<TEngine> engines = LoadEngineRecords(l.hy, l.dq, false);
    if (engines.empty()) {
        ctx.err << "torvane-cli engines export: the category holds no engine\n";
        return 1;
    }
    if (!ExportEngineList(path, engines)) {
        ctx.err << "torvane-cli engines export: cannot write " << rest[0] << "\n";
        return 1;
    }
    ctx.out << engines.size() << " engines exported.\n";
    return 0;
}

int Clear(Context& ctx, const Args& args) {
    int id = 0;
    if (args.size() != 2 || !ParseNumber(args[1], &id) || id <= 0) {
        ctx.err << kUsage;
        return 2;
    }
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    const int kind = EngineKind(id);
    TEngine e;
    if (kind < 0 || !LoadEngineRecord(id, kind == 1, &e)) {
        ctx.err << "torvane-cli engines clear: no engine " << id << "\n";
        return 1;
    }
    EngineListModel list(kind == 1), other(kind != 1);
    ResultListModel results;
    list.AppendEngine(e);
    Crawler crawler(kind == 1 ? &other : &list, kind == 1 ? &list : &other, &results);
    crawler.ClearEngineData(&list, 0);
    return 0;
}

int Reset(Context& ctx, const Args& args) {
    ListArg l;
    std::vector<std::string> rest;
    if (!ParseListArgs(ctx, args, 1, "rik", &l, &rest) || !rest.empty())
        return 2;
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    EngineListModel list(l.keyword), other(!l.keyword);
    ResultListModel results;
    LoadList(list, l);
    Crawler crawler(l.keyword ? &other : &list, l.keyword ? &list : &other, &results);
    crawler.ResetAllEngines(&list, l.hy, l.dq);
    return 0;
}

}  // namespace

int CmdEngines(Context& ctx, const Args& args) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? ctx.err : ctx.out) << kUsage;
        return args.empty() ? 2 : 0;
    }
    if (WantsHelp(args, ctx, kUsage))
        return 0;
    const std::string& sub = args[0];
    if (sub == "list")
        return List(ctx, args);
    if (sub == "import")
        return Import(ctx, args);
    if (sub == "export")
        return Export(ctx, args);
    if (sub == "clear")
        return Clear(ctx, args);
    if (sub == "reset")
        return Reset(ctx, args);
    return UsageError(ctx, kUsage, "unknown engines command '" + sub + "'");
}

int CmdRecords(Context& ctx, const Args& args) {
    static const char kRecordsUsage[] =
        "Usage: torvane-cli [--data-dir DIR] records count [--engine ID]\n\n"
        "Prints the number of stored companies (of engine ID).\n";
    if (WantsHelp(args, ctx, kRecordsUsage))
        return 0;
    int engine = 0;
    if (args.empty() || args[0] != "count")
        return UsageError(ctx, kRecordsUsage, "records needs 'count'");
    if (args.size() == 3 && args[1] == "--engine") {
        if (!ParseNumber(args[2], &engine) || engine <= 0)
            return UsageError(ctx, kRecordsUsage, "--engine needs an id");
    } else if (args.size() != 1) {
        return UsageError(ctx, kRecordsUsage, "unexpected arguments");
    }
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    ctx.out << CountCompanies(engine) << "\n";
    return 0;
}

}  // namespace torvane::cli

#include <iostream>

#include "authoring/engineio.h"
#include "cli/commands.h"
#include "crawl/crawler.h"
#include "crawl/enginelist.h"

namespace torvane::cli {
namespace {

// The list option of a command: region, industry, keyword list or scheduled task, or one engine.
struct ListArg {
    int hy = 0;
    int dq = 0;
    bool keyword = false;
    bool schedule = false;
    int engine = 0;
};

// Reads the list options that the command of values declares.
ListArg ListArgOf(const Values& values) {
    const Command& command = values.command();
    ListArg l;
    auto id = [&](const char* name) {
        return command.Find(name) ? static_cast<int>(values.Integer(name)) : 0;
    };
    auto flag = [&](const char* name) { return command.Find(name) && values.Given(name); };
    l.hy = id("--industry");
    l.dq = id("--region");
    l.engine = id("--engine");
    l.keyword = flag("--keyword");
    l.schedule = flag("--schedule");
    return l;
}

EngineListSpec SpecOf(Context& ctx, const ListArg& l) {
    if (l.keyword)
        return KeywordListSpec();
    return CategoryListSpec(l.hy, l.schedule ? -2 : l.dq, ctx.app->settings().teskEngineId);
}

// Prints why the store failed; returns the exit code 1.
int Failed(Context& ctx, const char* command, const Status& status) {
    ctx.err << "torvane-cli engines " << command << ": " << status.message().toStdString() << "\n";
    return 1;
}

int List(Context& ctx, const Values& values) {
    const ListArg l = ListArgOf(values);
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    EngineListModel list(l.keyword);
    if (Status s = list.LoadEngineList(ctx.app->store().engines(), SpecOf(ctx, l)); !s.ok())
        return Failed(ctx, "list", s);
    for (int i = 0; i < list.count(); ++i) {
        const TEngine& e = list.engine(i);
        ctx.out << e.ID << '\t' << e.NAME << '\t' << list.statusText(i).toStdString() << '\t' << e.resultcount
                << '\t' << list.pagesText(i).toStdString() << '\n';
    }
    return 0;
}

int Import(Context& ctx, const Values& values) {
    const ListArg l = ListArgOf(values);
    const std::string& file = values.Text("FILE");
    const bool keywordPage = values.Given("--keyword-page");
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    const EngineImportResult r = ImportEngineFile(ctx.app->store().engines(), QString::fromStdString(file),
                                                  l.hy, l.dq, keywordPage ? 1 : 0);
    // Success on stdout; anything refused, and an import that stored nothing, on stderr.
    const bool whole = !r.newIds.empty() && r.unrecognizedLines.empty() && r.unsavedLines == 0;
    if (whole)
        ctx.out << EngineImportMessage(r) << '\n';
    else
        ctx.err << "torvane-cli engines import: " << EngineImportMessage(r) << '\n';
    for (const UnrecognizedEngineLine& line : r.unrecognizedLines)
        ctx.err << file << ':' << line.line << ": " << line.reason << '\n';
    for (int id : r.newIds)
        ctx.out << id << '\n';
    return r.newIds.empty() ? 1 : 0;
}

int Export(Context& ctx, const Values& values) {
    const ListArg l = ListArgOf(values);
    const std::string& file = values.Text("FILE");
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    const QString path = QString::fromStdString(file);
    EngineStore& store = ctx.app->store().engines();
    if (l.engine > 0) {
        const Result<std::optional<TEngine>> e = store.loadEngine(l.engine);
        if (!e)
            return Failed(ctx, "export", e.status());
        if (!*e) {
            ctx.err << "torvane-cli engines export: no engine " << l.engine << "\n";
            return 1;
        }
        if (!ExportEngine(store, path, **e)) {
            ctx.err << "torvane-cli engines export: 引擎导出失败! (" << file << ")\n";
            return 1;
        }
        ctx.out << "引擎导出成功!\n";
        return 0;
    }
    const Result<std::vector<TEngine>> loaded = store.loadList(CategoryListSpec(l.hy, l.dq, QString()));
    if (!loaded)
        return Failed(ctx, "export", loaded.status());
    const std::vector<TEngine>& engines = *loaded;
    if (engines.empty()) {
        ctx.err << "torvane-cli engines export: the category holds no engine\n";
        return 1;
    }
    if (!ExportEngineList(path, engines)) {
        ctx.err << "torvane-cli engines export: cannot write " << file << "\n";
        return 1;
    }
    ctx.out << engines.size() << " engines exported.\n";
    return 0;
}

int Clear(Context& ctx, const Values& values) {
    const int id = static_cast<int>(values.Integer("ID"));
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    const Result<std::optional<TEngine>> e = ctx.app->store().engines().loadEngine(id);
    if (!e)
        return Failed(ctx, "clear", e.status());
    if (!*e) {
        ctx.err << "torvane-cli engines clear: no engine " << id << "\n";
        return 1;
    }
    EngineListModel list((*e)->keyword);
    list.AppendEngine(**e);
    if (Status s = ClearEngineRows(ctx.app->store(), ctx.app->dataFolder(), nullptr, list, {0}); !s.ok())
        return Failed(ctx, "clear", s);
    return 0;
}

int Reset(Context& ctx, const Values& values) {
    const ListArg l = ListArgOf(values);
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    EngineListModel list(l.keyword);
    if (Status s = list.LoadEngineList(ctx.app->store().engines(), SpecOf(ctx, l)); !s.ok())
        return Failed(ctx, "reset", s);
    std::vector<int> rows;
    for (int i = 0; i < list.count(); ++i)
        rows.push_back(i);
    if (Status s = ClearEngineRows(ctx.app->store(), ctx.app->dataFolder(), nullptr, list, rows); !s.ok())
        return Failed(ctx, "reset", s);
    return 0;
}

// The list options of the engines commands.
Option RegionOption(const char* help) {
    return IntegerOption("--region", "ID", 1, kMaxId, help);
}

Option IndustryOption(const char* help) {
    return IntegerOption("--industry", "ID", 1, kMaxId, help);
}

Option KeywordListOption() {
    return FlagOption("--keyword", "the keyword engines");
}

}  // namespace

const Command kEngines{
    .name = "engines",
    .summary = "list, import, export, clear and reset engines",
    .usesDataFolder = true,
};

const Command kEnginesList{
    .name = "list",
    .summary = "print the engines of a list",
    .description =
        "Prints one line per engine in list order: id, name, status, companies, pages (tab-separated).\n",
    .options = {RegionOption("the engines of region category ID"),
                IndustryOption("the engines of industry category ID"), KeywordListOption(),
                FlagOption("--schedule", "the engines of the scheduled task")},
    .exclusive = {{.options = {"--region", "--industry", "--keyword", "--schedule"}, .required = true}},
    .run = List,
};

const Command kEnginesImport{
    .name = "import",
    .summary = "file the engines of an engine file under a category",
    .description =
        "Files the engines of engine file FILE under the category (as keyword engines with\n"
        "--keyword-page).\n",
    .options = {RegionOption("file them under region category ID"),
                IndustryOption("file them under industry category ID"),
                FlagOption("--keyword-page", "import them as keyword engines")},
    .arguments = {TextArgument("FILE")},
    .exclusive = {{.options = {"--region", "--industry"}, .required = true}},
    .run = Import,
};

const Command kEnginesExport{
    .name = "export",
    .summary = "write engines to an engine file",
    .description = "Writes one engine (and its record file <id>.xml beside FILE) or a category's engines.\n",
    .options = {IntegerOption("--engine", "ID", 1, kMaxId, "the engine ID"),
                RegionOption("the engines of region category ID"),
                IndustryOption("the engines of industry category ID")},
    .arguments = {TextArgument("FILE")},
    .exclusive = {{.options = {"--engine", "--region", "--industry"}, .required = true}},
    .run = Export,
};

const Command kEnginesClear{
    .name = "clear",
    .summary = "clear the progress and the companies of an engine",
    .description = "Clears the progress and the stored companies of engine ID.\n",
    .arguments = {IntegerArgument("ID", 1, kMaxId)},
    .run = Clear,
};

const Command kEnginesReset{
    .name = "reset",
    .summary = "clear the progress and the companies of every engine of a list",
    .description = "Clears the progress and the stored companies of every engine of the list.\n",
    .options = {RegionOption("the engines of region category ID"),
                IndustryOption("the engines of industry category ID"), KeywordListOption()},
    .exclusive = {{.options = {"--region", "--industry", "--keyword"}, .required = true}},
    .run = Reset,
};

}  // namespace torvane::cli

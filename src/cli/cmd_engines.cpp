/*
 * Implements the commands that work on stored engines and engine files. A handler reads its
 * values, opens the store with OpenStore, leaves the work to the store, the list model or the
 * authoring functions, and turns their outcome into output and an exit code. ctx.app is usable
 * only after OpenStore has returned 0, so whatever can be checked without the store comes before
 * it. ListArgOf and SpecOf translate the list options for several handlers, and the command
 * objects at the end tie each handler to the options it may read.
 */
#include <cstdio>
#include <iostream>

#include "authoring/enginecopy.h"
#include "authoring/engineform.h"
#include "authoring/engineio.h"
#include "authoring/templatetest.h"
#include "cli/commands.h"
#include "crawl/crawler.h"
#include "crawl/enginelist.h"
#include "fetch/fetch.h"
#include "store/settings.h"

namespace torvane::cli {
namespace {

// The list option of a command: region, industry, keyword list or scheduled task, or one engine.
struct ListArg {
    // Industry category; 0 means not given, which is free for this because ids on the command line
    // start at 1.
    int hy = 0;
    // Region category, with the same meaning of 0.
    int dq = 0;
    bool keyword = false;
    bool schedule = false;
    int engine = 0;
};

// Reads the list options that the command of values declares.
ListArg ListArgOf(const Values& values) {
    const Command& command = values.command();
    ListArg l;
    // The commands sharing this reader declare different options: export has no --schedule, copy
    // has no --keyword. Find is asked first so that only declared options are read; an undeclared
    // one counts as not given.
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

// Needs the opened store, because the settings come from ctx.app. The scheduled task travels in
// the region parameter as -2, a value no region id from the command line can have.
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

// The region or industry category a command files engines under must exist: engines filed under a
// missing one would show in no list of the main window.
int CheckCategory(Context& ctx, const char* command, const ListArg& l) {
    // The options exclude each other, so at most one of the two ids is set. With neither, id is 0
    // and there is nothing to look up.
    const bool industry = l.hy > 0;
    const int id = industry ? l.hy : l.dq;
    if (id <= 0)
        return 0;
    const Result<std::optional<QString>> name = ctx.app->store().engines().categoryName(
        industry ? CategoryTable::Industry : CategoryTable::Region, id);
    // Two levels are told apart here: the Result fails when the query failed, while an empty
    // optional inside a good Result means that the category does not exist.
    if (!name)
        return Failed(ctx, command, name.status());
    if (!*name) {
        ctx.err << "torvane-cli engines " << command << ": no " << (industry ? "industry" : "region")
                << " category " << id << "\n";
        return 1;
    }
    return 0;
}

// An empty list prints nothing and is no failure. The status and page texts come from the model by
// row index, so they belong to the engine of the same row.
int List(Context& ctx, const Values& values) {
    const ListArg l = ListArgOf(values);
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    // The model is told at construction whether it holds keyword engines, and the spec it loads
    // must be of the same kind; both are derived from l.keyword.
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

// Why a line of an engine file was refused, in English.
std::string LineReason(const EngineLineRefusal& r) {
    // Used by the length cases only: a limit of 50 gives "the engine name is longer than 50
    // characters".
    const std::string limit = std::to_string(r.limit) + " characters";
    switch (r.problem) {
        case EngineLineProblem::None:
            break;
        case EngineLineProblem::NotUtf8Text:
            return "not UTF-8 text";
        case EngineLineProblem::NotGbkText:
            return "not GBK text";
        case EngineLineProblem::BinaryData: {
            // Room for "0x", two hexadecimal digits and the terminating zero; byte 7 is written as
            // 0x07.
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", r.byte);
            return std::string("binary data (control character ") + code + ")";
        }
        case EngineLineProblem::NameTooLong:
            return "the engine name is longer than " + limit;
        case EngineLineProblem::CookieTooLong:
            return "the cookie is longer than " + limit;
        case EngineLineProblem::TemplateTooLong:
            return std::string("the template of ") + FieldInfo(r.field).templateColumn + " is longer than " +
                   limit;
        case EngineLineProblem::NoListTemplate:
            return "neither a list template nor a list-page address";
    }
    // Reached for None, or for a problem that has no case above; the reason is then empty.
    return {};
}

// How an import went, in English: the counts of what was stored and what was skipped.
std::string ImportSummary(const EngineImportResult& r) {
    // The two outcomes that import nothing are settled first, so the counts below describe a file
    // that was read and accepted as an engine file.
    if (!r.fileRead)
        return "nothing imported: " +
               (r.fileError.isEmpty() ? std::string("no category") : r.fileError.toStdString());
    if (r.notAnEngineFile)
        return "not an engine file: " + std::to_string(r.refusedCount) + " of its " +
               std::to_string(r.lines) + " lines cannot be engines; nothing imported";
    // The parts are appended only when they apply: 3 new ids and 2 refused lines give "3 engines
    // imported, 2 lines refused".
    std::string text = std::to_string(r.newIds.size()) + " engines imported";
    if (r.refusedCount > 0)
        text += ", " + std::to_string(r.refusedCount) + " lines refused";
    if (r.unsavedLines > 0)
        text += ", " + std::to_string(r.unsavedLines) +
                " engines not stored (database: " + r.saveError.toStdString() + ")";
    // Tells an empty file from one whose lines were refused; the text then reads "0 engines
    // imported: the file holds no engine".
    if (r.lines == 0)
        text += ": the file holds no engine";
    return text;
}

// Succeeds as soon as one engine was stored, even if other lines were refused, and returns 1 when
// none was. The caller therefore has to look at the error stream to notice a partial import.
int Import(Context& ctx, const Values& values) {
    const ListArg l = ListArgOf(values);
    const std::string& file = values.Text("FILE");
    // The keyword root files engines as the keyword page shows them: keyword engines under dq -1.
    const bool keywordRoot = values.Given("--keyword-root");
    // The root implies the keyword page, so the flag passed to the import is set for both options.
    const bool keywordPage = keywordRoot || values.Given("--keyword-page");
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    // The keyword root is no category with an id of its own, so the lookup is skipped for it.
    if (int rc = keywordRoot ? 0 : CheckCategory(ctx, "import", l); rc != 0)
        return rc;
    // The last three arguments say where the engines go: --region 7 --keyword-page passes 0, 7 and
    // 1, while --keyword-root passes 0, -1 and 1.
    const EngineImportResult r = ImportEngineFile(ctx.app->store().engines(), QString::fromStdString(file),
                                                  l.hy, keywordRoot ? -1 : l.dq, keywordPage ? 1 : 0);
    // Success on stdout; anything refused, and an import that stored nothing, on stderr. Only the
    // first refused lines are named; the others are counted.
    if (r.whole())
        ctx.out << ImportSummary(r) << '\n';
    else
        ctx.err << "torvane-cli engines import: " << ImportSummary(r) << '\n';
    for (const UnrecognizedEngineLine& line : r.unrecognizedLines)
        ctx.err << file << ':' << line.line << ": " << LineReason(line.refusal) << '\n';
    // The list holds only the lines named above, refusedCount counts the rest as well: 12 refused
    // with 10 named leaves 2. The size is cast to int so that the subtraction stays signed and
    // cannot wrap round to a huge number.
    if (const auto more = r.refusedCount - static_cast<int>(r.unrecognizedLines.size()); more > 0)
        ctx.err << file << ": " << more << " more lines refused\n";
    // The ids go to standard output even when the summary went to the error stream, so a script
    // can still collect what was stored.
    for (int id : r.newIds)
        ctx.out << id << '\n';
    return r.newIds.empty() ? 1 : 0;
}

// Writes either a single engine with its record file or the engines of a category. The first
// branch returns on each of its paths, so the code after it deals with a category only.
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
        // The query succeeded but found no row; dereferencing the optional without this test would
        // be undefined behaviour.
        if (!*e) {
            ctx.err << "torvane-cli engines export: no engine " << l.engine << "\n";
            return 1;
        }
        // ExportEngine reports on two files: its return value stands for the engine file,
        // recordFile for the record file beside it.
        Status recordFile;
        if (const Status exported = ExportEngine(store, path, **e, &recordFile); !exported) {
            ctx.err << "torvane-cli engines export: the engine could not be exported ("
                    << exported.message().toStdString() << ")\n";
            return 1;
        }
        // Only a warning: the engine file has been written by now, so the command still prints its
        // success line and returns 0.
        if (!recordFile)
            ctx.err << "torvane-cli engines export: record file not written: "
                    << recordFile.message().toStdString() << "\n";
        ctx.out << "engine exported\n";
        return 0;
    }
    // One of the three list options is required and the engine has been dealt with above, so
    // exactly one of hy and dq is set here.
    const Result<std::vector<TEngine>> loaded = store.loadList(CategoryListSpec(l.hy, l.dq, QString()));
    if (!loaded)
        return Failed(ctx, "export", loaded.status());
    const std::vector<TEngine>& engines = *loaded;
    // Tested before anything is written, so an empty category leaves FILE as it was.
    if (engines.empty()) {
        ctx.err << "torvane-cli engines export: the category holds no engine\n";
        return 1;
    }
    if (const Status exported = ExportEngineList(path, engines); !exported) {
        ctx.err << "torvane-cli engines export: cannot write " << exported.message().toStdString() << "\n";
        return 1;
    }
    ctx.out << engines.size() << " engines exported.\n";
    return 0;
}

// ClearEngineRows works on rows of a list model, so the one engine is loaded and wrapped in a
// model of its own.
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
    // The kind of the model follows the engine's own keyword flag, since the command line gives
    // nothing but an id.
    EngineListModel list((*e)->keyword);
    list.AppendEngine(**e);
    // Row 0 is the engine just appended, the only one in the list.
    if (Status s = ClearEngineRows(ctx.app->store(), ctx.app->dataFolder(), nullptr, list, {0}); !s.ok())
        return Failed(ctx, "clear", s);
    return 0;
}

// Does for a whole list what Clear does for one engine, with a single call for the rows together.
int Reset(Context& ctx, const Values& values) {
    const ListArg l = ListArgOf(values);
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    EngineListModel list(l.keyword);
    if (Status s = list.LoadEngineList(ctx.app->store().engines(), SpecOf(ctx, l)); !s.ok())
        return Failed(ctx, "reset", s);
    // These are row indexes and not engine ids: a list of three engines gives 0, 1 and 2. An empty
    // list hands over no rows.
    std::vector<int> rows;
    for (int i = 0; i < list.count(); ++i)
        rows.push_back(i);
    if (Status s = ClearEngineRows(ctx.app->store(), ctx.app->dataFolder(), nullptr, list, rows); !s.ok())
        return Failed(ctx, "reset", s);
    return 0;
}

// Prints "no engine ID" for a command; returns the exit code 1.
int NoEngine(Context& ctx, const char* command, long long id) {
    ctx.err << "torvane-cli engines " << command << ": no engine " << id << "\n";
    return 1;
}

// Prints the columns in the order ShownEngineColumns returns them.
int Show(Context& ctx, const Values& values) {
    const int id = static_cast<int>(values.Integer("ID"));
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    const Result<std::optional<EngineColumns>> row = ctx.app->store().engines().engineColumns(id);
    if (!row)
        return Failed(ctx, "show", row.status());
    // The id was well formed, but no engine has it; this is a failed command with code 1 and not a
    // refused command line.
    if (!*row)
        return NoEngine(ctx, "show", id);
    // The key from the deployment is needed to show the enciphered template in plain text. OneLine
    // keeps a value with line breaks on a single output line, without which a reader splitting the
    // output by lines would take the remainder for another column.
    for (const auto& [column, value] : ShownEngineColumns(**row, ctx.app->deployment().engineTemplateKey))
        ctx.out << column.toStdString() << '\t' << OneLine(value).toStdString() << '\n';
    return 0;
}

// Fetches the page once and tries the templates of the engine on it. The address is checked before
// the store is opened, then the engine and the field captions are loaded, because the form needs
// both. A faulty template does not end the run: its line is still printed and the other templates
// are tried, but the exit code becomes 1.
int Test(Context& ctx, const Values& values) {
    const int id = static_cast<int>(values.Integer("ID"));
    const std::string& url = values.Text("URL");
    // As the editor's test: an empty address is no page to test on.
    if (QString::fromStdString(url).trimmed().isEmpty())
        return RefuseCommandLine({&kProgram, &kEngines, &kEnginesTest}, "URL is empty", ctx);
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    EngineStore& store = ctx.app->store().engines();
    const Result<std::optional<EngineDefinition>> engine = store.loadDefinition(id);
    if (!engine)
        return Failed(ctx, "test", engine.status());
    if (!*engine)
        return NoEngine(ctx, "test", id);
    const Result<std::vector<FieldCaptionRow>> captions = store.fieldCaptions();
    if (!captions)
        return Failed(ctx, "test", captions.status());
    // The definition supplies the template texts and the caption rows supply the fields they are
    // shown under; together they make the form that RunMatchTest takes.
    const EngineForm form = FormOfDefinition(**engine, TemplateRowsOf(*captions));
    // Time limit and page size come from the settings of the opened store, so a change there
    // alters the outcome of this test too.
    const FetchOptions options =
        CrawlFetchOptions(ctx.app->settings().searchTimeOut, ctx.app->settings().maxPageMB,
                          ctx.app->dataFolder().toStdString());
    const MatchTestRun run = RunMatchTest(url, form, options);
    // Without a page there is nothing to match, so the command ends before the first result line;
    // standard output stays empty.
    if (!run.page.ok()) {
        ctx.err << "torvane-cli engines test: cannot fetch " << url << ": " << run.page.error << "\n";
        return 1;
    }
    int rc = 0;
    // A result belongs to the template of the same index. Both sizes are tested, so a run that
    // returns fewer rows than there are templates is not read past its end.
    for (std::size_t i = 0; i < form.templates.size() && i < run.rows.size(); ++i) {
        const TemplateRow& row = form.templates[i];
        const MatchTestRow& result = run.rows[i];
        // The fault names the expression and the reason, and goes to the error stream together
        // with the column, while the result line below carries the caption.
        if (result.fault) {
            ctx.err << "torvane-cli engines test: the template of " << row.column.toStdString()
                    << " is not valid: " << result.fault->expression << ": " << result.fault->reason << "\n";
            rc = 1;
        }
        ctx.out << row.caption.toStdString() << '\t'
                << OneLine(QString::fromStdString(result.result)).toStdString() << '\n';
    }
    return rc;
}

// Reads id and target first and confirms the category before pasting, so a mistyped category id
// creates no copy. On success it prints only the new id, which a script can pass to the next
// command.
int Copy(Context& ctx, const Values& values) {
    const int id = static_cast<int>(values.Integer("ID"));
    const ListArg l = ListArgOf(values);
    const bool keywordPage = values.Given("--keyword-page");
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    // On the keyword page no category id was given, so there is none to confirm.
    if (int rc = keywordPage ? 0 : CheckCategory(ctx, "copy", l); rc != 0)
        return rc;
    // As pasting into the selected node: a category on the category page, or the keyword root on
    // the keyword page.
    const EngineTarget target = keywordPage ? EngineTarget{0, -1, 1} : EngineTarget{l.hy, l.dq, 0};
    // The target is --industry 4 as 4, 0, 0 and --keyword-page as 0, -1, 1. The answer has three
    // forms: a failed Result for a database error, an empty optional if engine id does not exist,
    // and otherwise the id of the copy.
    const Result<std::optional<int>> copy =
        ctx.app->store().engines().pasteEngine(id, target.hy, target.dq, target.bz);
    if (!copy)
        return Failed(ctx, "copy", copy.status());
    if (!*copy)
        return NoEngine(ctx, "copy", id);
    // The first star opens the Result, the second the optional; both were tested above.
    ctx.out << **copy << '\n';
    return 0;
}

// Passes column and value on as text and leaves the judgement to SetEngineColumn, so no rule about
// columns is repeated here.
int Set(Context& ctx, const Values& values) {
    const int id = static_cast<int>(values.Integer("ID"));
    const QString column = QString::fromStdString(values.Text("COLUMN"));
    const QString value = QString::fromStdString(values.Text("VALUE"));
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    // The outcome is taken apart in order: a missing engine, a failure of the store, then a
    // refusal by the rules. Only if none of them applies has the command succeeded.
    const ColumnSetOutcome outcome = SetEngineColumn(ctx.app->store().engines(), id, column, value);
    if (outcome.noEngine)
        return NoEngine(ctx, "set", id);
    if (!outcome.status.ok())
        return Failed(ctx, "set", outcome.status);
    // A refusal is no database error, so its message is printed as it stands rather than through
    // Failed; the exit code is 1 all the same.
    if (!outcome.refusal.isEmpty()) {
        ctx.err << "torvane-cli engines set: " << outcome.refusal.toStdString() << '\n';
        return 1;
    }
    return 0;
}

// The list options of the engines commands.
Option RegionOption(const char* help) {
    // Only the help text differs between the commands. Name and range stay the same, which lets
    // ListArgOf read the option for whichever command declares it.
    return IntegerOption("--region", "ID", 1, kMaxId, help);
}

Option IndustryOption(const char* help) {
    return IntegerOption("--industry", "ID", 1, kMaxId, help);
}

// Shared by list and reset; ListArgOf looks the option up under exactly this name.
Option KeywordListOption() {
    return FlagOption("--keyword", "the keyword engines");
}

}  // namespace

// A group without a run function of its own. It declares the use of the data folder, and the
// commands below do not repeat it.
const Command kEngines{
    .name = "engines",
    .summary = "list, show, test, propose, change, copy, import, export, clear and reset engines",
    .usesDataFolder = true,
};

// One of the four options must be given, so SpecOf is not asked for a list without any choice.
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

// The two groups overlap in --keyword-root. The first demands one place to file under; the second
// refuses --keyword-page beside the root, which implies it already. So --region 7 --keyword-page
// is accepted, while --keyword-page alone is refused for want of a place.
const Command kEnginesImport{
    .name = "import",
    .summary = "file the engines of an engine file under a category",
    .description =
        "Files the engines of engine file FILE under the category (as keyword engines with\n"
        "--keyword-page). Prints \"N engines imported\" and the new engines' ids, one a line, on stdout;\n"
        "when a line was refused or nothing was imported, the counts go to stderr instead, with\n"
        "\"FILE:LINE: reason\" for the first refused lines.\n",
    .options = {RegionOption("file them under region category ID"),
                IndustryOption("file them under industry category ID"),
                FlagOption(
                    "--keyword-root",
                    "file them under the keyword root as keyword engines (the keyword page lists them)"),
                FlagOption("--keyword-page", "import them as keyword engines")},
    .arguments = {TextArgument("FILE")},
    .exclusive = {{.options = {"--region", "--industry", "--keyword-root"}, .required = true},
                  {.options = {"--keyword-root", "--keyword-page"}}},
    .run = Import,
};

const Command kEnginesShow{
    .name = "show",
    .summary = "print every column of an engine",
    .description =
        "Prints every column of engine ID as \"column<TAB>value\" lines, in the table's order, with the\n"
        "company-name template deciphered. Carriage returns and line feeds in values are written as\n"
        "\\r and \\n; a null value is printed empty.\n",
    .arguments = {IntegerArgument("ID", 1, kMaxId)},
    .run = Show,
};

// The declaration asks for a text only; that URL is not blank is checked by Test itself.
const Command kEnginesTest{
    .name = "test",
    .summary = "try an engine's templates on a page",
    .description =
        "Fetches URL as the engine editor's match test does (the engine's referer setting and encoding)\n"
        "and prints, for each field of the template list, \"caption<TAB>result\": the template matched\n"
        "without cutting, then cleaned (at most 8000). Line breaks in results are written as \\r and \\n.\n"
        "Exit status 1 when the page cannot be fetched (nothing is printed then) or a template is not a\n"
        "valid one (its result is empty, the reason on standard error).\n",
    .arguments = {IntegerArgument("ID", 1, kMaxId), TextArgument("URL")},
    .run = Test,
};

// Here --keyword-page is a target of its own and excludes the categories, unlike in import, where
// it goes together with one.
const Command kEnginesCopy{
    .name = "copy",
    .summary = "paste a copy of an engine into a category or onto the keyword page",
    .description =
        "Creates a copy of engine ID as pasting does in the main window and prints the new id: under a\n"
        "region or industry category as a category engine (with its page count), or with --keyword-page\n"
        "as a keyword engine (with its page-count rule and page count 0). Cookie, encoding, note, the\n"
        "extra templates and the progress are not copied.\n",
    .options = {RegionOption("paste into region category ID"),
                IndustryOption("paste into industry category ID"),
                FlagOption("--keyword-page", "paste onto the keyword page")},
    .arguments = {IntegerArgument("ID", 1, kMaxId)},
    .exclusive = {{.options = {"--region", "--industry", "--keyword-page"}, .required = true}},
    .run = Copy,
};

// VALUE is declared as plain text whatever the column, because the meaning of the value depends on
// COLUMN and is judged only when the engine is changed.
const Command kEnginesSet{
    .name = "set",
    .summary = "change one column of an engine as the engine editor stores it",
    .description =
        "Sets COLUMN of engine ID to VALUE by the engine editor's rules: the engine must pass the editor's\n"
        "checks afterwards (refused with the editor's message otherwise), its search starts again from\n"
        "its start page, and the company-name template is stored enciphered. COLUMN is one of name,\n"
        "note, bm, indexurl, tableurl, tabletemplate, pagecount (category engines), pagecs (keyword\n"
        "engines), wcpage, refererbz, PageNorefererbz, cookie and the template columns (comname,\n"
        "comlxr, ... cs8).\n",
    .arguments = {IntegerArgument("ID", 1, kMaxId), TextArgument("COLUMN"), TextArgument("VALUE")},
    .run = Set,
};

// --engine stands in the same group as the categories, which is what lets Export decide by
// l.engine alone which kind of file to write.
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

// Takes the id as an argument and has no list option, so Clear reads it directly without
// ListArgOf.
const Command kEnginesClear{
    .name = "clear",
    .summary = "clear the progress and the companies of an engine",
    .description = "Clears the progress and the stored companies of engine ID.\n",
    .arguments = {IntegerArgument("ID", 1, kMaxId)},
    .run = Clear,
};

// --schedule is not declared, so ListArgOf leaves it false and a reset does not reach SpecOf's -2
// case.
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

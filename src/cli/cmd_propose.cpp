// torvane-cli engines propose: the template wizard's analysis without its window, and the proposed
// engine stored as the engine editor stores a new one.
#include <iostream>
#include <optional>
#include <string>

#include "authoring/engineform.h"
#include "authoring/templateproposal.h"
#include "authoring/wizard.h"
#include "authoring/wizardengine.h"
#include "cli/commands.h"
#include "fetch/fetch.h"
#include "util/strings.h"

namespace torvane::cli {
namespace {

// The question for the address of list page 2, and the answer to an empty one.
constexpr char kNextPageLabel[] = "URL of the category's next list page: ";
constexpr char kNextPageEmpty[] = "the URL is empty; type it again";

// For command lines that the declaration cannot rule out by itself. Propose calls it only before
// the store is opened; later failures go through Fail and exit with 1.
int Refuse(Context& ctx, const std::string& reason) {
    return RefuseCommandLine({&kProgram, &kEngines, &kEnginesPropose}, reason, ctx);
}

int Fail(Context& ctx, const std::string& message) {
    ctx.err << "torvane-cli engines propose: " << message << '\n';
    return 1;
}

int Fail(Context& ctx, const Status& status) {
    return Fail(ctx, status.message().toStdString());
}

// A line of the wizard's log, in English.
std::string StepText(const WizardLogLine& line) {
    // Only the three steps that concern a single field use this text. The number appears as the
    // wizard gives it, with no offset added.
    const std::string row = "row " + std::to_string(line.field);
    // There is no default label, so a compiler that warns about unhandled enumerators points out a
    // step added later. Without a case, such a step would print only its detail.
    switch (line.step) {
        case WizardStep::Downloading:
            return "downloading the page...";
        case WizardStep::RetryingOverSocket:
            return "the download failed; trying the plain-socket path...";
        case WizardStep::DownloadFailed:
            return "the page did not download: check the URL and the network connection";
        case WizardStep::Downloaded:
            return "page downloaded";
        case WizardStep::ScanningListPage:
            return "reading the links of the list page...";
        case WizardStep::ListPageScanned:
            return "list page read";
        case WizardStep::FindingListTemplate:
            return "looking for the list template...";
        case WizardStep::ListTemplateFailed:
            return "no list template found: the page holds no pair of company links";
        case WizardStep::ListTemplateFound:
            return "list template found: " + line.detail;
        case WizardStep::FindingListUrlTemplate:
            return "looking for the list-page URL template...";
        case WizardStep::ListUrlTemplateFailed:
            return "no list-page URL template found: no address of list page 2";
        case WizardStep::ListUrlTemplateFound:
            return "list-page URL template found: " + line.detail;
        case WizardStep::TryingListTemplate:
            return "trying the list template " + line.detail;
        case WizardStep::Verifying:
            return "checking the templates on list pages 1 and 3 and two company pages...";
        case WizardStep::Verified:
            return "templates verified";
        case WizardStep::FindingFieldTemplates:
            return "looking for the field templates...";
        case WizardStep::VerifyFailed:
            return "templates not verified: their company pages gave no field template";
        case WizardStep::FieldMatched:
            return "template of " + row + " found";
        case WizardStep::FieldsMatched:
            return "first pass over the field rows done";
        case WizardStep::RepairingField:
            return "looking again for the template of " + row + "...";
        case WizardStep::FieldFailed:
            return "no template for " + row;
        // A debug line has no fixed wording; its detail is the whole text and is returned below
        // the switch.
        case WizardStep::Debug:
            break;
    }
    return line.detail;
}

// Why the proposed engine cannot be stored, in English.
std::string RefusalText(const EngineForm& form, const EngineFormRefusal& refusal) {
    switch (refusal.field) {
        case EngineFormField::Name:
            return "the engine name is empty";
        case EngineFormField::ListUrl:
            return "the list-page URL template is empty";
        case EngineFormField::StartPage:
            return "the start page is not smaller than the page count";
        case EngineFormField::PageCount:
            return "the page count is empty";
        case EngineFormField::ListTemplate:
            return "the list template is not a valid regular expression";
        // The only case that needs the row number, so it leaves the switch for the code below.
        case EngineFormField::Template:
            break;
    }
    // The cast turns a negative row into a very large number, so the single comparison below
    // covers both ends: -1 fails it just as a row past the last one does, and the text then says
    // "a row".
    const auto row = static_cast<std::size_t>(refusal.templateRow);
    return "the template of " +
           (row < form.templates.size() ? form.templates[row].column.toStdString() : "a row") +
           " is not a valid regular expression";
}
// A text on one line of the output.
std::string Line(const std::string& text) {
    // Escapes line breaks, so that a template or log text containing them still takes up one line
    // and the output can be read line by line. The detour through QString is there because OneLine
    // works on that type.
    return OneLine(QString::fromStdString(text)).toStdString();
}

// "手工输入": the address given on the command line; else, on a terminal, the answer typed there (asked
// again while it is empty, as the dialog refuses an empty address); else, or at the end of the input,
// cancelled.
AskNextPageUrl NextPageQuestion(Context& ctx, const std::optional<std::string>& given) {
    // The returned function outlives this call, so it holds its own copy of the address. The
    // context is held by reference and must live as long as the wizard that asks.
    return [&ctx, given]() -> std::optional<std::string> {
        if (given)
            return given;
        // With piped input nobody is there to answer, so the question is cancelled without reading
        // anything.
        if (!ctx.inIsTerminal)
            return std::nullopt;
        while (true) {
            // The prompt goes to stderr to keep it out of the results on stdout. It has no line
            // end, so it is flushed to be visible before the read waits.
            ctx.err << kNextPageLabel << std::flush;
            std::string answer;
            if (!std::getline(ctx.in, answer))
                return std::nullopt;
            // An answer of blanks only trims to nothing and is asked for again. The view points
            // into answer, which is gone once the function returns, hence the copy that is handed
            // back.
            const std::string_view trimmed = TrimBlanks(answer);
            if (!trimmed.empty())
                return std::string(trimmed);
            ctx.err << kNextPageEmpty << '\n';
        }
    };
}

// Checks the options, loads what the wizard needs from the store, runs the analysis, prints the
// proposal and, with --save, stores it. The proposal is printed before it is checked for storing,
// so a refused save still leaves it on stdout, with exit status 1.
int Propose(Context& ctx, const Values& values) {
    const std::string url(TrimBlanks(values.Text("URL")));
    if (url.empty())
        return Refuse(ctx, "URL is empty");
    // Unset means that the address has to be asked for. A blank --next-page is refused here, so
    // NextPageQuestion can hand on a given address without checking it again.
    std::optional<std::string> nextPage;
    if (values.Given("--next-page")) {
        nextPage = std::string(TrimBlanks(values.Text("--next-page")));
        if (nextPage->empty())
            return Refuse(ctx, std::string("--next-page: ") + kNextPageEmpty);
    }
    const bool save = values.Given("--save");
    const bool category = values.Given("--region") || values.Given("--industry");
    const QString name = QString::fromStdString(values.Text("--name")).trimmed();
    // The saving options are checked before anything is downloaded, so a forgotten name does not
    // cost a whole analysis.
    if (save) {
        if (!category)
            return Refuse(ctx, "--save needs --region or --industry");
        if (!values.Given("--name"))
            return Refuse(ctx, "--save needs --name");
        if (name.isEmpty())
            return Refuse(ctx, "--name: the engine name is empty");
        // The length is that of the trimmed name and counts UTF-16 units, so a character outside
        // the basic plane, such as an emoji, counts as two.
        if (name.size() > kEngineNameLimit)
            return Refuse(ctx, "--name is longer than " + std::to_string(kEngineNameLimit) + " characters");
    } else if (category || values.Given("--name")) {
        // Without --save these options would have no effect, so they are refused instead of being
        // ignored.
        return Refuse(ctx, "--region, --industry and --name need --save");
    }
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    AppContext& app = *ctx.app;
    EngineStore& engines = app.store().engines();
    // Keywords, captions and page-count rules are all read before the wizard starts, so a store
    // that cannot deliver them ends the command before the first download.
    const Result<WizardKeywords> keywords = LoadWizardKeywords(engines);
    if (!keywords)
        return Fail(ctx, keywords.status());
    const Result<std::vector<FieldCaptionRow>> captions = engines.fieldCaptions();
    if (!captions)
        return Fail(ctx, captions.status());
    // Not const like the two results above, because its string is moved into the wizard.
    Result<std::string> maxPageRules = ReadPageCountRules(app);
    if (!maxPageRules)
        return Fail(ctx, maxPageRules.status());

    // Holds the text of the latest log line, which becomes the error message when the analysis
    // fails. That works only while the failing step's line is the last one logged. The log
    // callback refers to this variable, so it has to be declared before the wizard.
    std::string lastLine;
    // Time-out, page cap and data folder come from the opened application context, which is why
    // the store is needed even without --save.
    WizardServices services =
        NetworkWizardServices(CrawlFetchOptions(app.settings().searchTimeOut, app.settings().maxPageMB,
                                                app.dataFolder().toStdString()),
                              NextPageQuestion(ctx, nextPage), [&](const WizardLogLine& line) {
                                  lastLine = StepText(line);
                                  // Flushed after each line, so that progress shows while a slow
                                  // download is still running, even when stdout is a pipe.
                                  ctx.out << Line(lastLine) << '\n' << std::flush;
                              });
    // The services and rules are moved in and not used again here. The keywords are not moved,
    // since the proposal below still needs their field rows.
    TemplateWizard wizard(*keywords, std::move(services), std::move(*maxPageRules));
    const WizardOptions options{.debugMode = values.Given("--debug"),
                                .refererSupport = values.Given("--referer")};
    if (wizard.Browse(url, options) != WizardOutcome::Done)
        return Fail(ctx, lastLine);

    // The field rows come from the same keywords the wizard worked with, so they belong to the
    // templates it returns. A list page that shows no page count is taken to have 1.
    WizardProposal proposal{wizard.listUrlTemplate(), wizard.listTemplate(), keywords->fieldRows,
                            wizard.fieldTemplates(), wizard.pageCount().value_or(1)};
    // Built even when nothing is to be stored, because its rows supply the template lines printed
    // below. The engine name is then empty, which does no harm as the form is not checked in that
    // case.
    const EngineForm form = ProposedEngineForm(proposal, name, TemplateRowsOf(*captions));
    ctx.out << Line(proposal.listUrlTemplate) << '\n' << Line(proposal.listTemplate) << '\n';
    // A row without a template still gets its line, with nothing after the tab, so the number of
    // lines matches the number of rows.
    for (const TemplateRow& row : form.templates)
        ctx.out << row.column.toStdString() << '\t' << OneLine(row.text).toStdString() << '\n';
    if (!save)
        return 0;
    // A returned value means refusal, an empty optional that the form may be stored.
    if (const std::optional<EngineFormRefusal> refused = CheckEngineForm(form, EnginePage::Category))
        return Fail(ctx, RefusalText(form, *refused));
    EditorTarget target;
    target.page = EnginePage::Category;
    // With --save exactly one of the two options is present: the check above demands one, and the
    // exclusive rule forbids both. The missing one reads as 0, which neither option accepts as an
    // id, so --region 7 gives 0 here and 7 on the next line. The casts rely on kMaxId fitting into
    // an int.
    target.hy = static_cast<int>(values.Integer("--industry", 0));
    target.dq = static_cast<int>(values.Integer("--region", 0));
    const Result<int> id = StoreEngineForm(engines, form, target);
    if (!id)
        return Fail(ctx, id.status());
    // Printed last and only after the engine was stored, so with --save and exit status 0 a script
    // can take the last line of stdout as the new id.
    ctx.out << *id << '\n';
    return 0;
}

}  // namespace

// The exclusive rule only keeps --region and --industry from being given together. That one of
// them is needed depends on --save, which Propose checks itself.
const Command kEnginesPropose{
    .name = "propose",
    .summary = "propose an engine from one list page of a site, and store it",
    .description =
        "Runs the template wizard (\"添加引擎向导\") on URL, the address of one list page of a directory\n"
        "site, and prints on stdout:\n"
        "  the wizard's log lines, as it writes them;\n"
        "then, when the analysis succeeded:\n"
        "  the proposed list-page URL template (\"企业列表模板：\", page 1 of it is URL),\n"
        "  the proposed list template (\"企业页面模板：\"),\n"
        "  one \"column<TAB>template\" line per row of the engine editor's template list, in its order\n"
        "  (column: the engine column that holds the row's template; the template empty where none\n"
        "  was found);\n"
        "and with --save, last, the id of the new engine.\n"
        "Carriage returns and line feeds in lines are written as \\r and \\n.\n"
        "--save (with one of --region and --industry, and --name) stores the proposal as the engine\n"
        "editor stores a new engine of that category: \"按分类搜索\", named NAME, with the page count the\n"
        "list page shows (the highest page its links reach under the template, or the count that the\n"
        "expressions of the setting maxpagecs, such as \"共N页\", read from its text), else 1.\n"
        "When the page shows no address of list page 2, the address is the one of --next-page; without\n"
        "it, it is asked for on the terminal when the input is one, else the analysis stops there.\n"
        "Exit status 0 when a proposal was made (and stored with --save); 1 when the analysis failed\n"
        "(the failing step's log line is repeated on stderr) or the store refused the engine.\n"
        "The page time-out is the setting SearchTimeOut, the page cap the setting MaxPageMB and cookies\n"
        "come from cookies.txt, all of the data folder.\n",
    .options = {FlagOption("--referer", "download through the plain-socket path (\"启用Referer支持\")"),
                FlagOption("--debug", "log the texts and links of the pages too (\"调试模式\")"),
                TextOption("--next-page", "URL", "the address of list page 2 when the page shows none"),
                FlagOption("--save", "store the proposed engine"),
                IntegerOption("--region", "ID", 1, kMaxId, "store it under region category ID"),
                IntegerOption("--industry", "ID", 1, kMaxId, "store it under industry category ID"),
                TextOption("--name", "NAME", "the name of the stored engine")},
    .arguments = {TextArgument("URL")},
    .exclusive = {{.options = {"--region", "--industry"}}},
    .run = Propose,
};

}  // namespace torvane::cli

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

// The texts of "手工输入".
constexpr char kNextPageLabel[] = "请输入网站分类页面\"下一页\"的网址：";
constexpr char kNextPageEmpty[] = "网址不能为空，请重新输入";

int Refuse(Context& ctx, const std::string& reason) {
    return RefuseCommandLine({&kProgram, &kEngines, &kEnginesPropose}, reason, ctx);
}

int Fail(Context& ctx, const QString& message) {
    ctx.err << "torvane-cli engines propose: " << message.toStdString() << '\n';
    return 1;
}

// A text on one line of the output.
std::string Line(const std::string& text) {
    return OneLine(QString::fromStdString(text)).toStdString();
}

// "手工输入": the address given on the command line; else, on a terminal, the answer typed there (asked
// again while it is empty, as the dialog refuses an empty address); else, or at the end of the input,
// cancelled.
AskNextPageUrl NextPageQuestion(Context& ctx, const std::optional<std::string>& given) {
    return [&ctx, given]() -> std::optional<std::string> {
        if (given)
            return given;
        if (!ctx.inIsTerminal)
            return std::nullopt;
        while (true) {
            ctx.err << kNextPageLabel << std::flush;
            std::string answer;
            if (!std::getline(ctx.in, answer))
                return std::nullopt;
            const std::string_view trimmed = TrimBlanks(answer);
            if (!trimmed.empty())
                return std::string(trimmed);
            ctx.err << kNextPageEmpty << '\n';
        }
    };
}

int Propose(Context& ctx, const Values& values) {
    const std::string url(TrimBlanks(values.Text("URL")));
    if (url.empty())
        return Refuse(ctx, std::string("URL: ") + kWizardNoAddress);
    std::optional<std::string> nextPage;
    if (values.Given("--next-page")) {
        nextPage = std::string(TrimBlanks(values.Text("--next-page")));
        if (nextPage->empty())
            return Refuse(ctx, std::string("--next-page: ") + kNextPageEmpty);
    }
    const bool save = values.Given("--save");
    const bool category = values.Given("--region") || values.Given("--industry");
    const QString name = QString::fromStdString(values.Text("--name")).trimmed();
    if (save) {
        if (!category)
            return Refuse(ctx, "--save needs --region or --industry");
        if (!values.Given("--name"))
            return Refuse(ctx, "--save needs --name");
        if (name.isEmpty())
            return Refuse(ctx, "--name: 引擎名称不能为空");
        if (name.size() > kEngineNameLimit)
            return Refuse(ctx, "--name is longer than " + std::to_string(kEngineNameLimit) + " characters");
    } else if (category || values.Given("--name")) {
        return Refuse(ctx, "--region, --industry and --name need --save");
    }
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    AppContext& app = *ctx.app;
    EngineStore& engines = app.store().engines();
    const Result<WizardKeywords> keywords = LoadWizardKeywords(engines);
    if (!keywords)
        return Fail(ctx, keywords.status().message());
    const Result<std::vector<FieldCaptionRow>> captions = engines.fieldCaptions();
    if (!captions)
        return Fail(ctx, captions.status().message());
    Result<std::string> maxPageRules = ReadPageCountRules(app);
    if (!maxPageRules)
        return Fail(ctx, maxPageRules.status().message());

    std::string lastLine;
    WizardServices services =
        NetworkWizardServices(CrawlFetchOptions(app.settings().searchTimeOut, app.settings().maxPageMB,
                                                app.dataFolder().toStdString()),
                              NextPageQuestion(ctx, nextPage), [&](const std::string& line) {
                                  ctx.out << Line(line) << '\n' << std::flush;
                                  lastLine = line;
                              });
    TemplateWizard wizard(*keywords, std::move(services), std::move(*maxPageRules));
    const WizardOptions options{.debugMode = values.Given("--debug"),
                                .refererSupport = values.Given("--referer")};
    if (wizard.Browse(url, options) != WizardOutcome::Done)
        return Fail(ctx, QString::fromStdString(lastLine));

    WizardProposal proposal{wizard.listUrlTemplate(), wizard.listTemplate(), keywords->fieldRows,
                            wizard.fieldTemplates(), wizard.pageCount().value_or(1)};
    const EngineForm form = ProposedEngineForm(proposal, name, TemplateRowsOf(*captions));
    ctx.out << Line(proposal.listUrlTemplate) << '\n' << Line(proposal.listTemplate) << '\n';
    for (const TemplateRow& row : form.templates)
        ctx.out << row.caption.toStdString() << '\t' << OneLine(row.text).toStdString() << '\n';
    if (!save)
        return 0;
    if (const std::optional<EngineFormRefusal> refused = CheckEngineForm(form, EnginePage::Category))
        return Fail(ctx, refused->message);
    EditorTarget target;
    target.page = EnginePage::Category;
    target.hy = static_cast<int>(values.Integer("--industry", 0));
    target.dq = static_cast<int>(values.Integer("--region", 0));
    const Result<int> id = StoreEngineForm(engines, form, target);
    if (!id)
        return Fail(ctx, id.status().message());
    ctx.out << *id << '\n';
    return 0;
}

}  // namespace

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
        "  one \"caption<TAB>template\" line per row of the engine editor's template list, in its order\n"
        "  (the template empty where none was found);\n"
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

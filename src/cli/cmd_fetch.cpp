#include <iostream>
#include <optional>

#include <QFileInfo>
#include <QString>

#include "cli/commands.h"
#include "fetch/decode.h"
#include "fetch/fetch.h"
#include "store/settings.h"

namespace torvane::cli {
namespace {

// The fetch options as a crawl uses them: the page time-out (setting "SearchTimeOut") and the page
// cap ("MaxPageMB") of the data folder's settings, the defaults when the data folder holds no
// databases (a fetch needs none), and the folder's cookie file. Nothing when the folder's databases
// are there but cannot be opened (the reason is on stderr): its settings are then unknown.
std::optional<FetchOptions> FetchOptionsOf(Context& ctx, const QString& folder) {
    int timeoutSeconds = kDefaultPageTimeoutSeconds;
    int maxPageMB = kDefaultMaxPageMB;
    const bool haveDatabases = QFileInfo::exists(folder + QStringLiteral("/main.jdb")) &&
                               QFileInfo::exists(folder + QStringLiteral("/cominfo.jdb"));
    if (haveDatabases) {
        if (OpenStore(ctx) != 0)
            return std::nullopt;
        timeoutSeconds = ctx.app->settings().searchTimeOut;
        maxPageMB = ctx.app->settings().maxPageMB;
    }
    return CrawlFetchOptions(timeoutSeconds, maxPageMB, folder.toStdString());
}

int CmdFetch(Context& ctx, const Values& values) {
    const bool referer = values.Given("--referer");
    const bool socket = referer || values.Given("--socket");
    const bool list = values.Given("--list");
    const int bm = static_cast<int>(values.Integer("--bm", 0));
    const std::string& url = values.Text("URL");
    const QString folder = DataFolderOf(ctx);
    if (folder.isEmpty())
        return 1;
    const std::optional<FetchOptions> options = FetchOptionsOf(ctx, folder);
    if (!options)
        return 1;
    const FetchResult page = socket ? FetchPageBySocket(url, referer, *options) : FetchPage(url, *options);
    ctx.out << DecodePage(page.body, bm, list ? PageKind::List : PageKind::Company);
    if (page.ok())
        return 0;
    ctx.err << "torvane-cli fetch: " << url << ": ";
    if (page.status > 0)
        ctx.err << "HTTP " << page.status << ", ";
    ctx.err << page.error << "\n";
    return 1;
}

}  // namespace

const Command kFetch{
    .name = "fetch",
    .summary = "download a page and print it as UTF-8",
    .description =
        "Downloads URL as the crawler does and prints the page decoded to UTF-8 (nothing for an empty\n"
        "page). When the page cannot be fetched, arrives incomplete or is refused for being longer\n"
        "than the page cap, what arrived is printed (nothing for a refused page), the status and the\n"
        "reason go to stderr and the exit status is 1.\n"
        "The page time-out is the setting SearchTimeOut, the page cap the setting MaxPageMB and cookies\n"
        "come from cookies.txt, all of the data folder.\n",
    .options =
        {
            FlagOption("--socket", "fetch through the plain-socket path (the engines' \"启用Referer支持\")"),
            FlagOption("--referer", "send the address's folder as Referer (implies --socket)"),
            IntegerOption("--bm", "N", 0, 3,
                          "encoding code of the engine: 0 GBK (default), 1 UTF-8, 2 list pages UTF-8,\n"
                          "3 company pages UTF-8"),
            FlagOption("--list", "decode as a list page (default: as a company page)"),
        },
    .arguments = {TextArgument("URL")},
    .run = CmdFetch,
    .usesDataFolder = true,
};

}  // namespace torvane::cli

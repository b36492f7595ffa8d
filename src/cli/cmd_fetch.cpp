#include <iostream>

#include <QFileInfo>
#include <QString>

#include "cli/commands.h"
#include "fetch/decode.h"
#include "fetch/fetch.h"
#include "store/settings.h"

namespace torvane::cli {
namespace {

// The page time-out as a crawl uses it: setting "SearchTimeOut" of the data folder's cominfo.jdb; the
// default when the data folder holds no databases (a fetch needs none).
int PageTimeout(Context& ctx, const QString& folder) {
    const bool haveDatabases = QFileInfo::exists(folder + QStringLiteral("/main.jdb")) &&
                               QFileInfo::exists(folder + QStringLiteral("/cominfo.jdb"));
    if (!haveDatabases || OpenStore(ctx) != 0)
        return kDefaultPageTimeoutSeconds;
    const Result<QString> value =
        ReadXTCS(ctx.app->store().settings(), QStringLiteral("SearchTimeOut"), QStringLiteral("30"));
    return value ? PageTimeoutFromSetting(value->toStdString()) : kDefaultPageTimeoutSeconds;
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
    const FetchOptions options = CrawlFetchOptions(PageTimeout(ctx, folder), folder.toStdString());
    const std::string page = socket ? SocketDownloadPage(url, referer, options) : DownloadPage(url, options);
    ctx.out << DecodePage(page, bm, list ? PageKind::List : PageKind::Company);
    return 0;
}

}  // namespace

const Command kFetch{
    .name = "fetch",
    .summary = "download a page and print it as UTF-8",
    .description =
        "Downloads URL as the crawler does and prints the page decoded to UTF-8 (nothing for an empty\n"
        "page: an address that cannot be fetched gives an empty page, as in a crawl).\n"
        "The page time-out is the setting SearchTimeOut and cookies come from cookies.txt, both of the\n"
        "data folder.\n",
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

#include <charconv>
#include <iostream>

#include <QFileInfo>
#include <QString>

#include "cli/commands.h"
#include "fetch/decode.h"
#include "fetch/fetch.h"
#include "store/database.h"
#include "store/settings.h"
#include "util/datafolder.h"

namespace torvane::cli {
namespace {

// The page time-out as a crawl uses it: setting "SearchTimeOut" of the data folder's cominfo.jdb; the
// default when the data folder holds no databases (a fetch needs none).
int PageTimeout() {
    const bool haveDatabases = QFileInfo::exists(DataFile(DbFileName(DbFile::Main))) &&
                               QFileInfo::exists(DataFile(DbFileName(DbFile::Cominfo)));
    if (!haveDatabases || !ConnectDatabases())
        return kDefaultPageTimeoutSeconds;
    return PageTimeoutFromSetting(
        ReadXTCS(QStringLiteral("SearchTimeOut"), QStringLiteral("30")).toStdString());
}

}  // namespace

int CmdFetch(Context& ctx, const Args& args) {
    static const char kUsage[] =
        "Usage: torvane-cli [--data-dir DIR] fetch [--socket] [--referer] [--bm N] [--list] URL\n\n"
        "Downloads URL as the crawler does and prints the page decoded to UTF-8 (nothing for an empty\n"
        "page: an address that cannot be fetched gives an empty page, as in a crawl).\n"
        "The page time-out is the setting SearchTimeOut and cookies come from cookies.txt, both of the\n"
        "data folder.\n\n"
        "Options:\n"
        "  --socket   fetch through the plain-socket path (the engines' \"启用Referer支持\")\n"
        "  --referer  send the address's folder as Referer (implies --socket)\n"
        "  --bm N     encoding code of the engine: 0 GBK (default), 1 UTF-8, 2 list pages UTF-8,\n"
        "             3 company pages UTF-8\n"
        "  --list     decode as a list page (default: as a company page)\n";
    if (WantsHelp(args, ctx, kUsage))
        return 0;
    bool socket = false;
    bool referer = false;
    bool list = false;
    int bm = 0;
    std::string url;
    bool haveUrl = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--socket") {
            socket = true;
        } else if (a == "--referer") {
            socket = referer = true;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--bm") {
            const std::string value = i + 1 < args.size() ? args[++i] : std::string();
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), bm);
            if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || bm < 0 ||
                bm > 3) {
                ctx.err << "torvane-cli fetch: --bm needs 0, 1, 2 or 3\n";
                return 2;
            }
        } else if (a == "--") {
            if (i + 2 != args.size() || haveUrl) {
                ctx.err << kUsage;
                return 2;
            }
            url = args[i + 1];
            haveUrl = true;
            break;
        } else if (a.rfind("--", 0) == 0 || haveUrl) {
            ctx.err << kUsage;
            return 2;
        } else {
            url = a;
            haveUrl = true;
        }
    }
    if (!haveUrl) {
        ctx.err << kUsage;
        return 2;
    }
    const FetchOptions options = CrawlFetchOptions(PageTimeout());
    const std::string page = socket ? SocketDownloadPage(url, referer, options) : DownloadPage(url, options);
    ctx.out << DecodePage(page, bm, list ? PageKind::List : PageKind::Company);
    return 0;
}

}  // namespace torvane::cli

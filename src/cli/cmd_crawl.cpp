#include <csignal>

#include <atomic>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "cli/commands.h"
#include "cli/common.h"
#include "crawl/crawlstore.h"
#include "crawl/enginelist.h"
#include "crawl/resultlist.h"
#include "crawl/search.h"
#include "store/settings.h"
#include "util/datafolder.h"

namespace torvane::cli {
namespace {

std::atomic<bool> gStopRequested{false};

extern "C" void OnStopSignal(int) {
    gStopRequested = true;
}

struct ListChoice {
    enum Kind { None, Region, Industry, Schedule, Keyword } kind = None;
    int id = 0;
    std::string keyword;
};

}  // namespace

int CmdCrawl(Context& ctx, const Args& args) {
    static const char kUsage[] =
        "Usage: torvane-cli [--data-dir DIR] crawl (--region ID | --industry ID | --schedule | --keyword "
        "TEXT)\n"
        "                   [--max-search N] [--max-thread N] [--auto-save N] [--debug]\n\n"
        "Checks every engine of the list and searches until every engine is finished, saving what\n"
        "is found. Ctrl-C (or SIGTERM) stops the search like the stop command: running engines are\n"
        "paused, everything found is saved, and the next crawl of the same list resumes.\n\n"
        "  --region ID      the engines of region category ID\n"
        "  --industry ID    the engines of industry category ID\n"
        "  --schedule       the engines of the scheduled task\n"
        "  --keyword TEXT   the keyword engines with keyword TEXT\n"
        "  --max-search N   engines searched at once (setting MaxSearch)\n"
        "  --max-thread N   analysis threads (setting MaxThread)\n"
        "  --auto-save N    save the result list every N companies, 0 for only at the end\n"
        "  --debug          print the crawl's detail lines\n";
    if (WantsHelp(args, ctx, kUsage))
        return 0;
    ListChoice choice;
    int maxSearch = -1, maxThread = -1, autoSave = -1;
    bool debug = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* what) -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                ctx.err << "torvane-cli crawl: " << a << " needs " << what << "\n";
                return std::nullopt;
            }
            return args[++i];
        };
        auto number = [&](int* out, int low, int high) {
            auto v = value("a number");
            if (!v)
                return false;
            if (!ParseNumber(*v, out) || *out < low || *out > high) {
                ctx.err << "torvane-cli crawl: " << a << " takes a number from " << low << " to " << high
                        << "\n";
                return false;
            }
            return true;
        };
        if (a == "--region" || a == "--industry") {
            if (choice.kind != ListChoice::None)
                return UsageError(ctx, kUsage, "choose one list");
            choice.kind = a == "--region" ? ListChoice::Region : ListChoice::Industry;
            if (!number(&choice.id, 1, 2147483647))
                return 2;
        } else if (a == "--schedule") {
            if (choice.kind != ListChoice::None)
                return UsageError(ctx, kUsage, "choose one list");
            choice.kind = ListChoice::Schedule;
        } else if (a == "--keyword") {
            if (choice.kind != ListChoice::None)
                return UsageError(ctx, kUsage, "choose one list");
            choice.kind = ListChoice::Keyword;
            auto v = value("a keyword");
            if (!v)
                return 2;
            choice.keyword = *v;
        } else if (a == "--max-search") {
            if (!number(&maxSearch, 1, 5))
                return 2;
        } else if (a == "--max-thread") {
            if (!number(&maxThread, 1, 32))
                return 2;
        } else if (a == "--auto-save") {
            if (!number(&autoSave, 0, 1000000))
                return 2;
        } else if (a == "--debug") {
            debug = true;
        } else {
            return UsageError(ctx, kUsage, "unknown option " + a);
        }
    }
    if (choice.kind == ListChoice::None)
        return UsageError(ctx, kUsage, "choose a list to crawl");
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;

    const SettingsValues& s = Settings();
    CrawlSettings cs;
    cs.maxThread = maxThread > 0 ? maxThread : s.maxThread;
    cs.maxSearch = maxSearch > 0 ? maxSearch : s.maxSearch;
    cs.autoSaveRows = autoSave >= 0 ? autoSave : std::max(0, s.autoSaveCount);
    cs.pauseRule = s.qyslxz;
    cs.pauseEvery = s.searchSLXZ;
    cs.pauseSeconds = s.searchTopSecond;
    cs.timeoutSeconds = s.searchTimeOut;

    EngineListModel categoryList(false);
    EngineListModel keywordList(true);
    ResultListModel results;
    Crawler crawler(&categoryList, &keywordList, &results);
    crawler.setSettings(cs);
    crawler.setDebugMode(debug);
    crawler.setLastSearchKey(s.lastKey);

    EngineListModel* list = &categoryList;
    switch (choice.kind) {
        case ListChoice::Region:
            categoryList.LoadEngineList(0, choice.id);
            break;
        case ListChoice::Industry:
            categoryList.LoadEngineList(choice.id, 0);
            break;
        case ListChoice::Schedule:
            categoryList.LoadEngineList(0, -2);
            break;
        case ListChoice::Keyword:
            keywordList.LoadEngineList(0, 0);
            list = &keywordList;
            break;
        case ListChoice::None:
            break;
    }
    list->setAllChecked(true);
    const long long storedBefore = CountCompanies();

    QObject::connect(&crawler, &Crawler::debugLine, [&](const QString& line) {
        ctx.out << (ctx.outIsTerminal ? "\r\033[K" : "") << line.toStdString() << "\n";
    });

    gStopRequested = false;
    auto oldInt = std::signal(SIGINT, OnStopSignal);
    auto oldTerm = std::signal(SIGTERM, OnStopSignal);

    const QString message =
        crawler.B1Click(choice.kind == ListChoice::Keyword ? SearchTab::Keyword : SearchTab::Category,
                        QString::fromStdString(choice.keyword));
    if (!message.isEmpty()) {
        ctx.err << "torvane-cli crawl: " << message.toStdString() << "\n";
        return 1;
    }
    bool interrupted = false;
    QElapsedTimer sincePlainLine;
    sincePlainLine.start();
    std::string lastPlain;
    auto progress = [&](bool final) {
        int running = 0, done = 0;
        for (int i = 0; i < list->count(); ++i) {
            if (!list->isChecked(i))
                continue;
            const TEngine& e = list->engine(i);
            if (e.zt == kStatusDone)
                ++done;
            else if (e.zt == kStatusSearching)
                ++running;
        }
        std::ostringstream line;
        line << "engines: " << running << " running, " << done << "/" << list->count()
             << " finished; companies: " << crawler.searchedCount() << "; elapsed "
             << crawler.elapsedText().toStdString();
        if (ctx.outIsTerminal) {
            ctx.out << "\r\033[K" << line.str() << (final ? "\n" : "") << std::flush;
        } else if (final || (line.str() != lastPlain && sincePlainLine.elapsed() >= 2000)) {
            ctx.out << line.str() << "\n" << std::flush;
            lastPlain = line.str();
            sincePlainLine.restart();
        }
    };
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (gStopRequested && crawler.isSearching()) {
            interrupted = true;
            crawler.S4Click();
        }
        progress(false);
    });
    ticker.start(200);
    crawler.waitForSearchEnd();
    crawler.waitForThreads();
    ticker.stop();
    progress(true);
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);

    if (choice.kind == ListChoice::Keyword)
        WriteXTCS(QStringLiteral("lastKey"), crawler.lastSearchKey());
    const long long storedAfter = CountCompanies();
    ctx.out << (interrupted ? "Search stopped: " : "Search finished: ") << crawler.searchedCount()
            << " companies found, " << (storedAfter - storedBefore) << " stored (" << storedAfter
            << " in all).\nData folder: " << DataFolder().toStdString() << "\n";
    return 0;
}

}  // namespace torvane::cli

#include <csignal>

#include <atomic>
#include <iomanip>
#include <iostream>
#include <sstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "cli/commands.h"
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

int CmdCrawl(Context& ctx, const Values& values) {
    ListChoice choice;
    if (values.Given("--region")) {
        choice.kind = ListChoice::Region;
        choice.id = static_cast<int>(values.Integer("--region"));
    } else if (values.Given("--industry")) {
        choice.kind = ListChoice::Industry;
        choice.id = static_cast<int>(values.Integer("--industry"));
    } else if (values.Given("--schedule")) {
        choice.kind = ListChoice::Schedule;
    } else if (values.Given("--keyword")) {
        choice.kind = ListChoice::Keyword;
        choice.keyword = values.Text("--keyword");
    }
    const int maxSearch = static_cast<int>(values.Integer("--max-search", -1));
    const int maxThread = static_cast<int>(values.Integer("--max-thread", -1));
    const int autoSave = static_cast<int>(values.Integer("--auto-save", -1));
    const bool debug = values.Given("--debug");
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

}  // namespace

const Command kCrawl{
    .name = "crawl",
    .summary = "search the engines of a list",
    .description =
        "Checks every engine of the list and searches until every engine is finished, saving what\n"
        "is found. Ctrl-C (or SIGTERM) stops the search like the stop command: running engines are\n"
        "paused, everything found is saved, and the next crawl of the same list resumes.\n",
    .options =
        {
            IntegerOption("--region", "ID", 1, kMaxId, "the engines of region category ID"),
            IntegerOption("--industry", "ID", 1, kMaxId, "the engines of industry category ID"),
            FlagOption("--schedule", "the engines of the scheduled task"),
            TextOption("--keyword", "TEXT", "the keyword engines with keyword TEXT"),
            IntegerOption("--max-search", "N", 1, 5, "engines searched at once (setting MaxSearch)"),
            IntegerOption("--max-thread", "N", 1, 32, "analysis threads (setting MaxThread)"),
            IntegerOption("--auto-save", "N", 0, 1000000,
                          "save the result list every N companies, 0 for only at the end"),
            FlagOption("--debug", "print the crawl's detail lines"),
        },
    .exclusive = {{.options = {"--region", "--industry", "--schedule", "--keyword"}, .required = true}},
    .run = CmdCrawl,
    .usesDataFolder = true,
};

}  // namespace torvane::cli

/*
 * Runs one search from the command line, from the choice of the engine list to the closing
 * figures. CmdCrawl reads the options, opens the store, loads one of two list models, checks its
 * engines and starts the crawler, whose signals are written to the streams of the context. A timer
 * prints the progress and looks at the flag set by the signal handler, so the stop runs as
 * ordinary code outside the handler. After the search and its threads have ended, the stored
 * companies are counted again and the difference is printed.
 */
#include <csignal>

#include <atomic>
#include <iomanip>
#include <iostream>
#include <sstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "cli/commands.h"
#include "crawl/crawler.h"
#include "crawl/enginelist.h"
#include "crawl/resultlist.h"
#include "store/settings.h"
#include "util/numbers.h"

namespace torvane::cli {
namespace {

// The only thing the signal handler touches. A handler can interrupt the program at any point,
// where a store into a lock-free atomic is allowed but calls into Qt or the database are not.
std::atomic<bool> gStopRequested{false};

extern "C" void OnStopSignal(int) {
    gStopRequested = true;
}

// id is filled for Region and Industry only, keyword for Keyword only; Schedule needs neither.
struct ListChoice {
    enum Kind { None, Region, Industry, Schedule, Keyword } kind = None;
    int id = 0;
    std::string keyword;
};

// Returns the code of OpenStore if that fails, 1 if loading, counting, starting or saving failed,
// and otherwise 0. A stop by signal is no failure by itself.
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
    // -1 marks an option that was not given. It lies outside the ranges declared in kCrawl, so it
    // cannot be confused with --auto-save 0, which is a real choice.
    const int maxSearch = static_cast<int>(values.Integer("--max-search", -1));
    const int maxThread = static_cast<int>(values.Integer("--max-thread", -1));
    const int autoSave = static_cast<int>(values.Integer("--auto-save", -1));
    const int saveSeconds = static_cast<int>(values.Integer("--save-seconds", -1));
    const bool debug = values.Given("--debug");
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;

    AppContext& app = *ctx.app;
    const SettingsValues& s = app.settings();
    // The stored settings are the base, and the options replace single values in this copy only.
    CrawlSettings cs = CrawlSettingsFrom(s);
    if (maxThread > 0)
        cs.maxThread = maxThread;
    if (maxSearch > 0)
        cs.maxSearch = maxSearch;
    // Tested with >= 0, unlike the two above: 0 means not saving by count, and a test for > 0
    // would drop it in favour of the stored setting.
    if (autoSave >= 0)
        cs.autoSaveRows = autoSave;
    if (saveSeconds >= 0)
        cs.autoSaveSeconds = saveSeconds;

    // The crawler receives pointers to the three models. They are declared before it so that they
    // are destroyed after it.
    EngineListModel categoryList(false);
    EngineListModel keywordList(true);
    ResultListModel results;
    Crawler crawler(app.store(), app.dataFolder(), &categoryList, &keywordList, &results);
    crawler.setSettings(cs);
    crawler.setDebugMode(debug);
    // Read from the settings here and written back after a keyword search, so the key carries over
    // from one run to the next.
    crawler.setLastSearchKey(s.lastKey);

    // The model that is checked and counted below; only the keyword case points it elsewhere.
    EngineListModel* list = &categoryList;
    EngineStore& engines = app.store().engines();
    Status loaded;
    switch (choice.kind) {
        case ListChoice::Region:
            loaded = categoryList.LoadEngineList(engines, CategoryListSpec(0, choice.id, s.teskEngineId));
            break;
        case ListChoice::Industry:
            loaded = categoryList.LoadEngineList(engines, CategoryListSpec(choice.id, 0, s.teskEngineId));
            break;
        case ListChoice::Schedule:
            // -2 in place of a region id selects the scheduled task. Ids from the command line
            // start at 1, so none can collide with it.
            loaded = categoryList.LoadEngineList(engines, CategoryListSpec(0, -2, s.teskEngineId));
            break;
        case ListChoice::Keyword:
            loaded = keywordList.LoadEngineList(engines, KeywordListSpec());
            list = &keywordList;
            break;
        case ListChoice::None:
            break;
    }
    if (!loaded.ok()) {
        ctx.err << "torvane-cli crawl: " << loaded.message().toStdString() << "\n";
        return 1;
    }
    // The progress line skips engines that are not checked, and there is no user here to tick
    // them.
    list->setAllChecked(true);
    CompanyStore& companies = app.store().companies();
    // Taken before the search because the closing line prints a difference: 1200 before and 1260
    // after give "60 stored (1260 in all)".
    const Result<long long> storedBefore = companies.count({});
    if (!storedBefore) {
        ctx.err << "torvane-cli crawl: " << storedBefore.status().message().toStdString() << "\n";
        return 1;
    }
    QObject::connect(&crawler, &Crawler::saveFailed, [&](const QString& message) {
        // On a terminal the progress line stands without a line feed. The sequence returns to its
        // start and erases it, so the message does not run into it.
        ctx.err << (ctx.outIsTerminal ? "\r\033[K" : "")
                << "torvane-cli crawl: the search results could not be saved: " << message.toStdString()
                << "\n";
    });

    QObject::connect(&crawler, &Crawler::companiesRefused, [&](int count) {
        ctx.err << (ctx.outIsTerminal ? "\r\033[K" : "") << "torvane-cli crawl: " << count
                << " companies refused by the database, not stored (see torvane.log)\n";
    });

    QObject::connect(&crawler, &Crawler::debugLine, [&](const QString& line) {
        ctx.out << (ctx.outIsTerminal ? "\r\033[K" : "") << line.toStdString() << "\n";
    });

    // Cleared before the handlers are installed; the other way round, a signal arriving in between
    // would be forgotten.
    gStopRequested = false;
    auto oldInt = std::signal(SIGINT, OnStopSignal);
    auto oldTerm = std::signal(SIGTERM, OnStopSignal);

    // An empty message means that the search has started; otherwise it is the reason why not.
    const QString message =
        crawler.StartSearch(choice.kind == ListChoice::Keyword ? SearchTab::Keyword : SearchTab::Category,
                            QString::fromStdString(choice.keyword));
    if (!message.isEmpty()) {
        ctx.err << "torvane-cli crawl: " << message.toStdString() << "\n";
        return 1;
    }
    bool interrupted = false;
    QElapsedTimer sincePlainLine;
    sincePlainLine.start();
    std::string lastPlain;
    // Counts the checked engines by status and writes one line. On a terminal the line overwrites
    // itself. Into a file or pipe a new line is written only if the text changed and 2000 ms have
    // passed since the last one, so a log does not grow with each tick; the final line is written
    // regardless.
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
             << ElapsedText(crawler.elapsed());
        if (ctx.outIsTerminal) {
            ctx.out << "\r\033[K" << line.str() << (final ? "\n" : "") << std::flush;
        } else if (final || (line.str() != lastPlain && sincePlainLine.elapsed() >= 2000)) {
            ctx.out << line.str() << "\n" << std::flush;
            lastPlain = line.str();
            sincePlainLine.restart();
        }
    };
    QTimer ticker;
    // The timer fires only while this thread processes events, so a stop request is served from
    // within the wait calls below.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The flag stays set after the first signal; isSearching() keeps later ticks from stopping
        // a search that has ended.
        if (gStopRequested && crawler.isSearching()) {
            interrupted = true;
            crawler.StopSearch();
        }
        progress(false);
    });
    ticker.start(200);
    // The timer is stopped only after both waits, so progress and stop requests are still served
    // while threads finish. The figures below are read after that.
    crawler.waitForSearchEnd();
    crawler.waitForThreads();
    ticker.stop();
    progress(true);
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);

    int rc = 0;
    if (choice.kind == ListChoice::Keyword) {
        if (Status w = WriteXTCS(app.store().settings(), QStringLiteral("lastKey"), crawler.lastSearchKey());
            !w.ok()) {
            ctx.err << "torvane-cli crawl: " << w.message().toStdString() << "\n";
            rc = 1;
        }
    }
    const Result<long long> storedAfter = companies.count({});
    ctx.out << (interrupted ? "Search stopped: " : "Search finished: ") << crawler.searchedCount()
            << " companies found, ";
    // If the second count failed, this part is left out of the line and the reason follows below
    // with exit code 1.
    if (storedAfter)
        ctx.out << (*storedAfter - *storedBefore) << " stored (" << *storedAfter << " in all).";
    ctx.out << "\nData folder: " << app.dataFolder().toStdString() << "\n";
    if (const int unsaved = crawler.unsavedRows(); unsaved > 0) {
        ctx.err << "torvane-cli crawl: " << unsaved
                << " companies found could not be saved: " << crawler.lastSaveError().toStdString() << "\n";
        rc = 1;
    }
    if (!storedAfter) {
        ctx.err << "torvane-cli crawl: " << storedAfter.status().message().toStdString() << "\n";
        rc = 1;
    }
    return rc;
}

}  // namespace

// One of the four list options is required and they exclude each other, so the order of the tests
// in CmdCrawl decides nothing and its None case is not reached from the command line.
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
                          "save the result list every N companies, 0 for not by count"),
            IntegerOption("--save-seconds", "N", 0, 86400,
                          "also save every N seconds (setting AutoSaveSeconds), 0 for not by time"),
            FlagOption("--debug", "print the crawl's detail lines"),
        },
    .exclusive = {{.options = {"--region", "--industry", "--schedule", "--keyword"}, .required = true}},
    .run = CmdCrawl,
    .usesDataFolder = true,
};

}  // namespace torvane::cli

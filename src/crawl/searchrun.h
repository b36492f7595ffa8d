// One search from its start to the end of its last thread (the crawl's own header).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crawl/crawler.h"
#include "crawl/ownercalls.h"
#include "crawl/sourcekeys.h"
#include "fetch/decode.h"
#include "fetch/fetcher.h"
#include "util/regex.h"

namespace torvane {

// A company-page job: the engine row, the page address (two joined by "^" for a second page) and the
// link as the list page gave it (the duplicate filter's key).
struct Job {
    int engineRow = 0;
    std::string url;
    std::string link;
    long long number = 0;  // in the order queued
};

class TSearchThread;

// One search slot. pending is shared between the slot's search thread and the analysis threads;
// free and engineRow between the slot's thread, the controller and the analysis threads (written
// before any job of the engine is queued); everything else is used on the owner thread.
struct SearchSlot {
    // Jobs queued from the list page being walked and not yet analysed.
    std::atomic<int> pending{0};
    std::atomic<bool> free{true};
    std::atomic<int> engineRow{-1};
    std::shared_ptr<const TEngine> engine;  // snapshot of the record taken when the engine got the slot
    // Keys of the companies the engine's walk has stored or queued (owner thread only): a walk never
    // fetches a company twice, whatever the duplicate filter forgot at a save.
    SourceKeySet sources;
    std::unique_ptr<TSearchThread> thread;
    std::mutex mutex;
    std::condition_variable wake;
    void notify() {
        std::lock_guard<std::mutex> lock(mutex);
        wake.notify_all();
    }
};

class SearchRun {
public:
    SearchRun(Crawler* crawler, int slotCount);
    ~SearchRun();

    void start();
    void stop();
    bool stopping() const { return stopping_.load(); }
    // What each template application of the search may spend; the stop ends it at once.
    regex::MatchLimits matchLimits() const { return {settings_.templateAllowance, &stopping_}; }
    bool finished() const { return liveThreads_ == 0; }

    // Owner thread.
    void MainDown();
    void clearQueues();
    void restoreFilter();
    bool listReloaded() const { return crawler_->engineList_->generation() != listGeneration_; }

    template <typename F>
    void onOwner(F&& f) {
        crawler_->ownerCalls_->call(std::forward<F>(f));
    }
    bool debugMode() const { return crawler_->debugMode(); }
    // The line goes out as the crawler's debugLine signal on the owner thread, in the order written.
    void debug(const std::string& line);
    void applyPauseRule();
    // A page that cannot be used as it came: the debug line (in debug mode) and a warning in the log.
    void reportBadPage(const std::string& debugLine, const std::string& logLine);
    // Fetches a page of an engine through the run's fetcher and decodes it by the engine's encoding. An
    // empty page is a page without content. A page that came back empty or cut, an error answer (status
    // 400 and above, which is never cut into companies: its text is dropped) and a page holding bytes
    // that form no character in its encoding are reported (reportBadPage).
    std::string fetch(const std::string& url, bool socketPath, bool referer, int bm, PageKind kind);
    void threadStarted() { ++liveThreads_; }
    void threadEnded();
    std::string expandSearchUrl(const std::string& url, int engineId);
    CompanyStore& companies();
    // Owner thread: the store could not be read for a walk; the search stops and the failure is shown.
    void storeReadFailed(const Status& failure);

    Crawler* const crawler_;
    EngineListModel* const list_;
    const CrawlSettings settings_;
    const int mode_;
    const std::string key_;
    const std::string region_;
    const quint64 listGeneration_;
    // Every page of the search goes through it, so its per-host limits hold across the search.
    const std::shared_ptr<PageFetcher> fetcher_;
    std::stop_source fetchStop_;  // requested by stop(): ends the fetches still waiting for their host
    std::atomic<bool> stopping_{false};
    std::atomic<int> searchedCount_{0};
    // Number of jobs in jobs_, written under jobsMutex_ (and wakeMutex_ when it grows) and read by the
    // analysis threads to tell whether taking a job is worth the lock.
    std::atomic<int> queuedJobs_{0};
    std::vector<std::unique_ptr<SearchSlot>> slots_;
    std::vector<std::thread> fxThreads_;
    std::thread controller_;
    int liveThreads_ = 0;  // owner thread

    // The job list and the jobs being analysed, under jobsMutex_: the owner thread queues jobs and
    // the analysis threads take them without waiting for it. The duplicate filter is the owner's.
    std::mutex jobsMutex_;
    std::deque<Job> jobs_;
    std::unordered_map<long long, std::string> inFlight_;  // job number -> its link
    long long jobsQueued_ = 0;
    std::unordered_set<std::string> filter_;

    // Company pages fetched at once: MaxThread turns. The analysis threads are a few more than that, so
    // that while one cuts the page it has fetched into companies another fetches in its place.
    std::mutex turnsMutex_;
    std::condition_variable turnFree_;
    int freeTurns_ = 0;
    // Waits for a turn to fetch a company page; false when the search stops first.
    bool takeFetchTurn();
    void giveFetchTurn();
    // A company page fetched in a turn of its own; empty when the search stops first.
    std::string fetchCompanyPage(const std::string& url, bool socketPath, bool referer, int bm);

    std::mutex wakeMutex_;
    std::condition_variable jobsWake_;
    std::condition_variable controllerWake_;
    // Set under wakeMutex_ when a slot has become free: the controller hands out the next engine (or
    // ends the search) at once instead of at its next look.
    bool slotFreed_ = false;

    void controllerLoop();
    void fxLoop();
    bool MainFX();
    // False when the job ended before its companies were handed to the owner thread.
    bool CompanyFX(const Job& job, const TEngine& engine);
    // Owner thread: the companies of a job go into the result list.
    void saveCompany(const Job& job, const Company& cut, std::vector<Company> rows);
    // The slot whose engine has the row; -1 when none (its engine has ended).
    int FindSearchSlot(int engineRow) const;
};

// The thread of one search slot: walks one engine's list URLs and pages.
//
// While the jobs of one list page are analysed, the thread already fetches the next page (or works
// out the next list address); its links are queued, and the page before counted as done, only once
// every job of that page has ended. So one list page per engine is in flight at a time, and an
// engine's record only ever counts pages whose companies are all in the result list.
class TSearchThread {
public:
    // listUrl is the list address the walk starts from, before its placeholders are filled in;
    // newWalk tells a walk that begins anew (its companies are those stored from now on) from one
    // that resumes.
    TSearchThread(SearchRun* run, int slot, const TEngine& engine, int engineRow, std::string listUrl,
                  int urlIndex, bool newWalk);
    ~TSearchThread() { join(); }

    void start();
    void join() {
        if (thread_.joinable())
            thread_.join();
    }
    std::shared_ptr<const TEngine> engine() const { return engine_; }

private:
    // What the walk does next.
    struct Step {
        enum Kind { Page, NextUrl, Done } kind = Done;
        int page = 0;
        int urlIndex = 0;   // of the list address the step belongs to
        int pageCount = 0;  // pages of that list address, as known after the step
        // Page: the links found (the list page itself when it has no list template), with the
        // exclusion text of the alternative that found them, and the page's address.
        std::vector<std::pair<std::string, std::string>> links;
        std::string url;
    };

    void loop();
    // Reads what the walk needs of the store (where a new walk starts, the companies a resumed
    // one stored) and fills in the first list address, on this thread, so that the owner thread
    // never waits on the database; then hands the results to the owner. False when the walk is
    // not to go on: the search stopped, or the store could not be read (the search is stopped and
    // the failure shown).
    bool prepareWalk();
    Step SearchUrl();
    void TableFX(const std::string& sURL, Step* step);
    void readPageCount(const std::string& html);
    // Owner thread: the step before is done; apply this one.
    void apply(const Step& done, const Step& next);
    void queueLinks(const Step& step);
    bool stopping() const { return run_->stopping(); }

    SearchRun* const run_;
    SearchSlot& slot_;
    std::shared_ptr<const TEngine> engine_;
    std::string TABLETEMPLATE_;
    std::string pagecs_;
    std::string currentUrl_;
    int pageCount_;
    int page_;
    const int engineRow_;
    int urlIndex_;
    std::vector<std::string> urlList_;
    int urlCount_;
    const bool newWalk_;
    std::thread thread_;
};

}  // namespace torvane

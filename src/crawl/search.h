// The crawl: a controller thread hands the checked engines of a list, in list order, to up to
// MaxSearch search slots; each slot's thread walks its engine's list pages and queues company-page
// jobs; MaxThread analysis threads fetch and cut the company pages into result rows.
//
// Every engine list, record, result row, job list and database access is used on the thread that
// owns the Crawler (the owner thread, which runs an event loop); worker threads hand such work to it
// as blocking calls through the crawler's own call queue (a mutex-guarded list whose owner side is
// woken through an event descriptor). The owner thread never waits for a worker.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "crawl/enginelist.h"
#include "crawl/resultlist.h"

namespace torvane {

struct CrawlSettings {
    int maxThread = 10;       // "MaxThread"
    int maxSearch = 5;        // "MaxSearch"
    int autoSaveRows = 200;   // rows of the auto-save size; 0 for none
    bool pauseRule = false;   // "QYSLXZ"
    int pauseEvery = 100;     // "SearchSLXZ"
    int pauseSeconds = 20;    // "SearchTopSecond"
    int timeoutSeconds = 30;  // "SearchTimeOut"
    int maxPageMB = 16;       // "MaxPageMB"
    int hostConnections = 0;  // "HostConnections"; 0: as many as maxThread
    int hostPauseMs = 0;      // "HostPauseMs"
};

enum class SearchTab { Category = 0, Keyword = 1 };

class SearchRun;
class OwnerCalls;

class Crawler : public QObject {
    Q_OBJECT
public:
    Crawler(EngineListModel* categoryList, EngineListModel* keywordList, ResultListModel* results,
            QObject* parent = nullptr);
    ~Crawler() override;

    void setSettings(const CrawlSettings& settings) { settings_ = settings; }
    const CrawlSettings& settings() const { return settings_; }

    // The start command. tab selects the list; keyword is the text of the keyword box and region the
    // selected region ("" for none). Returns an empty text when the search started or when there was
    // nothing to search; otherwise the message to show ("请先输入关键字").
    QString B1Click(SearchTab tab, const QString& keyword = QString(), const QString& region = QString());
    // The stop command; also run when every engine is finished.
    void S4Click();

    bool isSearching() const;
    // True while threads of earlier searches are still finishing their step.
    bool hasRunningThreads() const;
    // Waits, serving the owner thread's events, until every crawl thread has ended.
    void waitForThreads();
    // Waits, serving the owner thread's events, until the search has stopped (by itself or by S4Click).
    void waitForSearchEnd();

    // Clears the progress and the companies of one engine row of list.
    void ClearEngineData(EngineListModel* list, int row);
    // The same for every row of list, deleting the companies of the engines of category hy/dq (the
    // category list) or of every keyword engine (the keyword list). No question is asked here.
    void ResetAllEngines(EngineListModel* list, int hy, int dq);

    // Writes engine progress and the result rows to the databases.
    void SaveSearchResults();

    bool debugMode() const { return debugMode_.load(std::memory_order_relaxed); }
    void setDebugMode(bool on) { debugMode_ = on; }
    QString lastSearchKey() const { return lastSearchKey_; }
    void setLastSearchKey(const QString& key) { lastSearchKey_ = key; }
    int searchedCount() const { return searchedCount_; }
    EngineListModel* engineList() const { return engineList_; }
    // Elapsed time of the current (or last) search as "h:m:s".
    QString elapsedText() const;

signals:
    void debugLine(const QString& line);
    // Status bar: panel 0 status text, 2 "已搜索：" count, 3 "搜索用时：" time.
    void statusText(int panel, const QString& text);
    void searchingChanged(bool searching);
    // The search ended because every engine was finished (a power action may follow).
    void searchCompleted();
    // Stored companies changed outside a save (record views refresh).
    void companiesChanged();
    // Every crawl thread has ended.
    void threadsEnded();
    // Progress of a save: rows done of total.
    void saveProgress(int done, int total);

private:
    friend class SearchRun;
    friend class TSearchThread;
    void runEnded(SearchRun* run);
    void resetRow(EngineListModel* list, int row);
    void addResultRow(CompanyRow row);
    // Saves and empties the result list once it holds the auto-save size.
    void autoSaveIfFull();
    void ClearLsv();

    EngineListModel* categoryList_;
    EngineListModel* keywordList_;
    ResultListModel* results_;
    EngineListModel* engineList_ = nullptr;
    CrawlSettings settings_;
    std::unique_ptr<OwnerCalls> ownerCalls_;          // outlives every run, whose threads use it
    std::unique_ptr<SearchRun> run_;                  // the running search
    std::vector<std::unique_ptr<SearchRun>> ending_;  // stopped searches whose threads still finish
    std::atomic<bool> debugMode_{false};              // also read by the crawl threads
    bool saving_ = false;
    QString searchKey_;
    QString lastSearchKey_;
    QString searchRegion_;
    int searchMode_ = 0;
    int searchedCount_ = 0;
    int fsIndex_ = -1;   // row of the engine list last handed to a search slot
    int savedRows_ = 0;  // result rows already written by SaveSearchResults
    std::chrono::steady_clock::time_point startTime_{};
};

}  // namespace torvane

// The crawl: a controller thread hands the checked engines of a list, in list order, to up to
// MaxSearch search slots; each slot's thread walks its engine's list pages and queues company-page
// jobs; MaxThread analysis threads fetch and cut the company pages into result rows; a writer
// thread saves the rows with their engines' progress.
//
// Threads. Every engine list, record, result row and job list is used on the thread that owns the
// Crawler (the owner thread, which runs an event loop); worker threads hand such work to it as
// blocking calls through the crawler's own call queue. The owner thread never waits for a worker,
// nor on the database: saving runs on the writer thread.
//
// What is saved never claims more than is stored. An engine's record holds the progress of the
// list pages whose companies are all in the result list (the page being walked does not count until
// every one of its jobs is analysed); a save writes every result row not yet stored together with
// the records' progress in one transaction, and one save is in flight at a time. So a crash at any
// instant resumes from pages whose companies are all stored, and a resumed walk skips the
// companies it stored before: nothing is lost, nothing stored twice. A save that fails keeps its
// rows; they are written by the next save, which is tried by size, by time and at the end.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "crawl/crawlsettings.h"
#include "crawl/enginelist.h"
#include "crawl/resultlist.h"
#include "store/folderlock.h"
#include "store/store.h"

namespace torvane {

enum class SearchTab { Category = 0, Keyword = 1 };

// What the crawl is busy with, for the status bar.
enum class CrawlActivity {
    None,
    Ending,         // the stop command runs
    SavingResults,  // a save of the result list was handed to the writer
    AutoSaving,     // the result list reached the auto-save size
};

class SearchRun;
class OwnerCalls;
class ResultSaver;

class Crawler : public QObject {
    Q_OBJECT
public:
    // store outlives the crawler.
    Crawler(Store& store, QString dataFolder, EngineListModel* categoryList, EngineListModel* keywordList,
            ResultListModel* results, QObject* parent = nullptr);
    ~Crawler() override;

    void setSettings(const CrawlSettings& settings);
    const CrawlSettings& settings() const { return settings_; }

    // The start command. tab selects the list; keyword is the text of the keyword box and region the
    // selected region ("" for none). Returns an empty text when the search started or when there was
    // nothing to search; otherwise the message to show ("请先输入关键字", or that another program
    // searches the data folder).
    QString StartSearch(SearchTab tab, const QString& keyword = QString(), const QString& region = QString());
    // The stop command; also run when every engine is finished.
    void StopSearch();

    bool isSearching() const;
    // True while threads of earlier searches are still finishing their step, or a save is written.
    bool hasRunningThreads() const;
    // Waits, serving the owner thread's events, until every crawl thread has ended and every save
    // was written or failed.
    void waitForThreads();
    // Waits, serving the owner thread's events, until the search has stopped (by itself or by StopSearch).
    void waitForSearchEnd();

    // Hands every result row not yet stored, with the engines' progress, to the writer (or marks a
    // save due when one is in flight).
    void SaveSearchResults();
    // Ends the writer thread, closing its connections to the files (the next save starts it
    // again). Only while no thread runs (hasRunningThreads() false); compaction needs every other
    // connection to the record file closed.
    void releaseConnections();
    // Result rows found and not stored yet.
    int unsavedRows() const;
    // Why the last save failed; empty when it succeeded.
    QString lastSaveError() const { return lastSaveError_; }

    bool debugMode() const { return debugMode_.load(std::memory_order_relaxed); }
    void setDebugMode(bool on) { debugMode_ = on; }
    QString lastSearchKey() const { return lastSearchKey_; }
    void setLastSearchKey(const QString& key) { lastSearchKey_ = key; }
    int searchedCount() const { return searchedCount_; }
    EngineListModel* engineList() const { return engineList_; }
    // Elapsed time of the current (or last) search; zero before the first.
    std::chrono::seconds elapsed() const;

signals:
    void debugLine(const QString& line);
    void activityChanged(CrawlActivity activity);
    // A company was found (the searched count grew).
    void companyFound(int searchedCount);
    void searchingChanged(bool searching);
    // The search ended because every engine was finished (a power action may follow).
    void searchCompleted();
    // Every crawl thread has ended and the saves are written.
    void threadsEnded();
    // A save was written (stored rows) or failed (message naming the file and the reason).
    void saved(int stored);
    void saveFailed(const QString& message);
    // A save stored its rows but the database refused count of them alone (a value it will not
    // take): those companies are not stored and not tried again.
    void companiesRefused(int count);

private:
    friend class SearchRun;
    void runEnded(SearchRun* run);
    void addResultRows(std::vector<Company> rows);
    void autoSaveIfFull();
    void dispatchSave(bool removeAfter);
    void saveDone(long long lastSeq, std::vector<ProgressUpdate> progress, const Result<SaveOutcome>& outcome,
                  bool removeAfter);
    std::vector<ProgressUpdate> progressSnapshot();
    void releaseLockWhenDone();
    ResultSaver& saver();
    void checkAllEnded();

    Store& store_;
    const QString dataFolder_;
    EngineListModel* categoryList_;
    EngineListModel* keywordList_;
    ResultListModel* results_;
    EngineListModel* engineList_ = nullptr;
    CrawlSettings settings_;
    std::unique_ptr<OwnerCalls> ownerCalls_;          // outlives every run, whose threads use it
    std::unique_ptr<SearchRun> run_;                  // the running search
    std::vector<std::unique_ptr<SearchRun>> ending_;  // stopped searches whose threads still finish
    std::unique_ptr<ResultSaver> saver_;
    FolderLock lock_;
    QTimer saveTimer_;
    std::atomic<bool> debugMode_{false};  // also read by the crawl threads
    QString searchKey_;
    QString lastSearchKey_;
    QString searchRegion_;
    int searchMode_ = 0;
    int searchedCount_ = 0;
    int lastHandedRow_ = -1;         // row of the engine list last handed to a search slot
    long long savedThrough_ = 0;     // result rows up to this sequence number are stored
    long long inFlightThrough_ = 0;  // ... and up to this one are being written
    bool saveInFlight_ = false;
    bool saveDue_ = false;    // a save was asked for while one was in flight
    bool removeDue_ = false;  // ... and the saved rows are then to leave the list
    bool removeAfterInFlight_ = false;
    // Progress of engines not written yet, by engine id (it outlives a reload of the list).
    std::map<int, ProgressUpdate> unsavedProgress_;
    // The progress last written, by engine id; unchanged progress is not written again.
    std::map<int, EngineProgress> savedProgress_;
    QString lastSaveError_;
    std::chrono::steady_clock::time_point startTime_{};
    std::chrono::steady_clock::time_point endTime_{};
    bool started_ = false;
};

// Clears the progress and the companies of rows of a list (the commands "清空数据(&R)" and
// "全部清空(&A)"): companies first, then the progress, in the store, then the rows. Refused with
// "正在搜索中，不能清空数据，请先停止搜索" while a search runs in this program, and with the lock's
// message while another program searches the folder.
Status ClearEngineRows(Store& store, const QString& dataFolder, const Crawler* crawler, EngineListModel& list,
                       const std::vector<int>& rows);

// The size of the record file (with its write-ahead log) before and after a compaction.
struct Compaction {
    QString file;
    qint64 sizeBefore = 0;
    qint64 sizeAfter = 0;
};
// "压缩数据库(&C)": rewrites cominfo.jdb without the space of deleted records. Refused with
// "正在搜索中，不能压缩数据库，请先停止搜索" while a search runs in this program (crawler may be
// null), and with the lock's message while another program searches the folder; the folder stays
// locked meanwhile so that no search starts. The crawler's writer thread is ended first. Every
// other connection to the file must be closed by its owner before (RecordView::releaseConnections;
// another program's connection makes it fail, naming the file and the reason).
Result<Compaction> CompactRecordFile(Store& store, const QString& dataFolder, Crawler* crawler);

}  // namespace torvane

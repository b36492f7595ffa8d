/*
 * Drives searches from the owner thread: it starts and stops them, collects the rows they find and
 * saves these with the engines' progress. StartSearch creates run_, StopSearch moves it to
 * ending_, and runEnded destroys it there once its threads have left their loops. Rows enter
 * through addResultRows, go to the writer thread through dispatchSave, and are counted as stored
 * when saveDone advances savedThrough_. saveInFlight_ and saveDue_ keep one save under way and
 * merge later requests into a single follow-up. The folder lock is held from StartSearch until
 * checkAllEnded finds neither a run nor a save left.
 */
#include "crawl/crawler.h"

#include <algorithm>

#include <QEventLoop>
#include <QFileInfo>

#include "crawl/saver.h"
#include "crawl/searchrun.h"
#include "fetch/fetch.h"
#include "util/log.h"

namespace torvane {

Crawler::Crawler(Store& store, QString dataFolder, EngineListModel* categoryList,
                 EngineListModel* keywordList, ResultListModel* results, QObject* parent)
    : QObject(parent),
      store_(store),
      dataFolder_(std::move(dataFolder)),
      categoryList_(categoryList),
      keywordList_(keywordList),
      results_(results),
      ownerCalls_(std::make_unique<OwnerCalls>()) {
    engineList_ = categoryList_;
    InitFetching();  // here rather than in the first search's first page
    connect(&saveTimer_, &QTimer::timeout, this, [this] {
        // The timer saves only when rows wait; progress that changed alone is left for another
        // save to carry.
        if (run_ && unsavedRows() > 0)
            SaveSearchResults();
    });
}

// StopSearch may hand over a last save, and its outcome arrives as a call on this thread, so
// waitForThreads must serve events before the writer is ended. The writer goes before the members
// its callback uses.
Crawler::~Crawler() {
    StopSearch();
    waitForThreads();
    saver_.reset();
}

// Creates the writer at the first save, and again at the first save after releaseConnections ended
// it.
ResultSaver& Crawler::saver() {
    if (!saver_) {
        saver_ = std::make_unique<ResultSaver>(
            store_.companies(), [this](const ResultSaver::Batch& batch, const Result<SaveOutcome>& outcome) {
                // On the writer thread: the outcome goes to the owner thread.
                const long long lastSeq = batch.lastSeq;
                std::vector<ProgressUpdate> progress = batch.progress;
                // removeAfterInFlight_ is read when the call runs on the owner thread, not when it
                // is posted. Only one save is in flight at a time, so the flag still belongs to
                // this batch.
                ownerCalls_->post([this, lastSeq, progress = std::move(progress),
                                   outcome] { saveDone(lastSeq, progress, outcome, removeAfterInFlight_); },
                                  OwnerCalls::Wake::Now);
            });
    }
    return *saver_;
}

void Crawler::releaseConnections() {
    if (!hasRunningThreads())
        saver_.reset();
}

// A new auto-save size counts from the next rows added, whereas the number of slots and the save
// interval are read in StartSearch and so apply to the next search.
void Crawler::setSettings(const CrawlSettings& settings) {
    settings_ = settings;
}

bool Crawler::isSearching() const {
    return run_ != nullptr;
}

// A due save counts as running too: between two saves the folder must stay locked and waiters must
// go on waiting.
bool Crawler::hasRunningThreads() const {
    return run_ != nullptr || !ending_.empty() || saveInFlight_ || saveDue_;
}

namespace {

// Runs the owner thread's event loop until done() holds; checked whenever signal fires and every
// 100 ms besides.
template <typename Signal>
void RunEventsUntil(Crawler* crawler, Signal signal, const std::function<bool()>& done) {
    // Checked before the loop starts, because the signal may already have fired and a quit before
    // exec has no effect.
    if (done())
        return;
    QEventLoop loop;
    QObject::connect(crawler, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The poll catches a condition that came true without the signal being emitted.
    poll.start(100);
    loop.exec();
}

}  // namespace

void Crawler::waitForThreads() {
    RunEventsUntil(this, &Crawler::threadsEnded, [this] { return !hasRunningThreads(); });
}

void Crawler::waitForSearchEnd() {
    RunEventsUntil(this, &Crawler::searchingChanged, [this] { return !isSearching(); });
}

std::chrono::seconds Crawler::elapsed() const {
    if (!started_)
        return std::chrono::seconds(0);
    // A running search is measured up to now, an ended one up to the moment StopSearch noted. The
    // cast cuts fractions, so 59.9 seconds give 59.
    const auto end = run_ ? std::chrono::steady_clock::now() : endTime_;
    return std::chrono::duration_cast<std::chrono::seconds>(end - startTime_);
}

// Counts back from the end of the list and stops at the first stored row, which relies on sequence
// numbers ascending with the row. With savedThrough_ 120 and rows 119 to 123 the result is 3. Rows
// being written still count, since savedThrough_ moves only in saveDone.
int Crawler::unsavedRows() const {
    int n = 0;
    for (int i = results_->count() - 1; i >= 0 && results_->seq(i) > savedThrough_; --i)
        ++n;
    return n;
}

QString Crawler::StartSearch(SearchTab tab, const QString& keyword, const QString& region) {
    if (run_)
        return {};
    if (tab == SearchTab::Keyword) {
        const QString key = keyword.trimmed();
        // The second text is the keyword box's prompt, which counts as no input.
        if (key.isEmpty() || key == QStringLiteral("在这里输入关键字"))
            return QStringLiteral("请先输入关键字");
        searchKey_ = key;
        // The same keyword again leaves the engines' progress alone, so their walks go on where
        // they stopped. The reset has to come before CountUnfinishedEngines below, which must see
        // the new states.
        if (searchKey_ != lastSearchKey_) {
            // A new keyword starts every checked keyword engine over, as a new walk.
            for (int i = 0; i < keywordList_->count(); ++i) {
                if (!keywordList_->isChecked(i))
                    continue;
                TEngine& e = keywordList_->engine(i);
                e.zt = kStatusWaiting;
                e.PAGECOUNT = 1;
                e.wcpage = 0;
                e.PageIndex = 0;
                keywordList_->refreshTexts(i);
            }
        }
        lastSearchKey_ = searchKey_;
    }
    engineList_ = tab == SearchTab::Keyword ? keywordList_ : categoryList_;
    // No more slots than there are engines to walk, and at least one when the setting is 0 or
    // less: 3 unfinished engines with maxSearch 5 give 3 slots, 8 give 5.
    const int n = std::min(engineList_->CountUnfinishedEngines(), std::max(1, settings_.maxSearch));
    if (n == 0)
        return {};
    // The lock may still be held from an earlier search whose threads or save have not ended; it
    // is then kept.
    if (!lock_.held()) {
        if (Status s = lock_.acquire(dataFolder_); !s.ok()) {
            qCWarning(logCrawl).noquote() << s.message();
            return s.reason();
        }
    }
    // Rows already stored leave the list; rows a failed save left are kept for the next save.
    results_->removeThrough(savedThrough_);
    emit searchingChanged(true);
    startTime_ = std::chrono::steady_clock::now();
    started_ = true;
    searchMode_ = static_cast<int>(tab);
    searchedCount_ = 0;
    // With -1 progressSnapshot visits no row until the first one is handed to a slot.
    lastHandedRow_ = -1;
    searchRegion_ = tab == SearchTab::Keyword ? region : QString();
    run_ = std::make_unique<SearchRun>(this, n);
    if (settings_.autoSaveSeconds > 0)
        saveTimer_.start(settings_.autoSaveSeconds * 1000);
    run_->start();
    return {};
}

// Returns without waiting for the threads: the run is parked in ending_ and runEnded disposes of
// it later. Without a running search it does nothing.
void Crawler::StopSearch() {
    if (!run_)
        return;
    emit activityChanged(CrawlActivity::Ending);
    saveTimer_.stop();
    endTime_ = std::chrono::steady_clock::now();
    run_->stop();
    run_->clearQueues();
    if (!run_->listReloaded()) {
        // The records hold the progress of the pages that are done; engines being walked pause there.
        for (int i = 0; i < engineList_->count(); ++i) {
            if (engineList_->engine(i).zt == kStatusSearching) {
                engineList_->engine(i).zt = kStatusPaused;
                engineList_->refreshTexts(i);
            }
        }
    }
    // Comes after the paused states are set, so that the snapshot holds them, and before run_ is
    // moved away, since dispatchSave still works with the run.
    SaveSearchResults();
    SearchRun* run = run_.get();
    ending_.push_back(std::move(run_));
    // Told once the search has ended: isSearching is false by then.
    emit searchingChanged(false);
    // A run whose threads have all ended already is disposed of here.
    if (run->finished())
        runEnded(run);
}

// Finds the run by its address; a run no longer in ending_ is ignored, so a second report does no
// harm.
void Crawler::runEnded(SearchRun* run) {
    auto it = std::find_if(ending_.begin(), ending_.end(), [run](const auto& p) { return p.get() == run; });
    if (it == ending_.end())
        return;
    std::unique_ptr<SearchRun> owned = std::move(*it);
    // The entry leaves ending_ first, so that checkAllEnded does not count this run as still
    // ending.
    ending_.erase(it);
    owned.reset();  // joins the threads, which have all left their loops
    checkAllEnded();
}

void Crawler::checkAllEnded() {
    if (hasRunningThreads())
        return;
    // Once no search runs and nothing is being written, another program may search the folder.
    lock_.release();
    emit activityChanged(CrawlActivity::None);
    emit threadsEnded();
}

void Crawler::addResultRows(std::vector<Company> rows) {
    for (Company& row : rows) {
        ++searchedCount_;
        results_->append(std::move(row));
    }
    emit companyFound(searchedCount_);
    autoSaveIfFull();
}

void Crawler::autoSaveIfFull() {
    // With a size of 200, 199 unsaved rows wait and the 200th triggers the save.
    if (settings_.autoSaveRows <= 0 || unsavedRows() < settings_.autoSaveRows)
        return;
    emit activityChanged(CrawlActivity::AutoSaving);
    // The running save cannot take these rows any more, so saveDone starts another one that also
    // removes the stored rows from the list.
    if (saveInFlight_) {
        saveDue_ = true;
        removeDue_ = true;
        return;
    }
    dispatchSave(true);
}

void Crawler::SaveSearchResults() {
    // removeDue_ is left as it is: a removal asked for by autoSaveIfFull still holds for the
    // merged save.
    if (saveInFlight_) {
        saveDue_ = true;
        return;
    }
    dispatchSave(false);
}

std::vector<ProgressUpdate> Crawler::progressSnapshot() {
    // The checked rows handed to a slot so far; their records hold the progress of done pages.
    if (engineList_ && !(run_ && run_->listReloaded())) {
        const bool keyword = engineList_ == keywordList_;
        for (int i = 0; i <= lastHandedRow_ && i < engineList_->count(); ++i) {
            if (!engineList_->isChecked(i))
                continue;
            const TEngine& e = engineList_->engine(i);
            ProgressUpdate u;
            u.engineId = e.ID;
            u.progress = {e.zt, e.resultcount, e.wcpage, e.PageIndex, e.PAGECOUNT, e.walkStart};
            u.withPageCount = keyword && e.PAGECOUNT > 1;
            // Progress equal to what was last written is skipped, unless an unwritten entry
            // exists. That entry may hold other values from a failed save, and must then be
            // overwritten with the current ones.
            auto saved = savedProgress_.find(e.ID);
            if (saved != savedProgress_.end() && saved->second == u.progress && !unsavedProgress_.count(e.ID))
                continue;
            unsavedProgress_[e.ID] = u;
        }
    }
    // Returns all unwritten entries, including those of engines that the loop above did not visit.
    std::vector<ProgressUpdate> updates;
    updates.reserve(unsavedProgress_.size());
    for (const auto& [id, u] : unsavedProgress_)
        updates.push_back(u);
    return updates;
}

// Takes the rows after savedThrough_ up to the present end of the list. With savedThrough_ 200 and
// a last sequence number of 400 the batch holds rows 201 to 400; rows added during the write get
// higher numbers and wait for the next save. Call it only while no save is in flight.
void Crawler::dispatchSave(bool removeAfter) {
    ResultSaver::Batch batch;
    batch.lastSeq = results_->lastSeq();
    batch.companies = results_->rowsAfter(savedThrough_);
    batch.progress = progressSnapshot();
    if (batch.companies.empty() && batch.progress.empty()) {
        // Nothing is left to write, but stored rows may still be in the list from a save that did
        // not remove them.
        if (removeAfter)
            results_->removeThrough(savedThrough_);
        return;
    }
    emit activityChanged(CrawlActivity::SavingResults);
    if (run_)
        run_->restoreFilter();
    saveInFlight_ = true;
    inFlightThrough_ = batch.lastSeq;
    removeAfterInFlight_ = removeAfter;
    saver().submit(std::move(batch));
}

void Crawler::saveDone(long long lastSeq, std::vector<ProgressUpdate> progress,
                       const Result<SaveOutcome>& outcome, bool removeAfter) {
    // Cleared first, because dispatchSave may start the follow-up save further down.
    saveInFlight_ = false;
    if (outcome) {
        // Moves on success only, so the rows of a failed save are picked up again by the next
        // rowsAfter.
        savedThrough_ = std::max(savedThrough_, lastSeq);
        for (const ProgressUpdate& u : progress) {
            savedProgress_[u.engineId] = u.progress;
            auto it = unsavedProgress_.find(u.engineId);
            // An entry is dropped only if it still equals what was written; a newer one stays for
            // the next save.
            if (it != unsavedProgress_.end() && it->second.progress == u.progress)
                unsavedProgress_.erase(it);
        }
        if (removeAfter)
            results_->removeThrough(savedThrough_);
        if (!lastSaveError_.isEmpty())
            qCInfo(logCrawl) << "results saved again after a failure";
        lastSaveError_.clear();
        if (outcome->refused > 0) {
            qCWarning(logCrawl) << outcome->refused << "companies refused by the database";
            emit companiesRefused(outcome->refused);
        }
        // The save itself still counts as done, so this is logged and nothing is retried.
        if (!outcome->copyFailure.ok())
            qCWarning(logCrawl).noquote()
                << "the engine table's copy of the progress is behind:" << outcome->copyFailure.message();
        emit saved(outcome->stored);
    } else {
        lastSaveError_ = outcome.status().message();
        qCWarning(logCrawl).noquote() << "saving the search results failed:" << lastSaveError_;
        emit saveFailed(lastSaveError_);
    }
    if (saveDue_) {
        // A save asked for while this one was written goes now, with everything not stored yet.
        const bool remove = removeDue_;
        // Both flags are cleared before the dispatch, so a save that fails after the search has
        // ended is not repeated endlessly.
        saveDue_ = false;
        removeDue_ = false;
        // After a failure during a search the due save is dropped; its rows stay unsaved and go
        // with the next save by size, time or stop. Once no search runs there may be no later
        // trigger, so it is tried at once.
        if (outcome || !run_) {
            dispatchSave(remove);
            return;
        }
    }
    if (!run_)
        checkAllEnded();
    else
        emit activityChanged(CrawlActivity::None);
}

Status ClearEngineRows(Store& store, const QString& dataFolder, const Crawler* crawler, EngineListModel& list,
                       const std::vector<int>& rows) {
    if (crawler && crawler->hasRunningThreads())
        return Status::Error(QString(), QStringLiteral("正在搜索中，不能清空数据，请先停止搜索"));
    FolderLock lock;
    if (Status s = lock.acquire(dataFolder); !s.ok())
        return s;
    std::vector<int> ids;
    for (int row : rows) {
        // Rows outside the list are left out of the ids.
        if (row >= 0 && row < list.count())
            ids.push_back(list.engine(row).ID);
    }
    // The store is cleared before the list, so a failure leaves the shown rows as they were.
    if (Status s = ClearEngines(store, ids, list.isKeywordList()); !s.ok())
        return s;
    list.resetRows(rows);
    return Status::Ok();
}

Result<Compaction> CompactRecordFile(Store& store, const QString& dataFolder, Crawler* crawler) {
    if (crawler && crawler->hasRunningThreads())
        return Status::Error(QString(), QStringLiteral("正在搜索中，不能压缩数据库，请先停止搜索"));
    FolderLock lock;
    if (Status s = lock.acquire(dataFolder); !s.ok())
        return s;
    // Must follow the check for running threads, since releaseConnections does nothing while any
    // run.
    if (crawler)
        crawler->releaseConnections();
    Compaction done;
    done.file = store.companyFile();
    // What the records take on the disk: the file and its write-ahead log.
    auto size = [&done] {
        // A missing log file counts as 0 bytes.
        return QFileInfo(done.file).size() + QFileInfo(done.file + QStringLiteral("-wal")).size();
    };
    done.sizeBefore = size();
    if (Status s = store.companies().compact(); !s.ok())
        return s;
    done.sizeAfter = size();
    return done;
}

}  // namespace torvane

// The controller of a search: slots, the job list, the duplicate filter and the engines handed out.
#include "crawl/searchrun.h"

#include <algorithm>

#include "crawl/engine.h"
#include "fetch/fetch.h"
#include "util/log.h"
#include "util/strings.h"
#include "util/url.h"

namespace torvane {
namespace {
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

// The key and region are converted to new strings here, so a later change of the crawler's search
// text does not reach a run that exists already. engineList_ is dereferenced for its generation
// and must be set before a run is made. fetcher_ is built from settings_, which therefore has to
// stay declared ahead of it in the class, since members initialize in declaration order.
SearchRun::SearchRun(Crawler* crawler, int slotCount)
    : crawler_(crawler),
      list_(crawler->engineList_),
      settings_(crawler->settings_),
      mode_(crawler->searchMode_),
      key_(crawler->searchKey_.toStdString()),
      region_(crawler->searchRegion_.toStdString()),
      listGeneration_(crawler->engineList_->generation()),
      fetcher_(MakeCrawlFetcher(FetchSettings{settings_.timeoutSeconds, settings_.maxPageMB,
                                              settings_.hostConnections, settings_.hostPauseMs},
                                crawler->dataFolder_.toStdString())) {
    for (int i = 0; i < slotCount; ++i)
        slots_.push_back(std::make_unique<SearchSlot>());
}

// The controller is joined before fxThreads_ is walked because it is the thread that appends to
// that vector; walking it earlier could race with an append and miss a thread that would then be
// destroyed while joinable.
SearchRun::~SearchRun() {
    for (auto& s : slots_)
        s->thread.reset();
    if (controller_.joinable())
        controller_.join();  // it started the analysis threads
    for (std::thread& t : fxThreads_) {
        if (t.joinable())
            t.join();
    }
}

// Analysis threads beyond the fetching turns: enough to keep every turn fetching while pages are cut
// on the processor's cores.
constexpr int kCuttingThreads = 2;

// With maxThread at 10 there are 10 fetch turns, 12 analysis threads and 13 live threads counting
// the controller; a maxThread of 0 or less still gives one turn. Counting them all before any
// starts keeps an early finisher from bringing the live count to zero while others are still being
// created.
void SearchRun::start() {
    freeTurns_ = std::max(1, settings_.maxThread);
    const int fxCount = freeTurns_ + kCuttingThreads;
    // Every thread counts as live from here; the controller starts the analysis threads while the
    // engines' first list pages are on their way, instead of the search waiting for them.
    for (int i = 0; i < fxCount + 1; ++i)
        threadStarted();
    controller_ = std::thread([this, fxCount] {
        onOwner([this] { MainDown(); });
        fxThreads_.reserve(static_cast<size_t>(fxCount));
        for (int i = 0; i < fxCount; ++i) {
            fxThreads_.emplace_back([this] {
                fxLoop();
                threadEnded();
            });
        }
        controllerLoop();
        threadEnded();
    });
}

// The flag is set before the wake-ups, and each mutex is taken around its notify. A waiter that
// has just tested its condition still holds the mutex until it sleeps, so it cannot miss the
// notification.
void SearchRun::stop() {
    stopping_ = true;
    fetchStop_.request_stop();
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        jobsWake_.notify_all();
        controllerWake_.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(turnsMutex_);
        turnFree_.notify_all();
    }
    for (auto& s : slots_)
        s->notify();
}

// Blocks until a turn is free or the search stops. Stopping wins even when turns are left; on
// false no turn was taken, so the caller must not give one back.
bool SearchRun::takeFetchTurn() {
    std::unique_lock<std::mutex> lock(turnsMutex_);
    turnFree_.wait(lock, [this] { return stopping() || freeTurns_ > 0; });
    if (stopping())
        return false;
    --freeTurns_;
    return true;
}

void SearchRun::giveFetchTurn() {
    {
        std::lock_guard<std::mutex> lock(turnsMutex_);
        ++freeTurns_;
    }
    turnFree_.notify_one();
}

// The turn covers download and decoding and is returned by Give's destructor on every way out,
// exceptions included. An empty text can mean a stopped search as well as a failed page.
std::string SearchRun::fetchCompanyPage(const std::string& url, bool socketPath, bool referer, int bm) {
    if (!takeFetchTurn())
        return {};
    struct Give {
        SearchRun* run;
        ~Give() { run->giveFetchTurn(); }
    } give{this};
    return fetch(url, socketPath, referer, bm, PageKind::Company);
}

// The count is lowered on the owner thread, so the test for the last thread needs no further
// locking against other enders. The posted call uses this run, which must exist until that call
// has been made.
void SearchRun::threadEnded() {
    crawler_->ownerCalls_->post(
        [this] {
            if (--liveThreads_ == 0 && stopping())
                crawler_->runEnded(this);
        },
        OwnerCalls::Wake::Now);
}

void SearchRun::debug(const std::string& line) {
    if (!debugMode())
        return;
    Crawler* crawler = crawler_;
    if (crawler->ownerCalls_->onOwnerThread()) {
        emit crawler->debugLine(Q(line));
        return;
    }
    // Captures the crawler and the text but not the run, so a line still waiting in the queue does
    // not depend on the run's lifetime.
    crawler->ownerCalls_->post([crawler, text = Q(line)] { emit crawler->debugLine(text); });
}

void SearchRun::reportBadPage(const std::string& debugLine, const std::string& logLine) {
    debug(debugLine);
    qCWarning(logCrawl, "%s", logLine.c_str());
}

// Only a status of 400 or more discards the body. After other failures, such as a page cut at the
// size limit, whatever arrived is still decoded and returned.
std::string SearchRun::fetch(const std::string& url, bool socketPath, bool referer, int bm, PageKind kind) {
    const FetchResult r =
        fetcher_->Fetch(PageRequest{url, socketPath ? FetchPath::Socket : FetchPath::Client, referer},
                        fetchStop_.get_token());
    // Fetches ended by a stop or cancel are not reported as bad pages. The reason joins status and
    // error: status 200 with an error gives "HTTP 200, " and the error text, status 0 gives the
    // error alone.
    if ((!r.ok() || r.status >= 400) && r.error != kFetchStoppedText && r.error != kCancelledText) {
        const char* what = r.tooLarge ? "页面过大，已截断：" : r.body.empty() ? "下载失败：" : "页面出错：";
        std::string reason = r.status > 0 ? "HTTP " + std::to_string(r.status) : std::string();
        if (!r.ok())
            reason += (reason.empty() ? "" : ", ") + r.error;
        reportBadPage(what + url + " (" + reason + ")", "page " + url + ": " + reason);
    }
    if (r.status >= 400)
        return {};
    bool whole = true;
    std::string text = DecodePage(r.body, bm, kind, &whole);
    if (!whole) {
        const bool utf8 = IsUtf8Page(bm, kind);
        reportBadPage(
            "页面编码有误：" + url + (utf8 ? " (含有不成UTF-8字符的字节)" : " (含有不成GBK字符的字节)"),
            "page " + url + ": bytes that form no character in " + (utf8 ? "UTF-8" : "GBK"));
    }
    return text;
}

// Pauses when the searched count is a multiple of pauseEvery: with 100, at 100, 200 and so on, but
// not at 0. Waiting on controllerWake_ lets stop() cut the pause short, while other wake-ups leave
// it running.
void SearchRun::applyPauseRule() {
    if (!settings_.pauseRule || settings_.pauseEvery <= 0)
        return;
    const int n = searchedCount_.load();
    if (n <= 0 || n % settings_.pauseEvery != 0)
        return;
    std::unique_lock<std::mutex> lock(wakeMutex_);
    controllerWake_.wait_for(lock, std::chrono::seconds(settings_.pauseSeconds),
                             [this] { return stopping(); });
}

std::string SearchRun::expandSearchUrl(const std::string& url, int engineId) {
    SearchUrlContext ctx;
    ctx.searchKey = key_;
    ctx.searchRegion = region_;
    ctx.searchMode = mode_;
    EngineStore& engines = crawler_->store_.engines();
    // A failed lookup is reported as a debug line and yields an empty code, so the URL is still
    // expanded.
    ctx.regionCode = [&engines, this](const std::string& region, int id) {
        const Result<QString> code = engines.regionCode(QString::fromStdString(region), id);
        if (!code) {
            debug("地区代码：" + code.status().message().toStdString());
            return std::string();
        }
        return code->toStdString();
    };
    return ExpandSearchUrl(url, engineId, ctx);
}

CompanyStore& SearchRun::companies() {
    return crawler_->store_.companies();
}

// A failed read ends the whole search, not just the engine concerned, and the search is stopped
// before the signal goes out.
void SearchRun::storeReadFailed(const Status& failure) {
    debug("读取记录失败：" + failure.message().toStdString());
    crawler_->StopSearch();
    emit crawler_->saveFailed(failure.message());
}

void SearchRun::controllerLoop() {
    while (!stopping()) {
        bool anyFree = false;
        for (auto& s : slots_)
            anyFree = anyFree || s->free.load();
        if (anyFree)
            onOwner([this] { MainDown(); });
        std::unique_lock<std::mutex> lock(wakeMutex_);
        // slotFreed_ stays set until it is cleared below, so a slot released between the scan
        // above and this wait ends the wait at once. The 100 ms limit makes the scan repeat even
        // without a notification.
        controllerWake_.wait_for(lock, std::chrono::milliseconds(100),
                                 [this] { return stopping() || slotFreed_; });
        slotFreed_ = false;
    }
}

// Hands waiting engines to free slots, and is where the search ends by itself once no engine is
// unfinished. It changes list records, so it is called through onOwner.
void SearchRun::MainDown() {
    if (stopping() || listReloaded())
        return;
    if (list_->CountUnfinishedEngines() == 0) {
        crawler_->StopSearch();
        emit crawler_->searchCompleted();
        return;
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
        SearchSlot& slot = *slots_[i];
        if (!slot.free)
            continue;
        const int row = list_->GetNextEngine(crawler_->lastHandedRow_);
        if (row < 0)
            continue;
        // Stored before the next slot is served, so that slot's search for an engine continues
        // from this row.
        crawler_->lastHandedRow_ = row;
        if (slot.thread)
            slot.thread.reset();  // the previous engine's thread has finished its walk
        TEngine& record = list_->engine(row);
        const std::vector<std::string> urls = SplitText(record.tableurl, "^");
        // PageIndex counts only when tableurl holds several URLs separated by "^". With three
        // URLs, 0 to 2 are valid and a saved 3 restarts at 0; the max with 1 keeps index 0 valid
        // for an empty list.
        int urlIndex = urls.size() >= 2 ? record.PageIndex : 0;
        if (urlIndex < 0 || urlIndex >= static_cast<int>(std::max<size_t>(urls.size(), 1))) {
            // The engine was edited since its progress was saved: start it again from its first URL.
            urlIndex = 0;
            record.PageIndex = 0;
            record.wcpage = 0;
        }
        // An engine that has not been searched since it was reset (or since the keyword changed)
        // begins a new walk; a paused one resumes its walk and skips the companies it stored. The
        // walk's thread reads which those are.
        const bool newWalk = record.zt == kStatusWaiting;
        slot.engineRow = row;
        slot.sources = SourceKeySet();
        slot.pending = 0;
        slot.thread = std::make_unique<TSearchThread>(this, static_cast<int>(i), record, row,
                                                      ListItemOrEmpty(urls, urlIndex), urlIndex, newWalk);
        slot.engine = slot.thread->engine();
        list_->setConnecting(row);
        // Must come after newWalk is taken from zt, or every walk would look like a resumed one.
        record.zt = kStatusSearching;
        // Cleared before the thread starts; in the other order this write could overwrite a
        // release by a very short walk and leave the slot occupied.
        slot.free = false;
        slot.thread->start();
    }
}

void SearchRun::clearQueues() {
    {
        std::lock_guard<std::mutex> lock(jobsMutex_);
        jobs_.clear();
        queuedJobs_ = 0;
    }
    filter_.clear();
}

// Rebuilds the filter from the links still queued or in flight. Links of finished jobs are
// forgotten and no longer count as duplicates.
void SearchRun::restoreFilter() {
    filter_.clear();
    std::lock_guard<std::mutex> lock(jobsMutex_);
    for (const Job& j : jobs_)
        filter_.insert(j.link);
    for (const auto& [index, link] : inFlight_)
        filter_.insert(link);
}

int SearchRun::FindSearchSlot(int engineRow) const {
    for (size_t i = 0; i < slots_.size(); ++i) {
        // A released slot keeps its old engineRow, so the row alone does not show that the engine
        // is being searched.
        if (!slots_[i]->free && slots_[i]->engineRow == engineRow)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace torvane

#include "crawl/search.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include "crawl/company.h"
#include "crawl/match.h"
#include "fetch/decode.h"
#include "fetch/fetch.h"
#include "fetch/fetcher.h"
#include "store/regions.h"
#include "util/expr.h"
#include "util/numbers.h"
#include "util/regex.h"
#include "util/strings.h"
#include "util/url.h"

namespace torvane {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Calls handed from the crawl threads to the owner thread. A crawl thread queues a call and, for a
// blocking one, waits until the owner thread has run it; the owner thread is woken through an event
// descriptor watched by its event loop and runs the queued calls one by one, in the order they came.
// Calls queued while a previous one is still waiting are run in the same wake-up. Every hand-over goes
// through the queue's own mutex, so what a call reads was written before it was queued.
class OwnerCalls {
public:
    OwnerCalls() : owner_(std::this_thread::get_id()) {
        fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "eventfd");
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { runQueued(); });
    }
    ~OwnerCalls() {
        notifier_.reset();
        ::close(fd_);
    }
    OwnerCalls(const OwnerCalls&) = delete;
    OwnerCalls& operator=(const OwnerCalls&) = delete;

    // Runs f on the owner thread and returns when it has run (at once when called there).
    template <typename F>
    void call(F&& f) {
        if (std::this_thread::get_id() == owner_) {
            f();
            return;
        }
        using Fn = std::remove_reference_t<F>;
        std::condition_variable ran;
        bool done = false;
        push(Call{[](void* p) { (*static_cast<Fn*>(p))(); }, &f, {}, &ran, &done});
        std::unique_lock<std::mutex> lock(mutex_);
        ran.wait(lock, [&] { return done; });
    }
    bool onOwnerThread() const { return std::this_thread::get_id() == owner_; }
    // Queues f to run on the owner thread and returns at once.
    void post(std::function<void()> f) { push(Call{nullptr, nullptr, std::move(f), nullptr, nullptr}); }

private:
    struct Call {
        void (*invoke)(void*);  // blocking call: runs *arg
        void* arg;
        std::function<void()> posted;  // posted call
        std::condition_variable* ran;  // blocking call: told when done
        bool* done;
    };

    void push(Call c) {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wake = queue_.empty();
            queue_.push_back(std::move(c));
        }
        // A queue that was not empty already has a wake-up on its way or is being run.
        if (wake) {
            const std::uint64_t one = 1;
            while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
            }
        }
    }

    // Owner thread. One call at a time leaves the queue, so a call that runs a nested event loop
    // keeps the order of the calls after it.
    void runQueued() {
        std::uint64_t count;
        while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
        }
        while (true) {
            Call c;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (queue_.empty())
                    return;
                c = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                if (c.invoke)
                    c.invoke(c.arg);
                else
                    c.posted();
            } catch (...) {
                // The caller must not wait forever; the crawl's calls do not throw.
            }
            if (c.done) {
                std::lock_guard<std::mutex> lock(mutex_);
                *c.done = true;
                c.ran->notify_one();
            }
        }
    }

    const std::thread::id owner_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::mutex mutex_;
    std::deque<Call> queue_;
};

// A company-page job: the engine row, the page address (two joined by "^" for a second page) and the
// link as the list page gave it (the duplicate filter's key).
struct Job {
    int engineRow = 0;
    std::string url;
    std::string link;
};

class TSearchThread;

// One search slot. pending and ready are shared between the slot's search thread and the analysis
// threads; everything else is used on the owner thread.
struct SearchSlot {
    std::atomic<int> pending{0};
    std::atomic<bool> ready{true};
    std::atomic<bool> free{true};
    std::atomic<int> page{0};
    // True while the search thread works on a list page (from taking its number until its links are
    // queued). The ready flag cannot tell this: analysis threads set it when they finish a job.
    std::atomic<bool> walking{false};
    int engineRow = -1;
    std::shared_ptr<const TEngine> engine;  // snapshot of the record taken when the engine got the slot
    // Keys of the companies the engine has stored or queued (owner thread only): its walk never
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

// State of one search from start to the end of its last thread.
class SearchRun {
public:
    SearchRun(Crawler* crawler, int slotCount);
    ~SearchRun();

    void start();
    void stop();
    bool stopping() const { return stopping_.load(); }
    bool finished() const { return liveThreads_ == 0; }

    // Owner thread.
    void MainDown();
    void rewindInterruptedPages();
    void clearQueues();
    void restoreFilter();
    bool listReloaded() const { return crawler_->engineList_->generation() != listGeneration_; }

    template <typename F>
    void onOwner(F&& f) {
        crawler_->ownerCalls_->call(std::forward<F>(f));
    }
    bool debugMode() const { return crawler_->debugMode(); }
    // The line goes out as the crawler's debugLine signal on the owner thread, in the order written.
    void debug(const std::string& line) {
        if (!debugMode())
            return;
        Crawler* crawler = crawler_;
        if (crawler->ownerCalls_->onOwnerThread()) {
            emit crawler->debugLine(Q(line));
            return;
        }
        crawler->ownerCalls_->post([crawler, text = Q(line)] { emit crawler->debugLine(text); });
    }
    void applyPauseRule();
    void waitFor(std::chrono::milliseconds ms, std::condition_variable& cv, std::mutex& m,
                 const std::function<bool()>& ready);
    // Fetches a page of an engine through the run's fetcher and decodes it by the engine's encoding.
    // An empty page is a page without content; in debug mode a line says why a page is empty, cut or
    // an error page.
    std::string fetch(const std::string& url, bool socketPath, bool referer, int bm, PageKind kind) {
        const FetchResult r =
            fetcher_->Fetch(PageRequest{url, socketPath ? FetchPath::Socket : FetchPath::Client, referer},
                            fetchStop_.get_token());
        if (debugMode() && (!r.ok() || r.status >= 400)) {
            const char* what = r.cut ? "页面截断：" : r.body.empty() ? "下载失败：" : "页面出错：";
            std::string reason = r.status > 0 ? "HTTP " + std::to_string(r.status) : std::string();
            if (!r.ok())
                reason += (reason.empty() ? "" : ", ") + r.error;
            debug(what + url + " (" + reason + ")");
        }
        return DecodePage(r.body, bm, kind);
    }
    void threadStarted() { ++liveThreads_; }
    void threadEnded();

    Crawler* const crawler_;
    EngineListModel* const list_;
    const CrawlSettings settings_;
    const int mode_;
    const std::string key_;
    const std::string region_;
    const quint64 listGeneration_;
    std::shared_ptr<PageFetcher> fetcher_;
    std::stop_source fetchStop_;  // requested by stop(): ends the fetches still waiting for their host
    std::atomic<bool> stopping_{false};
    std::atomic<int> searchedCount_{0};
    // Number of jobs in jobs_, written on the owner thread (under wakeMutex_ when it grows) and read by
    // the analysis threads to tell whether asking for a job is worth a call.
    std::atomic<int> queuedJobs_{0};
    std::vector<std::unique_ptr<SearchSlot>> slots_;
    std::vector<std::thread> fxThreads_;
    std::thread controller_;
    int liveThreads_ = 0;  // owner thread

    // Owner thread: the job list, the duplicate filter and the jobs being analysed.
    std::deque<Job> jobs_;
    std::unordered_set<std::string> filter_;
    std::unordered_map<int, std::string> inFlight_;  // analysis thread -> link of its job

    std::mutex wakeMutex_;
    std::condition_variable jobsWake_;
    std::condition_variable controllerWake_;

    void controllerLoop();
    void fxLoop(int index);
    bool MainFX(int index);
    // False when the job ended before its companies were handed to the owner thread.
    bool CompanyFX(const Job& job, int slot, int index, const TEngine& engine);
    void saveCompany(const Job& job, const CompanyFields& f, std::vector<CompanyRow>& rows);
    int FindSearchSlot(int engineRow) const;
    std::string expandSearchUrl(const std::string& url, int engineId) const;
};

// The thread of one search slot: walks one engine's list URLs and pages.
class TSearchThread {
public:
    TSearchThread(SearchRun* run, int slot, const TEngine& engine, int engineRow, std::string currentUrl,
                  int urlIndex)
        : run_(run),
          slot_(*run->slots_[static_cast<size_t>(slot)]),
          slotIndex_(slot),
          engine_(std::make_shared<const TEngine>(engine)),
          tableurl_(engine.tableurl),
          TABLETEMPLATE_(engine.TABLETEMPLATE),
          currentUrl_(std::move(currentUrl)),
          pageCount_(engine.PAGECOUNT),
          page_(engine.wcpage),
          engineRow_(engineRow),
          urlIndex_(urlIndex),
          urlList_(SplitText(engine.tableurl, "^")),
          urlCount_(static_cast<int>(urlList_.size())) {
        slot_.page = page_;
    }
    ~TSearchThread() { join(); }

    void start() {
        run_->threadStarted();
        thread_ = std::thread([this] {
            loop();
            run_->threadEnded();
        });
    }
    void join() {
        if (thread_.joinable())
            thread_.join();
    }
    std::shared_ptr<const TEngine> engine() const { return engine_; }

private:
    void loop();
    void MainSearch();
    void SearchUrl();
    void TableFX(const std::string& sURL);
    void readPageCount(const std::string& html);
    void queueLinks(const std::vector<std::string>& links, const std::string& exclusion,
                    const std::string& sURL);
    void showProgress();
    bool stopping() const { return done_ || run_->stopping(); }

    SearchRun* const run_;
    SearchSlot& slot_;
    const int slotIndex_;
    std::shared_ptr<const TEngine> engine_;
    std::string tableurl_;
    std::string TABLETEMPLATE_;
    std::string pagecs_;
    std::string currentUrl_;
    int pageCount_;
    int page_;
    const int engineRow_;
    int urlIndex_;
    std::vector<std::string> urlList_;
    int urlCount_;
    bool done_ = false;
    std::thread thread_;
};

// ---------------------------------------------------------------------------------------------
// SearchRun

SearchRun::SearchRun(Crawler* crawler, int slotCount)
    : crawler_(crawler),
      list_(crawler->engineList_),
      settings_(crawler->settings_),
      mode_(crawler->searchMode_),
      key_(crawler->searchKey_.toStdString()),
      region_(crawler->searchRegion_.toStdString()),
      listGeneration_(crawler->engineList_->generation()) {
    fetcher_ = MakeCrawlFetcher(FetchSettings{settings_.timeoutSeconds, settings_.maxPageMB,
                                              settings_.hostConnections, settings_.hostPauseMs,
                                              std::max(1, settings_.maxThread)});
    for (int i = 0; i < slotCount; ++i)
        slots_.push_back(std::make_unique<SearchSlot>());
}

SearchRun::~SearchRun() {
    for (auto& s : slots_)
        s->thread.reset();
    for (std::thread& t : fxThreads_)
        if (t.joinable())
            t.join();
    if (controller_.joinable())
        controller_.join();
}

void SearchRun::start() {
    const int fxCount = std::max(1, settings_.maxThread);
    for (int i = 0; i < fxCount; ++i) {
        threadStarted();
        fxThreads_.emplace_back([this, i] {
            fxLoop(i);
            threadEnded();
        });
    }
    threadStarted();
    controller_ = std::thread([this] {
        controllerLoop();
        threadEnded();
    });
}

void SearchRun::stop() {
    stopping_ = true;
    fetchStop_.request_stop();
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        jobsWake_.notify_all();
        controllerWake_.notify_all();
    }
    for (auto& s : slots_)
        s->notify();
}

void SearchRun::threadEnded() {
    crawler_->ownerCalls_->post([this] {
        if (--liveThreads_ == 0 && stopping())
            crawler_->runEnded(this);
    });
}

void SearchRun::waitFor(std::chrono::milliseconds ms, std::condition_variable& cv, std::mutex& m,
                        const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, ms, [&] { return stopping() || ready(); });
}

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

std::string SearchRun::expandSearchUrl(const std::string& url, int engineId) const {
    SearchUrlContext ctx;
    ctx.searchKey = key_;
    ctx.searchRegion = region_;
    ctx.searchMode = mode_;
    ctx.regionCode = [](const std::string& region, int id) {
        return GetRegionCode(QString::fromStdString(region), id).toStdString();
    };
    return ExpandSearchUrl(url, engineId, ctx);
}

void SearchRun::controllerLoop() {
    while (!stopping()) {
        bool anyFree = false;
        for (auto& s : slots_)
            anyFree = anyFree || s->free.load();
        if (anyFree)
            onOwner([this] { MainDown(); });
        std::unique_lock<std::mutex> lock(wakeMutex_);
        controllerWake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping(); });
    }
}

void SearchRun::MainDown() {
    if (stopping())
        return;
    if (listReloaded())
        return;
    if (list_->CountUnfinishedEngines() == 0) {
        crawler_->S4Click();
        emit crawler_->searchCompleted();
        return;
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
        SearchSlot& slot = *slots_[i];
        if (!slot.free)
            continue;
        const int row = list_->GetNextEngine(crawler_->fsIndex_);
        if (row < 0)
            continue;
        crawler_->fsIndex_ = row;
        if (slot.thread)
            slot.thread.reset();  // the previous engine's thread has finished its walk
        TEngine& record = list_->engine(row);
        const std::vector<std::string> urls = SplitText(record.tableurl, "^");
        int urlIndex = urls.size() >= 2 ? record.PageIndex : 0;
        if (urlIndex < 0 || urlIndex >= static_cast<int>(std::max<size_t>(urls.size(), 1))) {
            // The engine was edited since its progress was saved: start it again from its first URL.
            urlIndex = 0;
            record.PageIndex = 0;
            record.wcpage = 0;
        }
        std::string currentUrl = expandSearchUrl(ListItemOrEmpty(urls, urlIndex), record.ID);
        slot.engineRow = row;
        slot.sources = StoredSourceKeys(record.ID);
        slot.pending = 0;
        slot.ready = true;
        slot.thread = std::make_unique<TSearchThread>(this, static_cast<int>(i), record, row,
                                                      std::move(currentUrl), urlIndex);
        slot.engine = slot.thread->engine();
        list_->setStatusText(row, QStringLiteral("登录中"));
        record.zt = kStatusSearching;
        slot.free = false;
        slot.thread->start();
    }
}

void SearchRun::rewindInterruptedPages() {
    // A list page whose jobs were not all analysed is walked again when the engine resumes; its
    // companies already stored are skipped then.
    for (auto& s : slots_) {
        if (s->free || s->engineRow < 0 || s->engineRow >= list_->count())
            continue;
        if (!s->walking && s->pending <= 0)
            continue;
        TEngine& record = list_->engine(s->engineRow);
        record.wcpage = std::max(0, s->page.load() - 1);
        list_->refreshResultCount(s->engineRow);
    }
}

void SearchRun::clearQueues() {
    jobs_.clear();
    queuedJobs_ = 0;
    filter_.clear();
}

void SearchRun::restoreFilter() {
    filter_.clear();
    for (const Job& j : jobs_)
        filter_.insert(j.link);
    for (const auto& [index, link] : inFlight_)
        filter_.insert(link);
}

int SearchRun::FindSearchSlot(int engineRow) const {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (!slots_[i]->free && slots_[i]->engineRow == engineRow)
            return static_cast<int>(i);
    return 0;
}

void SearchRun::fxLoop(int index) {
    while (!stopping()) {
        if (queuedJobs_.load() > 0 && MainFX(index))
            continue;
        std::unique_lock<std::mutex> lock(wakeMutex_);
        jobsWake_.wait_for(lock, std::chrono::milliseconds(100),
                           [this] { return stopping() || queuedJobs_.load() > 0; });
    }
}

bool SearchRun::MainFX(int index) {
    if (stopping())
        return false;
    applyPauseRule();
    bool taken = false;
    Job job;
    int slot = 0;
    std::shared_ptr<const TEngine> engine;
    onOwner([&] {  // GetNewPage
        if (jobs_.empty() || stopping())
            return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        --queuedJobs_;
        slot = FindSearchSlot(job.engineRow);
        slots_[static_cast<size_t>(slot)]->ready = false;
        engine = slots_[static_cast<size_t>(slot)]->engine;
        inFlight_[index] = job.link;
        taken = true;
    });
    if (!taken)
        return false;
    SearchSlot& s = *slots_[static_cast<size_t>(slot)];
    // A job whose companies were handed over leaves inFlight_ in that same call.
    if (!engine || !CompanyFX(job, slot, index, *engine))
        onOwner([&] { inFlight_.erase(index); });
    --s.pending;
    s.ready = true;
    s.notify();
    return true;
}

bool SearchRun::CompanyFX(const Job& job, int slot, int index, const TEngine& engine) {
    (void)slot;
    bool handedOver = false;
    try {
        const std::vector<std::string> urls = SplitText(job.url, "^");
        const bool socketPath = engine.refererbz && !engine.PageNorefererbz;
        std::string text;
        for (size_t i = 0; i < urls.size(); ++i) {
            if (stopping())
                return false;
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (i == 0)
                text = fetch(urls[i], socketPath, true, engine.bm, PageKind::Company);
            else
                text += fetch(urls[i], socketPath, true, engine.bm, PageKind::Company);
            if (debugMode())
                debug("匹配的页面：" + urls[i] + "\n" + std::string(65, '*') + "\n" + text);
        }
        const std::string firstUrl = urls.empty() ? std::string() : urls[0];
        const CompanyFields f = GetCompany(firstUrl, text, engine, [&](const std::string& url) {
            return fetch(url, false, false, engine.bm, PageKind::Company);
        });
        std::vector<CompanyRow> rows = CompanyRows(f, job.url, engine.ID);
        onOwner([&] {  // SaveCompany for every value, then the job is no longer in flight
            handedOver = true;
            saveCompany(job, f, rows);
            inFlight_.erase(index);
        });
    } catch (...) {
        // A failing job yields no company; the crawl goes on.
    }
    return handedOver;
}

void SearchRun::saveCompany(const Job& job, const CompanyFields& f, std::vector<CompanyRow>& rows) {
    if (stopping() || listReloaded())
        return;
    if (f.name.empty())
        debug("公司名未获取到:" + job.url);
    const size_t n = rows.size();
    if (n == 0) {
        debug("出错页面:" + job.url);
        return;
    }
    for (CompanyRow& row : rows) {
        crawler_->addResultRow(std::move(row));
        searchedCount_ = crawler_->searchedCount_;
    }
    if (job.engineRow < list_->count()) {
        list_->engine(job.engineRow).resultcount += static_cast<int>(n);
        list_->refreshResultCount(job.engineRow);
    }
    crawler_->autoSaveIfFull();
}

// ---------------------------------------------------------------------------------------------
// TSearchThread

void TSearchThread::loop() {
    while (!stopping()) {
        if (slot_.ready && slot_.pending <= 0) {
            MainSearch();
            continue;
        }
        std::unique_lock<std::mutex> lock(slot_.mutex);
        slot_.wake.wait_for(lock, std::chrono::milliseconds(100),
                            [this] { return stopping() || (slot_.ready && slot_.pending <= 0); });
    }
}

void TSearchThread::MainSearch() {
    try {
        SearchUrl();
    } catch (...) {
        slot_.ready = true;
    }
}

void TSearchThread::showProgress() {
    run_->onOwner([this] {
        if (run_->stopping() || run_->listReloaded())
            return;
        EngineListModel* list = run_->list_;
        list->setPagesText(engineRow_, Q(std::to_string(page_) + "/" + std::to_string(pageCount_)));
        list->engine(engineRow_).PAGECOUNT = pageCount_;
        list->setStatusText(engineRow_, Q(SearchingText(urlIndex_)));
    });
}

void TSearchThread::SearchUrl() {
    if (stopping() || slot_.pending > 0)
        return;
    if (page_ < pageCount_) {
        slot_.ready = false;
        ++page_;
        slot_.page = page_;
        slot_.walking = true;
        run_->onOwner([this] {
            if (run_->stopping() || run_->listReloaded())
                return;
            TEngine& record = run_->list_->engine(engineRow_);
            record.wcpage = page_;
            pagecs_ = record.pagecs;
        });
        std::string url;
        try {
            url = ExpandPageUrl(currentUrl_, page_);
        } catch (const ExprError& e) {
            run_->debug("列表页面：" + currentUrl_ + " (" + e.what() + ")");
            slot_.walking = false;
            slot_.ready = true;
            showProgress();
            return;
        }
        run_->debug("列表页面：" + url);
        run_->debug("页面模板：" + TABLETEMPLATE_);
        try {
            TableFX(url);
        } catch (...) {
            // The rest of this list page is given up; the engine goes on with its next page.
        }
        slot_.walking = false;
        slot_.ready = true;
        showProgress();
    } else if (urlIndex_ < urlCount_ - 1) {
        ++urlIndex_;
        page_ = 0;
        slot_.page = 0;
        run_->onOwner([this] {
            if (run_->stopping() || run_->listReloaded())
                return;
            TEngine& record = run_->list_->engine(engineRow_);
            record.PageIndex = urlIndex_;
            record.wcpage = 0;
            currentUrl_ = run_->expandSearchUrl(urlList_[static_cast<size_t>(urlIndex_)], record.ID);
            run_->list_->setStatusText(engineRow_, Q(SearchingText(urlIndex_)));
        });
    } else {
        run_->onOwner([this] {
            if (run_->stopping() || run_->listReloaded())
                return;
            run_->list_->engine(engineRow_).zt = kStatusDone;
            run_->list_->setStatusText(engineRow_, QStringLiteral("搜索完成"));
        });
        done_ = true;
        slot_.free = true;
        std::lock_guard<std::mutex> lock(run_->wakeMutex_);
        run_->controllerWake_.notify_all();
    }
}

void TSearchThread::readPageCount(const std::string& html) {
    const auto [expression, arithmetic] = SplitAtFirst(pagecs_, "||");
    auto compiled = regex::Compile(expression);
    if (!compiled)
        return;
    std::string v;
    bool matched = false;
    regex::ForEachMatch(*compiled, html, [&](const regex::RegexMatch& m) {
        v = std::string(m.Group(1));
        matched = true;
        return false;
    });
    if (!matched)
        return;
    try {
        if (!arithmetic.empty())
            v = EvalExpression(ReplaceAll(arithmetic, "(ID)", v));
    } catch (const ExprError&) {
        return;
    }
    pageCount_ = DigitsToInt(v);
}

void TSearchThread::TableFX(const std::string& sURL) {
    run_->applyPauseRule();
    const TEngine& e = *engine_;
    const bool keywordFirstPage = run_->mode_ == 1 && page_ == 1;
    if (TABLETEMPLATE_.empty()) {
        if (!keywordFirstPage) {
            queueLinks({sURL}, std::string(), sURL);
            return;
        }
        const std::string html = run_->fetch(sURL, e.refererbz, false, e.bm, PageKind::List);
        readPageCount(html);
        return;
    }
    const std::string html = run_->fetch(sURL, e.refererbz, false, e.bm, PageKind::List);
    if (html.empty())
        return;
    for (const std::string& alternative : SplitText(TABLETEMPLATE_, "$$")) {
        if (stopping())
            break;
        const auto [rule, urlTemplate] = SplitAtFirst(alternative, "||");
        if (keywordFirstPage)
            readPageCount(html);
        const auto [expression, exclusion] = SplitAtFirst(rule, "$N$");
        auto compiled = regex::Compile(expression);
        if (!compiled)
            return;
        std::vector<std::string> links;
        regex::ForEachMatch(*compiled, html, [&](const regex::RegexMatch& m) {
            std::string link;
            if (urlTemplate.empty()) {
                link = CleanLink(m.Whole());
            } else {
                link = ExpandPageUrl(ReplaceAll(urlTemplate, "(ID)", CleanLink(m.Group(1))), 0);
                if (!link.empty() && link[0] == '^')
                    link = CleanLink(m.Whole()) + link;
            }
            links.push_back(std::move(link));
            return true;
        });
        queueLinks(links, exclusion, sURL);
    }
}

void TSearchThread::queueLinks(const std::vector<std::string>& links, const std::string& exclusion,
                               const std::string& sURL) {
    if (links.empty())
        return;
    run_->onOwner([&] {
        if (run_->stopping())
            return;
        bool queued = false;
        for (size_t i = 0; i < links.size(); ++i) {
            const std::string& link = links[i];
            run_->debug("页面：" + link);
            if (run_->filter_.count(link)) {
                run_->debug("过滤重复：" + link);
                continue;
            }
            const std::string full = JoinUrl(sURL, link);
            if (!exclusion.empty() && full.find(exclusion) != std::string::npos)
                continue;
            run_->filter_.insert(link);
            // A company stored before (a page walked again after a stop) or already queued by this
            // engine (a link on every list page) is not fetched again.
            if (!slot_.sources.insert(SourceKey(SplitAtFirst(full, "^").first)))
                continue;
            ++slot_.pending;
            run_->jobs_.push_back(Job{engineRow_, full, link});
            queued = true;
        }
        if (queued) {
            std::lock_guard<std::mutex> lock(run_->wakeMutex_);
            run_->queuedJobs_ = static_cast<int>(run_->jobs_.size());
            run_->jobsWake_.notify_all();
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Crawler

Crawler::Crawler(EngineListModel* categoryList, EngineListModel* keywordList, ResultListModel* results,
                 QObject* parent)
    : QObject(parent),
      categoryList_(categoryList),
      keywordList_(keywordList),
      results_(results),
      ownerCalls_(std::make_unique<OwnerCalls>()) {
    engineList_ = categoryList_;
}

Crawler::~Crawler() {
    S4Click();
    waitForThreads();
}

bool Crawler::isSearching() const {
    return run_ != nullptr;
}

bool Crawler::hasRunningThreads() const {
    return run_ != nullptr || !ending_.empty();
}

namespace {

// Runs the owner thread's event loop until done() holds; checked whenever signal fires and every
// 100 ms besides.
template <typename Signal>
void RunEventsUntil(Crawler* crawler, Signal signal, const std::function<bool()>& done) {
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

QString Crawler::elapsedText() const {
    return Q(ElapsedText(startTime_));
}

QString Crawler::B1Click(SearchTab tab, const QString& keyword, const QString& region) {
    if (run_)
        return {};
    if (tab == SearchTab::Keyword) {
        const QString key = keyword.trimmed();
        if (key.isEmpty() || key == QStringLiteral("在这里输入关键字"))
            return QStringLiteral("请先输入关键字");
        searchKey_ = key;
        if (searchKey_ != lastSearchKey_) {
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
    const int n = std::min(engineList_->CountUnfinishedEngines(), std::max(1, settings_.maxSearch));
    if (n == 0)
        return {};
    results_->clear();
    savedRows_ = 0;
    emit searchingChanged(true);
    startTime_ = std::chrono::steady_clock::now();
    searchMode_ = static_cast<int>(tab);
    searchedCount_ = 0;
    fsIndex_ = -1;
    searchRegion_ = tab == SearchTab::Keyword ? region : QString();
    run_ = std::make_unique<SearchRun>(this, n);
    run_->start();
    return {};
}

void Crawler::S4Click() {
    if (!run_)
        return;
    emit statusText(0, QStringLiteral("正在结束搜索"));
    emit searchingChanged(false);
    run_->stop();
    run_->rewindInterruptedPages();
    run_->clearQueues();
    if (!run_->listReloaded()) {
        for (int i = 0; i < engineList_->count(); ++i) {
            const QString s = engineList_->statusText(i);
            if (s == QStringLiteral("登录中") || s.startsWith(QStringLiteral("搜索中"))) {
                engineList_->engine(i).zt = kStatusPaused;
                engineList_->setStatusText(i, QStringLiteral("搜索暂停"));
            }
        }
    }
    SaveSearchResults();
    emit statusText(0, QString());
    SearchRun* run = run_.get();
    ending_.push_back(std::move(run_));
    if (run->finished())
        runEnded(run);
}

void Crawler::runEnded(SearchRun* run) {
    auto it = std::find_if(ending_.begin(), ending_.end(), [run](const auto& p) { return p.get() == run; });
    if (it == ending_.end())
        return;
    std::unique_ptr<SearchRun> owned = std::move(*it);
    ending_.erase(it);
    owned.reset();  // joins the threads, which have all left their loops
    if (!hasRunningThreads())
        emit threadsEnded();
}

void Crawler::addResultRow(CompanyRow row) {
    ++searchedCount_;
    results_->append(std::move(row));
    emit statusText(2, QStringLiteral("已搜索：%1").arg(searchedCount_));
    emit statusText(3, QStringLiteral("搜索用时：") + elapsedText());
}

void Crawler::autoSaveIfFull() {
    if (settings_.autoSaveRows <= 0 || results_->count() < settings_.autoSaveRows)
        return;
    emit statusText(0, QStringLiteral("正在暂存数据"));
    ClearLsv();
}

void Crawler::ClearLsv() {
    SaveSearchResults();
    results_->clear();
    savedRows_ = 0;
}

void Crawler::SaveSearchResults() {
    if (saving_)
        return;
    saving_ = true;
    emit statusText(0, QStringLiteral("正在保存搜索状态"));
    const bool keyword = engineList_ == keywordList_;
    for (int i = 0; i <= fsIndex_ && i < engineList_->count(); ++i) {
        if (!engineList_->isChecked(i))
            continue;
        const TEngine& e = engineList_->engine(i);
        EngineProgress stored;
        if (!ReadEngineProgress(e.ID, &stored))
            continue;
        if (stored.zt == e.zt && stored.resultcount == e.resultcount && stored.wcpage == e.wcpage &&
            stored.PageIndex == e.PageIndex)
            continue;
        EngineProgress now{e.zt, e.resultcount, e.wcpage, e.PageIndex, e.PAGECOUNT};
        WriteEngineProgress(e.ID, now, keyword && e.PAGECOUNT > 1);
    }
    emit statusText(0, QStringLiteral("正在保存搜索结果"));
    const std::vector<CompanyRow>& rows = results_->rows();
    if (savedRows_ < static_cast<int>(rows.size())) {
        std::vector<CompanyRow> batch(rows.begin() + savedRows_, rows.end());
        emit saveProgress(0, static_cast<int>(batch.size()));
        SaveCompanyRows(batch);
        emit saveProgress(static_cast<int>(batch.size()), static_cast<int>(batch.size()));
        savedRows_ = static_cast<int>(rows.size());
    }
    if (run_)
        run_->restoreFilter();
    emit statusText(0, QString());
    saving_ = false;
}

void Crawler::resetRow(EngineListModel* list, int row) {
    TEngine& e = list->engine(row);
    e.zt = kStatusWaiting;
    e.resultcount = 0;
    e.wcpage = 0;
    e.PageIndex = 0;
    if (list->isKeywordList())
        e.PAGECOUNT = 1;
    EngineProgress p{0, 0, 0, 0, e.PAGECOUNT};
    WriteEngineProgress(e.ID, p, list->isKeywordList());
    list->refreshTexts(row);
}

void Crawler::ClearEngineData(EngineListModel* list, int row) {
    if (!list || row < 0 || row >= list->count())
        return;
    resetRow(list, row);
    DeleteCompaniesOfEngines({list->engine(row).ID});
    emit companiesChanged();
    results_->clear();
    savedRows_ = 0;
}

void Crawler::ResetAllEngines(EngineListModel* list, int hy, int dq) {
    if (!list)
        return;
    const bool keyword = list->isKeywordList();
    if (!keyword && hy <= 0 && dq <= 0)
        return;
    DeleteCompaniesOfEngines(EngineIdsOf(keyword ? 0 : hy, keyword ? 0 : dq, keyword));
    for (int i = 0; i < list->count(); ++i)
        resetRow(list, i);
    emit companiesChanged();
    results_->clear();
    savedRows_ = 0;
}

}  // namespace torvane

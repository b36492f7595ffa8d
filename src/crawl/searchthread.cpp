// The walk of one engine's list pages.
#include <cmath>

#include "crawl/engine.h"
#include "crawl/match.h"
#include "crawl/searchrun.h"
#include "store/store.h"
#include "util/expr.h"
#include "util/log.h"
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

TSearchThread::TSearchThread(SearchRun* run, int slot, const TEngine& engine, int engineRow,
                             std::string listUrl, int urlIndex, bool newWalk)
    : run_(run),
      slot_(*run->slots_[static_cast<size_t>(slot)]),
      engine_(std::make_shared<const TEngine>(engine)),
      TABLETEMPLATE_(engine.TABLETEMPLATE),
      pagecs_(engine.pagecs),
      currentUrl_(std::move(listUrl)),
      pageCount_(engine.PAGECOUNT),
      page_(engine.wcpage),
      engineRow_(engineRow),
      urlIndex_(urlIndex),
      urlList_(SplitText(engine.tableurl, "^")),
      urlCount_(static_cast<int>(urlList_.size())),
      newWalk_(newWalk) {}

void TSearchThread::start() {
    run_->threadStarted();
    thread_ = std::thread([this] {
        loop();
        run_->threadEnded();
    });
}

bool TSearchThread::prepareWalk() {
    CompanyStore& companies = run_->companies();
    long long walkStart = engine_->walkStart;
    Status failure;
    if (newWalk_) {
        const Result<long long> newest = companies.newestId();
        if (newest)
            walkStart = *newest;
        else
            failure = newest.status();
    }
    Result<std::vector<std::uint64_t>> stored = failure;
    if (failure.ok())
        stored = companies.sourceKeys(engine_->ID, walkStart);
    if (stored.ok())
        currentUrl_ = run_->expandSearchUrl(currentUrl_, engine_->ID);
    bool goOn = false;
    run_->onOwner([&] {
        if (run_->stopping() || run_->listReloaded())
            return;
        if (!stored) {
            run_->storeReadFailed(stored.status());
            return;
        }
        run_->list_->engine(engineRow_).walkStart = walkStart;
        slot_.sources = SourceKeySet(*stored);
        goOn = true;
    });
    return goOn;
}

void TSearchThread::loop() {
    if (!prepareWalk())
        return;
    Step current;  // the list page whose jobs are being analysed (kind Done: none)
    while (!stopping()) {
        Step next;
        try {
            next = SearchUrl();
        } catch (...) {
            // The rest of this list page is given up; the engine goes on with its next page.
            LogCaughtException(logCrawl, ("list page " + currentUrl_).c_str());
            next.kind = Step::Page;
            next.page = page_;
            next.urlIndex = urlIndex_;
            next.pageCount = pageCount_;
        }
        {
            std::unique_lock<std::mutex> lock(slot_.mutex);
            slot_.wake.wait(lock, [this] { return stopping() || slot_.pending.load() <= 0; });
        }
        if (stopping())
            break;
        bool ended = false;
        run_->onOwner([&] {
            if (run_->stopping() || run_->listReloaded()) {
                ended = true;
                return;
            }
            apply(current, next);
        });
        if (ended || next.kind == Step::Done)
            break;
        current = std::move(next);
        if (current.kind != Step::Page)
            current.kind = Step::Done;
    }
}

TSearchThread::Step TSearchThread::SearchUrl() {
    Step step;
    if (page_ < pageCount_) {
        ++page_;
        step.kind = Step::Page;
        step.page = page_;
        step.urlIndex = urlIndex_;
        std::string url;
        try {
            url = ExpandPageUrl(currentUrl_, page_);
        } catch (const ExprError& e) {
            // A page address that cannot be worked out is skipped; the engine goes on.
            run_->debug("列表页面：" + currentUrl_ + " (" + e.what() + ")");
            step.pageCount = pageCount_;
            return step;
        }
        run_->debug("列表页面：" + url);
        run_->debug("页面模板：" + TABLETEMPLATE_);
        step.url = url;
        try {
            TableFX(url, &step);
        } catch (...) {
            // Links found before the error stay with the page.
            LogCaughtException(logCrawl, ("list page " + url).c_str());
        }
        step.pageCount = pageCount_;
        return step;
    }
    if (urlIndex_ < urlCount_ - 1) {
        ++urlIndex_;
        page_ = 0;
        const std::string next = urlList_[static_cast<size_t>(urlIndex_)];
        currentUrl_ = run_->expandSearchUrl(next, engine_->ID);
        step.kind = Step::NextUrl;
        step.urlIndex = urlIndex_;
        step.pageCount = pageCount_;
        return step;
    }
    step.kind = Step::Done;
    step.urlIndex = urlIndex_;
    step.pageCount = pageCount_;
    return step;
}

void TSearchThread::readPageCount(const std::string& html) {
    const auto [expression, arithmetic] = SplitAtFirst(pagecs_, "||");
    auto compiled = regex::Compile(expression);
    if (!compiled)
        return;
    std::string v;
    bool matched = false;
    regex::MatchBudget budget(run_->matchLimits());
    regex::ForEachMatch(*compiled, html, budget, [&](const regex::RegexMatch& m) {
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

void TSearchThread::TableFX(const std::string& sURL, Step* step) {
    run_->applyPauseRule();
    const TEngine& e = *engine_;
    const bool keywordFirstPage = run_->mode_ == 1 && page_ == 1;
    if (TABLETEMPLATE_.empty()) {
        // The list page itself is the company page; on the first page of a keyword search it only
        // tells the page count.
        if (!keywordFirstPage) {
            step->links.emplace_back(sURL, std::string());
            return;
        }
        readPageCount(run_->fetch(sURL, e.refererbz, false, e.bm, PageKind::List));
        return;
    }
    const std::string html = run_->fetch(sURL, e.refererbz, false, e.bm, PageKind::List);
    if (html.empty())
        return;
    // One budget for every alternative of the list template on this page; a stop ends it too.
    regex::MatchBudget budget(run_->matchLimits());
    for (const std::string& alternative : SplitText(TABLETEMPLATE_, "$$")) {
        if (stopping())
            break;
        // Named references, not structured bindings: the lambda below uses the template and the
        // exclusion, and clang before 16 cannot capture structured bindings.
        const auto alternativeParts = SplitAtFirst(alternative, "||");
        const std::string& rule = alternativeParts.first;
        const std::string& urlTemplate = alternativeParts.second;
        if (keywordFirstPage)
            readPageCount(html);
        const auto ruleParts = SplitAtFirst(rule, "$N$");
        const std::string& expression = ruleParts.first;
        const std::string& exclusion = ruleParts.second;
        auto compiled = regex::Compile(expression);
        if (!compiled)
            return;
        // Each link joins the page as it is found: an address template that fails on one match
        // keeps the links found before it.
        regex::ForEachMatch(*compiled, html, budget, [&](const regex::RegexMatch& m) {
            std::string link;
            if (urlTemplate.empty()) {
                link = CleanLink(m.Whole());
            } else {
                link = ExpandPageUrl(ReplaceAll(urlTemplate, "(ID)", CleanLink(m.Group(1))), 0);
                if (!link.empty() && link[0] == '^')
                    link = CleanLink(m.Whole()) + link;
            }
            step->links.emplace_back(std::move(link), exclusion);
            return true;
        });
        if (budget.ranOut()) {
            run_->debug("模板匹配超时：列表模板 " + sURL);
            break;
        }
    }
}

void TSearchThread::apply(const Step& done, const Step& next) {
    EngineListModel* list = run_->list_;
    TEngine& record = list->engine(engineRow_);
    if (done.kind == Step::Page) {
        // Every job of the page has ended and its companies are in the result list.
        record.wcpage = done.page;
        record.PageIndex = done.urlIndex;
        record.PAGECOUNT = done.pageCount;
    }
    switch (next.kind) {
        case Step::Page:
            queueLinks(next);
            list->setPagesText(engineRow_,
                               Q(std::to_string(next.page) + "/" + std::to_string(next.pageCount)));
            list->setSearching(engineRow_, next.urlIndex);
            break;
        case Step::NextUrl:
            // Every page of the list address before is done.
            record.PageIndex = next.urlIndex;
            record.wcpage = 0;
            list->setSearching(engineRow_, next.urlIndex);
            list->setPagesText(engineRow_, Q(PagesText(0, record.PAGECOUNT, list->isKeywordList())));
            break;
        case Step::Done: {
            record.zt = kStatusDone;
            list->refreshTexts(engineRow_);
            slot_.free = true;
            std::lock_guard<std::mutex> lock(run_->wakeMutex_);
            run_->slotFreed_ = true;
            run_->controllerWake_.notify_all();
            break;
        }
    }
}

// Owner thread.
void TSearchThread::queueLinks(const Step& step) {
    bool queued = false;
    for (const auto& [link, exclusion] : step.links) {
        run_->debug("页面：" + link);
        if (run_->filter_.count(link)) {
            run_->debug("过滤重复：" + link);
            continue;
        }
        const std::string full = JoinUrl(step.url, link);
        if (!exclusion.empty() && full.find(exclusion) != std::string::npos)
            continue;
        run_->filter_.insert(link);
        // A company this walk stored before (a page walked again after a stop or a crash) or already
        // queued (a link on every list page) is not fetched again.
        if (!slot_.sources.insert(SourceKey(SplitAtFirst(full, "^").first)))
            continue;
        // pending grows before the job can be taken, so the walk never sees the page done early.
        ++slot_.pending;
        std::lock_guard<std::mutex> lock(run_->jobsMutex_);
        run_->jobs_.push_back(Job{engineRow_, full, link, ++run_->jobsQueued_});
        run_->queuedJobs_ = static_cast<int>(run_->jobs_.size());
        queued = true;
    }
    if (queued) {
        std::lock_guard<std::mutex> lock(run_->wakeMutex_);
        run_->jobsWake_.notify_all();
    }
}

}  // namespace torvane

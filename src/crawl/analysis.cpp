// The analysis threads: company-page jobs fetched, cut into companies and handed to the result list.
#include <thread>

#include "crawl/company.h"
#include "crawl/searchrun.h"
#include "util/log.h"
#include "util/strings.h"

namespace torvane {

void SearchRun::fxLoop() {
    while (!stopping()) {
        if (queuedJobs_.load() > 0 && MainFX())
            continue;
        // Woken by a walk that queues jobs and by stop(), both under wakeMutex_.
        std::unique_lock<std::mutex> lock(wakeMutex_);
        jobsWake_.wait(lock, [this] { return stopping() || queuedJobs_.load() > 0; });
    }
}

bool SearchRun::MainFX() {
    if (stopping())
        return false;
    applyPauseRule();
    Job job;
    SearchSlot* slot = nullptr;
    std::shared_ptr<const TEngine> engine;
    {
        std::lock_guard<std::mutex> lock(jobsMutex_);  // GetNewPage
        if (jobs_.empty() || stopping())
            return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        queuedJobs_ = static_cast<int>(jobs_.size());
        // Every queued job belongs to an engine whose walk waits for it.
        const int s = FindSearchSlot(job.engineRow);
        if (s < 0)
            return true;
        slot = slots_[static_cast<size_t>(s)].get();
        engine = slot->engine;
        inFlight_[job.number] = job.link;
    }
    // A job whose companies were handed over leaves inFlight_ when the owner thread has taken them.
    if (!engine || !CompanyFX(job, *engine)) {
        std::lock_guard<std::mutex> lock(jobsMutex_);
        inFlight_.erase(job.number);
    }
    // The walk waits only for the last job of its list page.
    if (--slot->pending <= 0)
        slot->notify();
    return true;
}

bool SearchRun::CompanyFX(const Job& job, const TEngine& engine) {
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
                text = fetchCompanyPage(urls[i], socketPath, true, engine.bm);
            else
                text += fetchCompanyPage(urls[i], socketPath, true, engine.bm);
            if (debugMode())
                debug("匹配的页面：" + urls[i] + "\n" + std::string(65, '*') + "\n" + text);
        }
        if (stopping())
            return false;  // a page may have been given up for the stop
        const std::string firstUrl = urls.empty() ? std::string() : urls[0];
        CutReport report;
        Company cut = GetCompany(
            firstUrl, text, engine,
            [&](const std::string& url) { return fetchCompanyPage(url, false, false, engine.bm); },
            matchLimits(), &report);
        if (report.stopped)
            return false;  // the stop ended the cutting halfway
        for (const CompanyField field : report.ranOut)
            debug("模板匹配超时：" + std::string(FieldInfo(field).listCaption) + " " + job.url);
        std::vector<Company> rows = CompanyRows(cut, job.url, engine.ID);
        // SaveCompany for every value, on the owner thread; this thread goes on at once. The job's
        // page is counted as done only after its walk has seen pending reach 0, and the walk's own
        // call to the owner thread queues behind this one.
        crawler_->ownerCalls_->post([this, job, cut = std::move(cut), rows = std::move(rows)]() mutable {
            saveCompany(job, cut, std::move(rows));
            std::lock_guard<std::mutex> lock(jobsMutex_);
            inFlight_.erase(job.number);
        });
        return true;
    } catch (...) {
        // A failing job yields no company; the crawl goes on.
        LogCaughtException(logCrawl, ("company page " + job.url).c_str());
    }
    return false;
}

// Owner thread. A stopping search adds nothing, and counts nothing it did not add: an engine's
// count only ever covers companies in the result list.
void SearchRun::saveCompany(const Job& job, const Company& cut, std::vector<Company> rows) {
    if (stopping() || listReloaded())
        return;
    if (cut[CompanyField::Name].empty())
        debug("公司名未获取到:" + job.url);
    const size_t n = rows.size();
    if (n == 0) {
        reportBadPage("出错页面:" + job.url, "company page " + job.url + ": no company found");
        return;
    }
    if (job.engineRow < list_->count()) {
        list_->engine(job.engineRow).resultcount += static_cast<int>(n);
        list_->refreshResultCount(job.engineRow);
    }
    crawler_->addResultRows(std::move(rows));
    searchedCount_ = crawler_->searchedCount_;
}

}  // namespace torvane

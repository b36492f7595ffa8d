/*
 * Submitted batches pass through a queue under mutex_ to one thread, which saves each and reports
 * it through done_; wake_ signals work or shutdown, idle_ that nothing is queued or being written.
 */
#include "crawl/saver.h"

namespace torvane {

ResultSaver::ResultSaver(CompanyStore& store, Done done) : store_(store), done_(std::move(done)) {
    thread_ = std::thread([this] { run(); });
}

ResultSaver::~ResultSaver() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ResultSaver::submit(Batch batch) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(batch));
    }
    wake_.notify_all();
}

void ResultSaver::waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

bool ResultSaver::idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty() && !busy_;
}

void ResultSaver::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // stopping_ alone does not end the loop: the queue is drained first.
        if (queue_.empty())
            return;
        Batch batch = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // Unlocked, so submit() need not wait for the save. busy_ stays set until done_ returns,
        // so done_ must not call waitIdle().
        lock.unlock();
        const Result<SaveOutcome> outcome = store_.save(batch.companies, batch.progress);
        done_(batch, outcome);
        lock.lock();
        busy_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
}

}  // namespace torvane

// The writer thread of the crawl: batches of found companies, with the progress of their engines,
// are written on a thread of its own (with its own connection), so that the owner thread never
// waits on the database during a search. One batch is written at a time, in the order given.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "store/store.h"

namespace torvane {

class ResultSaver {
public:
    struct Batch {
        long long lastSeq = 0;  // the result rows up to this sequence number
        std::vector<Company> companies;
        std::vector<ProgressUpdate> progress;
    };
    // Called on the writer thread when a batch was written or failed; the owner hands it over to
    // its own thread.
    using Done = std::function<void(const Batch& batch, const Result<SaveOutcome>& outcome)>;

    ResultSaver(CompanyStore& store, Done done);
    // Writes the batches still queued, then ends the thread.
    ~ResultSaver();
    ResultSaver(const ResultSaver&) = delete;
    ResultSaver& operator=(const ResultSaver&) = delete;

    void submit(Batch batch);
    // Waits until every submitted batch was written (or failed).
    void waitIdle();
    bool idle();

private:
    void run();

    CompanyStore& store_;
    Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Batch> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace torvane

/*
 * Moves the reading of a source to a second thread and passes records to the writer in batches.
 * Read fills batches into full_, Next takes them from there and returns used ones through empty_.
 * Those queues, end_, error_ and stop_ are guarded by mutex_, with changed_ signalling both
 * directions; current_, next_ and started_ belong to the writer's thread alone.
 */
#include "export/readahead.h"

#include <exception>
#include <new>

namespace torvane {
namespace {

// Records a batch holds, and how many read batches may wait for the writer.
constexpr std::size_t kBatchRows = 512;
// At most 4 x 512 = 2048 records wait, besides the batch being read and the one being written.
constexpr std::size_t kWaitingBatches = 4;

}  // namespace

ReadAheadSource::ReadAheadSource(RowSource& source) : source_(source) {}

ReadAheadSource::~ReadAheadSource() {
    Finish();
}

const std::vector<ExportedColumn>& ReadAheadSource::columns() const {
    return source_.columns();
}

std::string ReadAheadSource::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void ReadAheadSource::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The reader looks at stop_ only between batches, so the join below can last until the
        // current batch is read.
        stop_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable())
        reader_.join();
}

RowSource::Fetch ReadAheadSource::Next(ExportRow& row) {
    if (!started_) {
        started_ = true;
        reader_ = std::thread([this] { Read(); });
    }
    if (next_ == current_.used) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!current_.rows.empty())
            empty_.push_back(std::move(current_));
        current_ = Batch();
        next_ = 0;
        changed_.notify_all();
        // Waiting batches are delivered before end_ is looked at, so records read ahead of a
        // failure still reach the writer. After the end current_ stays empty, and further calls
        // return the same end_.
        changed_.wait(lock, [this] { return !full_.empty() || end_ != Fetch::Row; });
        if (full_.empty())
            return end_;
        current_ = std::move(full_.front());
        full_.pop_front();
        changed_.notify_all();
    }
    // The writer's row goes back into the batch, so that its buffers serve the reader next time.
    row.swap(current_.rows[next_++]);
    return Fetch::Row;
}

void ReadAheadSource::Read() {
    while (true) {
        Batch batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || full_.size() < kWaitingBatches; });
            if (stop_)
                return;
            if (!empty_.empty()) {
                batch = std::move(empty_.front());
                empty_.pop_front();
            }
        }
        batch.rows.resize(kBatchRows);
        batch.used = 0;
        Fetch fetch = Fetch::Row;
        std::string failure;
        // An exception leaving a thread's function would terminate the process, so it becomes a
        // Failed fetch with its text.
        try {
            while (batch.used < kBatchRows && (fetch = source_.Next(batch.rows[batch.used])) == Fetch::Row)
                ++batch.used;
            if (fetch == Fetch::Failed)
                failure = source_.error();
        } catch (const std::bad_alloc&) {
            fetch = Fetch::Failed;
            failure = "out of memory";
        } catch (const std::exception& e) {
            fetch = Fetch::Failed;
            failure = e.what();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The last, partly filled batch and the end are published under one lock: 1000 records
            // give batches of 512 and 488, the second together with End.
            if (batch.used > 0)
                full_.push_back(std::move(batch));
            if (fetch != Fetch::Row) {
                end_ = fetch;
                error_ = failure;
            }
        }
        changed_.notify_all();
        if (fetch != Fetch::Row)
            return;
    }
}

}  // namespace torvane

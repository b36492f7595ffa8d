// Reading ahead of a writer: the records of a source are read on a thread of their own, a batch at
// a time, while the writer turns the batches before them into a file, so that an export takes as
// long as the slower of the two instead of both together. At most a few batches wait at any time:
// memory stays flat in the number of records.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "store/rowsource.h"

namespace torvane {

class ReadAheadSource final : public RowSource {
public:
    // Reads source from a thread of its own from the first call to Next on; source must outlive
    // this object and is not touched by anyone else until Finish has returned.
    explicit ReadAheadSource(RowSource& source);
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    const std::vector<ExportedColumn>& columns() const override;
    Fetch Next(ExportRow& row) override;
    std::string error() const override;

    // Stops reading (a writer that gave up early) and waits for the reading thread, after which
    // the source is the caller's again.
    void Finish();

private:
    struct Batch {
        std::vector<ExportRow> rows;
        std::size_t used = 0;  // rows filled
    };
    void Read();

    RowSource& source_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> full_;   // read, waiting for the writer
    std::deque<Batch> empty_;  // handed back by the writer, for reuse
    Batch current_;            // the batch the writer takes rows from
    std::size_t next_ = 0;     // its next row
    Fetch end_ = Fetch::Row;   // End or Failed once the reader has read everything it will
    std::string error_;
    bool stop_ = false;
    bool started_ = false;
};

}  // namespace torvane

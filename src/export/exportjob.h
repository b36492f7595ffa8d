// An export run on a thread of its own, so that the window that started it stays responsive and
// can cancel it. The window reads the progress when it repaints (recordsDone), and learns of the
// end through finished(), emitted on the job's own thread.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>

#include "export/exportfile.h"

class QThread;

namespace torvane {

class ExportJob : public QObject {
    Q_OBJECT
public:
    explicit ExportJob(QObject* parent = nullptr);
    // Cancels a running export and waits for its thread.
    ~ExportJob() override;

    // Runs work on a new thread (one at a time: false while another runs). work gets the progress
    // callback to hand to the writers: it counts the records done and answers Cancel once
    // cancel() was called. Whatever work produces it keeps itself; finished() follows its return.
    bool start(std::function<void(const ExportProgress& progress)> work);
    bool isRunning() const { return thread_ != nullptr; }
    void cancel() { cancelled_ = true; }
    bool cancelRequested() const { return cancelled_; }
    long long recordsDone() const { return done_; }
    // Blocks until the running work has returned (finished() is still delivered later).
    void wait();

signals:
    void finished();

private:
    QThread* thread_ = nullptr;
    std::atomic<bool> cancelled_{false};
    std::atomic<long long> done_{0};
};

}  // namespace torvane

/*
 * Runs one export at a time on a worker thread. The callback given to work shares only the atomics
 * done_ and cancelled_ with the owner, and the handler of QThread::finished clears thread_, which
 * lets start accept the next export.
 */
#include "export/exportjob.h"

#include <QThread>

namespace torvane {

ExportJob::ExportJob(QObject* parent) : QObject(parent) {}

ExportJob::~ExportJob() {
    cancel();
    wait();
    // Still set if the finished handler has not run yet; after wait() the thread has ended and may
    // be deleted.
    delete thread_;
}

bool ExportJob::start(std::function<void(const ExportProgress& progress)> work) {
    if (thread_)
        return false;
    cancelled_ = false;
    done_ = 0;
    thread_ = QThread::create([this, work = std::move(work)] {
        work([this](long long done) {
            done_ = done;
            return cancelled_ ? ExportReply::Cancel : ExportReply::Continue;
        });
    });
    connect(thread_, &QThread::finished, this, [this] {
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
        emit finished();
    });
    thread_->start();
    return true;
}

void ExportJob::wait() {
    if (thread_)
        thread_->wait();
}

}  // namespace torvane

#include "crawl/ownercalls.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace torvane {

OwnerCalls::OwnerCalls() : owner_(std::this_thread::get_id()) {
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { runQueued(); });
}

OwnerCalls::~OwnerCalls() {
    notifier_.reset();
    ::close(fd_);
}

void OwnerCalls::push(Call c) {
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

// One call at a time leaves the queue, so a call that runs a nested event loop keeps the order of
// the calls after it.
void OwnerCalls::runQueued() {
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

}  // namespace torvane

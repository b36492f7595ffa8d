#include "crawl/ownercalls.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "util/log.h"

namespace torvane {
namespace {

void WriteEvent(int fd) {
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Empties an event or timer descriptor (both non-blocking).
void Drain(int fd) {
    std::uint64_t count;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

OwnerCalls::OwnerCalls() : owner_(std::this_thread::get_id()) {
    eventFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (eventFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timerFd_ < 0) {
        const int error = errno;
        ::close(eventFd_);
        throw std::system_error(error, std::generic_category(), "timerfd_create");
    }
    // Either wake-up runs every call queued so far; one queued after its flag is cleared sees to
    // its own wake-up.
    const auto watch = [this](int fd, bool OwnerCalls::*pending) {
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this, fd, pending] {
            Drain(fd);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                this->*pending = false;
            }
            runQueued();
        });
        return notifier;
    };
    eventNotifier_ = watch(eventFd_, &OwnerCalls::eventSent_);
    timerNotifier_ = watch(timerFd_, &OwnerCalls::timerArmed_);
}

OwnerCalls::~OwnerCalls() {
    eventNotifier_.reset();
    timerNotifier_.reset();
    ::close(eventFd_);
    ::close(timerFd_);
}

void OwnerCalls::push(Call c, bool wakeNow) {
    bool sendEvent = false;
    bool armTimer = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(c));
        // A wake-up on its way runs this call too; a call to run now does not wait for the timer.
        if (wakeNow)
            sendEvent = !eventSent_;
        else
            armTimer = !eventSent_ && !timerArmed_;
        eventSent_ = eventSent_ || sendEvent;
        timerArmed_ = timerArmed_ || armTimer;
    }
    if (armTimer) {
        itimerspec due{};
        due.it_value.tv_nsec = std::chrono::nanoseconds(kPostDelay).count();
        if (::timerfd_settime(timerFd_, 0, &due, nullptr) == 0)
            return;
        // Without the timer the call is not left waiting: the owner thread is woken at once.
        std::lock_guard<std::mutex> lock(mutex_);
        timerArmed_ = false;
        sendEvent = !eventSent_;
        eventSent_ = true;
    }
    if (sendEvent)
        WriteEvent(eventFd_);
}

// One call at a time leaves the queue, so a call that runs a nested event loop keeps the order of
// the calls after it.
void OwnerCalls::runQueued() {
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
            // The crawl's calls do not throw: one that does is a programming error. It is logged as
            // critical and goes no further: it cannot leave the event loop's slot this runs in, and
            // the caller must not wait forever.
            LogCaughtException(logCrawl, "call on the owner thread", true);
        }
        if (c.done) {
            std::lock_guard<std::mutex> lock(mutex_);
            *c.done = true;
            c.ran->notify_one();
        }
    }
}

}  // namespace torvane

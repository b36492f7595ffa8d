/*
 * Runs callbacks later on Qt's event loop. SystemClock keeps its pending timers by id, and
 * ClockTimer builds repetition on it by asking for one new call at each firing.
 */
#include "util/clock.h"

#include <QTimer>

namespace torvane {

SystemClock::SystemClock() = default;

SystemClock::~SystemClock() {
    // The timers are children of owner_ and go with it.
    timers_.clear();
}

Clock::TimerId SystemClock::callAfter(int ms, std::function<void()> fn) {
    const TimerId id = next_++;
    auto* timer = new QTimer(&owner_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &owner_, [this, id, fn = std::move(fn)] {
        auto it = timers_.find(id);
        if (it == timers_.end())
            return;
        // The timer is still emitting its signal, and deleting it now would destroy this running
        // lambda. The entry goes before fn runs, so cancelling the id from inside fn does nothing.
        it->second->deleteLater();
        timers_.erase(it);
        fn();
    });
    timers_[id] = timer;
    timer->start(ms < 0 ? 0 : ms);
    return id;
}

void SystemClock::cancel(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

void ClockTimer::start(int intervalMs) {
    stop();
    interval_ = intervalMs;
    pending_ = clock_.callAfter(intervalMs, [this] { fire(); });
}

void ClockTimer::stop() {
    if (pending_ != 0)
        clock_.cancel(pending_);
    pending_ = 0;
}

void ClockTimer::fire() {
    pending_ = 0;
    // The next call is booked before the callback runs, so a stop() inside the callback cancels
    // it.
    if (!singleShot_)
        pending_ = clock_.callAfter(interval_, [this] { fire(); });
    // The callback may stop, restart or destroy this timer: nothing of it is touched afterwards.
    if (callback_) {
        // The copy stays alive even when the callback replaces itself.
        auto callback = callback_;
        callback();
    }
}

}  // namespace torvane

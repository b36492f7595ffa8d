// A clock for rules that run on timers (a notice's slide step every 15 ms, the progress strip's frame
// every 500 ms, a connectivity probe every 6 s): the program uses SystemClock (Qt's timers on the
// owner thread's event loop); tests hand in a clock that they advance by hand, so every instant of
// a slide or of a probe series can be checked without waiting.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

class QTimer;

namespace torvane {

class Clock {
public:
    using TimerId = std::uint64_t;
    virtual ~Clock() = default;
    // Runs fn once, ms milliseconds from now (on the thread that owns the clock), unless the
    // timer is cancelled first. Ids are never reused.
    virtual TimerId callAfter(int ms, std::function<void()> fn) = 0;
    // Cancels a pending call; an id that already ran or was cancelled is ignored.
    virtual void cancel(TimerId id) = 0;
};

// Qt's timers: each call is a single-shot QTimer of precise type.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    TimerId callAfter(int ms, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    QObject owner_;
    TimerId next_ = 1;
    std::map<TimerId, QTimer*> timers_;
};

// A timer on a clock, like QTimer: repeating or single-shot, restartable. Destroying it cancels
// the pending call.
class ClockTimer {
public:
    explicit ClockTimer(Clock& clock) : clock_(clock) {}
    ~ClockTimer() { stop(); }
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    void setCallback(std::function<void()> fn) { callback_ = std::move(fn); }
    void setSingleShot(bool singleShot) { singleShot_ = singleShot; }
    // (Re)starts the timer: the callback runs intervalMs from now, then every intervalMs unless
    // single-shot.
    void start(int intervalMs);
    void stop();
    bool isActive() const { return pending_ != 0; }
    int interval() const { return interval_; }

private:
    void fire();

    Clock& clock_;
    std::function<void()> callback_;
    Clock::TimerId pending_ = 0;
    int interval_ = 0;
    bool singleShot_ = false;
};

}  // namespace torvane

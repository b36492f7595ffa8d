#include "shell/closesys.h"

#include "shell/power.h"

namespace torvane {

CloseSysCountdown::CloseSysCountdown(PowerActions& power, int GiCloseSysIndex, int seconds, QObject* parent)
    : QObject(parent), power_(power), index_(GiCloseSysIndex), remaining_(seconds) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &CloseSysCountdown::tick);
}

void CloseSysCountdown::start() {
    if (state_ != State::Idle)
        return;
    state_ = State::Running;
    if (remaining_ <= 0) {
        remaining_ = 0;
        expire();
        return;
    }
    if (!manualTicks_)
        timer_.start();
}

void CloseSysCountdown::tick() {
    if (state_ != State::Running)
        return;
    --remaining_;
    emit remainingChanged(remaining_);
    if (remaining_ <= 0)
        expire();
}

void CloseSysCountdown::cancel() {
    if (state_ != State::Running)
        return;
    timer_.stop();
    state_ = State::Cancelled;
    emit cancelled();
}

void CloseSysCountdown::expire() {
    timer_.stop();
    state_ = State::Done;
    emit expired();
    // A shut-down the system refuses has no further effect and is not reported; a display that
    // cannot be switched off is (see actionCarriedOut).
    carriedOut_ = PerformPowerAction(power_, index_);
}

}  // namespace torvane

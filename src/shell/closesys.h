// The countdown of CloseSys: counts the given seconds down once a second, then carries out the power
// action of GiCloseSysIndex; cancel() stops it and nothing else happens. The countdown window
// (shell/ui/closesys.h) shows it; tests drive tick() themselves.
#pragma once

#include <QObject>
#include <QTimer>

namespace torvane {

class PowerActions;

class CloseSysCountdown : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Running, Cancelled, Done };

    CloseSysCountdown(PowerActions& power, int GiCloseSysIndex, int seconds, QObject* parent = nullptr);

    // With manual ticks on, start() starts no timer and only tick() advances the counter.
    void setManualTicks(bool manual) { manualTicks_ = manual; }

    // Starts counting from the given seconds (a count of 0 or less expires at once).
    void start();
    // One second has passed: lowers the counter; at 0 the countdown expires.
    void tick();
    // Stops the countdown without any action. Does nothing unless it is running.
    void cancel();

    int remaining() const { return remaining_; }
    int powerIndex() const { return index_; }
    State state() const { return state_; }
    // Once expired: false when the action could not be carried out (see PerformPowerAction).
    bool actionCarriedOut() const { return carriedOut_; }
    bool isRunning() const { return state_ == State::Running; }

signals:
    void remainingChanged(int seconds);
    // The counter reached 0; emitted before the power action is carried out.
    void expired();
    void cancelled();

private:
    void expire();

    PowerActions& power_;
    int index_;
    int remaining_;
    bool manualTicks_ = false;
    State state_ = State::Idle;
    bool carriedOut_ = false;
    QTimer timer_;
};

}  // namespace torvane

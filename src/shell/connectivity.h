// The connectivity indicator's rules: every 6 seconds the primary probe address is requested; a
// failed probe is followed at once by one probe of the secondary address; a success resets the
// count of consecutive failures, and from the third consecutive failure on the network counts as
// down. The probe itself (an asynchronous HTTP request) is behind Prober; the program's runs on
// Qt Network (shell/ui/networkprobe.h), tests use their own.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "util/clock.h"

namespace torvane {

struct SettingsValues;

// One asynchronous request of an address.
class Prober {
public:
    virtual ~Prober() = default;
    // Requests the address; done runs later on the caller's thread, exactly once, with whether
    // the address answered and, when it did not, why.
    virtual void probe(const QString& url,
                       std::function<void(bool answered, const QString& reason)> done) = 0;
};

// The proxy the probe goes through: the program's own proxy settings ("Pory", "PoryAddress",
// "PoryPort"), read once at start. With "Pory" on and an address or port that cannot be used,
// error says why (and the probe cannot succeed).
struct ProbeProxy {
    bool use = false;
    QString host;
    quint16 port = 0;
    QString error;
};
ProbeProxy ProbeProxyFrom(const SettingsValues& settings);

class ConnectivityMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int kProbeIntervalMs = 6000;
    static constexpr int kOfflineAfter = 3;  // consecutive failures

    // clock and prober outlive the monitor. addresses: the primary and the secondary probe
    // address (deployment settings); a second address is optional, further ones are not used.
    ConnectivityMonitor(Clock& clock, Prober& prober, const QStringList& addresses,
                        QObject* parent = nullptr);

    // Starts the periodic probe; the state starts as connected with no failures.
    void start();
    void stop();
    bool isActive() const { return timer_.isActive(); }

    bool connected() const { return connected_; }
    int failures() const { return failures_; }
    bool probing() const { return probing_; }
    QString primary() const { return primary_; }
    QString secondary() const { return secondary_; }
    // Why the last probe failed; empty after a success.
    QString lastFailure() const { return lastFailure_; }

    // One period, as the timer runs it: probes the primary address unless a probe runs.
    void tick();

signals:
    // The shown state changed.
    void stateChanged(bool connected);
    // The display turned from connected to offline: the moment to show "您的网络连接已经断开".
    void wentOffline();
    // A probe finished (for the indicator's tooltip).
    void probed(const QString& address, bool answered);

private:
    void probeAddress(const QString& address, bool primary);
    void finished(const QString& address, bool primary, bool answered, const QString& reason);

    Prober& prober_;
    ClockTimer timer_;
    QString primary_;
    QString secondary_;
    bool connected_ = true;
    bool probing_ = false;
    int failures_ = 0;
    QString lastFailure_;
};

// The notice shown when the network goes down.
inline QString OfflineNoticeText() {
    return QStringLiteral("您的网络连接已经断开");
}

}  // namespace torvane

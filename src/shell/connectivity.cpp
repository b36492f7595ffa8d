/*
 * Turns the results of single probes into a connected or offline state. The timer's tick starts a
 * probe of the primary address, whose callback leads to finished(), which updates the count and
 * state and may start the secondary probe. The probing_ flag spans each request, so a tick that
 * comes while one is pending is skipped.
 */
#include "shell/connectivity.h"

#include <QPointer>

#include "store/settings.h"

namespace torvane {

ProbeProxy ProbeProxyFrom(const SettingsValues& settings) {
    ProbeProxy proxy;
    if (!settings.pory)
        return proxy;
    proxy.use = true;
    proxy.host = settings.poryAddress.trimmed();
    bool ok = false;
    const int port = settings.poryPort.trimmed().toInt(&ok);
    // On an error, use stays true and port stays 0, which keeps a broken proxy distinct from none;
    // "65536" or "80a" ends here.
    if (proxy.host.isEmpty())
        proxy.error = QStringLiteral("代理服务器地址为空");
    else if (!ok || port < 1 || port > 65535)
        proxy.error = QStringLiteral("代理服务器端口不正确：%1").arg(settings.poryPort);
    else
        proxy.port = static_cast<quint16>(port);
    return proxy;
}

ConnectivityMonitor::ConnectivityMonitor(Clock& clock, Prober& prober, const QStringList& addresses,
                                         QObject* parent)
    : QObject(parent), prober_(prober), timer_(clock) {
    if (!addresses.isEmpty())
        primary_ = addresses.at(0);
    if (addresses.size() > 1)
        secondary_ = addresses.at(1);
    timer_.setCallback([this] { tick(); });
}

void ConnectivityMonitor::start() {
    connected_ = true;
    failures_ = 0;
    lastFailure_.clear();
    if (!primary_.isEmpty())
        timer_.start(kProbeIntervalMs);
}

void ConnectivityMonitor::stop() {
    timer_.stop();
}

void ConnectivityMonitor::tick() {
    if (!probing_)
        probeAddress(primary_, true);
}

void ConnectivityMonitor::probeAddress(const QString& address, bool primary) {
    probing_ = true;
    // The answer may arrive after the monitor is destroyed; the guarded pointer is then null and
    // the result is dropped.
    QPointer<ConnectivityMonitor> self(this);
    prober_.probe(address, [self, address, primary](bool answered, const QString& reason) {
        if (self)
            self->finished(address, primary, answered, reason);
    });
}

void ConnectivityMonitor::finished(const QString& address, bool primary, bool answered,
                                   const QString& reason) {
    // Cleared first, because the secondary probe started below sets it again.
    probing_ = false;
    emit probed(address, answered);
    if (answered) {
        failures_ = 0;
        lastFailure_.clear();
        if (!connected_) {
            connected_ = true;
            emit stateChanged(true);
        }
        return;
    }
    ++failures_;
    lastFailure_ = address + QStringLiteral("：") + reason;
    // Failures of both addresses count: if both fail, the first period gives 1 and 2, and the
    // primary's next failure makes 3.
    if (failures_ >= kOfflineAfter && connected_) {
        connected_ = false;
        emit stateChanged(false);
        emit wentOffline();
    }
    // One try of the secondary address per failed period: a secondary that fails waits for the
    // next period instead of being asked again at once, over and over.
    if (primary && !secondary_.isEmpty() && timer_.isActive())
        probeAddress(secondary_, false);
}

}  // namespace torvane

// The connectivity probe on Qt Network: a fresh HTTP request of the address that bypasses every
// cache, run asynchronously, directly or through the program's own proxy. The address answered
// when an HTTP reply (of any status) came back within the time-out.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>

#include "shell/connectivity.h"

namespace torvane {

class NetworkProber final : public QObject, public Prober {
    Q_OBJECT
public:
    // A probe that gets no reply within this time has failed.
    static constexpr int kTimeoutMs = 5000;

    // The proxy is configured once, here.
    explicit NetworkProber(const ProbeProxy& proxy, QObject* parent = nullptr);
    // Requests still running are aborted; their callbacks do not run.
    ~NetworkProber() override;

    void probe(const QString& url, std::function<void(bool answered, const QString& reason)> done) override;

private:
    QNetworkAccessManager manager_;
    QString proxyError_;
};

}  // namespace torvane

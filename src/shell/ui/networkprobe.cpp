/*
 * Sends a HEAD request for each probe and reports through a callback whether an HTTP status came
 * back. The constructor either sets the proxy on the manager or keeps the proxy's error text, and
 * probe() checks that text before it sends anything.
 */
#include "shell/ui/networkprobe.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace torvane {

NetworkProber::NetworkProber(const ProbeProxy& proxy, QObject* parent) : QObject(parent) {
    if (!proxy.use) {
        manager_.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    } else if (proxy.error.isEmpty()) {
        manager_.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host, proxy.port));
    } else {
        proxyError_ = proxy.error;
    }
}

// abort() makes a reply emit finished, so each reply is disconnected first; otherwise its callback
// would run in the middle of destruction.
NetworkProber::~NetworkProber() {
    for (QNetworkReply* reply : manager_.findChildren<QNetworkReply*>()) {
        reply->disconnect(this);
        reply->abort();
    }
}

void NetworkProber::probe(const QString& url, std::function<void(bool, const QString&)> done) {
    // The zero timer defers the refusal to the event loop, so done does not run before probe() has
    // returned. With this as its context, the timer is dropped if the prober dies first.
    if (!proxyError_.isEmpty()) {
        // The proxy the user asked for cannot be used: no request goes out around it.
        QTimer::singleShot(0, this, [done = std::move(done), reason = proxyError_] { done(false, reason); });
        return;
    }
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    // A redirect such as 302 is already an answer, so it is not followed to a second address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply* reply = manager_.head(request);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status attribute is set once a response header has arrived, so a 404 counts as
        // answered while a refused connection or failed name lookup does not.
        if (status.isValid()) {
            done(true, QString());
            return;
        }
        // A reply cut off by the time-out reads "Operation canceled": say what happened instead.
        done(false, reply->error() == QNetworkReply::OperationCanceledError
                        ? QStringLiteral("%1 秒内没有应答").arg(kTimeoutMs / 1000)
                        : reply->errorString());
    });
}

}  // namespace torvane

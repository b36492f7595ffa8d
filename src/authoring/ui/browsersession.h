// The embedded browser's session: one browser profile per program run whose cookies live in the
// cookie file of the data folder ("cookies.txt"), the file DownloadPage sends cookies from. What a
// user logs into in the cookie dialog or the browser window is therefore sent by the crawl's
// fetches of that site, in this run and later ones.
//
// The profile keeps nothing on disk of its own: on creation it takes the cookies of the file, and
// every cookie the browser adds or removes is written back (atomically, mode 0600) as soon as the
// window thread is idle.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <vector>

#include "fetch/cookiefile.h"

class QNetworkCookie;
class QWebEngineProfile;

namespace torvane {

// Prepares Qt WebEngine for this process before any browser is made: as root, where its sandbox
// cannot run, without the sandbox; without a graphics card, with software rendering.
void PrepareWebEngine();

class BrowserSession : public QObject {
    Q_OBJECT
public:
    explicit BrowserSession(const QString& dataFolder, QObject* parent = nullptr);
    ~BrowserSession() override;

    QWebEngineProfile* profile() const { return profile_; }
    QString cookieFile() const { return cookieFile_; }

    // The cookies the browser holds for an address, as "name=value; name=value".
    QString cookieTextFor(const QUrl& url) const;
    // Writes the cookie file now if the browser's cookies changed since it was last written; false
    // (with the reason in lastError()) when it cannot be written.
    bool flush();
    // The last failure to read or write the cookie file; empty when the last one worked.
    QString lastError() const { return lastError_; }

signals:
    // The cookie file could not be read or written: message names the file and the reason.
    void cookieFileFailed(const QString& message);
    // The browser's cookies changed (the file is written shortly after).
    void cookiesChanged();

private:
    void onCookieAdded(const QNetworkCookie& cookie);
    void onCookieRemoved(const QNetworkCookie& cookie);
    void fail(const QString& message);

    QString cookieFile_;
    QWebEngineProfile* profile_ = nullptr;
    std::vector<StoredCookie> cookies_;
    std::string written_;  // the file's text as last written or read
    QTimer writeTimer_;
    QString lastError_;
};

}  // namespace torvane

/*
 * Keeps the cookies of one embedded browser profile in step with the cookie file. The constructor
 * loads the file into the profile and into cookies_, a copy that the store's added and removed
 * signals keep current. Each change starts a timer, and flush() then writes cookies_ if its text
 * differs from written_. Lookups are answered from cookies_, not from the browser.
 */
#include "authoring/ui/browsersession.h"

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "fetch/fetch.h"
#include "util/log.h"

namespace torvane {
namespace {

StoredCookie StoredOf(const QNetworkCookie& c) {
    StoredCookie s;
    QString domain = c.domain();
    // The leading dot of the domain is moved into the flag; NetworkCookieOf() puts it back.
    s.includeSubdomains = domain.startsWith(QLatin1Char('.'));
    if (s.includeSubdomains)
        domain.remove(0, 1);
    s.domain = domain.toStdString();
    s.path = c.path().isEmpty() ? std::string("/") : c.path().toStdString();
    s.secure = c.isSecure();
    s.httpOnly = c.isHttpOnly();
    // An expiry of 0 marks a session cookie, and NetworkCookieOf() sets no date for it.
    s.expires = c.isSessionCookie() ? 0 : c.expirationDate().toSecsSinceEpoch();
    s.name = c.name().toStdString();
    s.value = c.value().toStdString();
    return s;
}

QNetworkCookie NetworkCookieOf(const StoredCookie& s) {
    QNetworkCookie c(QByteArray::fromStdString(s.name), QByteArray::fromStdString(s.value));
    c.setDomain((s.includeSubdomains ? QStringLiteral(".") : QString()) + QString::fromStdString(s.domain));
    c.setPath(QString::fromStdString(s.path));
    c.setSecure(s.secure);
    c.setHttpOnly(s.httpOnly);
    if (s.expires != 0)
        c.setExpirationDate(QDateTime::fromSecsSinceEpoch(s.expires));
    return c;
}

}  // namespace

void PrepareWebEngine() {
    // A value already in the environment wins, here and for the flags below.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
}

BrowserSession::BrowserSession(const QString& dataFolder, QObject* parent)
    : QObject(parent), cookieFile_(QDir(dataFolder).filePath(QString::fromLatin1(kCookieFileName))) {
    PrepareWebEngine();
    profile_ = new QWebEngineProfile(this);  // off the record: the cookie file is the only store
    profile_->setHttpUserAgent(QString::fromLatin1(kDownloadUserAgent));
    writeTimer_.setSingleShot(true);
    // With an interval of 0 the timer fires once the pending events are done, so a burst of cookie
    // changes ends in one write.
    writeTimer_.setInterval(0);
    connect(&writeTimer_, &QTimer::timeout, this, [this] { flush(); });
    QWebEngineCookieStore* store = profile_->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &BrowserSession::onCookieAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &BrowserSession::onCookieRemoved);

    std::vector<StoredCookie> stored;
    std::string error;
    // Nothing can be connected to the failure signal during construction, so a caller learns of a
    // failed read from lastError().
    if (!ReadCookieFile(cookieFile_.toStdString(), &stored, &error)) {
        fail(QString::fromStdString(error));
        return;
    }
    // Taken before the expired cookies are dropped, so that flush() compares with what the file
    // held and not with what was kept.
    written_ = CookieFileText(stored);
    const long long now = QDateTime::currentSecsSinceEpoch();
    for (const StoredCookie& s : stored) {
        // Session cookies, with an expiry of 0, must pass this test or they would count as long
        // expired.
        if (s.expires != 0 && s.expires < now)
            continue;
        cookies_.push_back(s);
        // Chromium refuses a secure cookie that is set from a plain http address.
        const QString scheme = s.secure ? QStringLiteral("https://") : QStringLiteral("http://");
        store->setCookie(NetworkCookieOf(s),
                         QUrl(scheme + QString::fromStdString(s.domain) + QLatin1Char('/')));
    }
}

BrowserSession::~BrowserSession() {
    // A write still waiting for the timer would be lost with the object.
    flush();
}

QString BrowserSession::cookieTextFor(const QUrl& url) const {
    return QString::fromStdString(
        CookieTextFor(cookies_, url.toString().toStdString(), QDateTime::currentSecsSinceEpoch()));
}

bool BrowserSession::flush() {
    // Whoever calls flush() directly makes the waiting write needless.
    writeTimer_.stop();
    const std::string text = CookieFileText(cookies_);
    if (text == written_)
        return true;
    std::string error;
    if (!WriteCookieFile(cookieFile_.toStdString(), cookies_, &error)) {
        fail(QString::fromStdString(error));
        // written_ keeps its old text on failure, so the next flush() tries again.
        return false;
    }
    written_ = text;
    lastError_.clear();
    return true;
}

void BrowserSession::onCookieAdded(const QNetworkCookie& cookie) {
    StoredCookie s = StoredOf(cookie);
    if (!CookieFits(s))
        return;  // a cookie the file cannot hold as one line stays in the browser only
    PutCookie(cookies_, std::move(s));
    writeTimer_.start();
    emit cookiesChanged();
}

void BrowserSession::onCookieRemoved(const QNetworkCookie& cookie) {
    // Only a cookie that was in cookies_ calls for a write and a signal.
    if (RemoveCookie(cookies_, StoredOf(cookie))) {
        writeTimer_.start();
        emit cookiesChanged();
    }
}

void BrowserSession::fail(const QString& message) {
    lastError_ = message;
    qCWarning(logApp).noquote() << "cookie file:" << message;
    emit cookieFileFailed(message);
}

}  // namespace torvane

// TfrmCookies "登录网站": a browser in which the user logs in to a site. The cookies that the
// session holds for the typed address are captured as "name=value; name=value" whenever a
// navigation starts after a page has loaded (following a link, submitting the login form) and once
// more when the dialog closes; the engine editor keeps the last captured text as the engine's
// cookie. The cookies themselves are kept in the data folder's cookie file by the session, where
// the crawl's fetches find them.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QWebEngineView;

namespace torvane {

class BrowserSession;

// The longest cookie text kept (in GBK bytes); a longer one is not captured.
inline constexpr int kCapturedCookieLimit = 500;

class TfrmCookies : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCookies(BrowserSession& session, QWidget* parent = nullptr);
    ~TfrmCookies() override;

    // The text captured last; empty when nothing was captured.
    QString capturedCookie() const { return captured_; }
    QWebEngineView* view() const { return view_; }
    // Whether a document has completed loading since the dialog opened.
    bool loaded() const { return loaded_; }

    void done(int result) override;

signals:
    // A navigation started after a page had loaded, and the cookies were read.
    void captured(const QString& text);

private:
    void navigate();
    void capture();

    BrowserSession& session_;
    QLineEdit* edtUrl_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QString captured_;
    bool loaded_ = false;
};

// Whether a captured cookie text fits the engine's cookie (kCapturedCookieLimit GBK bytes).
bool CookieTextFits(const QString& text);

}  // namespace torvane

#include "authoring/ui/sitelogindialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "authoring/ui/browsersession.h"
#include "util/text.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

// A page that tells when a navigation of its main frame starts.
class NavigationPage : public QWebEnginePage {
public:
    NavigationPage(QWebEngineProfile* profile, std::function<void()> starting, QObject* parent)
        : QWebEnginePage(profile, parent), starting_(std::move(starting)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (isMainFrame)
            starting_();
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

private:
    std::function<void()> starting_;
};

}  // namespace

bool CookieTextFits(const QString& text) {
    return GbkWidth(text.toStdString()) <= static_cast<std::size_t>(kCapturedCookieLimit);
}

TfrmCookies::TfrmCookies(BrowserSession& session, QWidget* parent) : QDialog(parent), session_(session) {
    setObjectName(QStringLiteral("frmCookies"));
    setWindowTitle(QStringLiteral("登录网站"));
    edtUrl_ = new QLineEdit;
    edtUrl_->setObjectName(QStringLiteral("edtUrl"));
    auto* btnNavigate = new QPushButton(QStringLiteral("访问"));
    btnNavigate->setObjectName(QStringLiteral("btnNavigate"));
    btnNavigate->setDefault(true);
    connect(btnNavigate, &QPushButton::clicked, this, &TfrmCookies::navigate);
    view_ = new QWebEngineView;
    view_->setObjectName(QStringLiteral("webBrowser"));
    view_->setPage(new NavigationPage(
        session.profile(),
        [this] {
            if (loaded_)
                capture();
        },
        view_));
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool) { loaded_ = true; });
    connect(&session_, &BrowserSession::cookieFileFailed, this, [this](const QString& message) {
        ShowWarning(this, QStringLiteral("Cookie 文件写入失败：%1").arg(message));
    });
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("网址：")));
    top->addWidget(edtUrl_, 1);
    top->addWidget(btnNavigate);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view_, 1);
    resize(900, 640);
    // Escape closes the window wherever the focus is, the page included (which takes every key it
    // is given, so the dialog's own Escape would never see it).
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QDialog::reject);
    view_->setUrl(QUrl(QStringLiteral("about:blank")));
}

TfrmCookies::~TfrmCookies() = default;

void TfrmCookies::navigate() {
    const QString typed = edtUrl_->text().trimmed();
    if (typed.isEmpty())
        return;
    view_->setUrl(QUrl::fromUserInput(typed));
}

void TfrmCookies::capture() {
    const QString typed = edtUrl_->text().trimmed();
    if (typed.isEmpty())
        return;
    const QString text = session_.cookieTextFor(QUrl::fromUserInput(typed));
    if (!CookieTextFits(text))
        return;
    captured_ = text;
    emit captured(text);
}

void TfrmCookies::done(int result) {
    // A login whose answer set the cookie is kept even when no link was followed after it.
    if (loaded_)
        capture();
    session_.flush();
    QDialog::done(result);
}

}  // namespace torvane

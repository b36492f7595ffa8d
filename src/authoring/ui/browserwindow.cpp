/*
 * Shows a small browser window whose page runs on the shared session's profile, so that its
 * cookies reach the cookie file. The constructor builds the widgets, connects the view's signals
 * to the address box, title, status text and history buttons, and browses at once when given a
 * start address. Typed text goes through browse(), which completes it with BrowseAddress(),
 * remembers it in the box and loads it. The session is held by reference and must outlive the
 * window, whose destructor still uses it.
 */
#include "authoring/ui/browserwindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "authoring/ui/browsersession.h"
#include "widgets/messagebox.h"

namespace torvane {

QString BrowseAddress(const QString& typed) {
    const QString address = typed.trimmed();
    if (address.isEmpty())
        return {};
    const QString lower = address.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return address;
    return QStringLiteral("http://") + address;
}

TfrmBrowser::TfrmBrowser(BrowserSession& session, const QString& startAddress, QWidget* parent)
    : QDialog(parent), session_(session) {
    setObjectName(QStringLiteral("frmBrowser"));
    setWindowTitle(QStringLiteral("浏览器"));
    view_ = new QWebEngineView;
    view_->setObjectName(QStringLiteral("webBrowser"));
    // The page must be made with the session's profile; a view left to itself uses the default
    // profile, whose cookies the session never sees.
    view_->setPage(new QWebEnginePage(session.profile(), view_));

    auto* bar = new QToolBar;
    QAction* forward = bar->addAction(QStringLiteral("前进"), view_, &QWebEngineView::forward);
    QAction* back = bar->addAction(QStringLiteral("后退"), view_, &QWebEngineView::back);
    forward->setObjectName(QStringLiteral("actForward"));
    back->setObjectName(QStringLiteral("actBack"));
    cblUrl_ = new QComboBox;
    cblUrl_->setObjectName(QStringLiteral("cblUrl"));
    cblUrl_->setEditable(true);
    // browse() adds the completed addresses itself; the box must not add the raw text on Enter as
    // well.
    cblUrl_->setInsertPolicy(QComboBox::NoInsert);
    cblUrl_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* btnBrowse = new QPushButton(QStringLiteral("浏览"));
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    // As the dialog's default button it is also pressed by Enter in the address box.
    btnBrowse->setDefault(true);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmBrowser::browse);
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(bar);
    addressRow->addWidget(new QLabel(QStringLiteral("网址：")));
    addressRow->addWidget(cblUrl_, 1);
    addressRow->addWidget(btnBrowse);

    auto* statusBar = new QStatusBar;
    status_ = new QLabel;
    statusBar->addWidget(status_, 1);
    // The actions are captured by value because the function runs long after the constructor's
    // local variables are gone.
    auto updateHistory = [this, forward, back] {
        forward->setEnabled(view_->history()->canGoForward());
        back->setEnabled(view_->history()->canGoBack());
    };
    connect(view_, &QWebEngineView::urlChanged, this, updateHistory);
    connect(view_, &QWebEngineView::loadStarted, this,
            [this] { status_->setText(QStringLiteral("正在打开网页...")); });
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool) {
        // The box takes the address the view ended on, which differs from the typed one after a
        // redirect or a followed link.
        cblUrl_->setEditText(view_->url().toString());
        status_->setText(QStringLiteral("完成"));
    });
    connect(view_, &QWebEngineView::titleChanged, this, [this](const QString& title) {
        // A page without a title leaves the former window title in place.
        if (!title.isEmpty())
            setWindowTitle(title);
    });
    // Qt sends an empty address when the mouse leaves a link, which clears the text again.
    connect(view_->page(), &QWebEnginePage::linkHovered, this,
            [this](const QString& url) { status_->setText(url); });
    // With this as the receiver the connection ends with the window, while the session lives on.
    connect(&session_, &BrowserSession::cookieFileFailed, this, [this](const QString& message) {
        ShowWarning(this, QStringLiteral("Cookie 文件写入失败：%1").arg(message));
    });
    // No urlChanged has come yet, so without this call both buttons would start enabled with no
    // history behind them.
    updateHistory();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(addressRow);
    layout->addWidget(view_, 1);
    layout->addWidget(statusBar);
    resize(1000, 720);
    // Escape closes the window wherever the focus is, the page included (which takes every key it
    // is given, so the dialog's own Escape would never see it).
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QDialog::reject);
    // The first visit waits until the signals are connected, so that its progress shows in the
    // status bar.
    if (!startAddress.isEmpty()) {
        cblUrl_->setEditText(startAddress);
        browse();
    }
}

TfrmBrowser::~TfrmBrowser() {
    // The cookies gathered here are in the file by the time the window is gone, without waiting
    // for the session's timer.
    session_.flush();
}

void TfrmBrowser::browse() {
    const QString address = BrowseAddress(cblUrl_->currentText());
    if (address.isEmpty())
        return;
    // An address visited twice is listed once.
    if (cblUrl_->findText(address) < 0)
        cblUrl_->addItem(address);
    cblUrl_->setEditText(address);
    view_->setUrl(QUrl(address));
}

}  // namespace torvane

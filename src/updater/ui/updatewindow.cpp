/*
 * Walks the user through an update, one page at a time, and keeps the slow work off the window's
 * thread. The slow steps hand runInBackground a work function and a done function; results pass
 * between them in a shared_ptr. The release check leads to the server tests or straight to the
 * last page, and a finished download goes on to the install without a click. One watcher and one
 * workDone_ serve all steps, so one job runs at a time; the disabled next button keeps it so.
 * Closing sets cancel_, drops workDone_ and waits for the worker.
 */
#include "updater/ui/updatewindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "util/log.h"
#include "widgets/buttons.h"
#include "widgets/messagebox.h"

namespace torvane::updater {
namespace {

constexpr char kNextCaption[] = "下一步(&N)>";
constexpr char kCloseCaption[] = "关闭(&C)";
constexpr char kDoneCaption[] = "确定(&O)";

// The values are the indexes of pages_, so they must follow the order of the addWidget calls in
// the constructor; next() relies on it when it runs page() + 1.
enum Page { kWelcome, kServers, kDownload, kInstall, kLast };

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

QLabel* Line(const QString& text, QWidget* parent, bool heading = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (heading) {
        QFont font = label->font();
        font.setBold(true);
        font.setPointSize(font.pointSize() + 3);
        label->setFont(font);
    }
    return label;
}

// The title takes the place of the name in the pattern: with the title "X", "《Torvane》" becomes
// "《X》".
QString TitleLine(const char* pattern, const QString& title) {
    return Utf8(pattern).replace(QStringLiteral("Torvane"), title);
}

}  // namespace

UpdateWindow::UpdateWindow(update::UpdaterSetup setup, std::function<bool(const QString&)> closeMainProgram,
                           QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)), closeMainProgram_(std::move(closeMainProgram)) {
    setWindowTitle(Utf8(kWindowCaption));
    setObjectName(QStringLiteral("frmUpdate"));

    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(96, 96));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    picture->setMinimumWidth(120);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("pages"));

    auto* welcome = new QWidget(pages_);
    auto* welcomeLayout = new QVBoxLayout(welcome);
    welcomeLayout->addWidget(Line(Utf8("欢迎使用在线升级"), welcome, true));
    welcomeLayout->addWidget(Line(TitleLine("本程序帮助您升级《Torvane》", setup_.title), welcome));
    welcomeLayout->addWidget(Line(Utf8("请按“下一步”开始检查新版本。"), welcome));
    welcomeLayout->addStretch();
    pages_->addWidget(welcome);

    auto* serverPage = new QWidget(pages_);
    auto* serverLayout = new QVBoxLayout(serverPage);
    servers_ = new QTreeWidget(serverPage);
    servers_->setObjectName(QStringLiteral("servers"));
    servers_->setRootIsDecorated(false);
    servers_->setHeaderLabels({Utf8("序号"), Utf8("服务器名"), Utf8("网址"), Utf8("测试时间")});
    // Row i stands for setup_.servers[i]; testServers finds the rows by that index.
    for (int i = 0; i < setup_.servers.size(); ++i) {
        auto* row = new QTreeWidgetItem(servers_);
        row->setText(0, QString::number(i + 1));
        row->setText(1, setup_.servers[i].name);
        row->setText(2, setup_.servers[i].base);
    }
    servers_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    serverNote_ = Line(Utf8("请稍等，正在测试与服务器连接速度，为您选择最快的服务器..."), serverPage);
    serverLayout->addWidget(servers_);
    serverLayout->addWidget(serverNote_);
    pages_->addWidget(serverPage);

    auto* downloadPage = new QWidget(pages_);
    auto* downloadLayout = new QVBoxLayout(downloadPage);
    downloadStatus_ = Line(Utf8("正在更新文件："), downloadPage);
    downloadStatus_->setObjectName(QStringLiteral("downloadStatus"));
    progress_ = new QProgressBar(downloadPage);
    progress_->setObjectName(QStringLiteral("progress"));
    progressText_ = Line(QString(), downloadPage);
    progressText_->setObjectName(QStringLiteral("progressText"));
    downloadLayout->addWidget(downloadStatus_);
    downloadLayout->addWidget(progress_);
    downloadLayout->addWidget(progressText_);
    downloadLayout->addStretch();
    pages_->addWidget(downloadPage);

    auto* installPage = new QWidget(pages_);
    auto* installLayout = new QVBoxLayout(installPage);
    installStatus_ = Line(Utf8("正在更新文件："), installPage);
    installStatus_->setObjectName(QStringLiteral("installStatus"));
    results_ = new QListWidget(installPage);
    results_->setObjectName(QStringLiteral("results"));
    installLayout->addWidget(installStatus_);
    installLayout->addWidget(results_);
    pages_->addWidget(installPage);

    auto* last = new QWidget(pages_);
    auto* lastLayout = new QVBoxLayout(last);
    lastLayout->addWidget(Line(Utf8("感谢使用在线升级"), last, true));
    lastLayout->addWidget(
        Line(TitleLine("您的计算机上已安装了最新的《Torvane》程序及数据。", setup_.title), last));
    lastLayout->addWidget(Line(Utf8("欢迎以后继续关注我们的产品更新。"), last));
    lastLayout->addWidget(Line(Utf8("更多内容请访问："), last));
    auto* home = Line(setup_.homePage, last);
    home->setObjectName(QStringLiteral("homePage"));
    home->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lastLayout->addWidget(home);
    lastLayout->addStretch();
    pages_->addWidget(last);

    nextButton_ = CommandButton(Utf8(kNextCaption), "btnNext");
    closeButton_ = CommandButton(Utf8(kCloseCaption), "btnClose");
    nextButton_->setDefault(true);
    connect(nextButton_, &QPushButton::clicked, this, &UpdateWindow::next);
    connect(closeButton_, &QPushButton::clicked, this, &UpdateWindow::close);

    auto* middle = new QHBoxLayout;
    middle->addWidget(picture);
    middle->addWidget(pages_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(nextButton_);
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(middle);
    layout->addLayout(buttons);
    // A fixed dialog frame.
    setFixedSize(560, 340);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint);

    // finished arrives on the window's thread. The function is taken out of workDone_ before the
    // call because it may start the next job: checkRelease's done function calls testServers,
    // which stores a new workDone_, and clearing the member afterwards would lose that one.
    connect(&worker_, &QFutureWatcher<void>::finished, this, [this] {
        if (auto done = std::exchange(workDone_, nullptr))
            done();
    });
}

// Work functions use this, so the members must outlive the worker; the wait here holds even when
// the window is destroyed without a close event.
UpdateWindow::~UpdateWindow() {
    cancel_->store(true);
    workDone_ = nullptr;
    worker_.waitForFinished();
}

int UpdateWindow::page() const {
    return pages_->currentIndex();
}

void UpdateWindow::runInBackground(std::function<void()> work, std::function<void()> done) {
    // Stored before setFuture, so that the finished handler finds it even when the work ends at
    // once.
    workDone_ = std::move(done);
    worker_.setFuture(QtConcurrent::run(std::move(work)));
}

void UpdateWindow::next() {
    if (finished_) {
        accept();
        return;
    }
    // Stays disabled until a done function or showLastPage enables it again; a second click would
    // replace the watched future and the waiting workDone_.
    nextButton_->setEnabled(false);
    runPage(page() + 1);
}

void UpdateWindow::runPage(int page) {
    switch (page) {
        case kServers:
            checkRelease();
            break;
        case kDownload:
            download();
            break;
        case kInstall:
            install();
            break;
        // From the install page, page() + 1 is kLast and ends here.
        default:
            showLastPage();
            break;
    }
}

void UpdateWindow::checkRelease() {
    // Empty until the worker stores its result. The done function reads it only after the work has
    // ended, so the two need no lock.
    auto check = std::make_shared<std::optional<Result<update::ReleaseCheck>>>();
    runInBackground(
        [check, setup = setup_] { *check = update::CheckRelease(setup, update::FetchServerText); },
        [this, check] {
            const Result<update::ReleaseCheck>& r = **check;
            if (!r) {
                qCWarning(logApp) << r.status().message();
                ShowWarning(this, r.status().message());
            } else if (!r->release) {
                qCWarning(logApp) << "no release date from" << r->url << ":" << r->problem;
            }
            // A failed check and a release that is not newer both go to the last page; r->newer()
            // is evaluated only when r holds a value. The welcome page stays in view until this
            // point.
            if (!r || !r->newer()) {
                showLastPage();
                return;
            }
            pages_->setCurrentIndex(kServers);
            testServers();
        });
}

void UpdateWindow::testServers() {
    const QList<update::UpdateServerEntry> servers = setup_.servers;
    // Gets one entry per tested server, in list order, so that an index into it is also an index
    // into the servers and the rows.
    auto times = std::make_shared<std::vector<std::optional<qint64>>>();
    runInBackground(
        [this, servers, times] {
            // Cancelling takes effect between two servers; a test that has started runs to its
            // end.
            for (int i = 0; i < servers.size() && !cancel_->load(); ++i) {
                const std::optional<qint64> elapsed =
                    update::TestServer(servers[i].base, update::FetchServerText);
                times->push_back(elapsed);
                // Widgets belong to the window's thread, so the row is set there. The call must be
                // queued: closeEvent blocks that thread while it waits for this worker, and a
                // blocking call would leave both waiting.
                QMetaObject::invokeMethod(
                    this,
                    [this, i, elapsed] {
                        if (QTreeWidgetItem* row = servers_->topLevelItem(i))
                            row->setText(3,
                                         elapsed ? QStringLiteral("%1ms").arg(*elapsed) : Utf8("连接失败"));
                    },
                    Qt::QueuedConnection);
            }
        },
        [this, times] {
            chosenServer_ = update::FastestServer(*times);
            // topLevelItem gives null for an index outside the list, such as -1; no row is then
            // marked.
            if (QTreeWidgetItem* row = servers_->topLevelItem(chosenServer_)) {
                servers_->setCurrentItem(row);
                servers_->setFocus();
            }
            nextButton_->setEnabled(true);
        });
}

void UpdateWindow::download() {
    pages_->setCurrentIndex(kDownload);
    // The request goes out before the download starts; the message appears only when it returned
    // true, and an empty function skips both.
    if (closeMainProgram_ && closeMainProgram_(setup_.title))
        ShowInfo(this, Utf8("检查到主程序正在运行中，为了完成升级，将自动关闭主程序"));
    downloadStatus_->setText(Utf8("正在下载升级包"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progressText_->clear();
    // A negative choice falls back to the first server, and QList::value gives a default entry
    // instead of reading past the end of an empty list.
    const QString base = setup_.servers.value(chosenServer_ < 0 ? 0 : chosenServer_).base;
    auto outcome = std::make_shared<update::PackageDownload>();
    runInBackground(
        [this, base, outcome, setup = setup_, cancel = cancel_] {
            *outcome = update::DownloadPackage(
                setup, base, [this, cancel](std::uint64_t received, std::uint64_t total) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, received, total] {
                            const QLocale locale(QLocale::English);
                            progressText_->setText(
                                Utf8("已完成 ") + locale.toString(static_cast<qulonglong>(received)) +
                                QStringLiteral("/") + locale.toString(static_cast<qulonglong>(total)) +
                                Utf8(" 字节"));
                            // The bar counts in kilobytes: an int holds any package's size that way.
                            progress_->setRange(0, static_cast<int>(total / 1024));
                            // Capped at total so that the bar stays in range: 2,500,000 of
                            // 5,000,000 bytes shows as 2441 of 4882. A total below 1024 gives the
                            // range 0 to 0, which Qt shows as a busy bar.
                            progress_->setValue(static_cast<int>(std::min(received, total) / 1024));
                        },
                        Qt::QueuedConnection);
                    return !cancel->load();
                });
        },
        [this, outcome] {
            // cancel_ is set only while the window closes or is destroyed, so there is nothing
            // left to show.
            if (outcome->cancelled)
                return;
            if (outcome->status) {
                install();
                return;
            }
            // Nothing to install: the install page says so, and the last page follows.
            qCWarning(logApp) << "update package:" << outcome->status.message();
            pages_->setCurrentIndex(kInstall);
            results_->clear();
            installStatus_->setText(Utf8("没有更新任何文件"));
            results_->addItem(Utf8("升级包下载失败：") + outcome->status.message());
            ShowWarning(this, Utf8("升级包下载失败，没有更新任何文件：") + outcome->status.message());
            // The page is kInstall here, so the button leads to the last page.
            nextButton_->setEnabled(true);
        });
}

// When download's done function calls this, that job has ended and the watcher is free for the
// next one.
void UpdateWindow::install() {
    pages_->setCurrentIndex(kInstall);
    results_->clear();
    auto report = std::make_shared<std::optional<Result<update::InstallReport>>>();
    runInBackground(
        [report, setup = setup_] { *report = update::InstallDownloadedPackage(setup, QDate::currentDate()); },
        [this, report] {
            const Result<update::InstallReport>& r = **report;
            if (!r) {
                qCWarning(logApp) << "update package refused:" << r.status().message();
                installStatus_->setText(Utf8("没有更新任何文件"));
                results_->addItem(Utf8("升级包未安装：") + r.status().message());
                ShowWarning(this, Utf8("升级包未安装，没有更新任何文件：") + r.status().message());
            } else {
                // The install has ended by now; the loop lists its results, and the label is left
                // with the last replaced name.
                for (const QString& name : r->outcome.replaced) {
                    installStatus_->setText(Utf8("正在更新文件：") + name);
                    results_->addItem(Utf8("文件更新成功：") + name);
                }
                for (const QString& failure : r->outcome.failed) {
                    qCWarning(logApp) << "not replaced:" << failure;
                    results_->addItem(Utf8("文件更新失败：") + failure);
                }
                if (!r->lastUpdateWritten)
                    ShowWarning(this, Utf8("有文件未能更新，请关闭正在运行的程序后再次升级。"));
            }
            nextButton_->setEnabled(true);
        });
}

void UpdateWindow::showLastPage() {
    pages_->setCurrentIndex(kLast);
    nextButton_->setText(Utf8(kDoneCaption));
    nextButton_->setEnabled(true);
    // From now on next() accepts the dialog and closeEvent asks no question.
    finished_ = true;
}

bool UpdateWindow::askToQuit() {
    return AskYesNo(this, Utf8("在线升级尚未完成，您确定要退出吗?"));
}

// Does not call QDialog::closeEvent, which calls reject(); reject() here calls close() and would
// lead back to this method.
void UpdateWindow::closeEvent(QCloseEvent* event) {
    if (!finished_ && !askToQuit()) {
        event->ignore();
        return;
    }
    // The flag comes first so that the server tests and the download can stop early, and with
    // workDone_ empty no done function touches the closing window. The wait blocks the window
    // until the running step ends; InstallDownloadedPackage is not given the flag, so an install
    // that has begun runs to its end.
    cancel_->store(true);
    workDone_ = nullptr;
    worker_.waitForFinished();
    event->accept();
}

void UpdateWindow::reject() {
    // Escape closes like "关闭(&C)", with its question.
    close();
}

}  // namespace torvane::updater

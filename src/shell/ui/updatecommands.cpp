/*
 * Runs the delayed version check and acts on its outcome. startVersionTimer() leads to
 * checkNewVersion(), which queries on a worker thread; the watcher check_ brings the result back
 * to the window thread, where announce() shows the notice or starts the engine updater. The
 * constructor fills each empty hook the check and the program starts rely on, so the later methods
 * call them without testing. The menu action and announce() share startProgram(), and the listener
 * closes the main window when the updater asks for it.
 */
#include "shell/ui/updatecommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QWebEngineView>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include "authoring/ui/browsersession.h"
#include "fetch/fetch.h"
#include "shell/programs.h"
#include "update/closerequest.h"
#include "update/updater.h"
#include "util/log.h"
#include "widgets/messagebox.h"
#include "widgets/noticewindow.h"

namespace torvane {

QString NewReleaseNoticeText() {
    return QStringLiteral("    系统检测到最新版本，您可以点击[帮助]-[在线升级]菜单升级到最新版本！");
}

UpdateCommands::UpdateCommands(AppContext& context, QWidget* window, UpdateCommandHooks hooks)
    : QObject(window), app_(context), window_(window), hooks_(std::move(hooks)) {
    if (hooks_.programFolder.isEmpty())
        hooks_.programFolder = QCoreApplication::applicationDirPath();
    if (!hooks_.start)
        hooks_.start = [](const QString& folder, const QString& name) { return StartProgram(folder, name); };
    if (!hooks_.now)
        hooks_.now = [] { return QDateTime::currentDateTime(); };
    if (!hooks_.fetch) {
        hooks_.fetch = [](const QString& url) -> std::optional<QString> {
            const FetchResult r = FetchPage(url.toStdString(), FetchOptions{});
            // Any status but 200 counts as a failed query, even when the transfer itself worked: a
            // 404 page must not be read as the server's reply.
            if (!r.ok() || r.status != 200) {
                qCWarning(logApp).noquote()
                    << "version check:" << url << QString::fromStdString(r.error) << r.status;
                return std::nullopt;
            }
            return update::ServerReplyText(r.body);
        };
    }
    // hooks_.clock is a plain pointer, so ownClock_ keeps the default clock alive. It is declared
    // before versionTimer_ and therefore destroyed after the timer that uses it.
    if (!hooks_.clock) {
        ownClock_ = std::make_unique<SystemClock>();
        hooks_.clock = ownClock_.get();
    }
    versionTimer_ = std::make_unique<ClockTimer>(*hooks_.clock);
    versionTimer_->setSingleShot(true);
    versionTimer_->setCallback([this] { checkNewVersion(); });

    updateAction_ = new QAction(QStringLiteral("在线升级(&U)"), this);
    connect(updateAction_, &QAction::triggered, this,
            [this] { startProgram(QStringLiteral("update"), true); });

    // The request goes through QWidget::close(), so the window's close event handling runs as if
    // the user had closed it.
    listener_ = new update::CloseRequestListener(
        app_.deployment().productTitle, [this] { window_->close(); }, this);
    if (!listener_->isListening())
        qCWarning(logApp).noquote() << "the updater's close request cannot be heard:"
                                    << listener_->errorString();

    // Three outcomes are possible: an error is only logged, a success without news stays silent,
    // and news is announced. versionChecked() follows in each case.
    connect(&check_, &QFutureWatcher<Result<std::optional<update::VersionNews>>>::finished, this, [this] {
        const Result<std::optional<update::VersionNews>> result = check_.result();
        if (!result)
            qCWarning(logApp).noquote() << "version check:" << result.status().message();
        else if (*result)
            announce(**result);
        emit versionChecked();
    });
}

UpdateCommands::~UpdateCommands() {
    // A task of QtConcurrent::run cannot be cancelled and the watcher's destructor does not wait
    // for it. Destruction therefore blocks until a running query ends, so that none outlives this
    // object.
    check_.waitForFinished();
}

void UpdateCommands::startVersionTimer() {
    versionTimer_->start(kVersionCheckDelayMs);
}

// The task captures copies and not this, so the worker reads no member while the window thread may
// change it. hooks_.now() is called here, on the window thread, and only its value travels along.
void UpdateCommands::checkNewVersion() {
    // The query waits for the network: it runs beside the window thread.
    check_.setFuture(QtConcurrent::run([folder = app_.dataFolder(), server = app_.deployment().updateServer,
                                        fetch = hooks_.fetch, now = hooks_.now()] {
        return update::CheckNewVersion(folder, server, QLatin1String(update::kDefaultProductCode), fetch,
                                       now);
    }));
}

// The two kinds of news are independent: one check can both show the notice and start the engine
// updater.
void UpdateCommands::announce(const update::VersionNews& news) {
    if (news.newRelease)
        ShowNotice(
            NewReleaseNoticeText(), kNoticeInfo, 15, [this] { showNewFeatures(); }, hooks_.noticeClock);
    if (news.newEngineData)
        startProgram(QStringLiteral("morlet"), false);
}

// sayWhenMissing covers only the missing file: the menu command reports it, the automatic engine
// update passes over it. A program that is there but fails to start is logged and shown in both
// cases.
void UpdateCommands::startProgram(const QString& name, bool sayWhenMissing) {
    if (!QFileInfo::exists(QDir(hooks_.programFolder).filePath(name))) {
        if (sayWhenMissing)
            ShowInfo(window_, QStringLiteral("当前目录找不到升级程序文件，请检查"));
        return;
    }
    if (const Status started = hooks_.start(hooks_.programFolder, name); !started) {
        qCWarning(logApp).noquote() << "cannot start" << started.message();
        ShowWarning(window_, QStringLiteral("程序未能启动：%1").arg(started.message()));
    }
}

void UpdateCommands::showNewFeatures() {
    PrepareWebEngine();
    // The view has no parent, so WA_DeleteOnClose is what frees it. Each call opens another
    // window.
    auto* view = new QWebEngineView;
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setObjectName(QStringLiteral("frmNewVer"));
    view->setWindowTitle(QStringLiteral("新版本功能"));
    view->resize(800, 600);
    view->load(QUrl(app_.deployment().newFeaturesPage));
    view->show();
}

}  // namespace torvane

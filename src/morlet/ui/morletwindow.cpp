/*
 * Runs one engine update from a repeating timer and a worker thread. A tick starts the run, and
 * the worker sends its status texts and outcome back as queued calls, so the widgets and plain
 * fields are touched on the window's thread only. The atomic stop flag carries the one message in
 * the other direction. While a worker exists, a request to quit is held back until runEnded has
 * joined the thread; without one, quitRequested is emitted at once.
 */
#include "morlet/ui/morletwindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>

#include "store/appcontext.h"
#include "util/log.h"

namespace torvane::morlet {

// The label and the tray icon must exist before the first showStatus, which writes to both. A null
// context returns before the timer starts, and that is why startRun may use context_ unchecked.
MorletWindow::MorletWindow(AppContext* context, update::FileDownload download, bool withTray, QWidget* parent)
    : QWidget(parent), context_(context), download_(std::move(download)) {
    setWindowTitle(QStringLiteral("搜索引擎升级"));
    setWindowIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    auto* busy = new QProgressBar(this);
    busy->setObjectName(QStringLiteral("busyIndicator"));
    busy->setRange(0, 0);  // no known end: the bar moves as a busy indicator
    busy->setTextVisible(false);
    busy->setFixedSize(40, 12);
    layout->addWidget(busy);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("statusText"));
    layout->addWidget(status_, 1);

    auto* menu = new QMenu(this);
    QAction* quit = menu->addAction(QStringLiteral("停止退出"));
    connect(quit, &QAction::triggered, this, &MorletWindow::stopAndQuit);
    if (withTray) {
        // A strip above the corner of the screen; the tray icon carries the program.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setFixedSize(kWindowWidth, kWindowHeight);
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setContextMenu(menu);
        connect(tray_, &QSystemTrayIcon::activated, this, [this] {
            showNormal();
            raise();
        });
        tray_->show();
    } else {
        // No notification area: a normal window, which the user can always end.
        setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
        stopButton_ = new QPushButton(QStringLiteral("停止退出"), this);
        stopButton_->setObjectName(QStringLiteral("stopButton"));
        connect(stopButton_, &QPushButton::clicked, this, &MorletWindow::stopAndQuit);
        layout->addWidget(stopButton_);
        setMinimumWidth(kWindowWidth);
    }
    // Comes after the flags and sizes are set, because the position is computed from the window's
    // width and height.
    placeAtCorner();

    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &MorletWindow::tick);
    showStatus(QStringLiteral("初始化升级搜索引擎... ..."));
    if (!context_) {
        showStatus(QStringLiteral("数据库连接不成功,无法升级搜索引擎."));
        return;
    }
    timer_.start();
    showStatus(QStringLiteral("准备升级搜索引擎."));
}

// The worker's function captures this window, so the thread has to end before the members go.
// Setting the flag first keeps the wait from lasting for the whole run.
MorletWindow::~MorletWindow() {
    stop_->store(true);
    if (worker_) {
        worker_->wait();
        delete worker_;
    }
}

// QRect's right() and bottom() name the last pixel inside, hence the + 1. On a 1920 by 1080 screen
// at the origin, the 304 by 26 strip goes to x = 1919 + 1 - 304 - 2 = 1614 and y = 1079 + 1 - 26 -
// 32 = 1022.
void MorletWindow::placeAtCorner() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    move(area.right() + 1 - width() - kRightMargin, area.bottom() + 1 - height() - kBottomMargin);
}

void MorletWindow::showStatus(const QString& text) {
    status_->setText(text);
    status_->setToolTip(text);
    if (tray_)
        tray_->setToolTip(text);
}

// The timer goes on ticking during the run without effect. With ticks every 10 seconds, a run that
// finishes 47 seconds after start closes the program at 50, which leaves its last status readable
// for a moment.
void MorletWindow::tick() {
    if (!started_) {
        started_ = true;
        showStatus(QStringLiteral("准备升级搜索引擎... ..."));
        startRun();
        return;
    }
    if (finished_) {
        timer_.stop();
        emit quitRequested();
    }
}

void MorletWindow::startRun() {
    update::EngineUpdateSource source{context_->dataFolder(), context_->deployment().updateServer,
                                      context_->deployment().updatePublicKey};
    EngineStore* engines = &context_->store().engines();
    // The hooks hold their own share of the flag, so the worker can read it without touching a
    // member of the window.
    const std::shared_ptr<std::atomic<bool>> stop = stop_;
    const int pollMs = lockPollMs_;
    // The window waits for the thread before it goes (its destructor), so the thread may hand
    // texts and the outcome to it; they arrive on the window's thread.
    update::EngineUpdateHooks hooks;
    hooks.download = download_;
    // Called on the worker thread, where widgets must not be touched; the text is copied into a
    // queued call instead.
    hooks.status = [this](const QString& text) {
        QMetaObject::invokeMethod(
            this, [this, text] { showStatus(text); }, Qt::QueuedConnection);
    };
    hooks.stopRequested = [stop] { return stop->load(); };
    // Sleeps in slices of 100 ms so that a stop is noticed quickly: the default 2000 ms makes up
    // to 20 slices, with the flag checked before each.
    hooks.pause = [stop, pollMs] {
        for (int waited = 0; waited < pollMs && !stop->load(); waited += 100)
            QThread::msleep(100);
    };
    hooks.now = [] { return QDateTime::currentDateTime(); };
    worker_ = QThread::create([this, engines, source, hooks] {
        const update::EngineUpdateOutcome outcome = update::RunEngineUpdate(*engines, source, hooks);
        QMetaObject::invokeMethod(
            this, [this, outcome] { runEnded(outcome); }, Qt::QueuedConnection);
    });
    worker_->start();
}

void MorletWindow::runEnded(const update::EngineUpdateOutcome& outcome) {
    outcome_ = outcome;
    for (const QString& failure : outcome.failures)
        qCWarning(logApp).noquote() << failure;
    for (const QString& warning : outcome.warnings)
        qCWarning(logApp).noquote() << warning;
    // The outcome is posted from inside the thread's function, so the thread may still be
    // returning here, and destroying a running QThread aborts the program. The null pointer then
    // tells stopAndQuit and closeEvent that no run is left.
    if (worker_) {
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
    }
    if (quitting_) {
        emit quitRequested();
        return;
    }
    // Failures of single engines do not keep the program open: they go to the tooltip, and the
    // next tick closes it.
    if (outcome.finished) {
        finished_ = true;
        if (!outcome.failures.isEmpty())
            status_->setToolTip(outcome.failures.join(QLatin1Char('\n')));
        return;
    }
    // The run ended early: the reason stays on show until the user ends the program.
    timer_.stop();
    if (!outcome.stopped && !outcome.failures.isEmpty())
        showStatus(QStringLiteral("搜索引擎升级未完成：") + outcome.failures.first());
}

// With a run in progress this only asks for the stop, and runEnded emits quitRequested later.
// Stopping the timer first keeps a later tick from starting a run after the user chose to quit.
void MorletWindow::stopAndQuit() {
    timer_.stop();
    if (worker_) {
        // The run ends after the engine it is merging; the program ends with it.
        quitting_ = true;
        stop_->store(true);
        showStatus(QStringLiteral("正在停止升级搜索引擎... ..."));
        return;
    }
    emit quitRequested();
}

void MorletWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Hidden only when there is a tray icon, since its activation is what brings the window back.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_) {
        hide();
        tray_->showMessage(QStringLiteral("提示"), status_->text(), QSystemTrayIcon::Information, kBalloonMs);
    }
}

void MorletWindow::closeEvent(QCloseEvent* event) {
    // The close is refused while the worker runs and becomes a request to stop, so the window
    // stays to show the status and receive the outcome.
    if (worker_) {
        event->ignore();
        stopAndQuit();
        return;
    }
    event->accept();
    emit quitRequested();
}

}  // namespace torvane::morlet

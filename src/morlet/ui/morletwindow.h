// The engine updater's window: a small borderless strip above the lower right corner of the
// screen, always on top and without a task-bar button, holding a busy indicator and the status
// text, with a tray icon that carries the status as its tooltip and the one command "停止退出".
// Where the desktop has no notification area the strip is a normal window with that command as a
// button, so that the program can always be ended.
//
// Ten seconds after start the first tick of the timer starts the update run on a thread of its
// own (the window stays responsive while engines download); the first tick after the run reached
// its end closes the program. A run that ended early (no list, a refused list) leaves the program
// open with the reason shown, until the user ends it.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>

#include "update/engineupdate.h"

namespace torvane {
class AppContext;
}

namespace torvane::morlet {

inline constexpr int kWindowWidth = 304;
inline constexpr int kWindowHeight = 26;
inline constexpr int kRightMargin = 2;
inline constexpr int kBottomMargin = 32;
inline constexpr int kTickMs = 10000;
inline constexpr int kBalloonMs = 10000;

class MorletWindow : public QWidget {
    Q_OBJECT
public:
    // context: the opened data folder, or null when its databases could not be opened (the window
    // then says so and runs nothing). withTray: use the notification area (false where there is none).
    MorletWindow(AppContext* context, update::FileDownload download, bool withTray,
                 QWidget* parent = nullptr);
    ~MorletWindow() override;

    QString statusText() const { return status_->text(); }
    QTimer& timer() { return timer_; }
    bool runStarted() const { return started_; }
    bool runFinished() const { return finished_; }
    const update::EngineUpdateOutcome& outcome() const { return outcome_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    // How long the run waits between looks at a data folder that a search holds.
    void setLockPollMs(int ms) { lockPollMs_ = ms; }

signals:
    // The program is to end (the run finished, or the user chose "停止退出").
    void quitRequested();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showStatus(const QString& text);
    void tick();
    void startRun();
    void runEnded(const update::EngineUpdateOutcome& outcome);
    void stopAndQuit();
    void placeAtCorner();

    AppContext* context_;
    update::FileDownload download_;
    QLabel* status_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QTimer timer_;
    bool started_ = false;
    bool finished_ = false;
    bool quitting_ = false;
    int lockPollMs_ = 2000;
    update::EngineUpdateOutcome outcome_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    QThread* worker_ = nullptr;
};

}  // namespace torvane::morlet

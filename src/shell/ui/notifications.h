// What keeps the user informed without modal dialogs, hooked into the main window: the status
// text (SetStatusText), the floating progress strip, the tips window and the connectivity
// indicator with its periodic probe. The main window creates one and hands it its view menu, its
// status bar with the four panels, the crawler and its notification-area state.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "shell/connectivity.h"
#include "shell/ui/connectivityindicator.h"
#include "util/clock.h"

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QWidget;

namespace torvane {

class AppContext;
class Crawler;
class ProgressStrip;
class TfrmTips;

class NotificationsController : public QObject {
    Q_OBJECT
public:
    // context and window outlive the controller. clock: nullptr for Qt's timers; prober: nullptr
    // for the network probe through the program's proxy settings (configured here, once).
    NotificationsController(AppContext& context, QWidget* window, Clock* clock = nullptr,
                            Prober* prober = nullptr);
    ~NotificationsController() override;

    // View menu: "显示搜索提示栏" (check item) and " 日积月累(&T)".
    void addViewActions(QMenu* view);
    // The status bar's panels (0 status text, 1 the progress bar's place, 2 and 3 the search's
    // progress); the connectivity indicator goes to the bar's right end and the probe starts.
    void attachStatusBar(QStatusBar* bar, QLabel* const (&panels)[4]);
    // The start and stop commands turn the strip's icon on and off.
    void attachCrawler(Crawler& crawler);
    // Whether the main window waits in the notification area, and how to bring it back.
    void setTray(std::function<bool()> inTray, std::function<void()> restore);

    // Sets the text of a panel (0, 2 or 3; 1 is the progress bar's) and repaints the status bar.
    // While the strip is shown, a text of panel 2 or 3 also makes its caption panel 2's text, two
    // blanks and panel 3's text.
    void SetStatusText(const QString& text, int panel);

    // " 日积月累(&T)": opens the tips window.
    TfrmTips* openTips();
    // At start: opens the tips window when its box "软件启动时显示本窗口" was left ticked.
    void openTipsIfWanted();

    ProgressStrip& strip() { return *strip_; }
    ConnectivityMonitor& connectivity() { return *monitor_; }
    ConnectivityIndicator* indicator() const { return indicator_; }
    QAction* stripAction() const { return stripAction_; }
    QAction* tipsAction() const { return tipsAction_; }

private:
    AppContext& app_;
    QWidget* window_;
    std::unique_ptr<Clock> ownClock_;
    Clock* clock_;
    Clock* noticeClock_;  // nullptr: each notice runs on Qt's timers
    std::unique_ptr<Prober> ownProber_;
    std::unique_ptr<ConnectivityMonitor> monitor_;
    std::unique_ptr<ProgressStrip> strip_;
    QPointer<ConnectivityIndicator> indicator_;  // owned by the status bar
    QStatusBar* bar_ = nullptr;
    QLabel* panels_[4] = {};
    QAction* stripAction_ = nullptr;
    QAction* tipsAction_ = nullptr;
    std::function<void()> restore_;
};

}  // namespace torvane

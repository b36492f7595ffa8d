/*
 * Ties the search's progress, the status bar, the tips window and the connectivity probe to the
 * main window. The constructor builds the monitor and the strip, and the attach and set methods
 * then connect them to widgets, the crawler and the tray. Status text goes through
 * SetStatusText(), which writes a panel's label and, while the strip is shown, rebuilds its
 * caption from the labels. Probing starts only in attachStatusBar().
 */
#include "shell/ui/notifications.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QStatusBar>

#include "crawl/crawler.h"
#include "shell/progressstrip.h"
#include "shell/ui/connectivityindicator.h"
#include "shell/ui/networkprobe.h"
#include "shell/ui/progressstrip.h"
#include "shell/ui/tips.h"
#include "store/appcontext.h"
#include "util/log.h"
#include "util/reasons.h"
#include "widgets/noticewindow.h"

namespace torvane {

NotificationsController::NotificationsController(AppContext& context, QWidget* window, Clock* clock,
                                                 Prober* prober)
    : QObject(window), app_(context), window_(window), clock_(clock), noticeClock_(clock) {
    // Only clock_ gets the fallback. noticeClock_ keeps the pointer as passed, so it stays null
    // here.
    if (!clock_) {
        ownClock_ = std::make_unique<SystemClock>();
        clock_ = ownClock_.get();
    }
    if (!prober) {
        const ProbeProxy proxy = ProbeProxyFrom(app_.settings());
        if (!proxy.error.isEmpty())
            qCWarning(logApp).noquote() << "connectivity probe:" << proxy.error;
        // The prober gets no QObject parent because ownProber_ owns it. With a proxy error it is
        // still created, and each probe then fails with that reason.
        auto network = std::make_unique<NetworkProber>(proxy);
        prober = network.get();
        ownProber_ = std::move(network);
    }
    monitor_ = std::make_unique<ConnectivityMonitor>(*clock_, *prober, app_.deployment().probeUrls);
    connect(monitor_.get(), &ConnectivityMonitor::wentOffline, this,
            [this] { ShowNotice(OfflineNoticeText(), kNoticeInfo, 5, {}, noticeClock_); });

    strip_ = std::make_unique<ProgressStrip>(app_.store().settings(), *clock_, window_);
    // restore_ is looked up when the signal arrives, since setTray() may supply it later or not at
    // all.
    connect(strip_.get(), &ProgressStrip::restoreRequested, this, [this] {
        if (restore_)
            restore_();
    });
}

// The status bar owns the indicator and may have deleted it already; the QPointer is then null and
// the delete does nothing.
NotificationsController::~NotificationsController() {
    // The indicator and the strip run on the clock and the monitor: they go first. The monitor goes
    // before the prober it uses.
    delete indicator_;
    monitor_.reset();
    strip_.reset();
}

void NotificationsController::addViewActions(QMenu* view) {
    stripAction_ = view->addAction(QStringLiteral("显示搜索提示栏"));
    stripAction_->setCheckable(true);
    connect(stripAction_, &QAction::triggered, this, [this](bool on) {
        if (on)
            strip_->showStrip();
        else
            strip_->hideStrip();
    });
    // The tick follows the strip itself, so it stays right when the strip is shown or hidden by
    // other means than this menu. setChecked() does not emit triggered, so the update does not
    // call back into the strip.
    connect(strip_.get(), &ProgressStrip::shownChanged, stripAction_, [this](bool shown) {
        const QSignalBlocker block(stripAction_);
        stripAction_->setChecked(shown);
    });
    tipsAction_ = view->addAction(QStringLiteral(" 日积月累(&T)"), this, [this] { openTips(); });
}

void NotificationsController::attachStatusBar(QStatusBar* bar, QLabel* const (&panels)[4]) {
    bar_ = bar;
    for (int i = 0; i < 4; ++i)
        panels_[i] = panels[i];
    // Created without a parent; addPermanentWidget() then hands it to the bar.
    indicator_ = new ConnectivityIndicator(*monitor_, *clock_);
    bar->addPermanentWidget(indicator_);
    // Without a probe address there is nothing to indicate.
    indicator_->setVisible(!monitor_->primary().isEmpty());
    // Started last, once the panels are stored and the indicator has been given the monitor.
    monitor_->start();
}

// The strip is the connection's context, so destroying it ends the connection and a later signal
// from the crawler cannot reach a deleted strip.
void NotificationsController::attachCrawler(Crawler& crawler) {
    connect(&crawler, &Crawler::searchingChanged, strip_.get(),
            [this](bool searching) { strip_->setSearching(searching); });
}

void NotificationsController::setTray(std::function<bool()> inTray, std::function<void()> restore) {
    strip_->setTrayProbe(std::move(inTray));
    restore_ = std::move(restore);
}

// Before attachStatusBar() the labels are null, so a call made that early returns without effect.
void NotificationsController::SetStatusText(const QString& text, int panel) {
    // Panel 1 is the progress bar's place; other numbers name no panel.
    if (panel < 0 || panel > 3 || panel == 1 || !panels_[panel])
        return;
    // The first panel tells what happened, failures with their reasons among it.
    panels_[panel]->setText(panel == 0 ? ReasonsInChinese(text) : text);
    if (bar_)
        bar_->update();
    // The caption is read back from both labels, so the new text must already be in its panel. A
    // change to panel 2 alone keeps the current text of panel 3.
    if (strip_->isShown() && (panel == 2 || panel == 3))
        strip_->setCaption(StripCaption(panels_[2]->text(), panels_[3]->text()));
}

TfrmTips* NotificationsController::openTips() {
    return OpenTips(app_.store().settings(), app_.dataFolder(), window_);
}

void NotificationsController::openTipsIfWanted() {
    if (TfrmTips::WantedAtStart(app_.store().settings(), window_))
        openTips();
}

}  // namespace torvane

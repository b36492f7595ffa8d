// The connectivity indicator at the right end of the main window's status bar: a turning icon with
// "网络已连接" while the network counts as up, a still offline icon with "网络已断开" otherwise. Its
// tooltip names the probe addresses and why the last probe failed.
#pragma once

#include <QWidget>

#include "util/clock.h"

class QLabel;

namespace torvane {

class ConnectivityMonitor;

class ConnectivityIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrames = 8;
    static constexpr int kFrameMs = 250;

    // monitor and clock outlive the indicator.
    ConnectivityIndicator(ConnectivityMonitor& monitor, Clock& clock, QWidget* parent = nullptr);

    bool showsConnected() const { return connected_; }
    QString text() const;
    bool animating() const { return animation_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState(bool connected);
    void updateToolTip();

    ConnectivityMonitor& monitor_;
    ClockTimer animation_;
    QWidget* icon_ = nullptr;
    QLabel* text_ = nullptr;
    bool connected_ = true;
    int frame_ = 0;
};

}  // namespace torvane

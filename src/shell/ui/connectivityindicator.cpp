/*
 * Shows a monitor's connection state as a hand-painted icon, a label and a tooltip. showState()
 * takes each change of state, sets the text and starts or stops the frame timer; the timer
 * advances frame_ and asks for a repaint, and the event filter on the icon paints from connected_
 * and frame_. A probe that leaves the state as it was still refreshes the tooltip.
 */
#include "shell/ui/connectivityindicator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

#include "shell/connectivity.h"

namespace torvane {
namespace {

constexpr int kIconSize = 16;

// Connected: a globe whose meridian sweeps round. Offline: the globe grey, crossed in red.
void PaintGlobe(QPainter& p, const QRectF& area, bool connected, int frame) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF globe = area.adjusted(1.5, 1.5, -1.5, -1.5);
    const QColor line = connected ? QColor(0x1E, 0x88, 0xE5) : QColor(0x90, 0x90, 0x90);
    p.setBrush(connected ? QColor(0xE3, 0xF2, 0xFD) : QColor(0xEE, 0xEE, 0xEE));
    p.setPen(QPen(line, 1.2));
    p.drawEllipse(globe);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
    // The meridian is an ellipse whose half width follows |cos|: for a 13 pixel globe, frame 0
    // gives 6.5, frame 1 about 4.6 and frame 2 a straight line. The picture therefore repeats
    // after 4 of the 8 frames. Offline the phase is fixed at the straight line.
    const double phase = connected ? 2 * M_PI * frame / ConnectivityIndicator::kFrames : M_PI / 2;
    const double half = std::abs(std::cos(phase)) * globe.width() / 2;
    p.drawEllipse(QRectF(globe.center().x() - half, globe.top(), 2 * half, globe.height()));
    if (!connected) {
        p.setPen(QPen(QColor(0xD3, 0x2F, 0x2F), 2));
        p.drawLine(area.topLeft() + QPointF(3, 3), area.bottomRight() - QPointF(3, 3));
    }
}

}  // namespace

ConnectivityIndicator::ConnectivityIndicator(ConnectivityMonitor& monitor, Clock& clock, QWidget* parent)
    : QWidget(parent), monitor_(monitor), animation_(clock) {
    setObjectName(QStringLiteral("connectivityIndicator"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(4);
    icon_ = new QWidget;
    icon_->setFixedSize(kIconSize, kIconSize);
    // The icon is a plain QWidget without a paint handler of its own; eventFilter() draws it.
    icon_->installEventFilter(this);
    text_ = new QLabel;
    layout->addWidget(icon_);
    layout->addWidget(text_);

    animation_.setCallback([this] {
        frame_ = (frame_ + 1) % kFrames;
        icon_->update();
    });
    connect(&monitor_, &ConnectivityMonitor::stateChanged, this, &ConnectivityIndicator::showState);
    connect(&monitor_, &ConnectivityMonitor::probed, this, [this] { updateToolTip(); });
    // Sets text, timer and tooltip from the present state, without waiting for the first signal.
    showState(monitor_.connected());
}

QString ConnectivityIndicator::text() const {
    return text_->text();
}

void ConnectivityIndicator::showState(bool connected) {
    connected_ = connected;
    text_->setText(connected ? QStringLiteral("网络已连接") : QStringLiteral("网络已断开"));
    if (connected) {
        animation_.start(kFrameMs);
    } else {
        animation_.stop();
        // The next connection starts its sweep from the full circle.
        frame_ = 0;
    }
    icon_->update();
    updateToolTip();
}

void ConnectivityIndicator::updateToolTip() {
    QStringList lines;
    lines << QStringLiteral("网络检测地址：%1").arg(monitor_.primary());
    if (!monitor_.secondary().isEmpty())
        lines << QStringLiteral("备用检测地址：%1").arg(monitor_.secondary());
    if (!monitor_.lastFailure().isEmpty())
        lines << QStringLiteral("上次检测失败：%1").arg(monitor_.lastFailure());
    setToolTip(lines.join(QLatin1Char('\n')));
}

bool ConnectivityIndicator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == icon_ && event->type() == QEvent::Paint) {
        QPainter p(icon_);
        PaintGlobe(p, QRectF(icon_->rect()), connected_, frame_);
        // True ends the event here, so QWidget's own paint handling does not follow.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace torvane

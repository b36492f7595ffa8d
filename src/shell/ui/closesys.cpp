/*
 * Shows the seconds left before a power action and lets the user cancel it. The countdown object
 * does the counting; the dialog starts it, displays its number and closes on its signals. The
 * cancel button goes to the countdown and not to the dialog, so the window closes only after the
 * countdown has reported the end. CloseSys wraps this in one blocking call.
 */
#include "shell/ui/closesys.h"

#include "widgets/messagebox.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/ui/power_logind.h"

namespace torvane {

TfrmCloseSys::TfrmCloseSys(PowerActions& power, int GiCloseSysIndex, int seconds, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      countdown_(power, GiCloseSysIndex, seconds) {
    setWindowTitle(MessageBoxCaption());
    setModal(true);

    auto* caption = new QLabel(QString::fromUtf8("离关机时间还有："), this);
    counter_ = new QLabel(QString::number(seconds), this);
    QFont big = counter_->font();
    big.setPointSize(big.pointSize() * 3);
    big.setBold(true);
    counter_->setFont(big);
    counter_->setAlignment(Qt::AlignCenter);
    // Measured after the large font is set. Room for three digits keeps the layout steady as the
    // number gets shorter, since the window size is fixed below.
    counter_->setMinimumWidth(counter_->fontMetrics().horizontalAdvance(QStringLiteral("000")));
    auto* unit = new QLabel(QString::fromUtf8("秒"), this);
    cancel_ = new QPushButton(QString::fromUtf8("取消"), this);
    cancel_->setDefault(true);

    auto* row = new QHBoxLayout;
    row->addWidget(caption);
    row->addWidget(counter_);
    row->addWidget(unit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());

    connect(&countdown_, &CloseSysCountdown::remainingChanged, this,
            [this](int left) { counter_->setText(QString::number(left)); });
    // The window hides before the power action is carried out.
    connect(&countdown_, &CloseSysCountdown::expired, this, [this] { QDialog::accept(); });
    // The qualified call goes past the override of reject, which does nothing while the countdown
    // runs. Connecting to &QDialog::reject would reach that override, as the function is virtual.
    connect(&countdown_, &CloseSysCountdown::cancelled, this, [this] { QDialog::reject(); });
    connect(cancel_, &QPushButton::clicked, &countdown_, &CloseSysCountdown::cancel);
}

int TfrmCloseSys::exec() {
    countdown_.start();
    // When start has already finished the countdown, the expiry has passed before the dialog is
    // shown, so opening it now would leave a window that no expiry closes.
    if (countdown_.state() == CloseSysCountdown::State::Done)
        return QDialog::Accepted;
    return QDialog::exec();
}

// Like exec, but returns at once; the outcome then comes through the dialog's signals.
void TfrmCloseSys::open() {
    countdown_.start();
    if (countdown_.state() == CloseSysCountdown::State::Done)
        return;
    QDialog::open();
}

void TfrmCloseSys::reject() {
    // Escape does nothing while counting; only "取消" ends the countdown.
    if (countdown_.isRunning())
        return;
    QDialog::reject();
}

// The desktop can ask a window to close even when it has no close button, so the request is turned
// down here while counting.
void TfrmCloseSys::closeEvent(QCloseEvent* event) {
    if (countdown_.isRunning()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CloseSys(PowerActions& power, int GiCloseSysIndex, int seconds, QWidget* parent) {
    TfrmCloseSys window(power, GiCloseSysIndex, seconds, parent);
    window.exec();
    // The countdown belongs to the local window, so this reference is valid until the function
    // returns. The warning needs a finished countdown whose action was not carried out, and it is
    // given only for the display-off choice.
    const CloseSysCountdown& countdown = window.countdown();
    if (countdown.state() == CloseSysCountdown::State::Done && !countdown.actionCarriedOut() &&
        GiCloseSysIndex == kDisplayOffIndex)
        ShowWarning(parent, QString::fromUtf8("无法关闭显示器：当前桌面没有提供关闭显示器的方法。"));
}

void CloseSys(int GiCloseSysIndex, int seconds, QWidget* parent) {
    CloseSys(SystemPowerActions(), GiCloseSysIndex, seconds, parent);
}

}  // namespace torvane

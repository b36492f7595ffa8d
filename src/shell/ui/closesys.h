// The countdown window of CloseSys: "离关机时间还有：", a large counter, "秒" and "取消"; no caption
// buttons, and it cannot be closed otherwise while it counts.
#pragma once

#include <QDialog>

#include "shell/closesys.h"

class QLabel;
class QPushButton;

namespace torvane {

class PowerActions;

class TfrmCloseSys : public QDialog {
    Q_OBJECT
public:
    TfrmCloseSys(PowerActions& power, int GiCloseSysIndex, int seconds, QWidget* parent = nullptr);

    CloseSysCountdown& countdown() { return countdown_; }
    QLabel* counterLabel() const { return counter_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Starts the countdown (when it has not started yet) and shows the window modally.
    int exec() override;
    // Starts the countdown and shows the window without waiting (window tests).
    void open() override;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CloseSysCountdown countdown_;
    QLabel* counter_;
    QPushButton* cancel_;
};

// CloseSys: a countdown of seconds in its window, then the power action of GiCloseSysIndex
// ("AutoGJIndex": 0 shut down, 1 restart, 2 hibernate, 3 suspend, 4 display off), unless "取消" was
// pressed. Returns when the window has closed; a display that could not be switched off is said
// in a message. The first form uses SystemPowerActions().
void CloseSys(int GiCloseSysIndex, int seconds, QWidget* parent = nullptr);
void CloseSys(PowerActions& power, int GiCloseSysIndex, int seconds, QWidget* parent = nullptr);

}  // namespace torvane

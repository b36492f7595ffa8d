// Power actions after a completed search, behind one small interface: the program uses the
// systemd-logind implementation (shell/ui/power_logind.h), tests a recording fake, so that no
// test ever shuts a machine down.
#pragma once

#include <QString>
#include <QStringList>

namespace torvane {

class PowerActions {
public:
    virtual ~PowerActions() = default;
    virtual void shutdown() = 0;   // not forced
    virtual void reboot() = 0;     // not forced
    virtual void logOff() = 0;     // ends the user's session
    virtual void suspend() = 0;    // "待机"
    virtual void hibernate() = 0;  // "休眠"
    // Display into low-power mode; false when the desktop offers no way to do it (the user is told).
    virtual bool displayOff() = 0;
};

// The index of "关闭显示器".
inline constexpr int kDisplayOffIndex = 4;

// The power-action list of the settings dialog, in the order of GiCloseSysIndex ("AutoGJIndex"):
// "关机", "重启", "休眠", "待机", "关闭显示器".
QStringList PowerActionTexts();

// Carries out the action of the index: 0 shut down, 1 restart, 2 hibernate, 3 suspend, 4 display
// off. Any other index does nothing and gives false; so does a display that cannot be switched
// off. (A shut-down the system refuses has no further effect and still gives true.)
bool PerformPowerAction(PowerActions& power, int GiCloseSysIndex);

// Records the calls instead of acting: "shutdown", "reboot", "logOff", "suspend", "hibernate",
// "displayOff". For tests and for anything that must never touch the machine.
class RecordingPowerActions : public PowerActions {
public:
    void shutdown() override { calls.append(QStringLiteral("shutdown")); }
    void reboot() override { calls.append(QStringLiteral("reboot")); }
    void logOff() override { calls.append(QStringLiteral("logOff")); }
    void suspend() override { calls.append(QStringLiteral("suspend")); }
    void hibernate() override { calls.append(QStringLiteral("hibernate")); }
    bool displayOff() override {
        calls.append(QStringLiteral("displayOff"));
        return displayOffAvailable;
    }

    QStringList calls;
    bool displayOffAvailable = true;
};

}  // namespace torvane

// The power actions of the machine: systemd-logind over the system bus; the display through the
// X server's DPMS, or the desktop's screen saver over the session bus where there is no X11 (or it
// refuses).
#pragma once

#include "shell/power.h"

namespace torvane {

class LogindPowerActions : public PowerActions {
public:
    // Manager PowerOff / Reboot / Suspend / Hibernate, not interactive: a refused call has no
    // further effect and is not reported.
    void shutdown() override;
    void reboot() override;
    void suspend() override;
    void hibernate() override;
    // Terminate of the session this process runs in.
    void logOff() override;
    bool displayOff() override;
};

// The power actions the program uses: the logind ones unless a test installed its own.
PowerActions& SystemPowerActions();
// Installs actions in place of the logind ones (nullptr restores them). The caller keeps ownership.
void SetPowerActionsForTest(PowerActions* actions);

}  // namespace torvane

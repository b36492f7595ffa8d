// The power actions of the machine: systemd-logind over the system bus, and the display through
// DPMS ("xset dpms force off").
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
    void displayOff() override;
};

// The power actions the program uses: the logind ones unless a test installed its own.
PowerActions& SystemPowerActions();
// Installs actions in place of the logind ones (nullptr restores them). The caller keeps ownership.
void SetPowerActionsForTest(PowerActions* actions);

}  // namespace torvane

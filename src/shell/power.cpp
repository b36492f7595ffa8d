/*
 * Ties each index to its text and its call; the list order and the case numbers must change
 * together.
 */
#include "shell/power.h"

namespace torvane {

QStringList PowerActionTexts() {
    return {QString::fromUtf8("关机"), QString::fromUtf8("重启"), QString::fromUtf8("休眠"),
            QString::fromUtf8("待机"), QString::fromUtf8("关闭显示器")};
}

bool PerformPowerAction(PowerActions& power, int GiCloseSysIndex) {
    switch (GiCloseSysIndex) {
        case 0:
            power.shutdown();
            return true;
        case 1:
            power.reboot();
            return true;
        case 2:
            power.hibernate();
            return true;
        case 3:
            power.suspend();
            return true;
        case 4:
            // Only this call reports a result; for the others true means just that the request was
            // made.
            return power.displayOff();
        default:
            return false;
    }
}

}  // namespace torvane

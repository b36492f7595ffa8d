#include "shell/ui/power_logind.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QProcess>

namespace torvane {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");

// Sends a manager call without waiting for its answer.
void CallManager(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, method);
    call << false;  // interactive
    QDBusConnection::systemBus().call(call, QDBus::NoBlock);
}

PowerActions*& Override() {
    static PowerActions* actions = nullptr;
    return actions;
}

}  // namespace

void LogindPowerActions::shutdown() {
    CallManager(QStringLiteral("PowerOff"));
}
void LogindPowerActions::reboot() {
    CallManager(QStringLiteral("Reboot"));
}
void LogindPowerActions::suspend() {
    CallManager(QStringLiteral("Suspend"));
}
void LogindPowerActions::hibernate() {
    CallManager(QStringLiteral("Hibernate"));
}

void LogindPowerActions::logOff() {
    QDBusConnection bus = QDBusConnection::systemBus();
    QDBusMessage find =
        QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetSessionByPID"));
    find << static_cast<uint>(::getpid());
    const QDBusReply<QDBusObjectPath> session = bus.call(find);
    if (!session.isValid())
        return;
    const QDBusMessage end = QDBusMessage::createMethodCall(kService, session.value().path(), kSession,
                                                            QStringLiteral("Terminate"));
    bus.call(end, QDBus::NoBlock);
}

void LogindPowerActions::displayOff() {
    QProcess::startDetached(QStringLiteral("xset"),
                            {QStringLiteral("dpms"), QStringLiteral("force"), QStringLiteral("off")});
}

PowerActions& SystemPowerActions() {
    static LogindPowerActions logind;
    if (Override())
        return *Override();
    return logind;
}

void SetPowerActionsForTest(PowerActions* actions) {
    Override() = actions;
}

}  // namespace torvane

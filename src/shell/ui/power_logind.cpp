#include "shell/ui/power_logind.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

#include "shell/ui/dpms.h"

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

// The desktop's screen saver over the session bus (GNOME's, then the freedesktop.org one that KDE
// and others offer): activated, it blanks the display and lets it sleep. False when the session
// has no such service or it refuses.
bool ActivateScreenSaver() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    struct Service {
        const char* name;
        const char* path;
        bool answersBool;  // SetActive returns whether it became active
    };
    const Service services[] = {{"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", false},
                                {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", true},
                                {"org.freedesktop.ScreenSaver", "/ScreenSaver", true}};
    for (const Service& s : services) {
        const QString name = QString::fromLatin1(s.name);
        if (!bus.interface() || !bus.interface()->isServiceRegistered(name).value())
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(name, QString::fromLatin1(s.path), name,
                                                           QStringLiteral("SetActive"));
        call << true;
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            continue;
        if (!s.answersBool || reply.arguments().value(0).toBool())
            return true;
    }
    return false;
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

bool LogindPowerActions::displayOff() {
    // A Wayland session is asked through its desktop first; its X11 compatibility server has no
    // say over the displays.
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
    if (wayland)
        return ActivateScreenSaver() || ForceDisplayOffX11(qgetenv("DISPLAY").constData());
    return ForceDisplayOffX11(qgetenv("DISPLAY").constData()) || ActivateScreenSaver();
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

/*
 * Carries a one-line message over a local socket from one process to another and turns it into a
 * callback. Both sides derive the socket name from the title with CloseRequestSocketName, so they
 * must be given the same title. The sender works with blocking waits and needs no event loop,
 * while the listener reacts to Qt signals and so needs one running in its thread.
 */
#include "update/closerequest.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace torvane::update {
namespace {

constexpr char kCloseRequest[] = "close\n";
// How long the updater waits for the main program to take the request.
constexpr int kWaitMs = 2000;

}  // namespace

QString CloseRequestSocketName(const QString& title) {
    QString name = title;
    // A "/" would make the name a path; for user 1000 the title "A/B" gives "torvane-1000-A_B".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("torvane-%1-%2").arg(getuid()).arg(name);
}

bool RequestMainProgramClose(const QString& title) {
    QLocalSocket socket;
    socket.connectToServer(CloseRequestSocketName(title));
    if (!socket.waitForConnected(kWaitMs))
        return false;
    socket.write(kCloseRequest);
    if (!socket.waitForBytesWritten(kWaitMs))
        return false;
    socket.disconnectFromServer();
    // The disconnect may already be complete here, and waiting on an unconnected socket only gives
    // a warning.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWaitMs);
    return true;
}

CloseRequestListener::CloseRequestListener(const QString& title, std::function<void()> onClose,
                                           QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), onClose_(std::move(onClose)) {
    const QString name = CloseRequestSocketName(title);
    // The access option takes effect when the socket is created, so it must be set before listen.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        // A socket file left by a program that ended without closing it answers no one; one that
        // answers belongs to a main program still running, and stays.
        QLocalSocket probe;
        probe.connectToServer(name);
        if (!probe.waitForConnected(kWaitMs)) {
            QLocalServer::removeServer(name);
            server_->listen(name);
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            // The socket frees itself once the connection ends, whether the peer or the handler
            // below closed it.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Data can arrive in pieces; an incomplete line stays buffered until the next
                // readyRead.
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine(64);
                socket->disconnectFromServer();
                if (line == kCloseRequest && onClose_)
                    onClose_();
            });
        }
    });
}

bool CloseRequestListener::isListening() const {
    return server_->isListening();
}

QString CloseRequestListener::errorString() const {
    return server_->errorString();
}

}  // namespace torvane::update

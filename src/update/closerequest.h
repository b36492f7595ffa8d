// The close request of the program updater to a running main program: the main program listens on
// a local socket named after its title; the updater connects and asks it to close, and does not wait
// for it (a running program's files are replaced by rename all the same).
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace torvane::update {

// The socket's name for a title: one per user, so that two users' programs never meet.
QString CloseRequestSocketName(const QString& title);

// Sends the close request to the main program titled title. True when one was listening and took
// the request; false when none runs.
bool RequestMainProgramClose(const QString& title);

// The main program's side: listens while it lives and calls onClose for every close request.
class CloseRequestListener : public QObject {
    Q_OBJECT
public:
    CloseRequestListener(const QString& title, std::function<void()> onClose, QObject* parent = nullptr);
    // Whether the socket is listening; errorString() says why not.
    bool isListening() const;
    QString errorString() const;

private:
    QLocalServer* server_;
    std::function<void()> onClose_;
};

}  // namespace torvane::update

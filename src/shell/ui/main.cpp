// torvane: the main program.
#include <QApplication>
#include <QScreen>

#include "shell/ui/mainwindow.h"
#include "store/startup.h"
#include "util/deployment.h"
#include "widgets/messagebox.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("torvane"));
    QApplication::setApplicationDisplayName(torvane::Deployment().productTitle);
    const torvane::StartupResult started =
        torvane::RunStartup([](const QString& message) { torvane::ShowInfo(nullptr, message); });
    if (!started.ok())
        return 1;
    torvane::TfrmMain window;
    // Without a window manager a maximised window keeps its size; start at the screen's size.
    if (QScreen* screen = window.screen())
        window.resize(screen->availableSize());
    window.showMaximized();
    return QApplication::exec();
}

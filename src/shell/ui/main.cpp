// torvane: the main program.
#include <QApplication>
#include <QScreen>

#include <cstring>
#include <iostream>

#include "mail/mailcontext.h"
#include "shell/ui/mainwindow.h"
#include "shell/ui/notifications.h"
#include "store/appcontext.h"
#include "util/allocator.h"
#include "util/log.h"
#include "widgets/messagebox.h"
#include "widgets/translations.h"

int main(int argc, char** argv) {
    // Answered before any window system is needed, so that it works on a machine without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "torvane " << TORVANE_VERSION << std::endl;
        return std::cout ? 0 : 1;
    }
    torvane::TuneAllocatorForPages();
    QApplication app(argc, argv);
    // The window class and the desktop entry's name tie the window to its menu entry and icon.
    QApplication::setApplicationName(QStringLiteral("torvane"));
    QApplication::setDesktopFileName(QStringLiteral("org.torvane.Torvane"));
    torvane::InstallQtTranslations();
    const torvane::Result<QString> folder = torvane::DefaultDataFolder();
    if (!folder) {
        torvane::ShowWarning(nullptr,
                             folder.status().reason() + QStringLiteral("：") + folder.status().file());
        return 1;
    }
    torvane::InstallLogFile(*folder, false);
    torvane::StartupResult started;
    std::unique_ptr<torvane::AppContext> context = torvane::AppContext::Start(
        *folder, &started, [](const QString& message) { torvane::ShowInfo(nullptr, message); });
    if (!context)
        return 1;
    app.setProperty(torvane::kProductTitleProperty, context->deployment().productTitle);
    // The program goes on when a password cannot be protected: it is said, and tried again next start.
    torvane::ProtectPasswordsAtStart(*context,
                                     [](const QString& message) { torvane::ShowWarning(nullptr, message); });
    int rc = 0;
    {
        torvane::TfrmMain window(*context);
        // Without a window manager a maximised window keeps its size; start at the screen's size.
        if (QScreen* screen = window.screen())
            window.resize(screen->availableSize());
        window.showMaximized();
        window.notices().openTipsIfWanted();
        rc = QApplication::exec();
    }
    context.reset();
    torvane::UninstallLogFile();
    return rc;
}

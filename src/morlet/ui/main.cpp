// morlet: the engine updater. Without arguments it shows its strip and tray icon and runs once,
// ten seconds after start; "--unattended [--data-dir DIR]" runs at once without a window.
#include <QApplication>
#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QTextStream>

#include <cstdio>
#include <cstring>

#include "morlet/download.h"
#include "morlet/ui/morletwindow.h"
#include "morlet/unattended.h"
#include "store/appcontext.h"
#include "util/log.h"
#include "util/versionflag.h"
#include "widgets/translations.h"

namespace {

constexpr char kUsage[] = "usage: morlet [--unattended [--data-dir DIR]]\n";

// Result of reading the command line; one wrong argument clears valid, and nothing later sets it
// again.
struct Options {
    bool unattended = false;
    QByteArray dataDir;  // empty: the default data folder
    bool valid = true;
};

// The order of the options does not matter, but "--data-dir" as the last argument has no value,
// falls into the else branch and makes the whole line invalid.
Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unattended") == 0) {
            options.unattended = true;
        } else if (std::strcmp(argv[i], "--data-dir") == 0 && i + 1 < argc) {
            // Steps over the value as well, otherwise the loop would take the folder for another
            // argument and reject it.
            options.dataDir = argv[++i];
        } else {
            options.valid = false;
        }
    }
    // A data folder is chosen for a run without a window only.
    if (!options.dataDir.isEmpty() && !options.unattended)
        options.valid = false;
    return options;
}

// A QCoreApplication needs no display, so this path also works where no desktop session is
// running.
int Unattended(int argc, char** argv, const Options& options) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("morlet"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const torvane::Result<QString> folder = options.dataDir.isEmpty()
                                                ? torvane::DefaultDataFolder()
                                                : torvane::DataFolderFromBytes(options.dataDir);
    if (!folder) {
        err << folder.status().message() << Qt::endl;
        return 2;
    }
    // Installed before the run, since RunUnattended also logs its warnings and failures.
    torvane::InstallLogFile(*folder, false);
    const int rc = torvane::morlet::RunUnattended(*folder, &torvane::morlet::DownloadToFile, out, err);
    torvane::UninstallLogFile();
    return rc;
}

}  // namespace

// The arguments are read before an application object exists, because they decide whether it is a
// QCoreApplication or a QApplication, and a process may hold only one.
int main(int argc, char** argv) {
    if (const std::optional<int> code = torvane::AnswerVersion(argc, argv, "morlet", TORVANE_VERSION))
        return *code;
    const Options options = ParseOptions(argc, argv);
    if (!options.valid) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options.unattended)
        return Unattended(argc, argv, options);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("morlet"));
    QApplication::setApplicationDisplayName(QStringLiteral("搜索引擎升级程序"));
    // The end of the program is left to quitRequested, so a window that is hidden or closed does
    // not end the event loop by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    torvane::InstallQtTranslations();
    // Stays null when the folder or its databases cannot be opened; the window is shown all the
    // same and tells the user.
    std::unique_ptr<torvane::AppContext> context;
    const torvane::Result<QString> folder = torvane::DefaultDataFolder();
    if (folder) {
        torvane::InstallLogFile(*folder, false);
        torvane::StartupResult started;
        context = torvane::AppContext::Start(*folder, &started);
        if (!context)
            qCWarning(torvane::logApp).noquote() << started.message;
    } else {
        qCWarning(torvane::logApp).noquote() << folder.status().message();
    }
    // Declared outside the block so that the window is destroyed before the context is released:
    // its destructor waits for the worker thread, which works on the context's store.
    int rc = 0;
    {
        torvane::morlet::MorletWindow window(context.get(), &torvane::morlet::DownloadToFile,
                                             QSystemTrayIcon::isSystemTrayAvailable());
        QObject::connect(&window, &torvane::morlet::MorletWindow::quitRequested, &app, &QApplication::quit);
        window.show();
        rc = QApplication::exec();
    }
    context.reset();
    torvane::UninstallLogFile();
    return rc;
}

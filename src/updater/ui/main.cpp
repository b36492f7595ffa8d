// update: the program updater. With a display it shows the window "在线升级"; with --unattended it
// runs the same steps without one and says each step's outcome.
#include <QApplication>
#include <QDate>
#include <QDir>

#include <iostream>

#include "store/appcontext.h"
#include "update/closerequest.h"
#include "update/unattended.h"
#include "updater/ui/updatewindow.h"
#include "util/deployment.h"
#include "util/log.h"
#include "util/versionflag.h"
#include "widgets/messagebox.h"
#include "widgets/translations.h"

namespace {

// Goes to standard output for help and to the error stream after an unknown argument.
const char kUsage[] =
    "Usage: update [--unattended] [--data-dir DIR] [--program-dir DIR]\n\n"
    "Brings the programs up to date from the update server of deployment.ini: checks for a newer\n"
    "release, tests the servers, downloads the signed package and replaces the program files.\n\n"
    "  --unattended      run every step without a window, print each step's outcome; exit 0 when the\n"
    "                    package was installed or nothing is newer, 1 on any refusal or failure\n"
    "  --data-dir DIR    the data folder (Update.ini, deployment.ini; default: as the main program)\n"
    "  --program-dir DIR where program files are replaced (default: the folder of this program)\n";

// An empty folder means that the option was not given; main then picks the default.
struct Arguments {
    bool unattended = false;
    QString dataFolder;
    QString programFolder;
};

// Nothing on a usage error (said on the error stream).
std::optional<Arguments> Parse(const QStringList& args) {
    Arguments parsed;
    // Index 0 is the program's own name. A folder option also consumes the next argument through
    // ++i; as the last argument, with no value after it, it ends in the unknown-argument branch.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--unattended")) {
            parsed.unattended = true;
        } else if ((a == QLatin1String("--data-dir") || a == QLatin1String("--program-dir")) &&
                   i + 1 < args.size()) {
            (a == QLatin1String("--data-dir") ? parsed.dataFolder : parsed.programFolder) = args[++i];
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            std::cout << kUsage;
            // Help ends parsing with the same empty result as an error; main tells them apart by
            // looking for the help option in the arguments, exit code 0 against 2.
            return std::nullopt;
        } else {
            std::cerr << "update: unknown argument " << a.toStdString() << "\n" << kUsage;
            return std::nullopt;
        }
    }
    return parsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> code = torvane::AnswerVersion(argc, argv, "update", TORVANE_VERSION))
        return *code;
    // The arguments decide whether a display is needed: read them before the application object.
    QStringList arguments;
    // QCoreApplication::arguments() cannot serve here, as no application object exists yet.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<Arguments> args = Parse(arguments);
    if (!args)
        return arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h")) ? 0
                                                                                                        : 2;
    // With --unattended a QCoreApplication is enough and needs no display, while widgets need a
    // QApplication. The base-class pointer keeps either one alive until main returns.
    std::unique_ptr<QCoreApplication> app;
    if (args->unattended)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("update"));
    QString dataFolder = args->dataFolder;
    if (dataFolder.isEmpty()) {
        const torvane::Result<QString> folder = torvane::DefaultDataFolder();
        if (!folder) {
            // The log file goes by the data folder and is not installed yet, so this failure is
            // only printed.
            std::cerr << "update: " << folder.status().message().toStdString() << "\n";
            return 1;
        }
        dataFolder = *folder;
    }
    // applicationDirPath needs the application object, so this must stay below its creation.
    const QString programFolder =
        args->programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : args->programFolder;
    // From here on each outcome goes into rc instead of an early return, so that UninstallLogFile
    // at the end is reached.
    torvane::InstallLogFile(dataFolder, false);
    // absolutePath resolves a relative --program-dir against the current folder.
    const torvane::Result<torvane::update::UpdaterSetup> setup = torvane::update::ReadUpdaterSetup(
        dataFolder, QDir(programFolder).absolutePath(), torvane::ReadDeploymentSettings(dataFolder));
    int rc = 0;
    if (!setup) {
        // A refused setup is logged in both modes, then told on the error stream or in a message
        // box, depending on whether there is a display.
        qCCritical(torvane::logApp) << setup.status().message();
        if (args->unattended)
            std::cerr << "update: " << setup.status().message().toStdString() << "\n";
        else
            torvane::ShowWarning(nullptr, setup.status().message());
        rc = 1;
    } else if (args->unattended) {
        torvane::update::UnattendedHooks hooks;
        hooks.closeMainProgram = torvane::update::RequestMainProgramClose;
        rc = torvane::update::RunUnattendedUpdate(*setup, QDate::currentDate(), hooks, std::cout, std::cerr);
    } else {
        QApplication::setApplicationDisplayName(QString::fromUtf8(torvane::updater::kApplicationTitle));
        torvane::InstallQtTranslations();
        app->setProperty(torvane::kProductTitleProperty, QString::fromUtf8(torvane::updater::kWindowCaption));
        // The window lives in this block: its destructor waits for a running worker, so no step of
        // it is still at work when the log is uninstalled below.
        torvane::updater::UpdateWindow window(*setup, torvane::update::RequestMainProgramClose);
        window.show();
        rc = QApplication::exec();
    }
    torvane::UninstallLogFile();
    return rc;
}

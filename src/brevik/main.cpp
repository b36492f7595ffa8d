// brevik: the query tool "Quellix".
#include <QApplication>

#include <cstdio>

#include "brevik/commandline.h"
#include "brevik/ui/querywindow.h"
#include "store/appcontext.h"
#include "util/log.h"
#include "util/versionflag.h"
#include "widgets/messagebox.h"
#include "widgets/translations.h"

int main(int argc, char** argv) {
    if (const std::optional<int> code = torvane::AnswerVersion(argc, argv, "brevik", TORVANE_VERSION))
        return *code;
    std::vector<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    const torvane::QueryToolArguments parsed = torvane::ParseQueryToolArguments(arguments);
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "brevik: %s\n%s", qPrintable(parsed.error),
                     qPrintable(torvane::QueryToolUsage()));
        return 2;
    }
    if (parsed.help) {
        std::fputs(qPrintable(torvane::QueryToolUsage()), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brevik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quellix"));
    app.setProperty(torvane::kProductTitleProperty, QStringLiteral("Quellix"));
    torvane::InstallQtTranslations();
    const torvane::Result<QString> folder =
        parsed.dataDir ? torvane::DataFolderFromBytes(*parsed.dataDir) : torvane::DefaultDataFolder();
    if (!folder) {
        torvane::ShowWarning(nullptr,
                             folder.status().reason() + QStringLiteral("：") + folder.status().file());
        return 1;
    }
    if (!torvane::InstallLogFile(*folder, false))
        std::fprintf(stderr, "brevik: the log file of %s cannot be written\n", qPrintable(*folder));
    torvane::StartupResult started;
    std::unique_ptr<torvane::AppContext> context = torvane::AppContext::Start(
        *folder, &started, [](const QString& message) { torvane::ShowInfo(nullptr, message); });
    if (!context) {
        torvane::UninstallLogFile();
        return 1;
    }
    int rc = 0;
    {
        torvane::QueryWindow window(*context);
        window.show();
        rc = QApplication::exec();
    }
    context.reset();
    torvane::UninstallLogFile();
    return rc;
}

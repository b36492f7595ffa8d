/*
 * Carries out the engine update on the calling thread, with hooks that write to the caller's
 * streams where the window would show texts. The context is opened first and lives until the
 * return, because the run works on its store. Warnings and failures are collected in the outcome
 * and go to both the error stream and the log after the run.
 */
#include "morlet/unattended.h"

#include <QThread>

#include "store/appcontext.h"
#include "util/log.h"

namespace torvane::morlet {

int RunUnattended(const QString& dataFolder, const update::FileDownload& download, QTextStream& out,
                  QTextStream& err) {
    StartupResult started;
    std::unique_ptr<AppContext> context = AppContext::Start(
        dataFolder, &started, [&err](const QString& message) { err << message << Qt::endl; });
    if (!context) {
        err << QStringLiteral("数据库连接不成功,无法升级搜索引擎.") << Qt::endl;
        if (!started.message.isEmpty())
            err << started.message << Qt::endl;
        qCWarning(logApp).noquote() << started.message;
        return 2;
    }
    update::EngineUpdateHooks hooks;
    hooks.download = download;
    hooks.status = [&out](const QString& text) { out << text << Qt::endl; };
    hooks.stopRequested = [] { return false; };
    // Blocks the only thread for two seconds, the same wait as the window's default.
    hooks.pause = [] { QThread::sleep(2); };
    hooks.now = [] { return QDateTime::currentDateTime(); };
    const update::EngineUpdateOutcome outcome = update::RunEngineUpdate(
        context->store().engines(),
        {context->dataFolder(), context->deployment().updateServer, context->deployment().updatePublicKey},
        hooks);
    for (const QString& warning : outcome.warnings) {
        err << warning << Qt::endl;
        qCWarning(logApp).noquote() << warning;
    }
    for (const QString& failure : outcome.failures) {
        err << failure << Qt::endl;
        qCWarning(logApp).noquote() << failure;
    }
    // Decided by complete(), not by whether something was printed above.
    return outcome.complete() ? 0 : 1;
}

}  // namespace torvane::morlet

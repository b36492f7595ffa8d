/*
 * Finds the data folder and turns it into a running context. DefaultDataFolder() picks the folder,
 * and AppContext::Start() then looks for data awaiting conversion, reads the deployment settings,
 * opens the store and loads the settings, each step needing the ones before it. A step that fails
 * reports through one shared lambda and yields null, so an AppContext exists only with an open
 * store and loaded settings. Database failures from opening and from loading both pass through
 * ProblemText() and DatabaseFailureMessage(), and so read alike.
 */
#include "store/appcontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "store/sqlite/sqlitestore.h"
#include "util/log.h"

namespace torvane {
namespace {

// A given starter replaces the real start completely; its answer is passed on as it is.
bool StartDetached(const ProgramStarter& starter, const QString& program, const QString& workingDir) {
    if (starter)
        return starter(program, workingDir);
    return QProcess::startDetached(program, {}, workingDir);
}

// What the user reads about a file that cannot be used.
QString ProblemText(const sqlite::OpenFailure& f) {
    using P = sqlite::OpenProblem;
    QString text;
    switch (f.problem) {
        case P::None:
            return {};
        case P::Missing:
            text = QStringLiteral("文件不存在");
            break;
        case P::Empty:
            text = QStringLiteral("文件是空的，不是本软件的数据库文件");
            break;
        case P::NotOurs:
            text = QStringLiteral("不是本软件的数据库文件");
            break;
        case P::Damaged:
            text = QStringLiteral("数据库文件已损坏");
            break;
        case P::ReadOnly:
            text = QStringLiteral("文件或所在文件夹是只读的，无法写入");
            break;
        case P::DiskFull:
            text = QStringLiteral("磁盘已满");
            break;
        case P::Locked:
            text = QStringLiteral("文件被其他程序锁定");
            break;
        case P::Other:
            text = QStringLiteral("无法打开数据库文件");
            break;
    }
    // The technical reason follows in brackets: Locked with the reason "database is locked" gives
    // "文件被其他程序锁定（database is locked）". None has returned before this point and stays empty.
    if (!f.reason.isEmpty())
        text += QStringLiteral("（%1）").arg(f.reason);
    return text;
}

}  // namespace

QString DatabaseFailureMessage(const QString& file, const QString& reason) {
    // The three-argument arg() fills all places in one pass, so a "%2" inside a file name is not
    // taken for a place to fill.
    return QStringLiteral("数据库连接失败，请重新安装本软件!\n文件：%1\n文件夹：%2\n原因：%3")
        .arg(file, QFileInfo(file).absolutePath(), reason);
}

Result<QString> DataFolderFromBytes(const QByteArray& bytes) {
    // An empty path would name the current folder, wherever the program happens to run.
    if (bytes.isEmpty())
        return Status::Error(QString(), QStringLiteral("数据文件夹的路径为空"));
    const QString folder = QString::fromUtf8(bytes);
    // fromUtf8() replaces invalid bytes instead of failing, so only the way back reveals them: the
    // byte FF becomes U+FFFD, which encodes as EF BF BD and differs. The error names the path
    // percent-encoded, "/tmp/%FF" for example, because the bytes have no faithful text form.
    if (folder.toUtf8() != bytes)
        return Status::Error(QString::fromLatin1(bytes.toPercentEncoding("/")),
                             QStringLiteral("数据文件夹的路径不是有效的 UTF-8 文本"));
    // A relative path is tied to the current folder now, so a later change of that folder does not
    // move the data.
    const QString path = QDir(folder).absolutePath();
    // A folder that does not exist yet is fine (installing creates it); anything else is not a folder.
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        return Status::Error(path, QStringLiteral("数据文件夹的路径指向的不是文件夹"));
    return path;
}

Result<QString> DefaultDataFolder() {
    // applicationDirPath() needs an application object; without one the portable folder is not
    // looked for.
    if (QCoreApplication::instance()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        if (QFileInfo::exists(exeDir + QStringLiteral("/main.jdb")))
            return exeDir;
    }
    const QByteArray home = qgetenv("TORVANE_HOME");
    // A variable that is set but empty counts as unset. One that is refused returns its error and
    // does not fall back to the home folder, which would quietly open other data.
    if (!home.isEmpty())
        return DataFolderFromBytes(home);
    return QDir::homePath() + QStringLiteral("/.local/share/torvane");
}

AppContext::AppContext(QString folder, DeploymentSettings deployment, std::unique_ptr<Store> store,
                       SettingsValues settings)
    : folder_(std::move(folder)),
      deployment_(std::move(deployment)),
      store_(std::move(store)),
      settings_(std::move(settings)) {}

AppContext::~AppContext() = default;

QString AppContext::dataFile(const QString& name) const {
    // QDir::filePath() returns an absolute name unchanged, so only relative names land in the data
    // folder.
    return QDir(folder_).filePath(name);
}

void AppContext::reloadDeployment() {
    // The object is overwritten in place: references from deployment() stay valid but show the new
    // values, while values copied out earlier keep the old ones.
    deployment_ = ReadDeploymentSettings(folder_);
}

// result must not be null; it is reset first, so nothing of an earlier start remains. A null
// return goes with an outcome other than Ready.
std::unique_ptr<AppContext> AppContext::Start(const QString& dataFolder, StartupResult* result,
                                              const MessageSink& show, const ProgramStarter& starter,
                                              int busyTimeoutMs) {
    *result = {};
    const QString folder = QDir(dataFolder).absolutePath();
    // Logs the message, hands it to the sink and returns null. The outcome is stored before the
    // sink runs.
    auto end = [&](StartupOutcome outcome, const QString& message) -> std::unique_ptr<AppContext> {
        result->outcome = outcome;
        result->message = message;
        qCWarning(logStore).noquote() << message;
        if (show)
            show(message);
        return nullptr;
    };

    if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("olddata.jdb")))) {
        // end() comes before the converter starts so that the message is shown first; its null is
        // kept and returned afterwards.
        auto none =
            end(StartupOutcome::OldData, QStringLiteral("系统检测到升级程序包，请先运行数据升级程序升级"));
        const QString converter = QDir(folder).filePath(QStringLiteral("solvane"));
        const QFileInfo info(converter);
        // Without an executable converter the start-up still ends as OldData, and converterStarted
        // stays false.
        if (info.isFile() && info.isExecutable())
            result->converterStarted = StartDetached(starter, converter, folder);
        return none;
    }

    DeploymentSettings deployment = ReadDeploymentSettings(folder);
    sqlite::OpenFailure failure;
    // The deployment settings must be read by now, as opening takes the template key from them. A
    // timeout of 0 or less selects the default; 2000 is passed on as 2000.
    std::unique_ptr<sqlite::SqliteStore> store =
        sqlite::SqliteStore::Open(folder, deployment.engineTemplateKey, &failure,
                                  busyTimeoutMs > 0 ? busyTimeoutMs : sqlite::kBusyTimeoutMs);
    if (!store)
        return end(StartupOutcome::ConnectFailed, DatabaseFailureMessage(failure.file, ProblemText(failure)));

    Result<SettingsValues> settings = LoadSettings(*store, deployment);
    if (!settings) {
        sqlite::OpenFailure f;
        f.problem = sqlite::OpenProblem::Other;
        f.file = settings.status().file();
        f.reason = settings.status().reason();
        // LoadSettings() reports only text, so the kind of problem is found by searching it, in
        // lower case; the first match wins and anything else stays Other. "attempt to write a
        // readonly database" becomes ReadOnly, "database disk image is malformed" becomes Damaged.
        const QString lower = f.reason.toLower();
        if (lower.contains(QLatin1String("disk is full")))
            f.problem = sqlite::OpenProblem::DiskFull;
        else if (lower.contains(QLatin1String("readonly")) || lower.contains(QLatin1String("read-only")))
            f.problem = sqlite::OpenProblem::ReadOnly;
        else if (lower.contains(QLatin1String("locked")))
            f.problem = sqlite::OpenProblem::Locked;
        else if (lower.contains(QLatin1String("malformed")))
            f.problem = sqlite::OpenProblem::Damaged;
        return end(StartupOutcome::ConnectFailed, DatabaseFailureMessage(f.file, ProblemText(f)));
    }
    result->outcome = StartupOutcome::Ready;
    // The constructor is private, so std::make_unique cannot be used here.
    return std::unique_ptr<AppContext>(
        new AppContext(folder, std::move(deployment), std::move(store), std::move(*settings)));
}

}  // namespace torvane

/*
 * Carries out the single steps of an update; the caller puts them in order. ReadUpdaterSetup comes
 * first, since its result carries the folders, servers and key for the rest. The steps share no
 * memory but meet in the data folder: Update.ini holds the installed date that CheckRelease
 * compares, and DownloadPackage leaves the package where InstallDownloadedPackage looks for it,
 * both asking LocalPackage for the path. "LastUpdate" is written last, once no file has failed, so
 * an incomplete install does not pass for a finished one.
 */
#include "update/updater.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "fetch/download.h"
#include "update/inifile.h"
#include "update/signing.h"
#include "update/versioncheck.h"
#include "util/text.h"

namespace torvane::update {
namespace {

// A value of blanks alone counts as missing and gives the fallback.
QString ShippedValue(const IniFile& ini, const char* key, const QString& fallback) {
    const QString value = ini.value(QLatin1String(kMainSection), QLatin1String(key)).trimmed();
    return value.isEmpty() ? fallback : value;
}

QString ServerName(int index) {
    return index == 0 ? QStringLiteral("电信一") : QStringLiteral("服务器%1").arg(index + 1);
}

// The package of the system's package manager that holds path, or nothing (no such package, or no
// dpkg on this machine).
std::optional<QString> PackageHolding(const QString& path) {
    const QString dpkgQuery = QStandardPaths::findExecutable(QStringLiteral("dpkg-query"));
    if (dpkgQuery.isEmpty())
        return std::nullopt;
    QProcess query;
    // The arguments go to the program as a list, without a shell, so spaces or quotes in path need
    // no escaping; "--" keeps a path from being read as an option.
    query.start(dpkgQuery, {QStringLiteral("--search"), QStringLiteral("--"), path});
    // dpkg-query exits non-zero when no package lists the path. A query that cannot start or runs
    // over 30 seconds gives nothing as well.
    if (!query.waitForFinished(30000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return std::nullopt;
    // "package[, package...]: path"
    const QString answer =
        QString::fromLocal8Bit(query.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
    // Searches for colon and blank together because a package name may hold a colon itself:
    // "libc6:amd64: /usr/lib/x" gives "libc6:amd64".
    const qsizetype colon = answer.lastIndexOf(QStringLiteral(": "));
    return colon > 0 ? answer.left(colon).trimmed() : answer.trimmed();
}

}  // namespace

// The cheap write test comes before dpkg is started, and it also refuses a path that is no folder.
Status CheckProgramFolderIsOwn(const QString& programFolder) {
    const QFileInfo folder(programFolder);
    if (!folder.isDir() || !folder.isWritable())
        return Status::Error(programFolder,
                             QStringLiteral("the programs here cannot be replaced (the folder "
                                            "cannot be written): update them with the system's "
                                            "package manager"));
    // Links are resolved first, so that dpkg is asked about the real place and not about a link to
    // it.
    const QString canonical = folder.canonicalFilePath();
    for (const QString& path : {canonical, QDir(canonical).filePath(QLatin1String(kUpdaterProgram))}) {
        if (const std::optional<QString> package = PackageHolding(path))
            return Status::Error(path, QStringLiteral("belongs to the package %1: update it with the "
                                                      "system's package manager (apt)")
                                           .arg(*package));
    }
    return Status::Ok();
}

Result<UpdaterSetup> ReadUpdaterSetup(const QString& dataFolder, const QString& programFolder,
                                      const DeploymentSettings& deployment) {
    const Result<IniFile> ini = IniFile::Read(QDir(dataFolder).filePath(QLatin1String(kUpdateIniFile)));
    if (!ini)
        return ini.status();
    UpdaterSetup setup;
    setup.dataFolder = dataFolder;
    setup.programFolder = programFolder;
    setup.title = ShippedValue(*ini, "title", deployment.productTitle);
    setup.homePage = ShippedValue(*ini, "homepage", deployment.homePage);
    if (!setup.homePage.endsWith(QLatin1Char('/')))
        setup.homePage += QLatin1Char('/');
    setup.productCode = ShippedValue(*ini, "FSoftName", QLatin1String(kDefaultProductCode));
    // The order of the settings is kept and matters: CheckRelease asks the first server only.
    for (int i = 0; i < deployment.updateServers.size(); ++i)
        setup.servers.append({ServerName(i), deployment.updateServers[i]});
    // Still base64 text, not checked here; a malformed key shows up only in
    // InstallDownloadedPackage.
    setup.publicKey = deployment.updatePublicKey;
    return setup;
}

// UTF-8 is tried first because GBK text seldom happens to be valid UTF-8, while UTF-8 read as GBK
// would come out garbled. Plain ASCII is the same in both.
QString ServerReplyText(const std::string& bytes) {
    return QString::fromStdString(IsValidUtf8(bytes) ? bytes : GbkToUtf8(bytes));
}

TextReply FetchServerText(const QString& url) {
    const FetchResult r = FetchText(url.toStdString(), FetchOptions{});
    if (!r.ok())
        return {std::nullopt, QString::fromStdString(r.error)};
    // The body of any other answer is not the text asked for and must not reach the parsers.
    if (r.status != 200)
        return {std::nullopt, QStringLiteral("the server answered HTTP %1").arg(r.status)};
    return {ServerReplyText(r.body), {}};
}

// Only an unreadable Update.ini fails the Result. A missing server, reply or date is told in
// problem instead, with installed already filled in, so callers must look at release as well.
Result<ReleaseCheck> CheckRelease(const UpdaterSetup& setup, const ServerText& fetch) {
    const Result<IniFile> ini = IniFile::Read(QDir(setup.dataFolder).filePath(QLatin1String(kUpdateIniFile)));
    if (!ini)
        return ini.status();
    ReleaseCheck check;
    // The time of day is dropped, so a release dated the same day as the last update is not newer.
    check.installed = IniDateTime(*ini, kLastUpdate, "2005-1-1").date();
    if (setup.servers.isEmpty()) {
        check.problem = QStringLiteral("no update server in deployment.ini (UpdateServer)");
        return check;
    }
    check.url = setup.servers.front().base + QStringLiteral("/update/getver.asp?soft=") + setup.productCode;
    const TextReply reply = fetch(check.url);
    if (!reply.text) {
        check.problem = reply.problem;
        return check;
    }
    check.release = ParseVersionReply(*reply.text).release;
    if (!check.release)
        check.problem = QStringLiteral("the reply holds no release date");
    return check;
}

std::optional<qint64> TestServer(const QString& base, const ServerText& fetch) {
    QElapsedTimer timer;
    timer.start();
    const TextReply reply = fetch(base + QStringLiteral("/update/test.html"));
    // Taken before the text is searched, so that only the fetch counts. A quick answer with the
    // wrong page is still a failure.
    const qint64 elapsed = timer.elapsed();
    if (!reply.text || !reply.text->contains(QString::fromUtf8(kServerTestText)))
        return std::nullopt;
    return elapsed;
}

int FastestServer(const std::vector<std::optional<qint64>>& times) {
    qint64 best = 100000;
    int chosen = -1;
    for (std::size_t i = 0; i < times.size(); ++i) {
        // The strict comparison keeps the first of equal times: for {none, 80, 35, 35} best goes
        // from 100000 to 80 to 35, the second 35 is not less, and the result is 2.
        if (times[i] && *times[i] < best) {
            best = *times[i];
            chosen = static_cast<int>(i);
        }
    }
    return chosen;
}

QString PackageFolder(const UpdaterSetup& setup) {
    return QDir(setup.dataFolder).filePath(QStringLiteral("update"));
}

QString LocalPackage(const UpdaterSetup& setup) {
    return QDir(PackageFolder(setup)).filePath(setup.productCode + QStringLiteral(".zip"));
}

// base must not end in "/", as the path added here begins with one.
QString RemotePackage(const UpdaterSetup& setup, const QString& base) {
    return base + QStringLiteral("/update/") + setup.productCode + QStringLiteral(".zip");
}

PackageDownload DownloadPackage(const UpdaterSetup& setup, const QString& base,
                                const std::function<bool(std::uint64_t, std::uint64_t)>& progress) {
    PackageDownload outcome;
    const QString folder = PackageFolder(setup);
    if (!QDir().mkpath(folder)) {
        outcome.status = Status::Error(folder, QStringLiteral("the folder cannot be created"));
        return outcome;
    }
    const QString package = LocalPackage(setup);
    const QString signature = package + QStringLiteral(".sig");
    // Both files go, so that an old signature never lies beside a new package. The exists() test
    // is needed because remove() also returns false for a file that is not there.
    for (const QString& old : {package, signature}) {
        QFile file(old);
        if (file.exists() && !file.remove()) {
            outcome.status = Status::Error(old, file.errorString());
            return outcome;
        }
    }
    const QString remote = RemotePackage(setup, base);
    DownloadOptions options;
    options.progress = progress;
    const DownloadResult got = DownloadFile(remote.toStdString(), package, options);
    // Set before the check, so a failed or cancelled download also reports its count; the
    // signature's bytes are not added.
    outcome.bytes = got.bytes;
    if (!got.ok()) {
        outcome.cancelled = got.cancelled;
        outcome.status = Status::Error(remote, QString::fromStdString(got.error));
        return outcome;
    }
    const QString remoteSignature = remote + QStringLiteral(".sig");
    DownloadOptions small;
    // Generous for a signature, which SignFile writes as 88 characters and a newline, yet it keeps
    // a wrong reply from filling the disk.
    small.maxBytes = 64 * 1024;
    if (const DownloadResult sig = DownloadFile(remoteSignature.toStdString(), signature, small); !sig.ok()) {
        // Without its signature the package is of no use; once it is removed,
        // InstallDownloadedPackage reports that nothing was downloaded.
        QFile::remove(package);
        outcome.status = Status::Error(remoteSignature, QString::fromStdString(sig.error));
    }
    return outcome;
}

// The tests that need no unpacking come first, each with its own message; up to InstallPackage
// nothing in the program folder has been touched.
Result<InstallReport> InstallDownloadedPackage(const UpdaterSetup& setup, const QDate& today) {
    if (Status own = CheckProgramFolderIsOwn(setup.programFolder); !own)
        return own;
    const QString package = LocalPackage(setup);
    if (!QFile::exists(package))
        return Status::Error(package, QStringLiteral("no package has been downloaded"));
    // PublicKeyFromBase64 would refuse an empty key too, but this message names the setting to
    // fill in.
    if (setup.publicKey.trimmed().isEmpty())
        return Status::Error(package, QStringLiteral("deployment.ini names no UpdatePublicKey to verify it "
                                                     "with; nothing is installed"));
    const Result<QByteArray> key = PublicKeyFromBase64(setup.publicKey);
    if (!key)
        return key.status();
    const Result<InstallOutcome> installed = InstallPackage(
        package, *key, PackageFolder(setup), setup.programFolder, QLatin1String(kUpdaterProgram));
    if (!installed)
        return installed.status();
    InstallReport report;
    report.outcome = *installed;
    // Some files may already be replaced here, so this is a report and not a failure; callers must
    // look at lastUpdateWritten to know whether the install was complete.
    if (!report.outcome.failed.isEmpty())
        return report;
    const QString iniPath = QDir(setup.dataFolder).filePath(QLatin1String(kUpdateIniFile));
    // Read afresh after the install, so that the new date goes into the file as it is now.
    Result<IniFile> ini = IniFile::Read(iniPath);
    if (!ini)
        return ini.status();
    // Month and day carry no leading zeros, the same form as the fallback date in CheckRelease.
    ini->setValue(QLatin1String(kMainSection), QLatin1String(kLastUpdate),
                  today.toString(QStringLiteral("yyyy-M-d")));
    // A failure here comes after the programs were replaced: they stay new while the old date
    // remains, so the release may be offered again.
    if (Status written = ini->Write(iniPath); !written)
        return written;
    report.lastUpdateWritten = true;
    return report;
}

}  // namespace torvane::update

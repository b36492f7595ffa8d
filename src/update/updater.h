// The steps of the program updater `update`, shared by its window and its unattended run: the
// release check against Update.ini's "LastUpdate", the speed test of the update servers, the
// download of the package with its signature into the data folder's "update" folder, and the
// install that verifies the package, puts its files in place and writes "LastUpdate".
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "store/status.h"
#include "update/package.h"
#include "util/deployment.h"

namespace torvane::update {

// The product code when Update.ini has no "FSoftName".
inline constexpr char kDefaultProductCode[] = "Velmora";
// The file name of the program updater in the program folder.
inline constexpr char kUpdaterProgram[] = "update";
// What the server test page holds when the server works.
inline constexpr char kServerTestText[] = "测试成功";

struct UpdateServerEntry {
    QString name;  // "电信一", then "服务器2", ...
    QString base;  // "http://HOST[:PORT]"
};

// What the updater works with.
struct UpdaterSetup {
    QString dataFolder;     // Update.ini, the "update" folder
    QString programFolder;  // where program files are replaced
    QString title;          // "title" of Update.ini, else the deployment's product title
    QString homePage;       // "homepage" of Update.ini (else the deployment's), ending in "/"
    QString productCode;    // "FSoftName" of Update.ini, else kDefaultProductCode
    QList<UpdateServerEntry> servers;
    QString publicKey;  // UpdatePublicKey of the deployment (base64)
};

// Reads Update.ini of the data folder (a failure when it cannot be read) and the deployment's
// update servers and key.
Result<UpdaterSetup> ReadUpdaterSetup(const QString& dataFolder, const QString& programFolder,
                                      const DeploymentSettings& deployment);

// A text from the update server, or the reason there is none.
struct TextReply {
    std::optional<QString> text;
    QString problem;
};
using ServerText = std::function<TextReply(const QString& url)>;
// A reply's bytes as text: UTF-8 when they are, else GBK.
QString ServerReplyText(const std::string& bytes);
// The real one: FetchText, the bytes read by ServerReplyText.
TextReply FetchServerText(const QString& url);

// The release check: the server's release date against "LastUpdate".
struct ReleaseCheck {
    QDate installed;               // "LastUpdate" (2005-1-1 when missing or unreadable)
    std::optional<QDate> release;  // the reply's release date
    QString url;                   // the address asked
    QString problem;               // why there is no release date
    bool newer() const { return release && *release > installed; }
};
Result<ReleaseCheck> CheckRelease(const UpdaterSetup& setup, const ServerText& fetch);

// The server test: the time in whole milliseconds the test page took, nullopt when it did not
// hold kServerTestText.
std::optional<qint64> TestServer(const QString& base, const ServerText& fetch);
// The index of the fastest server (the first of equal times; times of 100000 ms and more never
// count); -1 when none answered.
int FastestServer(const std::vector<std::optional<qint64>>& times);

// Where the package goes and comes from.
QString PackageFolder(const UpdaterSetup& setup);
QString LocalPackage(const UpdaterSetup& setup);
QString RemotePackage(const UpdaterSetup& setup, const QString& base);

// Downloads the package and its signature from the server at base into the "update" folder; an
// earlier package there is removed first, so a failed download leaves none. progress hears the
// package's bytes received and total (0 while unknown); returning false cancels.
struct PackageDownload {
    Status status;
    bool cancelled = false;
    std::uint64_t bytes = 0;
};
PackageDownload DownloadPackage(const UpdaterSetup& setup, const QString& base,
                                const std::function<bool(std::uint64_t, std::uint64_t)>& progress);

// Programs that the system's package manager installed are its to replace: fails when the program
// folder cannot be written or dpkg lists the folder or the updater in it as a package's. A portable
// folder of our own passes.
Status CheckProgramFolderIsOwn(const QString& programFolder);

// Installs the downloaded package (InstallPackage: signature, safe entries, unpacked whole, each
// file by rename) into a program folder of our own (CheckProgramFolderIsOwn) and, when every file took its
// place, writes "LastUpdate" := today. A refused package or a failure to write Update.ini is the failure.
struct InstallReport {
    InstallOutcome outcome;
    bool lastUpdateWritten = false;
};
Result<InstallReport> InstallDownloadedPackage(const UpdaterSetup& setup, const QDate& today);

}  // namespace torvane::update

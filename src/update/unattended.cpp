/*
 * Runs a whole update without asking anything, printing as it goes and returning 1 at the first
 * step that fails. The work is done by the updater's functions; this code fixes their order and
 * turns their results into lines on out and err. The check and the server tests go through
 * hooks.fetch, while the download and the install do not.
 */
#include "update/unattended.h"

#include <vector>

namespace torvane::update {
namespace {

std::string Text(const QString& text) {
    return text.toStdString();
}

std::string DateText(const QDate& date) {
    return Text(date.toString(QStringLiteral("yyyy-MM-dd")));
}

}  // namespace

int RunUnattendedUpdate(const UpdaterSetup& setup, const QDate& today, const UnattendedHooks& hooks,
                        std::ostream& out, std::ostream& err) {
    const Result<ReleaseCheck> check = CheckRelease(setup, hooks.fetch);
    if (!check) {
        err << "update: " << Text(check.status().message()) << "\n";
        return 1;
    }
    if (!check->release) {
        err << "update: no release date from " << Text(check->url) << ": " << Text(check->problem) << "\n";
        return 1;
    }
    if (!check->newer()) {
        out << "version: nothing newer (release " << DateText(*check->release) << ", installed "
            << DateText(check->installed) << ")\n";
        return 0;
    }
    out << "version: release " << DateText(*check->release) << " is newer than the installed "
        << DateText(check->installed) << "\n";

    // Holds one entry per server, failed ones included, so that the index from FastestServer fits
    // setup.servers.
    std::vector<std::optional<qint64>> times;
    for (int i = 0; i < setup.servers.size(); ++i) {
        const UpdateServerEntry& server = setup.servers[i];
        times.push_back(TestServer(server.base, hooks.fetch));
        out << "server " << i + 1 << " " << Text(server.base) << ": "
            << (times.back() ? std::to_string(*times.back()) + " ms" : std::string("connection failed"))
            << "\n";
    }
    const int chosen = FastestServer(times);
    // When no server passed the test, the first is tried anyway. It exists: without servers
    // CheckRelease gives no release and the run has already ended.
    const QString base = setup.servers[chosen < 0 ? 0 : chosen].base;
    out << "server chosen: " << Text(base) << "\n";

    // The hook may be unset, and the run goes on whatever it answers.
    if (hooks.closeMainProgram && hooks.closeMainProgram(setup.title))
        out << "main program: asked to close\n";
    const PackageDownload download = DownloadPackage(setup, base, {});
    if (!download.status) {
        err << "update: download failed: " << Text(download.status.message()) << "\n";
        return 1;
    }
    out << "download: " << Text(RemotePackage(setup, base)) << " (" << download.bytes
        << " bytes) and its signature\n";

    const Result<InstallReport> installed = InstallDownloadedPackage(setup, today);
    if (!installed) {
        err << "update: package refused: " << Text(installed.status().message()) << "\n";
        return 1;
    }
    for (const QString& name : installed->outcome.replaced)
        out << "replaced: " << Text(name) << "\n";
    for (const QString& failure : installed->outcome.failed)
        err << "update: not replaced: " << Text(failure) << "\n";
    // With the old date kept, the next run still finds the release newer and tries again.
    if (!installed->lastUpdateWritten) {
        err << "update: LastUpdate keeps its value: not every file was replaced\n";
        return 1;
    }
    out << "LastUpdate: " << DateText(today) << "\n";
    return 0;
}

}  // namespace torvane::update

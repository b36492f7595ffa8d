// An update site for the updater's tests: a served folder (version reply, test page, a signed
// package), a data folder with Update.ini and a program folder holding the installed programs, and
// update servers on free ports of 127.0.0.1 serving the folder.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "support/update_packages.h"
#include "update-server/updateserver.h"
#include "update/signing.h"
#include "update/updater.h"

namespace torvane::testing {

class UpdateSite {
public:
    UpdateSite() {
        for (const char* folder : {"site/update", "data", "bin", "keys"})
            QDir().mkpath(Path(folder));
        publicKey = update::GenerateSigningKey(Path("keys")).valueOr(QString());
        WriteFile(Program("torvane"), "old torvane");
        WriteFile(Program("update"), "old update");
        WriteFile(Path("site/update/test.html"), "<html><body>测试成功</body></html>");
        SetReply("2026-12-1");
        SetLastUpdate("2026-1-1");
    }

    QString Path(const char* relative) const { return dir_.filePath(QString::fromUtf8(relative)); }
    QString Program(const char* name) const { return QDir(Path("bin")).filePath(QString::fromUtf8(name)); }
    QString Package() const { return Path("site/update/Velmora.zip"); }
    QString UpdateIni() const { return Path("data/Update.ini"); }

    // The version reply: the release date marker, and the engine data marker when given.
    void SetReply(const char* release, const char* engineData = nullptr) {
        QByteArray reply = QByteArray("<html><!--date") + release + "Main -->";
        if (engineData)
            reply += QByteArray("<!--SJStart") + engineData + "SjEnd -->";
        WriteFile(Path("site/getver.html"), reply + "</html>");
    }
    void SetLastUpdate(const char* date) {
        WriteFile(
            UpdateIni(),
            QByteArray("[main]\ntitle=Torvane\nhomepage=http://home.example\nLastUpdate=") + date + "\n");
    }
    // The package the server hands out; signed with the site's key unless sign is false.
    bool SetPackage(const std::vector<ZipEntry>& entries, bool sign = true) {
        QFile::remove(Package() + QStringLiteral(".sig"));
        return WriteZip(Package(), entries) &&
               (!sign || update::SignFile(Package(), Path("keys/update-signing.key")).ok());
    }
    bool SetNewPrograms() {
        return SetPackage(
            {{"update", "new update", S_IFREG | 0755}, {"torvane", "new torvane", S_IFREG | 0755}});
    }

    // An update server on a free port with latencyMs before every answer; its base address.
    QString Serve(int latencyMs = 0) {
        servers_.push_back(
            std::make_unique<updateserver::UpdateServer>(Path("site").toStdString(), latencyMs));
        servers_.back()->Start(0);
        return QString::fromStdString(servers_.back()->BaseUrl());
    }

    update::UpdaterSetup Setup(const QStringList& servers) const {
        DeploymentSettings deployment;
        deployment.productTitle = QStringLiteral("Torvane");
        deployment.homePage = QStringLiteral("http://home.example");
        deployment.updateServers = servers;
        deployment.updateServer = servers.value(0);
        deployment.updatePublicKey = publicKey;
        return update::ReadUpdaterSetup(Path("data"), Path("bin"), deployment).valueOr({});
    }

    bool ProgramsUnchanged() const {
        return ReadAll(Program("torvane")) == "old torvane" && ReadAll(Program("update")) == "old update" &&
               QDir(Path("bin")).entryList(QDir::Files | QDir::Hidden).size() == 2;
    }

    QString publicKey;

private:
    QTemporaryDir dir_;
    std::vector<std::unique_ptr<updateserver::UpdateServer>> servers_;
};

}  // namespace torvane::testing

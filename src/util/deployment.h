// Deployment settings: values fixed per installation, kept in one INI file in the data folder
// ("deployment.ini", section [deployment]) and read once at start into the application context.
// None is compiled in: a missing key takes the local default given below.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QString>
#include <QStringList>

namespace torvane {

struct DeploymentSettings {
    std::string engineTemplateKey;  // 16 hexadecimal characters; enciphers company-name templates
    QString productTitle;           // caption of message boxes and main windows ("Torvane")
    QString homePage;               // the product's home page
    QString publisherSite;          // the publisher's web site
    QString publisherMail;          // the publisher's mail address
    QString publisherName;          // the publisher's name, shown in "关于"
    QStringList publisherLines;     // further contact lines shown in "关于"
    QString proposalPage;           // page for proposing new directory sites ("提交新网站")
    // Base address of the update server ("http://HOST[:PORT]", no "/" at its end): the server's
    // paths ("/update/getver.asp", ...) follow it. UpdateServer may list further servers, separated
    // by commas, that the program updater tests for speed; updateServer is the first of them.
    QString updateServer;
    QStringList updateServers;
    QString updatePublicKey;  // Ed25519 public key (base64) signing packages and engine files
    QString newFeaturesPage;  // the vendor's page of new features ("新版本功能")
    QStringList probeUrls;    // pages fetched by the connectivity probe
    // The default sending account (used while yhSMailType is "0"), and the second preset, which
    // fills the user's own-account fields while those settings are missing. The passwords are as
    // stored: a protected form (mail/passwordvault.h) once a program has started, clear text only
    // in a file an installer has just written.
    QString mailHost, mailUser, mailPass;
    QString ownMailHost, ownMailUser, ownMailPass;
};

// The settings in the deployment file of a data folder; a missing file or key takes the local
// default.
DeploymentSettings ReadDeploymentSettings(const QString& dataFolder);

// Rewrites values of section [deployment] in the deployment file of a data folder. replace is
// called with each key of that section and its value as written (quotes removed, escaped quotes
// and backslashes unescaped) and returns the new value, or nullopt to keep the line. Every other line,
// comments included, stays as it is. When a value changed, the file is written whole under a temporary name,
// with the file's own mode, and renamed over it. False (and the file untouched) with the file and the reason
// when it cannot be read or written; a missing file is left missing.
bool RewriteDeploymentValues(
    const QString& dataFolder,
    const std::function<std::optional<QString>(const QString& key, const QString& value)>& replace,
    QString* error);

// Name of the file inside the data folder.
inline QString DeploymentFileName() {
    return QStringLiteral("deployment.ini");
}

}  // namespace torvane

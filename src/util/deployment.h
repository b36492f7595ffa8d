// Deployment settings: values fixed per installation, kept in one INI file in the data folder
// ("deployment.ini", section [deployment]) and read once at start into the application context.
// None is compiled in: a missing key takes the local default given below.
#pragma once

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
    QString updateServer;           // base address of the update server, ending in "/"
    QStringList probeUrls;          // pages fetched by the connectivity probe
    // The default sending account (used while yhSMailType is "0").
    QString mailHost, mailUser, mailPass;
    // The second preset: fills the user's own-account fields while those settings are missing.
    QString ownMailHost, ownMailUser, ownMailPass;
};

// The settings in the deployment file of a data folder; a missing file or key takes the local
// default.
DeploymentSettings ReadDeploymentSettings(const QString& dataFolder);

// Name of the file inside the data folder.
inline QString DeploymentFileName() {
    return QStringLiteral("deployment.ini");
}

}  // namespace torvane

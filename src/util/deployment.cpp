#include "util/deployment.h"

#include <QDir>
#include <QSettings>

namespace torvane {
namespace {

// A value with commas reads as a list in QSettings' INI format; join it back.
QString Text(const QSettings& ini, const char* key, const QString& fallback) {
    const QVariant v = ini.value(QLatin1String(key), fallback);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString().trimmed();
}

}  // namespace

DeploymentSettings ReadDeploymentSettings(const QString& dataFolder) {
    DeploymentSettings settings;
    DeploymentSettings* s = &settings;
    QSettings ini(QDir(dataFolder).filePath(DeploymentFileName()), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("deployment"));
    // Local defaults: everything points at this machine until an installation says otherwise.
    const QString local = QStringLiteral("http://127.0.0.1:8080/");
    s->engineTemplateKey = Text(ini, "EngineTemplateKey", QString()).toStdString();
    s->productTitle = Text(ini, "ProductTitle", QStringLiteral("Torvane"));
    s->homePage = Text(ini, "HomePage", local);
    s->publisherSite = Text(ini, "PublisherSite", local);
    s->publisherMail = Text(ini, "PublisherMail", QStringLiteral("support@localhost"));
    s->publisherName = Text(ini, "PublisherName", QStringLiteral("Torvane"));
    s->publisherLines = ini.value(QStringLiteral("PublisherLines")).toStringList();
    s->proposalPage = Text(ini, "ProposalPage", s->publisherSite);
    s->updateServer = Text(ini, "UpdateServer", local + QStringLiteral("update/"));
    if (!s->updateServer.isEmpty() && !s->updateServer.endsWith(QLatin1Char('/')))
        s->updateServer += QLatin1Char('/');
    const QVariant probes = ini.value(QStringLiteral("ProbeUrls"), QStringList{local});
    for (const QString& p : probes.toStringList()) {
        if (!p.trimmed().isEmpty())
            s->probeUrls << p.trimmed();
    }
    s->mailHost = Text(ini, "MailHost", QString());
    s->mailUser = Text(ini, "MailUser", QString());
    s->mailPass = Text(ini, "MailPass", QString());
    s->ownMailHost = Text(ini, "OwnMailHost", QString());
    s->ownMailUser = Text(ini, "OwnMailUser", QString());
    s->ownMailPass = Text(ini, "OwnMailPass", QString());
    ini.endGroup();
    return settings;
}

}  // namespace torvane

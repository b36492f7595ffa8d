#include "util/deployment.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <memory>

#include "util/datafolder.h"

namespace torvane {
namespace {

QMutex& DeploymentMutex() {
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<const DeploymentSettings>& Current() {
    static std::shared_ptr<const DeploymentSettings> current;
    return current;
}

// A value with commas reads as a list in QSettings' INI format; join it back.
QString Text(const QSettings& ini, const char* key, const QString& fallback) {
    const QVariant v = ini.value(QLatin1String(key), fallback);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString().trimmed();
}

std::shared_ptr<const DeploymentSettings> ReadFile() {
    auto s = std::make_shared<DeploymentSettings>();
    QSettings ini(DataFile(DeploymentFileName()), QSettings::IniFormat);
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
    return s;
}

}  // namespace

const DeploymentSettings& Deployment() {
    QMutexLocker lock(&DeploymentMutex());
    if (!Current())
        Current() = ReadFile();
    // The object stays alive until the process ends or ReloadDeployment replaces it; callers read
    // it right away, as they did the constants it stands for.
    static thread_local std::shared_ptr<const DeploymentSettings> keep;
    keep = Current();
    return *keep;
}

void ReloadDeployment() {
    auto fresh = ReadFile();
    QMutexLocker lock(&DeploymentMutex());
    Current() = std::move(fresh);
}

}  // namespace torvane

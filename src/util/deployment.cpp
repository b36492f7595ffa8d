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

std::shared_ptr<const DeploymentSettings> ReadFile() {
    auto s = std::make_shared<DeploymentSettings>();
    QSettings ini(DataFile(DeploymentFileName()), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("deployment"));
    s->engineTemplateKey = ini.value(QStringLiteral("EngineTemplateKey")).toString().toStdString();
    ini.endGroup();
    return s;
}

}  // namespace

const DeploymentSettings& Deployment() {
    QMutexLocker lock(&DeploymentMutex());
    if (!Current()) Current() = ReadFile();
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

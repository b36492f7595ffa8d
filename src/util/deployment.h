// Deployment settings: values fixed per installation, kept in one INI file in the data folder
// ("deployment.ini", section [deployment]) and read once per process. None is compiled in.
#pragma once

#include <string>

#include <QString>

namespace torvane {

struct DeploymentSettings {
    std::string engineTemplateKey;  // 16 hexadecimal characters; enciphers company-name templates
};

// The settings of the data folder in use, read on first use. Reload() reads the file again (after
// the data folder changed, or in tests).
const DeploymentSettings& Deployment();
void ReloadDeployment();

// Name of the file inside the data folder.
inline QString DeploymentFileName() { return QStringLiteral("deployment.ini"); }

}  // namespace torvane

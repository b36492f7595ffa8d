// A temporary data folder holding the shipped databases, with the demo engines pointed at a demo
// site served in-process.
#pragma once

#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>

#include "demo-site/demo_site.h"
#include "store/database.h"
#include "store/install.h"
#include "store/startup.h"
#include "util/datafolder.h"
#include "util/deployment.h"

namespace torvane::testing {

class DemoDataFolder {
public:
    explicit DemoDataFolder(const demo::DemoSite& site) {
        ok_ = dir_.isValid();
        SetDataFolder(dir_.path());
        ok_ = ok_ && InstallShippedFiles(dir_.path()).ok;
        ReloadDeployment();
        ok_ = ok_ && RunStartup().ok();
        const QString hostPort = QString::fromStdString(site.BaseUrl()).mid(7);  // after "http://"
        for (const char* column : {"tableurl", "tabletemplate", "comname", "pagecs"}) {
            QSqlQuery q(Database(DbFile::Main));
            q.prepare(QStringLiteral("UPDATE engine SET %1=replace(%1, '127.0.0.1:8099', :hp)")
                          .arg(QLatin1String(column)));
            q.bindValue(QStringLiteral(":hp"), hostPort);
            ok_ = q.exec() && ok_;
        }
    }
    ~DemoDataFolder() {
        CloseThreadConnections();
        SetDataFolder(QString());
    }
    bool ok() const { return ok_; }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

}  // namespace torvane::testing

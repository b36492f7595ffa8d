// A temporary data folder holding the shipped databases, with the demo engines pointed at a demo
// site served in-process, and an application context opened on it.
#pragma once

#include <QString>

#include "demo-site/demo_site.h"
#include "support/test_context.h"

namespace torvane::testing {

class DemoDataFolder {
public:
    // busyTimeoutMs: as AppContext::Start (0: the programs' default).
    explicit DemoDataFolder(const demo::DemoSite& site, int busyTimeoutMs = 0) {
        ok_ = folder_.installed();
        const QString hostPort = QString::fromStdString(site.BaseUrl()).mid(7);  // after "http://"
        for (const char* column : {"tableurl", "tabletemplate", "comname", "pagecs"}) {
            ok_ = folder_.execMain(QStringLiteral("UPDATE engine SET %1=replace(%1, '127.0.0.1:8099', :hp)")
                                       .arg(QLatin1String(column)),
                                   {{QStringLiteral(":hp"), hostPort}}) &&
                  ok_;
        }
        ok_ = ok_ && folder_.open(busyTimeoutMs) != nullptr;
    }
    bool ok() const { return ok_; }
    QString path() const { return folder_.path(); }
    TestFolder& folder() { return folder_; }
    AppContext& app() { return folder_.app(); }
    Store& store() { return folder_.app().store(); }

private:
    TestFolder folder_;
    bool ok_ = false;
};

}  // namespace torvane::testing

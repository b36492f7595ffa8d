#include "morlet/download.h"

#include <QSaveFile>

#include "fetch/fetch.h"

namespace torvane::morlet {

Status DownloadToFile(const QString& url, const QString& localPath) {
    FetchOptions options;
    const FetchResult result = FetchPage(url.toStdString(), options);
    if (!result.ok())
        return Status::Error(url, QString::fromStdString(result.error));
    if (result.status != 200)
        return Status::Error(url, QStringLiteral("HTTP status %1").arg(result.status));
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly))
        return Status::Error(localPath, file.errorString());
    const qint64 size = static_cast<qint64>(result.body.size());
    if (file.write(result.body.data(), size) != size || !file.commit())
        return Status::Error(localPath, file.errorString());
    return Status::Ok();
}

}  // namespace torvane::morlet

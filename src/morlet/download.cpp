/*
 * Hands the address and local path to the shared fetch routine and turns its result into the
 * updater's Status.
 */
#include "morlet/download.h"

#include "fetch/download.h"

namespace torvane::morlet {

Status DownloadToFile(const QString& url, const QString& localPath) {
    const DownloadResult result = DownloadFile(url.toStdString(), localPath, DownloadOptions{});
    if (!result.ok())
        return Status::Error(url, QString::fromStdString(result.error));
    return Status::Ok();
}

}  // namespace torvane::morlet

// Files of the update server fetched into the update folder.
#pragma once

#include <QString>

#include "store/status.h"

namespace torvane::morlet {

// Downloads url into localPath through the updaters' download (no progress shown, no cancel): the
// file takes its name only when it arrived whole; a failure names the address and says why.
Status DownloadToFile(const QString& url, const QString& localPath);

}  // namespace torvane::morlet

// Files of the update server fetched into the update folder.
#pragma once

#include <QString>

#include "store/status.h"

namespace torvane::morlet {

// Fetches url and writes the answer's body to localPath (replaced whole, or left as it was). Only
// a whole "200" answer counts: a refused connection, a time-out, an error page or a body cut at
// the size cap fails, naming the address and the reason.
Status DownloadToFile(const QString& url, const QString& localPath);

}  // namespace torvane::morlet

// morlet without a window: the same run, each status text on the output and each failure on the
// error stream.
#pragma once

#include <QString>
#include <QTextStream>

#include "update/engineupdate.h"

namespace torvane::morlet {

// Runs the engine update on the data folder. Returns 0 only when the list was read and every newer
// engine merged; 1 when the run did not complete (each failure named with its file on err); 2 when
// the data folder's databases cannot be opened.
int RunUnattended(const QString& dataFolder, const update::FileDownload& download, QTextStream& out,
                  QTextStream& err);

}  // namespace torvane::morlet

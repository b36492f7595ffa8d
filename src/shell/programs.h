// Starting the suite's other programs (the query tool, the updaters) from the folder of the running
// executables, detached from this one.
#pragma once

#include <QString>
#include <QStringList>

#include "store/status.h"

namespace torvane {

// Starts folder/name with the arguments in folder, detached. A program that is missing or not
// executable, or one the system cannot start (a damaged file, a missing interpreter), is a failure
// naming the file and the reason.
Status StartProgram(const QString& folder, const QString& name, const QStringList& arguments = {});

}  // namespace torvane

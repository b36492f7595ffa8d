// Region codes of engines (table dqdyb of main.jdb).
#pragma once

#include <QString>

namespace torvane {

// dycode of the first dqdyb row with that engineid and dqname; empty when there is none or on a
// database error. The region name is bound as a parameter. Runs on the calling thread's
// connection to main.jdb.
QString GetRegionCode(const QString& region, qint64 engineId);

}  // namespace torvane

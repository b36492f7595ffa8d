// Schema upgrade of files from older versions, run once per start from LoadSettings.
#pragma once

#include <QString>

namespace torvane {

// The schema version as UpgradeSchema reads it: "SoftVer" as a decimal number, 3.4 when the key
// is missing, 2.6 when it is not a number (or cannot be read).
double SchemaVersion(const QString& storedSoftVer);

// The version-gated steps (3.5: engine update date and identity; 3.6: MsgMod and LinkLog; 3.7:
// PageNorefererbz), each writing SoftVer when it ran.
void UpgradeSchema();

// Additions made on every start: sortid of the category trees, cs1 … cs8 of engine and cominfo,
// and the "附加1" … "附加8" field captions. Each probes first and changes only what is missing.
void ApplySchemaAdditions();

}  // namespace torvane

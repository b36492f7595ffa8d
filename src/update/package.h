// Program packages: a zip archive whose entries are files under their names in the program folder.
// A package is installed only after its signature verifies; every entry is unpacked and checked
// beside the program folder first, then each file takes its place by rename, so that a package
// that cannot be read, a download cut short or a full disk leaves the installed programs as they
// were.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "store/status.h"

namespace torvane::update {

// What an install did: the files that took their new place, those that could not (with the
// reason each), and whether the package carried the updater itself.
struct InstallOutcome {
    QStringList replaced;
    QStringList failed;  // "<name>: <reason>"
    bool replacesUpdater = false;
};

// The entry names of a package, after checking that each is a plain file under a relative name:
// an absolute name, a "..", a link or a device in the archive refuses the whole package.
Result<QStringList> PackageEntries(const QString& package);

// Verifies the package's signature (package + ".sig") against publicKey, unpacks every entry into
// a fresh folder inside stagingFolder and, when all are there whole, moves each over the file of
// its name in programFolder (keeping the permissions the entry carries, or those of the file it
// replaces). The staging folder is removed afterwards. updaterName is the file name of the
// running updater, which a package may replace like any other file: Linux keeps the running
// program's old file open until it ends.
Result<InstallOutcome> InstallPackage(const QString& package, const QByteArray& publicKey,
                                      const QString& stagingFolder, const QString& programFolder,
                                      const QString& updaterName);

}  // namespace torvane::update

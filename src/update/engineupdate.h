// The engine update run: brings the engines of main.jdb up to date from the update server.
//
// The server lists its engines in an INI file, one section per engine record file ("<id>.xml")
// with the time of the engine's last change ("LastUpdate"). Every engine changed after the last
// completed run ("LastDataUpdate" of Update.ini; 13 June 2008 when missing) is downloaded and
// merged into table engine (EngineStore::mergeEngineRow). The list and every record file come
// with a detached signature ("<file>.sig") and are used only when it verifies against the
// deployment's public key: a list or record file that does not verify changes nothing.
//
// A run ends by writing "LastDataUpdate" (the time of the run) together with "RetryEngines": the
// record files whose merge failed, which the next run tries again even though they are not newer
// than the new "LastDataUpdate". A run whose list cannot be had or trusted writes nothing.
//
// The merges wait while a search holds the data folder's lock, and hold it themselves while they
// run, so that no search walks an engine whose id is changing.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

#include "store/status.h"

namespace torvane {
class EngineStore;
}

namespace torvane::update {

// Files of the update folder ("update/" in the data folder) and paths on the update server.
inline constexpr char kUpdateFolder[] = "update";
inline constexpr char kEngineListFile[] = "VelmoraUpdate.ini";
inline constexpr char kEngineListPath[] = "/Update/Velmora/EngineXML/VelmoraUpdate.txt";
inline constexpr char kEngineRecordPath[] = "/Update/Velmora/EngineXML/";
inline constexpr char kSignatureSuffix[] = ".sig";
// Update.ini, section "main": record files whose merge failed, joined by ",".
inline constexpr char kRetryEngines[] = "RetryEngines";
// "LastDataUpdate" when missing or unreadable.
inline constexpr char kFirstDataUpdate[] = "2008-6-13";

// Downloads url into localPath, replacing it; a failure names the address or the file and says why.
using FileDownload = std::function<Status(const QString& url, const QString& localPath)>;

struct EngineUpdateHooks {
    FileDownload download;
    // Each status text of the run as it changes (the progress texts the window and the tray show).
    std::function<void(const QString& text)> status;
    // Asked between engines and while waiting for the data folder: true ends the run there.
    std::function<bool()> stopRequested;
    // Called while a search holds the data folder, before the next attempt to take it: waits a
    // while (a test's returns at once).
    std::function<void()> pause;
    // The time written as "LastDataUpdate".
    std::function<QDateTime()> now;
};

struct EngineUpdateSource {
    QString dataFolder;
    QString serverBase;       // the update server's base address ("http://host:port/")
    QString publicKeyBase64;  // the deployment's UpdatePublicKey
};

struct EngineUpdateOutcome {
    bool listRead = false;  // the list was downloaded, verified and read
    bool finished = false;  // the run reached its end and wrote "LastDataUpdate"
    bool stopped = false;   // asked to stop before its end
    int listed = 0;         // engines on the list
    int processed = 0;      // engines newer than the threshold, or to be tried again: failures included
    QStringList merged;     // record files merged
    // What failed: "<file>: <reason>", the list or Update.ini, or one line per failed engine.
    QStringList failures;
    // Problems after a successful merge (a downloaded file that could not be removed).
    QStringList warnings;

    // The list was read and every newer engine merged.
    bool complete() const { return listRead && finished && failures.isEmpty(); }
};

// The engine id of a list section ("12.xml" gives "12"); empty when the section does not name a
// record file: a name of letters, digits, "_" and "-" followed by ".xml".
QString EngineIdOfSection(const QString& section);

// The progress text after the i-th of n sections.
QString EngineProgressText(const QString& section, int i, int n, int failures);

// One run (see above), on the calling thread.
EngineUpdateOutcome RunEngineUpdate(EngineStore& store, const EngineUpdateSource& source,
                                    const EngineUpdateHooks& hooks);

}  // namespace torvane::update

// Update.ini's dates and the version reply of the update server, and the rule of the version check
// that the main program runs once after start: at most every twelve hours it asks the server for
// the dates of the newest release and of the newest engine data.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

#include "store/status.h"

namespace torvane::update {

// Keys of section "main" of Update.ini.
inline constexpr const char* kUpdateIniFile = "Update.ini";
inline constexpr const char* kMainSection = "main";
inline constexpr const char* kLastUpdate = "LastUpdate";
inline constexpr const char* kLastDataUpdate = "LastDataUpdate";
inline constexpr const char* kLastCheck = "LastCheck";

// A date as Update.ini and the version reply write it: year, month and day ("2005-1-1",
// "2024-05-01", "2024/5/1"); nullopt when the text is not one.
std::optional<QDate> ParseDate(const QString& text);
// A date, optionally followed by a time ("2008-6-13", "2024-05-01 10:30", "2024-05-01 10:30:15",
// also with "T" between them); a date alone is its midnight.
std::optional<QDateTime> ParseDateTime(const QString& text);
// The value of key in section "main" as a date-time; fallback (itself parsed) when the key is
// missing or does not parse.
QDateTime IniDateTime(const class IniFile& ini, const char* key, const char* fallback);

// What the version reply says: the release date ("<!--date…Main -->") and the engine data's date
// and time ("<!--SJStart…SjEnd -->"), each nullopt when its marker is missing or does not parse.
struct VersionReply {
    std::optional<QDate> release;
    std::optional<QDateTime> engineData;
};
VersionReply ParseVersionReply(const QString& text);

// A query is due when more than twelve whole hours have passed since the last one.
bool VersionCheckDue(const QDateTime& lastCheck, const QDateTime& now);

struct VersionNews {
    bool newRelease = false;     // a release later than LastUpdate: announce it
    bool newEngineData = false;  // engine data later than LastDataUpdate: start the engine updater
};

// The version check on the data folder's Update.ini: nothing (nullopt, nothing written) when no
// query is due; else fetches the reply (fetch returns nullopt when the server cannot be reached),
// compares its dates and writes LastCheck = now ("yyyy-MM-dd HH:mm"). A reply that cannot be had
// or read is no news. A failure to read or write Update.ini is returned.
using TextFetch = std::function<std::optional<QString>(const QString& url)>;
Result<std::optional<VersionNews>> CheckNewVersion(const QString& dataFolder, const QString& serverBase,
                                                   const QString& productCode, const TextFetch& fetch,
                                                   const QDateTime& now);

}  // namespace torvane::update

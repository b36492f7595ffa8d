// Settings store: text values under a name in table XTCS of cominfo.jdb, read once at start into
// one in-memory object (the crawl, the result list, the schedule and the notices work from it) and
// written back by the dialogs that change them.
#pragma once

#include <QString>
#include <QTime>

#include <vector>

#include "store/status.h"

namespace torvane {

class SettingsStore;
class Store;
struct DeploymentSettings;

// Value of the setting: its stored value with leading and trailing blanks removed, or the default
// when there is no row. A failure to read says why.
Result<QString> ReadXTCS(SettingsStore& store, const QString& name, const QString& defaultValue);
// Inserts the row when there is none, else updates its value.
Status WriteXTCS(SettingsStore& store, const QString& name, const QString& value);

// How a stored text is read.
enum class SettingForm {
    Integer,  // a number; anything else gives the default
    Digits,   // only the digits count; none (or too many) gives 1
    Flag,     // exactly "1" is on
    Index,    // a list index read as an integer
    Time,     // time of day "H:mm:ss"
    Decimal,  // decimal number (SoftVer)
    Text,     // as stored
};

struct SettingKey {
    const char* name;
    const char* defaultValue;  // nullptr: computed (see SettingDefault)
    SettingForm form;
};

// Every key of the settings store with its default and its form.
const std::vector<SettingKey>& SettingKeys();

// Default of a key; *known false (and empty text) for a key that is not a setting. The mail
// account keys default to the deployment's second preset account; "tipleft" depends on the screen
// and defaults to empty here (the progress window computes it).
QString SettingDefault(const QString& name, const DeploymentSettings& deployment, bool* known = nullptr);

// Parse rules.
int ParseInteger(const QString& text, int fallback);
int DigitsValue(const QString& text);  // DigitsToInt
bool ParseFlag(const QString& text);
// Times of day as the programs write them ("5:00:00", also "05:00" and "5:00"); text that is not
// a time gives the fallback.
QTime ParseTimeOfDay(const QString& text, QTime fallback);
// The record count of an AutoSave index: 0, 100, 200, 300, 500, 800, 1000, 2000; -1 for any other
// index.
int AutoSaveCount(int index);

// In-memory settings, filled by LoadSettings. Changed only on the owner thread, and only while no
// search runs; a search takes its own copy of what it needs.
struct SettingsValues {
    int maxThread = 10;
    int maxSearch = 5;
    int searchTimeOut = 30;
    bool qyslxz = false;
    int searchSLXZ = 100;
    int searchTopSecond = 20;
    int autoSaveIndex = 2;
    int autoSaveCount = 200;
    int autoSaveSeconds = 10;  // results of a search are also saved this often
    int maxPerPage = 200;
    bool pory = false;
    QString poryAddress;
    QString poryPort;
    bool autoGJTX = true;
    int autoGJIndex = 0;
    bool teskAuto = false;
    QTime teskStartTime{5, 0, 0};
    bool teskAutoEnd = false;
    QTime teskEndTime{5, 0, 0};
    QString teskAutoZone = QStringLiteral("1,2,3,4,5,6,7,");
    QString teskEngineId;
    QString exportFormat = QStringLiteral("<邮件地址>");
    QString lastKey;
    int maxPageMB = 16;       // longest page kept, in megabytes; 0 or less: 16
    int hostConnections = 0;  // connections at once to one host; 0 or less: no limit
    int hostPauseMs = 0;      // least time between two requests to one host
};

// Reads the settings of the start-up list, running the schema upgrade at its place in that order
// (after MaxPerPage, before the schedule keys). A failure to read or to upgrade says why.
Result<SettingsValues> LoadSettings(Store& store, const DeploymentSettings& deployment);

}  // namespace torvane

#include "store/settings.h"

#include <QSqlQuery>

#include "store/database.h"
#include "store/tables.h"
#include "store/upgrade.h"
#include "util/deployment.h"
#include "util/numbers.h"

namespace torvane {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

QString Read(const char* name) {
    const QString key = S(name);
    return ReadXTCS(key, SettingDefault(key));
}

}  // namespace

QString ReadXTCS(const QString& name, const QString& defaultValue) {
    QSqlQuery q(Database(DbFile::Cominfo));
    if (!q.prepare(S(tables::xtcs::kRead)))
        return QString();
    q.bindValue(QStringLiteral(":name"), name);
    if (!q.exec())
        return QString();
    if (!q.next())
        return defaultValue;
    return q.value(0).toString().trimmed();
}

void WriteXTCS(const QString& name, const QString& value) {
    QSqlDatabase db = Database(DbFile::Cominfo);
    QSqlQuery q(db);
    if (!q.prepare(S(tables::xtcs::kRead)))
        return;
    q.bindValue(QStringLiteral(":name"), name);
    if (!q.exec())
        return;
    const bool exists = q.next();
    q.finish();
    if (!q.prepare(S(exists ? tables::xtcs::kUpdate : tables::xtcs::kInsert)))
        return;
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":value"), value);
    q.exec();
}

const std::vector<SettingKey>& SettingKeys() {
    using F = SettingForm;
    static const std::vector<SettingKey> keys = {
        {"MaxThread", "10", F::Integer},
        {"MaxSearch", "5", F::Integer},
        {"SearchTimeOut", "30", F::Digits},
        {"QYSLXZ", "0", F::Flag},
        {"SearchSLXZ", "100", F::Digits},
        {"SearchTopSecond", "20", F::Digits},
        {"AutoSave", "2", F::Index},
        {"MaxPerPage", "200", F::Integer},
        {"Pory", "0", F::Flag},
        {"PoryAddress", "", F::Text},
        {"PoryPort", "", F::Text},
        {"AutoStart", "0", F::Flag},
        {"AutoGJTX", "1", F::Flag},
        {"AutoGJIndex", "0", F::Digits},
        {"TeskAuto", "0", F::Flag},
        {"TeskStartTime", "5:00:00", F::Time},
        {"TeskAutoEnd", "0", F::Flag},
        {"TeskEndTime", "5:00:00", F::Time},
        {"TeskAutoZone", "1,2,3,4,5,6,7,", F::Text},
        {"TeskEngineId", "", F::Text},
        {"ExportFormat", "<邮件地址>", F::Text},
        {"lastKey", "", F::Text},
        {"SoftVer", "3.4", F::Decimal},
        {"HitIndex", "0", F::Integer},
        {"ShowHint", "", F::Flag},
        {"tipleft", nullptr, F::Integer},
        {"tipTop", "10", F::Integer},
        {"fontcolor", "white", F::Text},
        {"yhSMailHost", nullptr, F::Text},
        {"yhSMailUser", nullptr, F::Text},
        {"yhSMailPass", nullptr, F::Text},
        {"yhSMailType", "0", F::Text},
        {"maxpagecs", "", F::Text},
        {"showfield", "", F::Text},
        {"MaxPageMB", "16", F::Integer},
        {"HostConnections", "0", F::Integer},
        {"HostPauseMs", "0", F::Integer},
    };
    return keys;
}

QString SettingDefault(const QString& name, bool* known) {
    for (const SettingKey& k : SettingKeys()) {
        if (name != QLatin1String(k.name))
            continue;
        if (known)
            *known = true;
        if (k.defaultValue)
            return S(k.defaultValue);
        const DeploymentSettings& d = Deployment();
        if (name == QLatin1String("yhSMailHost"))
            return d.ownMailHost;
        if (name == QLatin1String("yhSMailUser"))
            return d.ownMailUser;
        if (name == QLatin1String("yhSMailPass"))
            return d.ownMailPass;
        return QString();
    }
    if (known)
        *known = false;
    return QString();
}

int ParseInteger(const QString& text, int fallback) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

int DigitsValue(const QString& text) {
    return DigitsToInt(text.toStdString());
}

bool ParseFlag(const QString& text) {
    return text == QLatin1String("1");
}

QTime ParseTimeOfDay(const QString& text, QTime fallback) {
    const QString t = text.trimmed();
    for (const char* format : {"H:mm:ss", "H:mm", "HH:mm:ss", "HH:mm"}) {
        const QTime v = QTime::fromString(t, QLatin1String(format));
        if (v.isValid())
            return v;
    }
    return fallback;
}

int AutoSaveCount(int index) {
    static const int counts[] = {0, 100, 200, 300, 500, 800, 1000, 2000};
    return index >= 0 && index < 8 ? counts[index] : -1;
}

SettingsValues& Settings() {
    static SettingsValues values;
    return values;
}

void LoadSettings() {
    SettingsValues& s = Settings();
    // Proxy of the connectivity probe.
    s.pory = ParseFlag(Read("Pory"));
    s.poryAddress = Read("PoryAddress");
    s.poryPort = Read("PoryPort");

    s.maxThread = ParseInteger(Read("MaxThread"), 10);
    s.exportFormat = Read("ExportFormat");
    s.autoSaveIndex = ParseInteger(Read("AutoSave"), 2);
    if (const int count = AutoSaveCount(s.autoSaveIndex); count >= 0)
        s.autoSaveCount = count;
    s.lastKey = Read("lastKey");
    s.maxSearch = ParseInteger(Read("MaxSearch"), 5);
    s.maxPerPage = ParseInteger(Read("MaxPerPage"), 200);

    UpgradeSchema();
    ApplySchemaAdditions();

    s.teskEngineId = Read("TeskEngineId");
    s.teskAuto = ParseFlag(Read("TeskAuto"));
    s.teskAutoEnd = ParseFlag(Read("TeskAutoEnd"));
    s.teskStartTime = ParseTimeOfDay(Read("TeskStartTime"), QTime(5, 0, 0));
    s.teskEndTime = ParseTimeOfDay(Read("TeskEndTime"), QTime(5, 0, 0));
    s.teskAutoZone = Read("TeskAutoZone");
    s.autoGJIndex = DigitsValue(Read("AutoGJIndex"));
    s.autoGJTX = ParseFlag(Read("AutoGJTX"));
    s.searchTimeOut = DigitsValue(Read("SearchTimeOut"));
    s.searchSLXZ = DigitsValue(Read("SearchSLXZ"));
    s.searchTopSecond = DigitsValue(Read("SearchTopSecond"));
    s.qyslxz = ParseFlag(Read("QYSLXZ"));
    // Bounds of page fetching.
    s.maxPageMB = ParseInteger(Read("MaxPageMB"), 16);
    s.hostConnections = ParseInteger(Read("HostConnections"), 0);
    s.hostPauseMs = ParseInteger(Read("HostPauseMs"), 0);
}

}  // namespace torvane

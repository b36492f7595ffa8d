#include "store/settings.h"

#include "store/store.h"
#include "util/deployment.h"
#include "util/numbers.h"

namespace torvane {

Result<QString> ReadXTCS(SettingsStore& store, const QString& name, const QString& defaultValue) {
    const Result<std::optional<QString>> stored = store.read(name);
    if (!stored)
        return stored.status();
    return stored->value_or(defaultValue);
}

Status WriteXTCS(SettingsStore& store, const QString& name, const QString& value) {
    return store.write(name, value);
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
        // A certificate file the own account's server may present besides those the system's
        // authorities sign (a local server's self-signed one).
        {"yhSMailCert", "", F::Text},
        // "1": the mail password may go over a connection without TLS to a server that offers
        // none; off, such a server is not logged into.
        {"yhSMailAllowPlain", "0", F::Flag},
        {"maxpagecs", "", F::Text},
        {"showfield", "", F::Text},
        // Seconds between two saves of a search's results, beside the auto-save size: a crash
        // loses at most this much of what was found. 0 saves by size and at the end only.
        {"AutoSaveSeconds", "10", F::Integer},
        // Bounds of page fetching: the page cap in megabytes (0 or less: 16), connections at once to
        // one host (0 or less: no limit beyond the crawl's threads) and the least time between two requests
        // to one host.
        {"MaxPageMB", "16", F::Integer},
        {"HostConnections", "0", F::Integer},
        {"HostPauseMs", "0", F::Integer},
    };
    return keys;
}

QString SettingDefault(const QString& name, const DeploymentSettings& d, bool* known) {
    for (const SettingKey& k : SettingKeys()) {
        if (name != QLatin1String(k.name))
            continue;
        if (known)
            *known = true;
        if (k.defaultValue)
            return QString::fromUtf8(k.defaultValue);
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

Result<SettingsValues> LoadSettings(Store& store, const DeploymentSettings& deployment) {
    SettingsStore& xtcs = store.settings();
    Status failure;
    auto read = [&](const char* name) {
        const QString key = QString::fromLatin1(name);
        Result<QString> value = ReadXTCS(xtcs, key, SettingDefault(key, deployment));
        if (!value) {
            if (failure.ok())
                failure = value.status();
            return QString();
        }
        return *value;
    };
    SettingsValues s;
    // Proxy of the connectivity probe.
    s.pory = ParseFlag(read("Pory"));
    s.poryAddress = read("PoryAddress");
    s.poryPort = read("PoryPort");

    s.maxThread = ParseInteger(read("MaxThread"), 10);
    s.exportFormat = read("ExportFormat");
    s.autoSaveIndex = ParseInteger(read("AutoSave"), 2);
    if (const int count = AutoSaveCount(s.autoSaveIndex); count >= 0)
        s.autoSaveCount = count;
    s.lastKey = read("lastKey");
    s.maxSearch = ParseInteger(read("MaxSearch"), 5);
    s.maxPerPage = ParseInteger(read("MaxPerPage"), 200);
    s.autoSaveSeconds = ParseInteger(read("AutoSaveSeconds"), 10);
    if (!failure.ok())
        return failure;

    if (Status upgraded = store.upgradeSchema(); !upgraded.ok())
        return upgraded;

    s.teskEngineId = read("TeskEngineId");
    s.teskAuto = ParseFlag(read("TeskAuto"));
    s.teskAutoEnd = ParseFlag(read("TeskAutoEnd"));
    s.teskStartTime = ParseTimeOfDay(read("TeskStartTime"), QTime(5, 0, 0));
    s.teskEndTime = ParseTimeOfDay(read("TeskEndTime"), QTime(5, 0, 0));
    s.teskAutoZone = read("TeskAutoZone");
    s.autoGJIndex = DigitsValue(read("AutoGJIndex"));
    s.autoGJTX = ParseFlag(read("AutoGJTX"));
    s.searchTimeOut = DigitsValue(read("SearchTimeOut"));
    s.searchSLXZ = DigitsValue(read("SearchSLXZ"));
    s.searchTopSecond = DigitsValue(read("SearchTopSecond"));
    s.qyslxz = ParseFlag(read("QYSLXZ"));
    // Bounds of page fetching.
    s.maxPageMB = ParseInteger(read("MaxPageMB"), 16);
    s.hostConnections = ParseInteger(read("HostConnections"), 0);
    s.hostPauseMs = ParseInteger(read("HostPauseMs"), 0);
    if (!failure.ok())
        return failure;
    return s;
}

}  // namespace torvane

#include "shell/settingsform.h"

#include "shell/autostart.h"
#include "shell/schedule.h"
#include "store/settings.h"

namespace torvane {
namespace {

QString Flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString TimeText(const QTime& t) {
    return t.toString(QStringLiteral("H:mm:ss"));
}

}  // namespace

QStringList AutoSaveTexts() {
    return {QString::fromUtf8("不限制"), QStringLiteral("100"), QStringLiteral("200"),
            QStringLiteral("300"),       QStringLiteral("500"), QStringLiteral("800"),
            QStringLiteral("1000"),      QStringLiteral("2000")};
}

SettingsForm LoadSettingsForm() {
    const SettingsValues& s = Settings();
    SettingsForm f;
    f.maxThread = kMaxThreadRange.clamp(s.maxThread);
    f.maxSearch = kMaxSearchRange.clamp(s.maxSearch);
    f.searchTimeOut = kSearchTimeOutRange.clamp(s.searchTimeOut);
    f.qyslxz = s.qyslxz;
    f.searchSLXZ = kSearchSLXZRange.clamp(s.searchSLXZ);
    f.searchTopSecond = kSearchTopSecondRange.clamp(s.searchTopSecond);
    f.autoSaveIndex =
        kAutoSaveIndexRange.clamp(ParseInteger(ReadXTCS(QStringLiteral("AutoSave"), QStringLiteral("2")), 2));
    f.maxPerPage = kMaxPerPageRange.clamp(s.maxPerPage);
    f.pory = s.pory;
    f.poryAddress = s.poryAddress;
    f.poryPort = s.poryPort;
    f.autoStart = ParseFlag(ReadXTCS(QStringLiteral("AutoStart"), QStringLiteral("0")));
    f.autoGJTX = s.autoGJTX;
    f.autoGJIndex = kAutoGJIndexRange.clamp(s.autoGJIndex);
    f.teskAuto = s.teskAuto;
    f.teskStartTime = s.teskStartTime;
    f.teskAutoEnd = s.teskAutoEnd;
    f.teskEndTime = s.teskEndTime;
    f.weekdays = ZoneWeekdays(s.teskAutoZone);
    f.teskEngineId = ReadXTCS(QStringLiteral("TeskEngineId"), QString());
    return f;
}

std::vector<SettingsProblem> ValidateSettingsForm(const SettingsForm& f) {
    std::vector<SettingsProblem> problems;
    if (f.maxThread <= 0)
        problems.push_back({SettingsField::MaxThread, QString::fromUtf8("搜索时的最大线程数必须大于0")});
    if (f.maxPerPage <= 0)
        problems.push_back({SettingsField::MaxPerPage, QString::fromUtf8("搜索结果分页必须大于0")});
    if (f.pory && f.poryAddress.trimmed().isEmpty())
        problems.push_back({SettingsField::ProxyAddress, QString::fromUtf8("代理服务器地址不能为空")});
    if (f.pory && f.poryPort.trimmed().isEmpty())
        problems.push_back({SettingsField::ProxyPort, QString::fromUtf8("代理服务器端口不能为空")});
    return problems;
}

void StoreSettingsForm(const SettingsForm& f, const QString& program) {
    SettingsValues& s = Settings();

    WriteXTCS(QStringLiteral("MaxThread"), QString::number(f.maxThread));
    s.maxThread = f.maxThread;
    WriteXTCS(QStringLiteral("AutoSave"), QString::number(f.autoSaveIndex));
    s.autoSaveIndex = f.autoSaveIndex;
    if (const int count = AutoSaveCount(f.autoSaveIndex); count >= 0)
        s.autoSaveCount = count;
    WriteXTCS(QStringLiteral("MaxPerPage"), QString::number(f.maxPerPage));
    s.maxPerPage = f.maxPerPage;
    WriteXTCS(QStringLiteral("PoryAddress"), f.poryAddress);
    s.poryAddress = f.poryAddress;
    WriteXTCS(QStringLiteral("PoryPort"), f.poryPort);
    s.poryPort = f.poryPort;
    WriteXTCS(QStringLiteral("Pory"), Flag(f.pory));
    s.pory = f.pory;

    // Scheduled task.
    WriteXTCS(QStringLiteral("TeskEngineId"), f.teskEngineId);
    s.teskEngineId = f.teskEngineId;
    WriteXTCS(QStringLiteral("TeskAuto"), Flag(f.teskAuto));
    s.teskAuto = f.teskAuto;
    WriteXTCS(QStringLiteral("TeskAutoEnd"), Flag(f.teskAutoEnd));
    s.teskAutoEnd = f.teskAutoEnd;
    // Seconds are not edited; the times are kept to the minute.
    const QTime start(f.teskStartTime.hour(), f.teskStartTime.minute());
    const QTime end(f.teskEndTime.hour(), f.teskEndTime.minute());
    WriteXTCS(QStringLiteral("TeskStartTime"), TimeText(start));
    s.teskStartTime = start;
    WriteXTCS(QStringLiteral("TeskEndTime"), TimeText(end));
    s.teskEndTime = end;
    const QString zone = BuildAutoZone(f.weekdays);
    WriteXTCS(QStringLiteral("TeskAutoZone"), zone);
    s.teskAutoZone = zone;

    WriteXTCS(QStringLiteral("AutoGJIndex"), QString::number(f.autoGJIndex));
    s.autoGJIndex = f.autoGJIndex;
    WriteXTCS(QStringLiteral("AutoGJTX"), Flag(f.autoGJTX));
    s.autoGJTX = f.autoGJTX;
    WriteXTCS(QStringLiteral("AutoStart"), Flag(f.autoStart));
    SetAutoStart(f.autoStart, program);
    WriteXTCS(QStringLiteral("MaxSearch"), QString::number(f.maxSearch));
    s.maxSearch = f.maxSearch;
    WriteXTCS(QStringLiteral("SearchTimeOut"), QString::number(f.searchTimeOut));
    s.searchTimeOut = f.searchTimeOut;
    WriteXTCS(QStringLiteral("SearchSLXZ"), QString::number(f.searchSLXZ));
    s.searchSLXZ = f.searchSLXZ;
    WriteXTCS(QStringLiteral("SearchTopSecond"), QString::number(f.searchTopSecond));
    s.searchTopSecond = f.searchTopSecond;
    WriteXTCS(QStringLiteral("QYSLXZ"), Flag(f.qyslxz));
    s.qyslxz = f.qyslxz;
}

SettingsSaveResult SaveSettingsForm(const SettingsForm& form, bool searching, const QString& program) {
    SettingsSaveResult result;
    if (searching) {
        result.outcome = SettingsSaveOutcome::Refused;
        result.message = QString::fromUtf8("正在搜索中，不能进行系统设置，请先停止搜索");
        return result;
    }
    const std::vector<SettingsProblem> problems = ValidateSettingsForm(form);
    if (!problems.empty()) {
        result.outcome = SettingsSaveOutcome::Invalid;
        result.message = problems.front().message;
        result.field = problems.front().field;
        return result;
    }
    StoreSettingsForm(form, program);
    return result;
}

}  // namespace torvane

/*
 * Moves the settings between the store, the values in memory and the form that the dialog edits.
 * LoadSettingsForm fills the form, mostly from memory but with three keys read afresh from the
 * store. SaveSettingsForm is the way back: it refuses during a search, validates, calls
 * StoreSettingsForm and only then updates the start-at-login entry. StoreSettingsForm writes the
 * store first and memory second, so a refused write leaves both in step.
 */
#include "shell/settingsform.h"

#include "shell/autostart.h"
#include "shell/schedule.h"
#include "store/settings.h"

namespace torvane {
namespace {

QString Flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The hour has no leading zero: five o'clock is written as "5:00:00".
QString TimeText(const QTime& t) {
    return t.toString(QStringLiteral("H:mm:ss"));
}

}  // namespace

// The order matters: autoSaveIndex is a position in this list, and that number is what "AutoSave"
// stores. Index 2 is "200". The eight entries match kAutoSaveIndexRange, 0 to 7, so a change in
// length needs a change there.
QStringList AutoSaveTexts() {
    return {QString::fromUtf8("不限制"), QStringLiteral("100"), QStringLiteral("200"),
            QStringLiteral("300"),       QStringLiteral("500"), QStringLiteral("800"),
            QStringLiteral("1000"),      QStringLiteral("2000")};
}

Result<SettingsForm> LoadSettingsForm(AppContext& context) {
    const SettingsValues& s = context.settings();
    SettingsStore& store = context.store().settings();
    // The three reads come before the form is built, so a failing store gives its status and never
    // a partly filled form. A key without a row is no failure; it takes the default passed here.
    const Result<QString> autoSave = ReadXTCS(store, QStringLiteral("AutoSave"), QStringLiteral("2"));
    if (!autoSave)
        return autoSave.status();
    const Result<QString> autoStart = ReadXTCS(store, QStringLiteral("AutoStart"), QStringLiteral("0"));
    if (!autoStart)
        return autoStart.status();
    const Result<QString> engines = ReadXTCS(store, QStringLiteral("TeskEngineId"), QString());
    if (!engines)
        return engines.status();
    SettingsForm f;
    // Clamping affects only the form; the settings in memory keep their value until the form is
    // stored. A maxThread of 50 is shown as 32, while 0 stays 0 and is left for
    // ValidateSettingsForm to report.
    f.maxThread = kMaxThreadRange.clamp(s.maxThread);
    f.maxSearch = kMaxSearchRange.clamp(s.maxSearch);
    f.searchTimeOut = kSearchTimeOutRange.clamp(s.searchTimeOut);
    f.qyslxz = s.qyslxz;
    f.searchSLXZ = kSearchSLXZRange.clamp(s.searchSLXZ);
    f.searchTopSecond = kSearchTopSecondRange.clamp(s.searchTopSecond);
    // Text that is no number becomes 2, and a number outside the list goes to the nearest end, so
    // "9" gives 7.
    f.autoSaveIndex = kAutoSaveIndexRange.clamp(ParseInteger(*autoSave, 2));
    f.maxPerPage = kMaxPerPageRange.clamp(s.maxPerPage);
    f.pory = s.pory;
    f.poryAddress = s.poryAddress;
    f.poryPort = s.poryPort;
    f.autoStart = ParseFlag(*autoStart);
    f.autoGJTX = s.autoGJTX;
    f.autoGJIndex = kAutoGJIndexRange.clamp(s.autoGJIndex);
    f.teskAuto = s.teskAuto;
    f.teskStartTime = s.teskStartTime;
    f.teskAutoEnd = s.teskAutoEnd;
    f.teskEndTime = s.teskEndTime;
    f.weekdays = ZoneWeekdays(s.teskAutoZone);
    f.teskEngineId = *engines;
    return f;
}

// The order of the checks decides what the user sees, since SaveSettingsForm reports only the
// first problem. The list is still complete for other callers.
std::vector<SettingsProblem> ValidateSettingsForm(const SettingsForm& f) {
    std::vector<SettingsProblem> problems;
    if (f.maxThread <= 0)
        problems.push_back({SettingsField::MaxThread, QString::fromUtf8("搜索时的最大线程数必须大于0")});
    if (f.maxPerPage <= 0)
        problems.push_back({SettingsField::MaxPerPage, QString::fromUtf8("搜索结果分页必须大于0")});
    // The proxy fields count only while the proxy is switched on. Text made of blanks is treated
    // as empty, but the check does not alter the form, so accepted text is stored as typed.
    if (f.pory && f.poryAddress.trimmed().isEmpty())
        problems.push_back({SettingsField::ProxyAddress, QString::fromUtf8("代理服务器地址不能为空")});
    if (f.pory && f.poryPort.trimmed().isEmpty())
        problems.push_back({SettingsField::ProxyPort, QString::fromUtf8("代理服务器端口不能为空")});
    return problems;
}

Status StoreSettingsForm(AppContext& context, const SettingsForm& f) {
    // Seconds are not edited; the times are kept to the minute.
    const QTime start(f.teskStartTime.hour(), f.teskStartTime.minute());
    // Both shortened times are used for the store and for memory alike, so the two agree: 5:30:45
    // becomes 5:30:00 in each.
    const QTime end(f.teskEndTime.hour(), f.teskEndTime.minute());
    const QString zone = BuildAutoZone(f.weekdays);
    const Status stored = context.store().settings().writeAll({
        {QStringLiteral("MaxThread"), QString::number(f.maxThread)},
        {QStringLiteral("AutoSave"), QString::number(f.autoSaveIndex)},
        {QStringLiteral("MaxPerPage"), QString::number(f.maxPerPage)},
        {QStringLiteral("PoryAddress"), f.poryAddress},
        {QStringLiteral("PoryPort"), f.poryPort},
        {QStringLiteral("Pory"), Flag(f.pory)},
        // Scheduled task.
        {QStringLiteral("TeskEngineId"), f.teskEngineId},
        {QStringLiteral("TeskAuto"), Flag(f.teskAuto)},
        {QStringLiteral("TeskAutoEnd"), Flag(f.teskAutoEnd)},
        {QStringLiteral("TeskStartTime"), TimeText(start)},
        {QStringLiteral("TeskEndTime"), TimeText(end)},
        {QStringLiteral("TeskAutoZone"), zone},
        {QStringLiteral("AutoGJIndex"), QString::number(f.autoGJIndex)},
        {QStringLiteral("AutoGJTX"), Flag(f.autoGJTX)},
        {QStringLiteral("AutoStart"), Flag(f.autoStart)},
        {QStringLiteral("MaxSearch"), QString::number(f.maxSearch)},
        {QStringLiteral("SearchTimeOut"), QString::number(f.searchTimeOut)},
        {QStringLiteral("SearchSLXZ"), QString::number(f.searchSLXZ)},
        {QStringLiteral("SearchTopSecond"), QString::number(f.searchTopSecond)},
        {QStringLiteral("QYSLXZ"), Flag(f.qyslxz)},
    });
    // Returning before memory is touched keeps the running program on the values that are still in
    // the store.
    if (!stored.ok())
        return stored;

    SettingsValues& s = context.settings();
    s.maxThread = f.maxThread;
    s.autoSaveIndex = f.autoSaveIndex;
    // A negative count leaves the earlier autoSaveCount in place, although autoSaveIndex has
    // already changed.
    if (const int count = AutoSaveCount(f.autoSaveIndex); count >= 0)
        s.autoSaveCount = count;
    s.maxPerPage = f.maxPerPage;
    s.poryAddress = f.poryAddress;
    s.poryPort = f.poryPort;
    s.pory = f.pory;
    s.teskEngineId = f.teskEngineId;
    s.teskAuto = f.teskAuto;
    s.teskAutoEnd = f.teskAutoEnd;
    s.teskStartTime = start;
    s.teskEndTime = end;
    s.teskAutoZone = zone;
    s.autoGJIndex = f.autoGJIndex;
    s.autoGJTX = f.autoGJTX;
    s.maxSearch = f.maxSearch;
    s.searchTimeOut = f.searchTimeOut;
    s.searchSLXZ = f.searchSLXZ;
    s.searchTopSecond = f.searchTopSecond;
    s.qyslxz = f.qyslxz;
    // autoStart has no copy in memory here; LoadSettingsForm reads it from the store each time the
    // form is filled.
    return Status::Ok();
}

SettingsSaveResult SaveSettingsForm(AppContext& context, const SettingsForm& form, bool searching,
                                    const QString& program) {
    // The outcome starts as Saved, so each early return has to set its own outcome, and the path
    // to the end needs none.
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
    if (Status s = StoreSettingsForm(context, form); !s.ok()) {
        result.outcome = SettingsSaveOutcome::Failed;
        result.message = QStringLiteral("设置保存失败：%1").arg(s.message());
        return result;
    }
    // This comes last because it lies outside the store's transaction. A failure gives a warning
    // and the outcome stays Saved, since the settings themselves are already stored.
    if (!SetAutoStart(form.autoStart, program, context.deployment().productTitle))
        result.warning = QStringLiteral("开机自动运行设置保存失败：%1").arg(AutostartEntryPath());
    return result;
}

}  // namespace torvane

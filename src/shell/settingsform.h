// What the settings dialog "选项" shows, checks and stores, apart from its controls: filling the
// form, the checks of "确定(&O)" and the writing of every key with its in-memory value.
#pragma once

#include <array>
#include <vector>

#include <QString>
#include <QStringList>
#include <QTime>

#include "store/appcontext.h"

namespace torvane {

// Range of a numeric control; a value outside is shown at the nearest bound. The thread count and
// the page size go down to 0 so that "确定" can name the fault instead of the box hiding it.
struct IntRange {
    int low;
    int high;
    int clamp(int value) const { return value < low ? low : (value > high ? high : value); }
};
inline constexpr IntRange kMaxThreadRange{0, 32};
inline constexpr IntRange kMaxSearchRange{1, 5};
inline constexpr IntRange kSearchTimeOutRange{1, 20};
inline constexpr IntRange kSearchSLXZRange{10, 100000};
inline constexpr IntRange kSearchTopSecondRange{1, 32};
inline constexpr IntRange kMaxPerPageRange{0, 10000};
inline constexpr IntRange kAutoSaveIndexRange{0, 7};
inline constexpr IntRange kAutoGJIndexRange{0, 4};

// The auto-save list: "不限制", "100", "200", "300", "500", "800", "1000", "2000".
QStringList AutoSaveTexts();

// The values of the dialog's controls.
struct SettingsForm {
    // " 常规选项 "
    int maxThread = 10;        // "搜索时最大线程："
    int maxSearch = 5;         // "同时搜索网站数："
    int searchTimeOut = 20;    // "搜索超时时间：" … "秒"
    bool qyslxz = false;       // "同一网站搜索"
    int searchSLXZ = 100;      // … "条数据后暂停"
    int searchTopSecond = 20;  // … "秒"
    int autoSaveIndex = 2;
    int maxPerPage = 200;    // "搜索结果分页：" … "条记录/页"
    bool pory = false;       // "使用代理服务器"
    QString poryAddress;     // "地址："
    QString poryPort;        // "端口："
    bool autoStart = false;  // "开机自动运行本软件"
    bool autoGJTX = true;    // "搜索完成后"
    int autoGJIndex = 0;     // "关机" … "关闭显示器"
    // " 计划任务 "
    bool teskAuto = false;  // "启用计划任务"
    QTime teskStartTime{5, 0};
    bool teskAutoEnd = false;  // "停止搜索于"
    QTime teskEndTime{5, 0};
    std::array<bool, 7> weekdays{};  // "星期一" … "星期天"
    QString teskEngineId;
};

// The form as the dialog opens: the in-memory settings, a fresh read of "AutoSave" (default "2",
// index 2 when not a number), of "AutoStart" and of "TeskEngineId"; numbers at the nearest bound of
// their control.
Result<SettingsForm> LoadSettingsForm(AppContext& context);

enum class SettingsField { MaxThread, MaxPerPage, ProxyAddress, ProxyPort };

struct SettingsProblem {
    SettingsField field;
    QString message;
};

// The checks of "确定", in their order; empty when the form may be stored.
std::vector<SettingsProblem> ValidateSettingsForm(const SettingsForm& form);

// Writes every key of the form in one transaction, then the in-memory values. Times are written as
// "H:mm:ss".
// When the store refuses, nothing is stored and the in-memory values stay as they were.
Status StoreSettingsForm(AppContext& context, const SettingsForm& form);

enum class SettingsSaveOutcome {
    Saved,    // stored; the dialog closes
    Refused,  // a search runs: nothing stored, message shown as information, the dialog closes
    Invalid,  // a check failed: nothing stored, message shown as a warning, focus on field
    Failed,   // the store refused: nothing stored, message (naming the file and the reason) shown
};

struct SettingsSaveResult {
    SettingsSaveOutcome outcome = SettingsSaveOutcome::Saved;
    QString message;
    SettingsField field = SettingsField::MaxThread;
    // Saved, but the start-at-login entry could not be written or removed: the warning to show.
    QString warning;
};

// "确定(&O)": refuses while searching, then checks, then stores; the start-at-login entry follows
// "AutoStart" (program is the executable to start).
SettingsSaveResult SaveSettingsForm(AppContext& context, const SettingsForm& form, bool searching,
                                    const QString& program);

}  // namespace torvane

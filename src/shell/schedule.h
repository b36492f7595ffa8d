// Scheduled search: the weekday list and the engine list of the schedule, the engine rows that the
// schedule tab and the engine picker "任务列表" show, and the schedule timer.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include "crawl/enginelist.h"
#include "store/settings.h"
#include "store/store.h"

namespace torvane {

// --- weekday list ("TeskAutoZone") -------------------------------------------------------------

// Whether the schedule runs on weekday (1 = Monday … 7 = Sunday): the text of the number followed
// by a comma occurs in the list.
bool ZoneHasWeekday(const QString& zone, int weekday);

// The list of the ticked weekdays ([0] Monday … [6] Sunday): a comma and the number of each ticked
// day, closed by one more comma when anything was added (",1,3," for Monday and Wednesday; all
// seven give ",1,2,3,4,5,6,7,"; none gives empty text).
QString BuildAutoZone(const std::array<bool, 7>& weekdays);
std::array<bool, 7> ZoneWeekdays(const QString& zone);

// --- engine list ("TeskEngineId") --------------------------------------------------------------

// Appends the picked ids to the list, joined with a comma when the list is not empty. Ids already
// on the list are not added twice.
QString AppendEngineIds(const QString& list, const QString& picked);
// Removes the id and one separating comma: removing 5 from "3,5,7" leaves "3,7", removing 3 leaves
// "5,7". The list is unchanged when the id is not on it.
QString RemoveEngineId(const QString& list, int id);

// An engine row of the schedule tab and the engine picker: id, name, "信息数量", "页面数量".
using ScheduleEngineRow = EngineSummary;

// The engines of the list that still exist, ordered by bz, dq, hy (then id).
Result<std::vector<ScheduleEngineRow>> ReadScheduleEngines(EngineStore& store, const QString& teskEngineId);

// --- schedule timer ----------------------------------------------------------------------------

// Ticks once a second while the schedule is on ("TeskAuto"). On a tick it asks for the scheduled
// search once in the start minute of a ticked weekday, and, with "停止搜索于" ticked, asks to stop a
// search that it started when the stop minute comes. The main window answers startRequested by
// selecting the scheduled-task entry "计划任务" and running the start command, and stopRequested by
// running the stop command.
class ScheduleTimer : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using SearchingProbe = std::function<bool()>;

    // settings outlives the timer.
    explicit ScheduleTimer(const SettingsValues& settings, QObject* parent = nullptr);

    // The clock of the checks (the local time by default).
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Whether a search runs now (none by default).
    void setSearchingProbe(SearchingProbe probe) { searching_ = std::move(probe); }

    // After LoadSettings and after the settings dialog was saved: clears "started" and switches the
    // timer on exactly when "TeskAuto" is on.
    void applySettings();

    bool isActive() const { return timer_.isActive(); }
    bool started() const { return started_; }

    // One check, as the timer runs it every second.
    void tick();

signals:
    void startRequested();
    void stopRequested();

private:
    const SettingsValues& settings_;
    QTimer timer_;
    Clock clock_;
    SearchingProbe searching_;
    bool started_ = false;
    bool ownSearchRunning_ = false;  // the search now running is the one the schedule started
    QDateTime startedAt_;
};

}  // namespace torvane

/*
 * Converts the schedule's weekday and engine lists between text and values, and decides once a
 * second whether to start or stop a search. ScheduleTimer reads the settings through a reference,
 * so a tick sees changed times and weekdays at once, but switching the schedule on or off needs
 * applySettings. It runs no search itself: it emits requests and learns from the probe whether a
 * search is running.
 */
#include "shell/schedule.h"

#include <QStringList>

namespace torvane {
namespace {

QStringList SplitIds(const QString& list) {
    return list.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool SameMinute(const QTime& a, const QTime& b) {
    return a.hour() == b.hour() && a.minute() == b.minute();
}

// Minutes since the epoch tell the same clock time on two days apart: 5:00 today and 5:00 tomorrow
// differ by 1440, while SameMinute finds them equal.
qint64 MinuteNumber(const QDateTime& t) {
    return t.toSecsSinceEpoch() / 60;
}

}  // namespace

bool ZoneHasWeekday(const QString& zone, int weekday) {
    return zone.contains(QString::number(weekday) + QLatin1Char(','));
}

QString BuildAutoZone(const std::array<bool, 7>& weekdays) {
    QString zone;
    for (int day = 1; day <= 7; ++day) {
        if (weekdays[static_cast<size_t>(day - 1)])
            zone += QLatin1Char(',') + QString::number(day);
    }
    // ZoneHasWeekday looks for the number followed by a comma, so without this one the last ticked
    // day would not be found.
    if (!zone.isEmpty())
        zone += QLatin1Char(',');
    return zone;
}

std::array<bool, 7> ZoneWeekdays(const QString& zone) {
    std::array<bool, 7> days{};
    for (int day = 1; day <= 7; ++day)
        days[static_cast<size_t>(day - 1)] = ZoneHasWeekday(zone, day);
    return days;
}

QString AppendEngineIds(const QString& list, const QString& picked) {
    QStringList ids = SplitIds(list);
    QString result = list;
    // ids grows with each id added, so repeats within picked are skipped too: "3,5" with "5, 7,7"
    // becomes "3,5,7".
    for (const QString& raw : SplitIds(picked)) {
        const QString id = raw.trimmed();
        if (id.isEmpty() || ids.contains(id))
            continue;
        ids.append(id);
        if (!result.isEmpty())
            result += QLatin1Char(',');
        result += id;
    }
    return result;
}

QString RemoveEngineId(const QString& list, int id) {
    const QString wanted = QString::number(id);
    // Empty parts are kept here, unlike in SplitIds, so the rest of the list comes back as it was.
    // Only the first match is removed.
    QStringList parts = list.split(QLatin1Char(','));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].trimmed() != wanted)
            continue;
        parts.removeAt(i);
        return parts.join(QLatin1Char(','));
    }
    return list;
}

Result<std::vector<ScheduleEngineRow>> ReadScheduleEngines(EngineStore& store, const QString& teskEngineId) {
    // Only numbers name engines; anything else on the list names no engine.
    std::vector<int> ids;
    for (const QString& raw : SplitIds(teskEngineId)) {
        bool ok = false;
        const int id = raw.trimmed().toInt(&ok);
        if (ok)
            ids.push_back(id);
    }
    if (ids.empty())
        return std::vector<ScheduleEngineRow>();
    return store.summaries(ids);
}

ScheduleTimer::ScheduleTimer(const SettingsValues& settings, QObject* parent)
    : QObject(parent), settings_(settings), clock_([] { return QDateTime::currentDateTime(); }) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &ScheduleTimer::tick);
}

// Clearing started_ allows another start, even within the same start minute. ownSearchRunning_ is
// left alone, so a scheduled search that is still running can be stopped at the stop time.
void ScheduleTimer::applySettings() {
    started_ = false;
    if (settings_.teskAuto)
        timer_.start();
    else
        timer_.stop();
}

void ScheduleTimer::tick() {
    const SettingsValues& s = settings_;
    const QDateTime now = clock_();
    const bool searching = searching_ && searching_();
    if (!searching)
        ownSearchRunning_ = false;

    // The stop time acts only on the search the schedule started, and not within its start minute
    // (a stop time equal to the start time stops it a day later).
    if (ownSearchRunning_ && s.teskAutoEnd && SameMinute(now.time(), s.teskEndTime) &&
        MinuteNumber(now) != MinuteNumber(startedAt_)) {
        // Cleared before the signal, so the remaining ticks of the stop minute do not ask again.
        ownSearchRunning_ = false;
        emit stopRequested();
        return;
    }

    // A search already running does not set started_; if it ends within the start minute, a later
    // tick can still start the scheduled one.
    if (started_ || searching)
        return;
    if (!ZoneHasWeekday(s.teskAutoZone, now.date().dayOfWeek()))
        return;
    if (!SameMinute(now.time(), s.teskStartTime))
        return;
    // The state is set before the signal, because a directly connected slot runs inside the emit.
    // started_ then blocks further starts until applySettings.
    started_ = true;
    startedAt_ = now;
    // Counted as the schedule's search until a tick finds no search running (also when the start
    // command had nothing to search).
    ownSearchRunning_ = true;
    emit startRequested();
}

}  // namespace torvane

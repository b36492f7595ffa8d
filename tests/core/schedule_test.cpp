// Schedule and power actions: the schedule timer, the stop time, the CloseSys countdown with
// recorded power actions, the checks and the stored keys of the settings dialog, the weekday and
// engine lists of the schedule, and the start-at-login entry.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <optional>

#include "shell/autostart.h"
#include "shell/closesys.h"
#include "shell/power.h"
#include "shell/schedule.h"
#include "shell/settingsform.h"
#include "store/settings.h"
#include "support/test_context.h"

namespace torvane {
namespace {

// For literals with Chinese text, which fromLatin1 would turn into one wrong character per byte.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// Restores an environment variable when the test ends.
class EnvGuard {
public:
    // Whether the variable was set is kept separately, because qgetenv returns an empty value both
    // for an unset variable and for one set to nothing.
    explicit EnvGuard(const char* name)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ~EnvGuard() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the fixture passes string
    // literals.
    const char* name_;
    bool had_;
    QByteArray old_;
};

// --- schedule timer ----------------------------------------------------------------------------

// A schedule timer on a clock the test sets, with a search flag the test sets; counts the requests.
class ScheduleTimerTest : public ::testing::Test {
protected:
    // The schedule is switched on before applySettings, so each test begins with an active timer.
    // Clock and search state are read through callbacks, so a test controls both by changing
    // members and never waits for real time. The handlers run inside tick(), which means the
    // search flag is already up to date when the next tick asks for it.
    void SetUp() override {
        settings_.teskAuto = true;
        timer_.setClock([this] { return now_; });
        timer_.setSearchingProbe([this] { return searching_; });
        QObject::connect(&timer_, &ScheduleTimer::startRequested, [this] {
            ++starts_;
            searching_ = startBeginsSearch_;
        });
        QObject::connect(&timer_, &ScheduleTimer::stopRequested, [this] {
            ++stops_;
            searching_ = false;
        });
        timer_.applySettings();
    }

    // 2024-06-03 is a Monday; day 1 … 7 of that week.
    static QDateTime At(int weekday, int h, int m, int s = 0) {
        // Day 1 gives 2 + 1 = June 3, and day 7 gives June 9, the Sunday.
        return QDateTime(QDate(2024, 6, 2 + weekday), QTime(h, m, s));
    }
    // Ticks once a second over [from, to].
    void TickThrough(const QDateTime& from, const QDateTime& to) {
        // Both ends are ticked. Afterwards the clock stands one second past the end, which matters
        // to a test that calls tick() by itself next.
        for (now_ = from; now_ <= to; now_ = now_.addSecs(1))
            timer_.tick();
    }

    SettingsValues settings_;  // the values the timer works from, as the settings dialog changes them
    // Built from settings_, so it must be declared after it. The tests change start and end times
    // without applying them again, and the timer is expected to follow.
    ScheduleTimer timer_{settings_};
    QDateTime now_;
    bool searching_ = false;
    // When false, a start request leaves the search flag off, as if the search had ended at once.
    bool startBeginsSearch_ = true;
    int starts_ = 0;
    int stops_ = 0;
};

// SetUp has covered switching on, so only switching off needs a step here: the changed value is
// followed by applySettings, as after a saved dialog.
TEST_F(ScheduleTimerTest, SwitchedOnExactlyWhenTheScheduleIsOn) {
    EXPECT_TRUE(timer_.isActive());
    settings_.teskAuto = false;
    timer_.applySettings();
    EXPECT_FALSE(timer_.isActive());
}

TEST_F(ScheduleTimerTest, FiresOnceInItsMinuteEvenWhenTheSearchEndsWithinIt) {
    settings_.teskStartTime = QTime(8, 30, 0);
    startBeginsSearch_ = false;  // the search ends at once (nothing to search, or a quick one)
    // Ends on the last second before the start minute, so that a start which comes early would be
    // seen.
    TickThrough(At(1, 8, 29, 50), At(1, 8, 29, 59));
    EXPECT_EQ(starts_, 0);
    // Program started at 08:30:40: the search starts within that minute.
    TickThrough(At(1, 8, 30, 40), At(1, 8, 31, 30));
    EXPECT_EQ(starts_, 1);
    // This flag, not the search state, keeps the timer from firing again: the search flag has
    // stayed off, yet the remaining ticks of the minute brought no second start.
    EXPECT_TRUE(timer_.started());
    // The next day: not again without a restart or a saved settings dialog.
    TickThrough(At(2, 8, 30, 0), At(2, 8, 30, 59));
    EXPECT_EQ(starts_, 1);
    // Applying the settings clears the flag and arms the schedule again, as saving the dialog
    // does.
    timer_.applySettings();
    EXPECT_FALSE(timer_.started());
    TickThrough(At(3, 8, 30, 0), At(3, 8, 30, 59));
    EXPECT_EQ(starts_, 2);
}

TEST_F(ScheduleTimerTest, WaitsForARunningSearchWithinTheMinute) {
    settings_.teskStartTime = QTime(8, 30, 0);
    searching_ = true;  // a search the user started
    // A tick that finds a search running must not use up the start. The request is put off, and
    // the first free tick of the same minute, 08:30:21, makes it.
    TickThrough(At(1, 8, 30, 0), At(1, 8, 30, 20));
    EXPECT_EQ(starts_, 0);
    searching_ = false;
    TickThrough(At(1, 8, 30, 21), At(1, 8, 30, 59));
    EXPECT_EQ(starts_, 1);
}

TEST_F(ScheduleTimerTest, OnlyOnTickedWeekdays) {
    struct Case {
        const char* zone;
        int weekday;
        bool fires;
    };
    const Case cases[] = {
        {"1,2,3,4,5,", 6, false},      // Monday to Friday and a Saturday
        {"1,2,3,4,5,", 5, true},       // a Friday
        {",1,2,3,4,5,6,7,", 7, true},  // as the dialog writes it
        {",6,", 6, true},
        {",6,", 1, false},
        {"", 3, false},               // no weekday ticked
        {"1,2,3,4,5,6,7,", 7, true},  // the default
        {"7", 7, false},              // a number must be followed by its comma
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " day " + std::to_string(c.weekday));
        // The timer is used for all cases, so each one has to undo the last: applySettings clears
        // the started flag, and the counter and the search flag are reset by hand. Without this, a
        // case that fires would block the cases after it.
        settings_.teskAutoZone = QString::fromLatin1(c.zone);
        settings_.teskStartTime = QTime(5, 0, 0);
        timer_.applySettings();
        starts_ = 0;
        searching_ = false;
        // Runs from two seconds before the start minute to the first second after it, so a start
        // at either edge would be counted.
        TickThrough(At(c.weekday, 4, 59, 58), At(c.weekday, 5, 1, 0));
        EXPECT_EQ(starts_, c.fires ? 1 : 0);
    }
}

TEST_F(ScheduleTimerTest, StopsTheScheduledSearchAtTheStopTimeWhenTicked) {
    settings_.teskStartTime = QTime(8, 30, 0);
    settings_.teskEndTime = QTime(9, 0, 0);
    settings_.teskAutoEnd = true;
    // Covers every second from the start up to the last one before the stop time; neither an early
    // stop nor a second start may occur.
    TickThrough(At(1, 8, 30, 0), At(1, 8, 59, 59));
    EXPECT_EQ(starts_, 1);
    EXPECT_EQ(stops_, 0);
    // The stop handler clears the search flag, so the other ticks of that minute find nothing to
    // stop and the count stays at 1.
    TickThrough(At(1, 9, 0, 0), At(1, 9, 1, 0));
    EXPECT_EQ(stops_, 1);
}

TEST_F(ScheduleTimerTest, StopTimeLeavesOtherSearchesAlone) {
    settings_.teskStartTime = QTime(8, 30, 0);
    settings_.teskEndTime = QTime(9, 0, 0);

    // Box not ticked: the time is stored and shown only.
    settings_.teskAutoEnd = false;
    TickThrough(At(1, 8, 30, 0), At(1, 9, 0, 30));
    EXPECT_EQ(starts_, 1);
    EXPECT_EQ(stops_, 0);

    // Ticked, but the scheduled search ended and the user started another one.
    settings_.teskAutoEnd = true;
    // Needed for the second day: the first start has set the started flag, and the search of that
    // day was left running.
    timer_.applySettings();
    searching_ = false;
    TickThrough(At(2, 8, 30, 0), At(2, 8, 40, 0));
    EXPECT_EQ(starts_, 2);
    searching_ = false;
    // The timer learns that its search is over only by ticking while the flag is off. Without this
    // tick the user's search would look like the scheduled one still running, and would be stopped
    // at 09:00.
    timer_.tick();  // a tick notices the scheduled search has ended
    searching_ = true;
    TickThrough(At(2, 8, 50, 0), At(2, 9, 0, 30));
    EXPECT_EQ(stops_, 0);
}

TEST_F(ScheduleTimerTest, StopTimeEqualToStartTimeDoesNotStopWithinTheStartMinute) {
    settings_.teskStartTime = QTime(5, 0, 0);
    settings_.teskEndTime = QTime(5, 0, 0);
    settings_.teskAutoEnd = true;
    // Start and stop minute are the same, so the rest of the start minute must not count as the
    // stop time, or the search would end a second after it began.
    TickThrough(At(1, 5, 0, 0), At(1, 5, 1, 0));
    EXPECT_EQ(starts_, 1);
    EXPECT_EQ(stops_, 0);
    // Still searching a day later.
    TickThrough(At(2, 5, 0, 0), At(2, 5, 0, 1));
    // The first tick of the next day's minute stops the search. The second finds no search
    // running, yet does not start one, since the schedule has already fired.
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(starts_, 1);
}

TEST_F(ScheduleTimerTest, StopTimePastMidnight) {
    settings_.teskStartTime = QTime(23, 50, 0);
    settings_.teskEndTime = QTime(0, 10, 0);
    settings_.teskAutoEnd = true;
    // The stop time is earlier in the day than the start time, so a plain "later than the start"
    // comparison would fail. The hours between are skipped, which also shows that the stop does
    // not depend on unbroken ticking.
    TickThrough(At(1, 23, 50, 0), At(1, 23, 50, 1));
    TickThrough(At(2, 0, 9, 58), At(2, 0, 10, 1));
    EXPECT_EQ(starts_, 1);
    EXPECT_EQ(stops_, 1);
}

// --- CloseSys ----------------------------------------------------------------------------------

TEST(CloseSysTest, CompletedCountdownCarriesOutTheActionOfItsIndex) {
    // The indexes 5 and -1 stand for values outside the five actions: the countdown still runs to
    // its end, but no power action is called.
    const std::map<int, QStringList> expected = {
        {0, {QStringLiteral("shutdown")}},
        {1, {QStringLiteral("reboot")}},
        {2, {QStringLiteral("hibernate")}},
        {3, {QStringLiteral("suspend")}},
        {4, {QStringLiteral("displayOff")}},
        {5, {}},
        {-1, {}},
    };
    for (const auto& [index, calls] : expected) {
        SCOPED_TRACE(index);
        RecordingPowerActions power;
        CloseSysCountdown countdown(power, index, 20);
        // The test calls tick() itself, so 20 seconds pass without waiting. It is set before
        // start().
        countdown.setManualTicks(true);
        QList<int> shown;
        // Begins at -1 to tell "the signal did not come" from "it came with no action carried out
        // yet", which is 0.
        int expiredAt = -1;
        QObject::connect(&countdown, &CloseSysCountdown::remainingChanged, [&](int s) { shown << s; });
        QObject::connect(&countdown, &CloseSysCountdown::expired, [&] {
            // The window hides before the action is carried out.
            expiredAt = static_cast<int>(power.calls.size());
        });
        countdown.start();
        // 19 of 20 ticks leave one second, the last moment at which nothing may have happened.
        for (int i = 0; i < 19; ++i)
            countdown.tick();
        EXPECT_TRUE(countdown.isRunning());
        EXPECT_TRUE(power.calls.isEmpty());
        countdown.tick();
        EXPECT_EQ(countdown.state(), CloseSysCountdown::State::Done);
        EXPECT_EQ(expiredAt, 0);
        EXPECT_EQ(power.calls, calls);
        // One value for each tick, from 19 down to 0. The full 20 is not reported by start().
        EXPECT_EQ(shown.size(), 20);
        EXPECT_EQ(shown.front(), 19);
        EXPECT_EQ(shown.back(), 0);
        // Both calls come after the end. A repeated tick must not carry out the action twice, and
        // a late cancel must not add anything.
        countdown.tick();  // nothing more after the end
        countdown.cancel();
        EXPECT_EQ(power.calls, calls);
    }
}

TEST(CloseSysTest, CancelledAtFiveSecondsDoesNothing) {
    RecordingPowerActions power;
    CloseSysCountdown countdown(power, 0, 20);
    countdown.setManualTicks(true);
    int cancelled = 0;
    QObject::connect(&countdown, &CloseSysCountdown::cancelled, [&] { ++cancelled; });
    countdown.start();
    // 20 less 15 ticks leaves 5 seconds. The ten ticks after the cancel would be more than enough
    // to reach the end if the countdown still ran.
    for (int i = 0; i < 15; ++i)
        countdown.tick();
    EXPECT_EQ(countdown.remaining(), 5);
    countdown.cancel();
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(countdown.state(), CloseSysCountdown::State::Cancelled);
    for (int i = 0; i < 10; ++i)
        countdown.tick();
    EXPECT_EQ(countdown.remaining(), 5);
    EXPECT_TRUE(power.calls.isEmpty());
}

TEST(CloseSysTest, ZeroSecondsActsAtOnceAndANewCountdownWaitsForStart) {
    RecordingPowerActions power;
    CloseSysCountdown idle(power, 1, 20);
    idle.tick();  // not started: no counting
    EXPECT_EQ(idle.remaining(), 20);
    // Cancelling something that was not started leaves the state at Idle rather than Cancelled.
    idle.cancel();
    EXPECT_EQ(idle.state(), CloseSysCountdown::State::Idle);

    CloseSysCountdown now(power, 1, 0);
    now.setManualTicks(true);
    // With no seconds to count, start() itself goes through to the action, without a tick.
    now.start();
    EXPECT_EQ(now.state(), CloseSysCountdown::State::Done);
    // Both countdowns share the recorder, so a single entry also proves that the idle one did
    // nothing.
    EXPECT_EQ(power.calls, QStringList{QStringLiteral("reboot")});
}

// --- weekday and engine lists ------------------------------------------------------------------

TEST(ScheduleListsTest, WeekdayListFromTheTickedBoxes) {
    struct Case {
        // Index 0 is Monday, which the list writes as 1.
        std::array<bool, 7> days;
        const char* zone;
    };
    const Case cases[] = {
        {{true, true, true, true, true, true, true}, ",1,2,3,4,5,6,7,"},
        {{false, false, false, false, false, false, false}, ""},
        {{true, false, true, false, false, false, false}, ",1,3,"},
        {{false, false, false, false, false, false, true}, ",7,"},
    };
    for (const Case& c : cases) {
        // A list that is not empty has a comma before its first number and after its last, while
        // no days at all give an empty text and not a lone comma.
        EXPECT_EQ(BuildAutoZone(c.days), QString::fromLatin1(c.zone));
        EXPECT_EQ(ZoneWeekdays(BuildAutoZone(c.days)), c.days);
    }
    // The stored default has no leading comma; every day counts.
    const std::array<bool, 7> all{true, true, true, true, true, true, true};
    // Reading must accept the list with or without the leading comma, since both forms occur in
    // the store.
    EXPECT_EQ(ZoneWeekdays(QStringLiteral("1,2,3,4,5,6,7,")), all);
    const std::array<bool, 7> friday{false, false, false, false, true, false, false};
    // Day 5 is index 4.
    EXPECT_EQ(ZoneWeekdays(QStringLiteral("5,")), friday);
}

TEST(ScheduleListsTest, RemovingAndAppendingEngineIds) {
    struct Case {
        const char* list;
        int id;
        const char* left;
    };
    // The pair 15,5 shows that whole ids are compared: removing 5 must not touch 15. First,
    // middle, last and only entries are all here, because each leaves a different comma behind; an
    // id that is not listed changes nothing.
    const Case removals[] = {
        {"3,5,7", 5, "3,7"},   {"3,5,7", 3, "5,7"}, {"3,5,7", 7, "3,5"}, {"3", 3, ""},
        {"3,5,7", 4, "3,5,7"}, {"15,5", 5, "15"},   {"", 5, ""},
    };
    for (const Case& c : removals)
        EXPECT_EQ(RemoveEngineId(QString::fromLatin1(c.list), c.id), QString::fromLatin1(c.left))
            << c.list << " - " << c.id;

    EXPECT_EQ(AppendEngineIds(QString(), QStringLiteral("3,5")), QStringLiteral("3,5"));
    EXPECT_EQ(AppendEngineIds(QStringLiteral("3,5"), QStringLiteral("7")), QStringLiteral("3,5,7"));
    // Ids already in the list are skipped and the order is kept: of 5, 9 and 3 only 9 is new and
    // goes to the end. An empty side must not leave a stray comma, as the lines around this one
    // check.
    EXPECT_EQ(AppendEngineIds(QStringLiteral("3,5"), QStringLiteral("5,9,3")), QStringLiteral("3,5,9"));
    EXPECT_EQ(AppendEngineIds(QStringLiteral("3,5"), QString()), QStringLiteral("3,5"));
    // Padded with blanks to three places, so numbers line up on the right.
    EXPECT_EQ(PickerRowNumber(7), QStringLiteral("  7"));
    EXPECT_EQ(PickerRowNumber(123), QStringLiteral("123"));
}

// --- with the shipped databases ----------------------------------------------------------------

// A data folder with the shipped databases, started as the program starts, and a configuration
// folder of its own.
class ScheduleStoreTest : public ::testing::Test {
protected:
    // The configuration folder is redirected before the program's data is opened, so that a
    // start-at-login entry written by a test lands in the temporary folder and not in the user's
    // own. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        ASSERT_TRUE(folder_.installed());
        ASSERT_NE(folder_.open(), nullptr) << folder_.lastStartup().message.toStdString();
    }

    // The accessors go through the folder at each call instead of keeping references, because a
    // test may open the folder again and must then see the newly loaded objects.
    AppContext& app() { return folder_.app(); }
    EngineStore& engines() { return app().store().engines(); }
    SettingsValues& settings() { return app().settings(); }

    // A failed ASSERT leaves only this helper; the test that called it carries on with the failure
    // recorded.
    void ExecMain(const QString& statement) {
        ASSERT_TRUE(folder_.execMain(statement)) << statement.toStdString();
    }
    // Puts one stored value in place without going through the settings form, so tests can store
    // what the dialog would not.
    void Write(const char* name, const QString& value) {
        const Status written = WriteXTCS(app().store().settings(), QString::fromLatin1(name), value);
        ASSERT_TRUE(written.ok()) << written.message().toStdString();
    }
    // Returns a default form after recording the failure, since a function with a result cannot
    // use ASSERT.
    SettingsForm Form() {
        const Result<SettingsForm> form = LoadSettingsForm(app());
        EXPECT_TRUE(form.ok()) << form.status().message().toStdString();
        return form.valueOr(SettingsForm{});
    }
    // The stored value, or nothing when there is no row.
    std::optional<QString> Stored(const char* name) {
        // Telling a missing row from an empty value matters to the callers: an unticked week is
        // stored as an empty text, not as no row.
        const QVariant value = folder_.scalarCominfo(QStringLiteral("SELECT ZFCS FROM XTCS WHERE CSMC=:n"),
                                                     {{QStringLiteral(":n"), QString::fromLatin1(name)}});
        if (!value.isValid())
            return std::nullopt;
        return value.toString();
    }
    // Every stored setting as "name=value", in name order.
    QStringList AllStored() {
        // Joining text with NULL gives NULL in SQL, which would lose the setting's name; ifnull
        // keeps such a row visible in the before and after comparisons.
        return testing::ColumnOn(
            folder_.companyFile(),
            QStringLiteral("SELECT CSMC || '=' || ifnull(ZFCS, '<null>') FROM XTCS ORDER BY CSMC"));
    }
    // Worked out from the fixture's own folder rather than by asking the program, so it can serve
    // as the expected value for AutostartEntryPath.
    QString EntryPath() const { return config_.filePath(QStringLiteral("autostart/torvane.desktop")); }

    // The guards are built first and destroyed last. They take the original values before SetUp
    // changes them and put them back once the folders are gone. HOME is guarded too, because one
    // test replaces it.
    EnvGuard xdg_{"XDG_CONFIG_HOME"};
    EnvGuard home_{"HOME"};
    QTemporaryDir config_;
    testing::TestFolder folder_;
};

TEST_F(ScheduleStoreTest, EnginesOfTheScheduleInBzDqHyOrder) {
    // The two added engines make the order visible: 60 belongs between 9007 and 9008, so sorting
    // by id alone would fail.
    ExecMain(QStringLiteral("INSERT INTO engine (id, name, hy, dq, bz) VALUES (50, 'early', 0, 10, 0)"));
    ExecMain(QStringLiteral("INSERT INTO engine (id, name, hy, dq, bz) VALUES (60, 'late', 5, 9000, 0)"));
    // Turns a result into one string for a simple comparison. An error becomes text as well, so a
    // failing check shows its message in place of an empty list.
    auto ids = [](const Result<std::vector<ScheduleEngineRow>>& rows) {
        if (!rows)
            return QStringLiteral("ERROR ") + rows.status().message();
        QStringList out;
        for (const ScheduleEngineRow& r : *rows)
            out << QString::number(r.id);
        return out.join(QLatin1Char(','));
    };
    // Listed order does not matter; missing engines and text that is no id show nothing.
    EXPECT_EQ(ids(ReadScheduleEngines(engines(), QStringLiteral("9008,60,777,9002,x,50,"))),
              QStringLiteral("50,9002,60,9008"));
    EXPECT_EQ(ids(ReadScheduleEngines(engines(), QString())), QString());
    EXPECT_EQ(ids(ReadScheduleEngines(engines(), QStringLiteral("1) OR (1=1"))), QString());
    const Result<std::vector<ScheduleEngineRow>> rows =
        ReadScheduleEngines(engines(), QStringLiteral("9001"));
    ASSERT_TRUE(rows.ok()) << rows.status().message().toStdString();
    // Guards the access to the first row.
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].name, Q("示例-机械设备（多种链接）"));
    EXPECT_EQ((*rows)[0].pageCount, 3);

    // Reading all engines has to use the same order as reading the chosen ones.
    EXPECT_EQ(ids(ReadAllEngines(engines())),
              QStringLiteral("50,9001,9002,9003,9004,9005,9006,9007,60,9008"));
}

TEST_F(ScheduleStoreTest, ChecksOfTheDialogInTheirOrder) {
    struct Case {
        const char* what;
        int maxThread;
        int maxPerPage;
        bool pory;
        const char* address;
        const char* port;
        // The faults expected, in the order of the dialog's fields; empty when the form is
        // acceptable.
        std::vector<SettingsField> fields;
    };
    using F = SettingsField;
    // The proxy fields count only while the proxy is on, and a field with nothing but blanks or
    // tabs counts as empty. The last case shows that checking does not stop at the first fault.
    const Case cases[] = {
        {"all fine", 10, 200, false, "", "", {}},
        {"proxy off ignores blank fields", 1, 1, false, " ", "", {}},
        {"proxy on and filled", 32, 10000, true, "127.0.0.1", "8080", {}},
        {"no threads", 0, 200, false, "", "", {F::MaxThread}},
        {"negative page size", 10, -1, false, "", "", {F::MaxPerPage}},
        {"blank address", 10, 200, true, "  \t", "8080", {F::ProxyAddress}},
        {"blank port", 10, 200, true, "h", " ", {F::ProxyPort}},
        {"everything wrong",
         0,
         0,
         true,
         "",
         "",
         {F::MaxThread, F::MaxPerPage, F::ProxyAddress, F::ProxyPort}},
    };
    const std::map<F, QString> messages = {
        {F::MaxThread, Q("搜索时的最大线程数必须大于0")},
        {F::MaxPerPage, Q("搜索结果分页必须大于0")},
        {F::ProxyAddress, Q("代理服务器地址不能为空")},
        {F::ProxyPort, Q("代理服务器端口不能为空")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the stored settings, so the fields a case does not set hold acceptable
        // values.
        SettingsForm f = Form();
        f.maxThread = c.maxThread;
        f.maxPerPage = c.maxPerPage;
        f.pory = c.pory;
        f.poryAddress = QString::fromLatin1(c.address);
        f.poryPort = QString::fromLatin1(c.port);
        const std::vector<SettingsProblem> problems = ValidateSettingsForm(f);
        // The counts must agree before the loop, which indexes both lists with the same number.
        ASSERT_EQ(problems.size(), c.fields.size());
        for (size_t i = 0; i < problems.size(); ++i) {
            EXPECT_EQ(problems[i].field, c.fields[i]);
            EXPECT_EQ(problems[i].message, messages.at(c.fields[i]));
        }
    }
}

TEST_F(ScheduleStoreTest, FormOfAFreshStoreAndOutOfRangeValues) {
    const SettingsForm fresh = Form();
    EXPECT_EQ(fresh.maxThread, 10);
    EXPECT_EQ(fresh.maxSearch, 5);
    EXPECT_EQ(fresh.searchTimeOut, 20);  // a stored 30 shows at the bound
    EXPECT_EQ(fresh.autoSaveIndex, 2);
    EXPECT_EQ(fresh.maxPerPage, 200);
    EXPECT_FALSE(fresh.autoStart);
    EXPECT_FALSE(fresh.autoGJTX);  // a new data folder ships with the power action off
    EXPECT_EQ(fresh.autoGJIndex, 0);
    EXPECT_EQ(fresh.teskStartTime, QTime(5, 0));
    const std::array<bool, 7> all{true, true, true, true, true, true, true};
    EXPECT_EQ(fresh.weekdays, all);

    // AutoSave, AutoStart and TeskEngineId are read afresh; the rest comes from memory.
    Write("AutoSave", QStringLiteral("abc"));
    Write("AutoStart", QStringLiteral("1"));
    Write("TeskEngineId", QStringLiteral("9001,9003"));
    // Memory is given a different number below, and the form shows 32, the bound for 99, rather
    // than this 3. That proves which source is used.
    Write("MaxThread", QStringLiteral("3"));
    // Values outside the range of their control are moved to the nearest bound: 99 threads to 32,
    // a limit of 1 to 10, action 7 to index 4, and -5 per page to 0.
    settings().maxThread = 99;
    settings().searchSLXZ = 1;
    settings().autoGJIndex = 7;
    settings().maxPerPage = -5;
    settings().teskAutoZone = QStringLiteral("2,6,");
    const SettingsForm f = Form();
    // Text that is no number falls back to index 2, the same as in a fresh store.
    EXPECT_EQ(f.autoSaveIndex, 2);
    EXPECT_TRUE(f.autoStart);
    EXPECT_EQ(f.teskEngineId, QStringLiteral("9001,9003"));
    EXPECT_EQ(f.maxThread, 32);
    EXPECT_EQ(f.searchSLXZ, 10);
    EXPECT_EQ(f.autoGJIndex, 4);
    // The form can thus hold 0, which ValidateSettingsForm refuses, so the user has to correct it
    // before saving.
    EXPECT_EQ(f.maxPerPage, 0);
    const std::array<bool, 7> tueSat{false, true, false, false, false, true, false};
    EXPECT_EQ(f.weekdays, tueSat);
    Write("AutoSave", QStringLiteral("12"));
    // A number that is too high goes to the last index, 7, and not to the fallback used for text.
    EXPECT_EQ(Form().autoSaveIndex, 7);
}

TEST_F(ScheduleStoreTest, SavingStoresEveryKeyAndTheInMemoryValue) {
    // Nearly every field gets a value that differs from the fresh store, so a key the save left
    // out would show in the comparison.
    SettingsForm f = Form();
    f.maxThread = 7;
    f.maxSearch = 2;
    f.searchTimeOut = 15;
    f.qyslxz = true;
    f.searchSLXZ = 500;
    f.searchTopSecond = 9;
    f.autoSaveIndex = 5;
    f.maxPerPage = 50;
    f.pory = true;
    // The blanks around the address are kept both in the store and in memory; the check for an
    // empty field does not trim what is saved.
    f.poryAddress = QStringLiteral(" proxy.local ");
    f.poryPort = QStringLiteral("3128");
    f.autoStart = false;
    f.autoGJTX = false;
    f.autoGJIndex = 3;
    f.teskAuto = true;
    // The 33 seconds are there to be dropped: the schedule works by the minute, and the stored
    // text is 8:05:00, with no leading zero for the hour.
    f.teskStartTime = QTime(8, 5, 33);
    f.teskAutoEnd = true;
    f.teskEndTime = QTime(17, 45);
    f.weekdays = {true, false, true, false, false, false, false};
    f.teskEngineId = QStringLiteral("9003,9001");

    // The false says that no search is running. The path is the program that a start-at-login
    // entry would name.
    const SettingsSaveResult r = SaveSettingsForm(app(), f, false, QStringLiteral("/opt/torvane/torvane"));
    EXPECT_EQ(r.outcome, SettingsSaveOutcome::Saved) << r.message.toStdString();

    const std::map<std::string, QString> stored = {
        {"MaxThread", QStringLiteral("7")},
        {"MaxSearch", QStringLiteral("2")},
        {"SearchTimeOut", QStringLiteral("15")},
        {"QYSLXZ", QStringLiteral("1")},
        {"SearchSLXZ", QStringLiteral("500")},
        {"SearchTopSecond", QStringLiteral("9")},
        {"AutoSave", QStringLiteral("5")},
        {"MaxPerPage", QStringLiteral("50")},
        {"Pory", QStringLiteral("1")},
        {"PoryAddress", QStringLiteral(" proxy.local ")},
        {"PoryPort", QStringLiteral("3128")},
        {"AutoStart", QStringLiteral("0")},
        {"AutoGJTX", QStringLiteral("0")},
        {"AutoGJIndex", QStringLiteral("3")},
        {"TeskAuto", QStringLiteral("1")},
        {"TeskStartTime", QStringLiteral("8:05:00")},
        {"TeskAutoEnd", QStringLiteral("1")},
        {"TeskEndTime", QStringLiteral("17:45:00")},
        {"TeskAutoZone", QStringLiteral(",1,3,")},
        {"TeskEngineId", QStringLiteral("9003,9001")},
    };
    // Comparing optionals makes a missing row fail even where an empty value is expected.
    for (const auto& [key, value] : stored)
        EXPECT_EQ(Stored(key.c_str()), std::optional<QString>(value)) << key;

    // Memory has to match without a restart, because the running program works from these values.
    const SettingsValues& s = settings();
    EXPECT_EQ(s.maxThread, 7);
    EXPECT_EQ(s.maxSearch, 2);
    EXPECT_EQ(s.searchTimeOut, 15);
    EXPECT_TRUE(s.qyslxz);
    EXPECT_EQ(s.searchSLXZ, 500);
    EXPECT_EQ(s.searchTopSecond, 9);
    EXPECT_EQ(s.autoSaveIndex, 5);
    // Not a field of the form: the count is derived from the chosen index, and index 5 stands for
    // 800.
    EXPECT_EQ(s.autoSaveCount, 800);
    EXPECT_EQ(s.maxPerPage, 50);
    EXPECT_TRUE(s.pory);
    EXPECT_EQ(s.poryAddress, QStringLiteral(" proxy.local "));
    EXPECT_FALSE(s.autoGJTX);
    EXPECT_EQ(s.autoGJIndex, 3);
    EXPECT_TRUE(s.teskAuto);
    EXPECT_EQ(s.teskStartTime, QTime(8, 5));
    EXPECT_EQ(s.teskEndTime, QTime(17, 45));
    EXPECT_EQ(s.teskAutoZone, QStringLiteral(",1,3,"));
    EXPECT_EQ(s.teskEngineId, QStringLiteral("9003,9001"));

    // What was stored reads back the same at the next start.
    ASSERT_NE(folder_.open(), nullptr) << folder_.lastStartup().message.toStdString();
    // Opening the folder again reloaded everything from the store, so settings() is asked anew
    // instead of using the reference taken above.
    EXPECT_EQ(settings().teskStartTime, QTime(8, 5));
    EXPECT_EQ(settings().teskAutoZone, QStringLiteral(",1,3,"));
    EXPECT_EQ(settings().autoSaveCount, 800);

    // No weekday ticked stores an empty list.
    f.weekdays = {};
    EXPECT_EQ(SaveSettingsForm(app(), f, false, QStringLiteral("/opt/torvane/torvane")).outcome,
              SettingsSaveOutcome::Saved);
    // The row must exist with an empty value. A missing row would read as nothing and could bring
    // the default of all seven days back.
    EXPECT_EQ(Stored("TeskAutoZone"), std::optional<QString>(QString()));
}

TEST_F(ScheduleStoreTest, RefusedOrInvalidSavesStoreNothing) {
    // A snapshot of all rows, so a change to any key is noticed, not just to those the form
    // altered.
    const QStringList before = AllStored();
    SettingsForm f = Form();
    f.maxThread = 4;
    f.autoStart = true;
    f.teskAuto = true;
    // The true says that a search is running. The form itself is acceptable, so the refusal comes
    // from the search alone.
    const SettingsSaveResult refused = SaveSettingsForm(app(), f, true, QStringLiteral("/opt/t"));
    EXPECT_EQ(refused.outcome, SettingsSaveOutcome::Refused);
    EXPECT_EQ(refused.message, Q("正在搜索中，不能进行系统设置，请先停止搜索"));

    f.pory = true;
    f.poryAddress = QStringLiteral("proxy");
    f.poryPort = QString();
    const SettingsSaveResult invalid = SaveSettingsForm(app(), f, false, QStringLiteral("/opt/t"));
    EXPECT_EQ(invalid.outcome, SettingsSaveOutcome::Invalid);
    // Names the field at fault, so that the dialog can lead the user to it.
    EXPECT_EQ(invalid.field, SettingsField::ProxyPort);
    EXPECT_EQ(invalid.message, Q("代理服务器端口不能为空"));

    EXPECT_EQ(AllStored(), before);
    // The form asked for 4 threads. Memory has to stay as it was too, or the program would run
    // with values that the store does not hold.
    EXPECT_EQ(settings().maxThread, 10);
    EXPECT_FALSE(settings().pory);
    EXPECT_FALSE(settings().teskAuto);
    EXPECT_FALSE(QFile::exists(EntryPath()));
}

TEST_F(ScheduleStoreTest, AFailedWriteStoresNoKeyAndKeepsTheValuesInMemory) {
    const QStringList before = AllStored();
    // The store takes the first keys of the save, then refuses the last one it writes: the keys
    // written before it must be rolled back with it.
    ASSERT_TRUE(folder_.execCominfo(
        QStringLiteral("CREATE TRIGGER refuse_qyslxz BEFORE INSERT ON XTCS WHEN new.CSMC='QYSLXZ' "
                       "BEGIN SELECT RAISE(ABORT, 'settings refused'); END")));
    SettingsForm f = Form();
    f.maxThread = 4;
    f.maxPerPage = 30;
    f.teskAuto = true;
    f.teskEngineId = QStringLiteral("9001");
    // Must be part of this save: it is the key the trigger refuses.
    f.qyslxz = true;
    f.autoStart = true;
    const SettingsSaveResult failed = SaveSettingsForm(app(), f, false, QStringLiteral("/opt/t"));
    EXPECT_EQ(failed.outcome, SettingsSaveOutcome::Failed);
    // The message is checked in three parts: what failed, which file, and the database's own
    // reason, here the text raised by the trigger.
    EXPECT_TRUE(failed.message.startsWith(Q("设置保存失败："))) << failed.message.toStdString();
    EXPECT_TRUE(failed.message.contains(folder_.companyFile())) << failed.message.toStdString();
    EXPECT_TRUE(failed.message.contains(QStringLiteral("settings refused"))) << failed.message.toStdString();

    // ABORT in SQLite undoes only the statement that raised it. The keys written earlier in the
    // transaction vanish only if the save rolls them back, and that is what this comparison
    // checks.
    EXPECT_EQ(AllStored(), before);
    // Memory may take the new values only after the store has accepted them all.
    EXPECT_EQ(settings().maxThread, 10);
    EXPECT_EQ(settings().maxPerPage, 200);
    EXPECT_FALSE(settings().teskAuto);
    EXPECT_FALSE(settings().qyslxz);
    EXPECT_EQ(settings().teskEngineId, QString());
    // The start-at-login entry follows a stored "AutoStart" only.
    EXPECT_FALSE(QFile::exists(EntryPath()));

    // Once the store takes the keys, the same form is stored whole.
    ASSERT_TRUE(folder_.execCominfo(QStringLiteral("DROP TRIGGER refuse_qyslxz")));
    // Saving the same form again shows that the failed attempt left no open transaction or
    // half-changed state in the way.
    EXPECT_EQ(SaveSettingsForm(app(), f, false, QStringLiteral("/opt/t")).outcome,
              SettingsSaveOutcome::Saved);
    EXPECT_EQ(Stored("MaxThread"), std::optional<QString>(QStringLiteral("4")));
    EXPECT_EQ(Stored("QYSLXZ"), std::optional<QString>(QStringLiteral("1")));
    EXPECT_EQ(settings().maxThread, 4);
    EXPECT_TRUE(QFile::exists(EntryPath()));
}

TEST_F(ScheduleStoreTest, StartAtLoginEntryWrittenAndRemoved) {
    SettingsForm f = Form();
    f.autoStart = true;
    // The path has a blank in it, so the entry must put it in quotes.
    ASSERT_EQ(SaveSettingsForm(app(), f, false, QStringLiteral("/opt/my apps/torvane")).outcome,
              SettingsSaveOutcome::Saved);
    EXPECT_EQ(Stored("AutoStart"), std::optional<QString>(QStringLiteral("1")));
    EXPECT_EQ(AutostartEntryPath(), EntryPath());
    QFile entry(EntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // Closed so that the same object can open the path again later and read the replaced file.
    entry.close();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    // The line breaks at both ends make this match a whole line, so extra text before or after the
    // command would fail.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/my apps/torvane\"\n"))) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("\nName=") + app().deployment().productTitle + QLatin1Char('\n')));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(config_.filePath(QStringLiteral("autostart"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("torvane.desktop")});

    // Saved again on: replaced with the new program.
    ASSERT_EQ(SaveSettingsForm(app(), f, false, QStringLiteral("/usr/bin/torvane")).outcome,
              SettingsSaveOutcome::Saved);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // This path has nothing that needs quoting, so it is written bare.
    EXPECT_TRUE(QString::fromUtf8(entry.readAll()).contains(QStringLiteral("\nExec=/usr/bin/torvane\n")));
    entry.close();

    f.autoStart = false;
    ASSERT_EQ(SaveSettingsForm(app(), f, false, QStringLiteral("/usr/bin/torvane")).outcome,
              SettingsSaveOutcome::Saved);
    EXPECT_EQ(Stored("AutoStart"), std::optional<QString>(QStringLiteral("0")));
    // Storing the setting as off is not enough: the desktop goes by the file, so it has to be
    // gone.
    EXPECT_FALSE(QFile::exists(EntryPath()));
    // Unticked with no entry: nothing to do.
    EXPECT_TRUE(RemoveAutostartEntry());
}

TEST_F(ScheduleStoreTest, EntryPathFollowsTheConfigurationFolder) {
    // An empty home folder, so neither .config nor autostart exists yet and writing the entry has
    // to create both.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    // The XDG base directory rules accept absolute paths only, so a relative one counts as not set
    // and the entry goes below HOME, the same as with the variable removed.
    qputenv("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
    EXPECT_EQ(AutostartEntryPath(), home.filePath(QStringLiteral(".config/autostart/torvane.desktop")));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AutostartEntryPath(), home.filePath(QStringLiteral(".config/autostart/torvane.desktop")));
    ASSERT_TRUE(WriteAutostartEntry(QStringLiteral("/usr/bin/torvane"), app().deployment().productTitle));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral(".config/autostart/torvane.desktop"))));
    ASSERT_TRUE(RemoveAutostartEntry());
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral(".config/autostart/torvane.desktop"))));
}

TEST(AutostartTextTest, ExecLineQuotesAndEscapesThePath) {
    struct Case {
        const char* program;
        // The complete line as it stands in the file, after both rounds of escaping.
        const char* exec;
    };
    // Two rounds apply. Inside quotes a backslash goes before a quote, a dollar sign or a
    // backslash; then the desktop file's own string rule doubles every backslash. One backslash in
    // a path therefore ends as four in the file, and a quote as two backslashes and the quote. A
    // percent sign is doubled because it would begin a field code, and needs no quotes.
    const Case cases[] = {
        {"/usr/bin/torvane", "Exec=/usr/bin/torvane"},
        {"/opt/a b/torvane", "Exec=\"/opt/a b/torvane\""},
        {"/opt/100%/torvane", "Exec=/opt/100%%/torvane"},
        {"/opt/$x/torvane", "Exec=\"/opt/\\\\$x/torvane\""},  // \$ in the line, \\$ in the file
        {"/opt/q\"/torvane", "Exec=\"/opt/q\\\\\"/torvane\""},
        {"/opt/b\\s/torvane", "Exec=\"/opt/b\\\\\\\\s/torvane\""},
    };
    for (const Case& c : cases) {
        const QString text = AutostartEntryText(QString::fromUtf8(c.program), QStringLiteral("Torvane"));
        // The text is split into lines and a whole line must match, so a missing quote or an extra
        // backslash cannot slip through as part of a longer line.
        EXPECT_TRUE(text.split(QLatin1Char('\n')).contains(QString::fromUtf8(c.exec))) << c.program << "\n"
                                                                                       << text.toStdString();
    }
    // A line break in the title is written as a backslash and an n. A real one would end the Name
    // line early and leave the rest as a broken line of its own.
    EXPECT_TRUE(AutostartEntryText(QStringLiteral("/t"), QStringLiteral("A\nB"))
                    .contains(QStringLiteral("Name=A\\nB\n")));
}

}  // namespace
}  // namespace torvane

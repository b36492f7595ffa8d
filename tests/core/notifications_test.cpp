// The rules of the progress strip, the tips and the connectivity indicator, on a clock the tests
// advance by hand: the strip's placement from stored settings (out-of-range and partial values
// included), the tip shown first and the rotation, and the count of failed probes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <deque>
#include <map>
#include <optional>

#include "shell/connectivity.h"
#include "shell/progressstrip.h"
#include "shell/tips.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/manual_clock.h"
#include "support/test_context.h"
#include "util/text.h"

namespace torvane {
namespace {

using testing::ManualClock;

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// A settings store in memory whose reads or writes can be made to fail, as a full or locked
// database fails them.
class MemorySettings final : public SettingsStore {
public:
    std::map<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;

    // A name that was not stored is no failure: the result is ok and holds an empty optional.
    // Callers depend on the difference, since a missing value leads to defaults and a failed read
    // to an error status.
    Result<std::optional<QString>> read(const QString& name) override {
        if (failReads)
            return Status::Error(QStringLiteral("/data/cominfo.jdb"), QStringLiteral("disk I/O error"));
        auto it = values.find(name);
        return it == values.end() ? std::optional<QString>() : std::optional<QString>(it->second);
    }
    // Goes through writeAll, so failWrites covers both ways of writing.
    Status write(const QString& name, const QString& value) override { return writeAll({{name, value}}); }
    Status writeAll(const std::vector<std::pair<QString, QString>>& pairs) override {
        // Checked before the first pair is stored, so a refused write leaves the map untouched, as
        // a rolled-back transaction would.
        if (failWrites)
            return Status::Error(QStringLiteral("/data/cominfo.jdb"),
                                 QStringLiteral("database or disk is full"));
        for (const auto& [name, value] : pairs)
            values[name] = value;
        return {};
    }
};

// --- the progress strip ------------------------------------------------------------------------

struct PlaceCase {
    const char* label;
    // Empty means that the setting is not stored, which is a different case from a text that
    // cannot be used.
    std::optional<const char*> left, top, colour;
    // Where the strip is now. A stored coordinate that is out of range is replaced by the one from
    // here, separately for left and top.
    QPoint current;
    QPoint expected;
    const char* expectedColour;
    // True when a missing or unusable value made the whole placement fall back to the defaults;
    // replacing a single coordinate does not set it.
    bool defaults;
};

class StripPlacementTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(StripPlacementTest, PlacesTheStripOnTheScreen) {
    const PlaceCase& c = GetParam();
    auto text = [](std::optional<const char*> v) { return v ? std::optional<QString>(Q(*v)) : std::nullopt; };
    const StoredStrip stored{text(c.left), text(c.top), text(c.colour)};
    // A stand-in for the toolkit's colour parser.
    const ColourCheck isColour = [](const QString& s) {
        return s == QLatin1String("white") || s == QLatin1String("red") || s.startsWith(QLatin1Char('#'));
    };
    const StripPlacement p = PlaceStrip(stored, c.current, QRect(0, 0, 1920, 1080), isColour);
    EXPECT_EQ(p.position, c.expected);
    EXPECT_EQ(p.colour, Q(c.expectedColour));
    EXPECT_EQ(p.defaults, c.defaults);
}

// The default position on a 1920 x 1080 screen: 1920 - 212 - 20 = 1688, 10.
constexpr QPoint kDefault{1688, 10};

// Two rules act in turn. First a coordinate outside the screen gives way to the current one: left
// 1920 equals the width, so it is already out, and a top of 0 is out too. Then the strip is moved
// until it is fully visible: left 1900 becomes 1920 - 212 = 1708, and top 1075 becomes 1059. The
// last case needs both: 5000 and -1 give way to (2500, 1300), which is then pulled in to (1708,
// 1059).
INSTANTIATE_TEST_SUITE_P(
    Cases, StripPlacementTest,
    ::testing::Values(
        PlaceCase{"nothing_stored", {}, {}, {}, kDefault, kDefault, "white", true},
        PlaceCase{"first_time_no_colour_ignores_stored_position",
                  "100",
                  "200",
                  {},
                  kDefault,
                  kDefault,
                  "white",
                  true},
        PlaceCase{"all_stored", "100", "200", "#ff0000", kDefault, {100, 200}, "#ff0000", false},
        PlaceCase{
            "left_not_a_number_takes_all_defaults", "abc", "200", "red", {5, 5}, kDefault, "white", true},
        PlaceCase{
            "unknown_colour_takes_all_defaults", "100", "200", "mauvish", {5, 5}, kDefault, "white", true},
        PlaceCase{"top_beyond_the_screen_keeps_the_current_top",
                  "100",
                  "5000",
                  "red",
                  kDefault,
                  {100, 10},
                  "red",
                  false},
        PlaceCase{"top_zero_keeps_the_current_top", "100", "0", "red", {300, 40}, {100, 40}, "red", false},
        PlaceCase{
            "negative_left_keeps_the_current_left", "-5", "200", "red", {300, 40}, {300, 200}, "red", false},
        PlaceCase{"left_at_the_width_keeps_the_current_left",
                  "1920",
                  "200",
                  "red",
                  {300, 40},
                  {300, 200},
                  "red",
                  false},
        PlaceCase{"left_near_the_right_edge_comes_fully_on_screen",
                  "1900",
                  "200",
                  "red",
                  kDefault,
                  {1708, 200},
                  "red",
                  false},
        PlaceCase{"top_near_the_bottom_comes_fully_on_screen",
                  "100",
                  "1075",
                  "red",
                  kDefault,
                  {100, 1059},
                  "red",
                  false},
        PlaceCase{"current_position_off_a_smaller_screen_comes_back",
                  "5000",
                  "-1",
                  "white",
                  {2500, 1300},
                  {1708, 1059},
                  "white",
                  false}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.label); });

TEST(StripSettingsTest, CaptionsJoinThePanelsWithTwoBlanks) {
    EXPECT_EQ(InitialStripCaption(), Q("已搜索:0  搜索用时:0:0:0"));
    EXPECT_EQ(StripCaption(Q("已搜索：12"), Q("搜索用时：0:1:5")), Q("已搜索：12  搜索用时：0:1:5"));
}

TEST(StripSettingsTest, StoredValuesComeBackAndFailuresSayWhy) {
    MemorySettings store;
    ASSERT_TRUE(WriteStripSettings(store, {640, 32}, Q("#00ff00")).ok());
    Result<StoredStrip> read = ReadStripSettings(store);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->left, Q("640"));
    EXPECT_EQ(read->top, Q("32"));
    EXPECT_EQ(read->colour, Q("#00ff00"));

    store.failWrites = true;
    const Status written = WriteStripSettings(store, {1, 1}, Q("red"));
    EXPECT_FALSE(written.ok());
    EXPECT_TRUE(written.message().contains(Q("database or disk is full")));
    EXPECT_EQ(store.values[Q("tipleft")], Q("640"));  // nothing of a refused write is kept

    store.failReads = true;
    read = ReadStripSettings(store);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.status().file(), Q("/data/cominfo.jdb"));
}

TEST(StripSettingsTest, TheAnimationTurnsOnlyWhileSearchingAndShown) {
    ManualClock clock;
    StripAnimation a(clock);
    std::vector<int> frames;
    QObject::connect(&a, &StripAnimation::frameChanged, [&](int f) { frames.push_back(f); });
    // Searching alone does not start the timer: the strip is not shown yet, so 2000 ms pass
    // without a frame.
    a.setSearching(true);
    clock.advance(2000);
    EXPECT_FALSE(a.running());
    EXPECT_TRUE(frames.empty());
    a.setShown(true);
    clock.advance(499);
    EXPECT_TRUE(frames.empty());
    // The period counts from the moment both conditions hold. 499 ms are gone, so 1 more gives the
    // first frame and 8 * 500 the other eight: nine signals in 4500 ms, with 0 following 7.
    clock.advance(1 + 8 * 500);
    // Eight frames, one every 500 ms, round again.
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0, 1}));
    a.setSearching(false);  // the stop command
    EXPECT_FALSE(a.running());
    EXPECT_EQ(a.frame(), 0);
    // Drops what was recorded up to the stop, so the last check sees just what a timer still
    // running would add.
    frames.clear();
    clock.advance(5000);
    EXPECT_TRUE(frames.empty());
}

// --- tips --------------------------------------------------------------------------------------

class TipsTest : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes) {
        const QString path = dir_.filePath(QStringLiteral("hint.txt"));
        QFile f(path);
        // This has to be EXPECT: ASSERT returns without a value and does not compile in a function
        // that returns a QString.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // Leaving the function destroys f, which flushes and closes the file, so the caller can
        // read the whole content.
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(TipsTest, OneTipALineInUtf8OrGbk) {
    // The first three bytes are a UTF-8 byte order mark, which must not end up in the first tip.
    // The empty line gives no tip, the blanks after the second tip are cut off, and the last line
    // counts without a line break.
    Result<QStringList> tips = ReadTips(write("\xEF\xBB\xBF第一条\r\n\r\n第二条  \nthird"));
    ASSERT_TRUE(tips.ok());
    EXPECT_EQ(*tips, (QStringList{Q("第一条"), Q("第二条"), Q("third")}));

    // A file of an older installation, in GBK.
    const std::string gbk = Utf8ToGbk("你知道吗\n按回车键开始搜索\n");
    // The call names no encoding, so ReadTips has to tell GBK from UTF-8 by the bytes themselves.
    tips = ReadTips(write(QByteArray::fromStdString(gbk)));
    ASSERT_TRUE(tips.ok());
    EXPECT_EQ(*tips, (QStringList{Q("你知道吗"), Q("按回车键开始搜索")}));
}

TEST_F(TipsTest, AMissingFileHasNoTipsAndAnUnreadableOneSaysWhy) {
    Result<QStringList> tips = ReadTips(dir_.filePath(QStringLiteral("none.txt")));
    ASSERT_TRUE(tips.ok());
    EXPECT_TRUE(tips->isEmpty());

    // A folder where the file should be cannot be read as one.
    const QString path = dir_.filePath(QStringLiteral("hint.txt"));
    ASSERT_TRUE(QDir().mkdir(path));
    tips = ReadTips(path);
    ASSERT_FALSE(tips.ok());
    EXPECT_EQ(tips.status().file(), path);
    EXPECT_FALSE(tips.status().reason().isEmpty());
}

TEST(TipIndexTest, FirstTipFollowsTheOneShownLast) {
    struct Case {
        const char* hitIndex;
        int count;
        int expected;
    };
    // The result is the stored index plus one, or 0 when that is not a valid index. "1" of 3 gives
    // 2; "2" would give 3, past the end, so 0; "-5" gives 0, not -4. For "2147483647" adding one
    // first would overflow an int, so the range has to be checked before the addition. With a
    // count of 0 the answer is still 0, which is no index into an empty list.
    const Case cases[] = {
        {"2", 3, 0},                                         // the last of three was shown: the first comes
        {"0", 3, 1},          {"1", 3, 2},   {"abc", 3, 0},  // not a number counts as -1
        {"", 3, 0},           {"-1", 3, 0},  {"-5", 3, 0},
        {"7", 3, 0},          {" 1 ", 3, 2}, {"99999999999999999999", 3, 0},
        {"2147483647", 3, 0}, {"0", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hitIndex) + " of " + std::to_string(c.count));
        EXPECT_EQ(FirstTipIndex(Q(c.hitIndex), c.count), c.expected);
    }
    EXPECT_EQ(NextTipIndex(0, 3), 1);
    EXPECT_EQ(NextTipIndex(2, 3), 0);
    EXPECT_EQ(NextTipIndex(0, 1), 0);
    // A wrap done as a remainder by count would divide by zero here.
    EXPECT_EQ(NextTipIndex(0, 0), 0);
}

TEST(TipsStateTest, DefaultsStoredValuesAndFailures) {
    MemorySettings store;
    Result<TipsState> state = ReadTipsState(store);
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state->hitIndex, Q("0"));
    EXPECT_TRUE(state->showAtStart);  // the box is ticked at first

    ASSERT_TRUE(WriteTipsState(store, 4, false).ok());
    EXPECT_EQ(store.values[Q("HitIndex")], Q("4"));
    EXPECT_EQ(store.values[Q("ShowHint")], Q("0"));
    state = ReadTipsState(store);
    EXPECT_FALSE(state->showAtStart);

    store.failWrites = true;
    EXPECT_FALSE(WriteTipsState(store, 1, true).ok());
    store.failReads = true;
    EXPECT_FALSE(ReadTipsState(store).ok());
}

TEST(TipsStateTest, TheShippedTipsAreInstalledAndRead) {
    testing::TestFolder folder;
    ASSERT_TRUE(folder.installed());
    Result<QStringList> tips = ReadTips(folder.file(TipsFileName()));
    ASSERT_TRUE(tips.ok());
    EXPECT_GE(tips->size(), 20);
    // Decoding puts U+FFFD in place of bytes it cannot read, so one in a tip means that the file
    // was not read in its own encoding.
    for (const QString& tip : *tips)
        EXPECT_FALSE(tip.contains(QChar::ReplacementCharacter)) << tip.toStdString();
}

// --- connectivity ------------------------------------------------------------------------------

// A prober whose requests the test answers one by one.
class ScriptedProber final : public Prober {
public:
    struct Request {
        QString url;
        std::function<void(bool, const QString&)> done;
    };
    std::deque<Request> pending;
    // Grows with each probe and is not shortened by answer(), so its size is the number of probes
    // so far; pending holds just the unanswered ones.
    QStringList asked;

    // Records the request and returns without calling done, so a probe stays in flight until the
    // test answers it.
    void probe(const QString& url, std::function<void(bool, const QString&)> done) override {
        asked << url;
        pending.push_back({url, std::move(done)});
    }
    // Answers the oldest request.
    void answer(bool answered) {
        ASSERT_FALSE(pending.empty());
        // The request is taken off the queue before its callback runs, because a failed primary
        // makes the callback call probe() again, and that appends the secondary's request to this
        // same queue.
        Request r = std::move(pending.front());
        pending.pop_front();
        r.done(answered, answered ? QString() : QStringLiteral("Connection refused"));
    }
};

class ConnectivityTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&monitor_, &ConnectivityMonitor::stateChanged,
                         [this](bool c) { changes_.push_back(c); });
        QObject::connect(&monitor_, &ConnectivityMonitor::wentOffline, [this] { ++offlineNotices_; });
        monitor_.start();
    }
    // One period: the timer fires.
    void period() { clock_.advance(ConnectivityMonitor::kProbeIntervalMs); }

    ManualClock clock_;
    ScriptedProber prober_;
    // Declared after the clock and the prober: members are built in order and destroyed in
    // reverse, so both exist for as long as the monitor that uses them. The first address is the
    // primary, the second the secondary.
    ConnectivityMonitor monitor_{
        clock_, prober_, {QStringLiteral("http://a.test/"), QStringLiteral("http://b.test/")}};
    std::vector<bool> changes_;
    int offlineNotices_ = 0;
};

TEST_F(ConnectivityTest, StaysConnectedAfterTwoFailuresAndGoesOfflineAtTheThird) {
    EXPECT_TRUE(monitor_.connected());
    clock_.advance(5999);
    EXPECT_TRUE(prober_.asked.isEmpty());
    clock_.advance(1);
    ASSERT_EQ(prober_.asked, QStringList{QStringLiteral("http://a.test/")});
    prober_.answer(false);
    // The secondary address is asked at once.
    ASSERT_EQ(prober_.asked.size(), 2);
    EXPECT_EQ(prober_.asked.last(), QStringLiteral("http://b.test/"));
    prober_.answer(false);
    // Failures are counted by request, not by period: with both addresses down, one period adds
    // two.
    EXPECT_EQ(monitor_.failures(), 2);
    EXPECT_TRUE(monitor_.connected());
    EXPECT_TRUE(changes_.empty());
    // A failed secondary waits for the next period.
    EXPECT_EQ(prober_.asked.size(), 2);

    period();
    prober_.answer(false);
    // The count carries over from the period before, and the third failure changes the state as
    // soon as the primary fails, before the secondary has answered.
    EXPECT_EQ(monitor_.failures(), 3);
    EXPECT_FALSE(monitor_.connected());
    EXPECT_EQ(changes_, std::vector<bool>{false});
    EXPECT_EQ(offlineNotices_, 1);
    EXPECT_TRUE(monitor_.lastFailure().contains(QStringLiteral("Connection refused")));
    // This answers the secondary of the second period, the fourth failure; the next period adds
    // the fifth and sixth.
    prober_.answer(false);
    period();
    prober_.answer(false);
    prober_.answer(false);
    // Offline it stays, with one notice only.
    EXPECT_EQ(monitor_.failures(), 6);
    EXPECT_EQ(offlineNotices_, 1);

    // The secondary answers: connected again, the count back to 0.
    period();
    prober_.answer(false);
    prober_.answer(true);
    EXPECT_TRUE(monitor_.connected());
    EXPECT_EQ(monitor_.failures(), 0);
    EXPECT_TRUE(monitor_.lastFailure().isEmpty());
    EXPECT_EQ(changes_, (std::vector<bool>{false, true}));
}

TEST_F(ConnectivityTest, TwoFailuresThenASuccessNeverLeaveTheConnectedState) {
    period();
    prober_.answer(false);
    prober_.answer(false);
    period();
    // This success sets the count back to 0. Without the reset the two failures of the third
    // period would bring it to four, and the monitor would go offline.
    prober_.answer(true);
    EXPECT_EQ(monitor_.failures(), 0);
    period();
    prober_.answer(false);
    prober_.answer(false);
    EXPECT_TRUE(monitor_.connected());
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(offlineNotices_, 0);
}

TEST_F(ConnectivityTest, NoProbeStartsWhileOneRuns) {
    period();
    // The first request is still unanswered, so this period and the next pass without a new one.
    // They are not made up later: after the answer, one period brings one probe.
    period();
    period();
    EXPECT_EQ(prober_.asked.size(), 1);
    EXPECT_TRUE(monitor_.probing());
    prober_.answer(true);
    EXPECT_FALSE(monitor_.probing());
    period();
    EXPECT_EQ(prober_.asked.size(), 2);
}

TEST(ConnectivityAddressesTest, OneAddressHasNoSecondaryAndNoneProbesNothing) {
    ManualClock clock;
    ScriptedProber prober;
    ConnectivityMonitor single(clock, prober, {QStringLiteral("http://only.test/")});
    single.start();
    clock.advance(ConnectivityMonitor::kProbeIntervalMs);
    prober.answer(false);
    EXPECT_EQ(prober.asked, QStringList{QStringLiteral("http://only.test/")});
    // Both monitors share the clock and the prober. Left running, this one would probe again
    // during the 60000 ms below, and the count of 1 would not hold.
    single.stop();

    ConnectivityMonitor none(clock, prober, {});
    none.start();
    EXPECT_FALSE(none.isActive());
    clock.advance(60000);
    EXPECT_EQ(prober.asked.size(), 1);
}

TEST(ConnectivityAddressesTest, ALateAnswerAfterTheMonitorIsGoneIsDropped) {
    ManualClock clock;
    ScriptedProber prober;
    {
        ConnectivityMonitor m(clock, prober, {QStringLiteral("http://a.test/")});
        m.start();
        clock.advance(ConnectivityMonitor::kProbeIntervalMs);
        ASSERT_TRUE(m.probing());
    }
    // The answer arrives after the monitor is gone: it must not reach it (the sanitizer builds
    // catch a use after free here).
    ASSERT_EQ(prober.pending.size(), 1u);
    // The prober still owns the callback although the monitor it was made for is destroyed, so the
    // callback itself has to find out that there is nothing left to tell.
    prober.answer(false);
    EXPECT_TRUE(prober.pending.empty());
}

TEST(ProbeProxyTest, TheProgramsProxySettings) {
    struct Case {
        bool pory;
        const char* address;
        const char* port;
        bool use;
        quint16 expectedPort;
        bool error;
    };
    // With "Pory" on, a faulty address or port does not lead to a direct connection: use stays
    // true, error is set and the port is 0. That holds for an empty address too, even though its
    // port is valid. 70000 is above the 65535 a quint16 can hold and has to be refused, since
    // cutting it to 16 bits would give 4464.
    const Case cases[] = {
        {false, "proxy.lan", "3128", false, 0, false},  // "Pory" off: direct, whatever else is set
        {true, " proxy.lan ", "3128", true, 3128, false},
        {true, "proxy.lan", "", true, 0, true},
        {true, "proxy.lan", "http", true, 0, true},
        {true, "proxy.lan", "70000", true, 0, true},
        {true, "", "3128", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + ":" + c.port);
        SettingsValues s;
        s.pory = c.pory;
        s.poryAddress = Q(c.address);
        s.poryPort = Q(c.port);
        const ProbeProxy p = ProbeProxyFrom(s);
        EXPECT_EQ(p.use, c.use);
        EXPECT_EQ(p.port, c.expectedPort);
        EXPECT_EQ(!p.error.isEmpty(), c.error);
        // The host counts for usable settings alone; the address given with blanks around it must
        // come back trimmed.
        if (c.use && !c.error) {
            EXPECT_EQ(p.host, QStringLiteral("proxy.lan"));
        }
    }
}

}  // namespace
}  // namespace torvane

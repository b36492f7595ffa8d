// The sliding notice's rules on a clock the test advances by hand: the looks of each kind, the
// window's growth for long text, and its slide in, stay and slide out step by step, with clicks and
// with two notices at once.
#include <gtest/gtest.h>

#include <memory>

#include "support/manual_clock.h"
#include "widgets/notice.h"

namespace torvane {
namespace {

using testing::ManualClock;

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

TEST(NoticeStyleTest, KindsPickLabelAndGradient) {
    struct Case {
        int kind;
        const char* label;
        Rgb right;
    };
    const Case cases[] = {
        {0, "错误", {0xF0, 0x80, 0x80}}, {2, "警告", {0xE0, 0xF0, 0x80}},  {1, "提示", {0x80, 0xE0, 0xF0}},
        {5, "提示", {0x80, 0xE0, 0xF0}}, {-1, "提示", {0x80, 0xE0, 0xF0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const NoticeStyle s = NoticeStyleOf(c.kind);
        EXPECT_EQ(s.label, Q(c.label));
        EXPECT_EQ(s.left, (Rgb{255, 255, 255}));
        EXPECT_EQ(s.right, c.right);
    }
}

TEST(NoticeStyleTest, TallTextGrowsTheWindowByTheDifference) {
    const int base = NoticeHeight(0, false);
    EXPECT_EQ(NoticeHeight(kNoticeTextHeight, false), base);
    EXPECT_EQ(NoticeHeight(kNoticeTextHeight + 37, false), base + 37);
    EXPECT_EQ(NoticeHeight(10, true), base + kNoticeLinkHeight);
}

// A notice 98 pixels high on a 1920 x 1080 work area: its motion on the test's clock.
class NoticeMotionTest : public ::testing::Test {
protected:
    static constexpr QRect kWork{0, 0, 1920, 1080};
    static constexpr QSize kSize{kNoticeWidth, 98};

    std::unique_ptr<NoticeMotion> make(int seconds) {
        auto m = std::make_unique<NoticeMotion>(clock_, kWork, kSize, seconds);
        QObject::connect(m.get(), &NoticeMotion::finished, [this] { ++finished_; });
        return m;
    }

    ManualClock clock_;
    int finished_ = 0;
};

TEST_F(NoticeMotionTest, SlidesInStaysAndSlidesOutStepByStep) {
    auto m = make(5);
    m->start();
    // Top one pixel above the work area's bottom edge, right-aligned.
    EXPECT_EQ(m->position(), QPoint(1920 - kNoticeWidth, 1079));
    // Each 15 ms the step n grows and the window rises n * 3 / 11 + 1: 1, 1, 1, 2, 2, ...
    struct Sample {
        int ms;
        int top;
        NoticeMotion::Phase phase;
    };
    using P = NoticeMotion::Phase;
    const Sample samples[] = {
        {14, 1079, P::SlidingIn},   {1, 1078, P::SlidingIn},  {30, 1076, P::SlidingIn},
        {15, 1074, P::SlidingIn},   {300, 984, P::SlidingIn},  // 24 steps: bottom still below the edge
        {15, 977, P::Staying},                                 // step 25 carries it 5 pixels past
        {4999, 977, P::Staying},                               // it stays five seconds
        {1, 977, P::SlidingOut},                               // the stay is over
        {15, 984, P::SlidingOut},                              // n falls to 24: down 7
        {345, 1072, P::SlidingOut},                            // n reached 0 (95 pixels in 24 steps)
        {105, 1079, P::SlidingOut},                            // then one pixel a step
        {15, 1080, P::Done},                                   // its top at the bottom edge
    };
    for (const Sample& s : samples) {
        clock_.advance(s.ms);
        SCOPED_TRACE(clock_.now());
        EXPECT_EQ(m->position().y(), s.top);
        EXPECT_EQ(m->phase(), s.phase);
    }
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(clock_.pendingCount(), 0u);
}

TEST_F(NoticeMotionTest, AClickEndsTheStayAtOnce) {
    auto m = make(5);
    m->start();
    clock_.advance(375);
    ASSERT_EQ(m->phase(), NoticeMotion::Phase::Staying);
    clock_.advance(1000);
    m->click();
    EXPECT_EQ(m->phase(), NoticeMotion::Phase::SlidingOut);
    clock_.advance(480);
    EXPECT_EQ(m->phase(), NoticeMotion::Phase::Done);
    EXPECT_EQ(finished_, 1);
    // Clicks after the end change nothing.
    m->click();
    EXPECT_EQ(finished_, 1);
}

TEST_F(NoticeMotionTest, AClickWhileSlidingInLeavesAsSoonAsItIsIn) {
    auto m = make(5);
    m->start();
    clock_.advance(100);
    m->click();
    EXPECT_EQ(m->phase(), NoticeMotion::Phase::SlidingIn);
    clock_.advance(275);
    EXPECT_EQ(m->position().y(), 977);
    EXPECT_EQ(m->phase(), NoticeMotion::Phase::SlidingOut);
    clock_.advance(480);
    EXPECT_EQ(finished_, 1);
}

TEST_F(NoticeMotionTest, TwoNoticesWithinASecondShareThePlaceAndLeaveOnTheirOwnDelays) {
    auto first = make(5);
    auto second = make(2);
    first->start();
    clock_.advance(600);
    second->start();
    EXPECT_EQ(second->position(), QPoint(1920 - kNoticeWidth, 1079));
    clock_.advance(375);
    EXPECT_EQ(first->geometry(), second->geometry());
    // The second leaves after its two seconds, the first after its five.
    clock_.advance(2000 + 480);
    EXPECT_EQ(second->phase(), NoticeMotion::Phase::Done);
    EXPECT_EQ(first->phase(), NoticeMotion::Phase::Staying);
    clock_.advance(5375 + 480 - (600 + 375 + 2480));
    EXPECT_EQ(first->phase(), NoticeMotion::Phase::Done);
    EXPECT_EQ(finished_, 2);
}

TEST_F(NoticeMotionTest, NoSecondsLeavesAtOnceAndAWorkAreaOffTheOriginCounts) {
    NoticeMotion m(clock_, QRect(100, 50, 800, 600), kSize, -3);
    m.start();
    EXPECT_EQ(m.position(), QPoint(900 - kNoticeWidth, 649));
    clock_.advance(375);
    EXPECT_EQ(m.phase(), NoticeMotion::Phase::SlidingOut);
    EXPECT_LE(m.geometry().bottom() + 1, 650);
}

}  // namespace
}  // namespace torvane

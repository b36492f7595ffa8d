// The sliding notice: a short message that slides up out of the bottom edge of the screen's work
// area at its right end, stays for some seconds (a click ends the stay) and slides down again.
// This header holds its looks as data and its motion on a Clock; the window is widgets/noticewindow.h.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "util/clock.h"

namespace torvane {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The kinds the program uses.
inline constexpr int kNoticeError = 0;
inline constexpr int kNoticeInfo = 1;
inline constexpr int kNoticeWarning = 2;

// What a kind looks like: the label beside its icon, and the background, a horizontal gradient
// from the left colour at the left edge to the right colour at the right edge.
struct NoticeStyle {
    QString label;  // "错误", "警告" or "提示"
    Rgb left;
    Rgb right;
};
// Kind 0 is an error, 2 a warning, every other kind a hint.
NoticeStyle NoticeStyleOf(int kind);
// The one-pixel frame around every notice.
inline constexpr Rgb kNoticeFrame{77, 77, 77};

// Geometry: the window is kNoticeWidth wide; the text is word-wrapped in a kNoticeTextWidth wide
// area of at least kNoticeTextHeight pixels below the icon row; text that needs more height makes
// the window taller by the difference.
inline constexpr int kNoticeWidth = 231;
inline constexpr int kNoticeTextWidth = 200;
inline constexpr int kNoticeTextLeft = 16;
inline constexpr int kNoticeTextTop = 32;
inline constexpr int kNoticeTextHeight = 56;
inline constexpr int kNoticeLinkHeight = 20;  // the line of "点击查看新功能提示", when shown
inline constexpr int kNoticeBottomMargin = 10;
// Height of the window for text that needs textHeight pixels at kNoticeTextWidth.
int NoticeHeight(int textHeight, bool withLink);

// The text of the link a notice may carry.
QString NoticeLinkText();

// The motion of one notice, on its own timers.
//
// start(): the window is placed with its top one pixel above the bottom edge of the work area,
// right-aligned with the work area's right edge. Sliding in: every kNoticeStepMs the step counter n
// grows by 1 and the window moves up by n * 3 / 11 + 1 pixels until its bottom edge is at or above
// the work area's bottom edge (the last step may carry it a few pixels higher). Then it stays for
// the given seconds. Sliding out: every kNoticeStepMs n falls by 1 (not below 0) and the window
// moves down by n * 3 / 11 + 1 pixels until its top is at or below the work area's bottom edge;
// then it is done.
//
// A click ends the stay at once; a click while sliding in makes it slide out as soon as it is in.
class NoticeMotion : public QObject {
    Q_OBJECT
public:
    enum class Phase { Waiting, SlidingIn, Staying, SlidingOut, Done };
    static constexpr int kNoticeStepMs = 15;

    // clock outlives the motion. seconds below 0 count as 0.
    NoticeMotion(Clock& clock, QRect workArea, QSize size, int seconds, QObject* parent = nullptr);

    void start();
    void click();

    Phase phase() const { return phase_; }
    QPoint position() const { return position_; }
    QRect geometry() const { return QRect(position_, size_); }
    int step() const { return n_; }

signals:
    void moved(QPoint topLeft);
    void finished();

private:
    void stepIn();
    void stepOut();
    void slideOut();
    int workBottom() const { return work_.y() + work_.height(); }

    QRect work_;
    QSize size_;
    int stayMs_;
    ClockTimer slide_;
    ClockTimer stay_;
    QPoint position_;
    int n_ = 0;
    Phase phase_ = Phase::Waiting;
    bool clicked_ = false;
};

}  // namespace torvane

/*
 * Computes the look, height and movement of a sliding notice without drawing anything. The motion
 * is a state machine on two timers: a repeating one drives the steps of both slides, a single-shot
 * one measures the stay. Listeners follow it through moved and finished.
 */
#include "widgets/notice.h"

#include <algorithm>

namespace torvane {

NoticeStyle NoticeStyleOf(int kind) {
    const Rgb white{255, 255, 255};
    switch (kind) {
        case kNoticeError:
            return {QStringLiteral("错误"), white, {0xF0, 0x80, 0x80}};
        case kNoticeWarning:
            return {QStringLiteral("警告"), white, {0xE0, 0xF0, 0x80}};
        default:
            return {QStringLiteral("提示"), white, {0x80, 0xE0, 0xF0}};
    }
}

// With the minimum of 56, a text height of 40 without link gives 32 + 56 + 10 = 98; 80 with link
// gives 32 + 80 + 20 + 10 = 142.
int NoticeHeight(int textHeight, bool withLink) {
    return kNoticeTextTop + std::max(textHeight, kNoticeTextHeight) + (withLink ? kNoticeLinkHeight : 0) +
           kNoticeBottomMargin;
}

QString NoticeLinkText() {
    return QStringLiteral("点击查看新功能提示");
}

NoticeMotion::NoticeMotion(Clock& clock, QRect workArea, QSize size, int seconds, QObject* parent)
    : QObject(parent),
      work_(workArea),
      size_(size),
      stayMs_(std::max(seconds, 0) * 1000),
      slide_(clock),
      stay_(clock) {
    position_ = QPoint(work_.x() + work_.width() - size_.width(), workBottom() - 1);
    slide_.setCallback([this] { phase_ == Phase::SlidingIn ? stepIn() : stepOut(); });
    stay_.setSingleShot(true);
    stay_.setCallback([this] { slideOut(); });
}

// A second call is ignored, so a running slide is not restarted.
void NoticeMotion::start() {
    if (phase_ != Phase::Waiting)
        return;
    phase_ = Phase::SlidingIn;
    emit moved(position_);
    slide_.start(kNoticeStepMs);
}

void NoticeMotion::click() {
    switch (phase_) {
        case Phase::Waiting:
        case Phase::SlidingIn:
            clicked_ = true;
            break;
        case Phase::Staying:
            stay_.stop();
            slideOut();
            break;
        case Phase::SlidingOut:
        case Phase::Done:
            break;
    }
}

void NoticeMotion::stepIn() {
    ++n_;
    // Integer division makes the slide speed up gradually: n = 1 moves 1 pixel, n = 4 moves 2, n =
    // 8 moves 3.
    position_.ry() -= n_ * 3 / 11 + 1;
    emit moved(position_);
    if (position_.y() + size_.height() > workBottom())
        return;
    slide_.stop();
    if (clicked_) {
        slideOut();
        return;
    }
    phase_ = Phase::Staying;
    stay_.start(stayMs_);
}

// n_ keeps its value from sliding in, so the way out starts fast and slows down.
void NoticeMotion::slideOut() {
    phase_ = Phase::SlidingOut;
    slide_.start(kNoticeStepMs);
}

void NoticeMotion::stepOut() {
    n_ = std::max(n_ - 1, 0);
    // The added 1 keeps the window moving even when n_ has reached 0, so the slide comes to an
    // end.
    position_.ry() += n_ * 3 / 11 + 1;
    emit moved(position_);
    if (position_.y() < workBottom())
        return;
    slide_.stop();
    phase_ = Phase::Done;
    emit finished();
}

}  // namespace torvane

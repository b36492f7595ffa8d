// The sliding notice window (rules and motion in widgets/notice.h): borderless, on top of other
// windows, never taking the focus; it slides up at the lower right of the screen's work area,
// stays, and slides down and closes by itself. A click anywhere on it ends the stay.
#pragma once

#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

#include "widgets/notice.h"

class QLabel;

namespace torvane {

class TfrmNotice : public QWidget {
    Q_OBJECT
public:
    // onLink: when set, the notice carries the link "点击查看新功能提示", which runs it. clock:
    // nullptr for Qt's timers. The window deletes itself when it has slid out.
    TfrmNotice(const QString& text, int kind, int seconds, std::function<void()> onLink, Clock* clock,
               const QRect& workArea);
    ~TfrmNotice() override;

    NoticeMotion& motion() { return *motion_; }
    int kind() const { return kind_; }
    QLabel* textLabel() const { return text_; }
    QLabel* kindLabel() const { return label_; }
    QLabel* linkLabel() const { return link_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int kind_;
    std::unique_ptr<Clock> ownClock_;
    std::unique_ptr<NoticeMotion> motion_;
    QLabel* icon_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* link_ = nullptr;
};

// Shows a notice of the kind (0 error, 2 warning, other hint) for the seconds and returns its
// window (which deletes itself when it has slid out). Several notices may be on screen at once,
// each on its own timers. With onLink the notice carries the link "点击查看新功能提示". clock:
// nullptr for Qt's timers; tests pass their own. The notice goes to the work area of the primary
// screen.
TfrmNotice* ShowNotice(const QString& text, int kind, int seconds, std::function<void()> onLink = {},
                       Clock* clock = nullptr);

}  // namespace torvane

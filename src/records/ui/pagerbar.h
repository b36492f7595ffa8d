// The pager bar above the result list: the label "第 " page "/" page count " 页" and the buttons
// "第一页", "前一页", "后一页", "最后一页", following a RecordView.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace torvane {

class RecordView;
struct PagerState;

class PagerBar : public QWidget {
    Q_OBJECT
public:
    explicit PagerBar(RecordView* view, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    QPushButton* firstButton() const { return first_; }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* lastButton() const { return last_; }
    // Adds a button of another command after the four (it never takes the default).
    QPushButton* addButton(const QString& text);

    // While the list above shows something else than the view's page (a search's rows), the bar
    // is cleared and its buttons disabled; active again, it shows the view's pager.
    void setActive(bool active);
    bool isActive() const { return active_; }

private:
    void showState(const PagerState& state);

    QLabel* label_;
    QPushButton* first_;
    QPushButton* previous_;
    QPushButton* next_;
    QPushButton* last_;
    RecordView* view_;
    bool active_ = true;
};

}  // namespace torvane

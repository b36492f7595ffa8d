// The search panel "查询选项" of the query tool: eight conditions, each enabled by its check box, and
// the search button. The panel lies at the right edge beside a vertical tab labelled "查询选项". In
// auto-hide mode (the initial mode) it floats over the grid: the mouse over the tab slides it out to
// the left, 20 pixels a step, until it stands fully out; a click on the grid slides it back in. The
// pin button switches between auto-hide and docked, where the panel takes its place beside the grid.
#pragma once

#include <array>

#include <QFrame>

#include "records/querytool.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace torvane {

class SearchPanel : public QFrame {
    Q_OBJECT
public:
    // Width of the panel standing fully out, and the step of the slide.
    static constexpr int kOutWidth = 305;
    static constexpr int kSlideStep = 20;

    explicit SearchPanel(QWidget* parent = nullptr);

    // The conditions as ticked and typed.
    ToolSearch search() const;
    void setSearch(const ToolSearch& search);

    QCheckBox* checkBox(ToolSearch::Text text) const { return checks_[static_cast<size_t>(text)]; }
    QLineEdit* edit(ToolSearch::Text text) const { return edits_[static_cast<size_t>(text)]; }
    QCheckBox* timeCheckBox() const { return timeCheck_; }
    QDateEdit* fromEdit() const { return from_; }
    QDateEdit* toEdit() const { return to_; }
    QPushButton* searchButton() const { return searchButton_; }
    QToolButton* pinButton() const { return pin_; }

    bool isAutoHide() const { return autoHide_; }
    // The width the panel stands out now (0: slid in).
    int shownWidth() const { return shown_; }
    bool isSlidOut() const { return shown_ >= kOutWidth; }
    // Starts sliding out or in (auto-hide mode only).
    void slideOut();
    void slideIn();

signals:
    // "查询(&S)" was pressed.
    void searchRequested();
    // The panel moved or changed between auto-hide and docked: the window places it again.
    void placementChanged();

private:
    void step();

    std::array<QCheckBox*, ToolSearch::kTextCount> checks_{};
    std::array<QLineEdit*, ToolSearch::kTextCount> edits_{};
    QCheckBox* timeCheck_;
    QDateEdit* from_;
    QDateEdit* to_;
    QPushButton* searchButton_;
    QToolButton* pin_;
    QTimer* slide_;
    bool autoHide_ = true;
    int shown_ = 0;
    int target_ = 0;
};

}  // namespace torvane

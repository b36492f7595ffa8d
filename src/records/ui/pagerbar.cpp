/*
 * Shows a RecordView's paging state and turns button clicks into its page commands. Control runs
 * in a loop: a click calls the view, the view emits pagerChanged, and showState() redraws the
 * label and buttons from the state it carries. While active_ is false, showState() blanks the bar
 * whatever the state says. The view must not be null and must outlive any later setActive() call.
 */
#include "records/ui/pagerbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "records/recordview.h"

namespace torvane {

PagerBar::PagerBar(RecordView* view, QWidget* parent)
    : QWidget(parent),
      label_(new QLabel(this)),
      first_(new QPushButton(QStringLiteral("第一页"), this)),
      previous_(new QPushButton(QStringLiteral("前一页"), this)),
      next_(new QPushButton(QStringLiteral("后一页"), this)),
      last_(new QPushButton(QStringLiteral("最后一页"), this)),
      view_(view) {
    label_->setObjectName(QStringLiteral("lblPage"));
    first_->setObjectName(QStringLiteral("btnFirst"));
    previous_->setObjectName(QStringLiteral("btnPrior"));
    next_->setObjectName(QStringLiteral("btnNext"));
    last_->setObjectName(QStringLiteral("btnLast"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addStretch(1);
    layout->addWidget(label_);
    for (QPushButton* b : {first_, previous_, next_, last_}) {
        b->setAutoDefault(false);
        layout->addWidget(b);
    }
    connect(first_, &QPushButton::clicked, view, &RecordView::firstPage);
    connect(previous_, &QPushButton::clicked, view, &RecordView::previousPage);
    connect(next_, &QPushButton::clicked, view, &RecordView::nextPage);
    connect(last_, &QPushButton::clicked, view, &RecordView::lastPage);
    connect(view, &RecordView::pagerChanged, this, &PagerBar::showState);
    // The signal tells of later changes only, so the first state is fetched here.
    showState(view->pager());
}

// States that arrive while the bar is inactive are not kept, so the current one is fetched from
// the view again.
void PagerBar::setActive(bool active) {
    active_ = active;
    showState(view_->pager());
}

// showState() does not touch the new button: it stays enabled while the bar is inactive, and
// connecting it is left to the caller.
QPushButton* PagerBar::addButton(const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setAutoDefault(false);
    layout()->addWidget(button);
    return button;
}

void PagerBar::showState(const PagerState& state) {
    if (!active_) {
        label_->clear();
        for (QPushButton* b : {first_, previous_, next_, last_})
            b->setEnabled(false);
        return;
    }
    label_->setText(state.label);
    first_->setEnabled(state.firstEnabled);
    previous_->setEnabled(state.previousEnabled);
    next_->setEnabled(state.nextEnabled);
    last_->setEnabled(state.lastEnabled);
}

}  // namespace torvane

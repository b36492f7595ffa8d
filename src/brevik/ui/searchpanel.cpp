/*
 * Collects the conditions of a search and keeps the width at which the panel is to be shown. Typed
 * conditions stay in the widgets until search() gathers them into a ToolSearch; setSearch does the
 * reverse. The button and the Return key only emit searchRequested, so the search itself is left
 * to the receiver. For the sliding, slideOut and slideIn set target_, the timer moves shown_
 * towards it, and placementChanged announces each new width, since the panel does not resize
 * itself here.
 */
#include "brevik/ui/searchpanel.h"

#include <algorithm>

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/buttons.h"

namespace torvane {

SearchPanel::SearchPanel(QWidget* parent) : QFrame(parent), slide_(new QTimer(this)) {
    setObjectName(QStringLiteral("pnlSearch"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);

    auto* title = new QLabel(QStringLiteral("查询选项"));
    title->setStyleSheet(QStringLiteral("font-weight: bold"));
    pin_ = new QToolButton;
    pin_->setObjectName(QStringLiteral("btnPin"));
    pin_->setText(QStringLiteral("固定"));
    pin_->setToolTip(QStringLiteral("固定在窗口右侧 / 自动隐藏"));
    pin_->setCheckable(true);
    auto* titleBar = new QHBoxLayout;
    titleBar->addWidget(title);
    titleBar->addStretch();
    titleBar->addWidget(pin_);

    auto* grid = new QGridLayout;
    // Both name arrays are indexed by the ToolSearch::Text value, as is the caption, so their
    // order must follow that enumeration and each needs at least kTextCount entries.
    static const char* const kNames[] = {"chkName",  "chkContact", "chkPosition", "chkTel",
                                         "chkScope", "chkAddress", "chkSource"};
    static const char* const kEdits[] = {"edtName",  "edtContact", "edtPosition", "edtTel",
                                         "edtScope", "edtAddress", "edtSource"};
    for (int i = 0; i < ToolSearch::kTextCount; ++i) {
        auto* check = new QCheckBox(ToolSearchCaption(static_cast<ToolSearch::Text>(i)));
        check->setObjectName(QString::fromLatin1(kNames[i]));
        auto* edit = new QLineEdit;
        edit->setObjectName(QString::fromLatin1(kEdits[i]));
        // Typing a condition ticks its box, as a user means it.
        connect(edit, &QLineEdit::textEdited, check, [check] { check->setChecked(true); });
        connect(edit, &QLineEdit::returnPressed, this, &SearchPanel::searchRequested);
        grid->addWidget(check, i, 0);
        // The edit spans three columns, the same ones that hold the two dates and the label
        // between them in the time row.
        grid->addWidget(edit, i, 1, 1, 3);
        checks_[static_cast<size_t>(i)] = check;
        edits_[static_cast<size_t>(i)] = edit;
    }
    const int timeRow = ToolSearch::kTextCount;
    timeCheck_ = new QCheckBox(QStringLiteral("搜索时间"));
    timeCheck_->setObjectName(QStringLiteral("chkTime"));
    from_ = new QDateEdit(QDate::currentDate());
    from_->setObjectName(QStringLiteral("dteFrom"));
    from_->setCalendarPopup(true);
    from_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    to_ = new QDateEdit(QDate::currentDate());
    to_->setObjectName(QStringLiteral("dteTo"));
    to_->setCalendarPopup(true);
    to_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    grid->addWidget(timeCheck_, timeRow, 0);
    grid->addWidget(from_, timeRow, 1);
    grid->addWidget(new QLabel(QStringLiteral("至")), timeRow, 2);
    grid->addWidget(to_, timeRow, 3);

    searchButton_ = CommandButton(QStringLiteral("查询(&S)"), "btnSearch");
    connect(searchButton_, &QPushButton::clicked, this, &SearchPanel::searchRequested);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(searchButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(titleBar);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addStretch();

    slide_->setInterval(10);
    connect(slide_, &QTimer::timeout, this, &SearchPanel::step);
    // Pinning or unpinning takes effect at once, without a slide. Setting shown_ and target_ to
    // the same width and stopping the timer ends a slide that was under way; the signal comes
    // last, so receivers find the new state.
    connect(pin_, &QToolButton::toggled, this, [this](bool docked) {
        autoHide_ = !docked;
        slide_->stop();
        shown_ = target_ = docked ? kOutWidth : 0;
        emit placementChanged();
    });
}

// Texts and dates are copied even when their box is not ticked, so the result can be given to
// setSearch without losing them.
ToolSearch SearchPanel::search() const {
    ToolSearch s;
    for (int i = 0; i < ToolSearch::kTextCount; ++i) {
        s.texts[static_cast<size_t>(i)] = {checks_[static_cast<size_t>(i)]->isChecked(),
                                           edits_[static_cast<size_t>(i)]->text()};
    }
    s.timeTicked = timeCheck_->isChecked();
    s.from = from_->date();
    s.to = to_->date();
    return s;
}

void SearchPanel::setSearch(const ToolSearch& search) {
    for (int i = 0; i < ToolSearch::kTextCount; ++i) {
        // The box keeps the given state although the text is set after it: textEdited reports only
        // typing by the user, not setText, so an unticked condition may carry text.
        checks_[static_cast<size_t>(i)]->setChecked(search.texts[static_cast<size_t>(i)].ticked);
        edits_[static_cast<size_t>(i)]->setText(search.texts[static_cast<size_t>(i)].text);
    }
    timeCheck_->setChecked(search.timeTicked);
    from_->setDate(search.from);
    to_->setDate(search.to);
}

void SearchPanel::slideOut() {
    // The test is on target_, not shown_: a repeated call during a slide out does nothing, while a
    // call during a slide in turns it round from the width reached so far.
    if (!autoHide_ || target_ == kOutWidth)
        return;
    target_ = kOutWidth;
    slide_->start();
}

void SearchPanel::slideIn() {
    if (!autoHide_ || target_ == 0)
        return;
    target_ = 0;
    slide_->start();
}

// Each tick moves shown_ by at most kSlideStep, and min or max keeps it from passing the target.
// For example, if the step were 30 and the target 100, a width of 90 would become min(100, 120) =
// 100 and the timer would stop. The signal is sent after the last step as well, so the final width
// is also announced.
void SearchPanel::step() {
    shown_ =
        target_ > shown_ ? std::min(target_, shown_ + kSlideStep) : std::max(target_, shown_ - kSlideStep);
    if (shown_ == target_)
        slide_->stop();
    emit placementChanged();
}

}  // namespace torvane

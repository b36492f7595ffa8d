/*
 * Lets the user fill in search criteria and turns them into a RecordQuery. submit() takes one
 * snapshot with query(), has CheckQuery judge it, and passes the same snapshot to the view, if
 * there is one, and then to the queried signal. checks_ and edits_ are parallel arrays indexed by
 * RecordQuery::Field, which ties each criterion's box and text to the same entry of
 * RecordQuery::fields.
 */
#include "records/ui/queryform.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "records/recordview.h"
#include "widgets/messagebox.h"

namespace torvane {

QueryForm::QueryForm(RecordView* view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      timeCheck_(new QCheckBox(QStringLiteral("搜索时间"), this)),
      from_(new QDateEdit(this)),
      to_(new QDateEdit(this)),
      queryButton_(new QPushButton(QStringLiteral("查询(&S)"), this)),
      clearButton_(new QPushButton(QStringLiteral("清空(&C)"), this)) {
    auto* grid = new QGridLayout;
    for (int f = 0; f < RecordQuery::kFieldCount; ++f) {
        const auto field = static_cast<RecordQuery::Field>(f);
        auto* check = new QCheckBox(QueryFieldCaption(field), this);
        auto* edit = new QLineEdit(this);
        check->setObjectName(QStringLiteral("chk_") +
                             QString::fromLatin1(FieldInfo(QueryFieldOf(field)).column));
        edit->setObjectName(QStringLiteral("edt_") +
                            QString::fromLatin1(FieldInfo(QueryFieldOf(field)).column));
        // Two criteria a row.
        const int row = f / 2;
        // Each criterion takes two grid columns, box then text: field 5 lands in row 2, columns 2
        // and 3.
        const int col = (f % 2) * 2;
        grid->addWidget(check, row, col);
        grid->addWidget(edit, row, col + 1);
        checks_[static_cast<size_t>(f)] = check;
        edits_[static_cast<size_t>(f)] = edit;
    }
    timeCheck_->setObjectName(QStringLiteral("chkTime"));
    from_->setObjectName(QStringLiteral("dtpFrom"));
    to_->setObjectName(QStringLiteral("dtpTo"));
    for (QDateEdit* d : {from_, to_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    auto* dates = new QHBoxLayout;
    dates->addWidget(from_);
    dates->addWidget(to_);
    // Rounds up so that the dates get the first row below the criteria even for an odd count: 10
    // fields fill rows 0 to 4 and give 5, and 9 fields give 5 as well.
    const int timeRow = (RecordQuery::kFieldCount + 1) / 2;
    grid->addWidget(timeCheck_, timeRow, 0);
    grid->addLayout(dates, timeRow, 1, 1, 3);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(queryButton_);
    buttons->addWidget(clearButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(queryButton_, &QPushButton::clicked, this, &QueryForm::submit);
    connect(clearButton_, &QPushButton::clicked, this, &QueryForm::clearFields);
    resetDates();
}

RecordQuery QueryForm::query() const {
    RecordQuery q;
    for (size_t f = 0; f < q.fields.size(); ++f)
        q.fields[f] = {checks_[f]->isChecked(), edits_[f]->text()};
    q.timeTicked = timeCheck_->isChecked();
    q.from = from_->date();
    q.to = to_->date();
    return q;
}

// An invalid date leaves the editor's present date as it is, so a query without dates can be
// loaded; ticks and texts are overwritten in any case.
void QueryForm::setQuery(const RecordQuery& query) {
    for (size_t f = 0; f < query.fields.size(); ++f) {
        checks_[f]->setChecked(query.fields[f].ticked);
        edits_[f]->setText(query.fields[f].text);
    }
    timeCheck_->setChecked(query.timeTicked);
    if (query.from.isValid())
        from_->setDate(query.from);
    if (query.to.isValid())
        to_->setDate(query.to);
}

void QueryForm::resetDates() {
    from_->setDate(QDate::currentDate());
    to_->setDate(QDate::currentDate());
}

void QueryForm::submit() {
    const RecordQuery q = query();
    const QueryCheck check = CheckQuery(q);
    if (!check.ok()) {
        ShowWarning(this, check.message);
        // The focus moves after the warning, and only for the end date; with other failures it is
        // left alone.
        if (check.focus == QueryCheck::EndDate)
            to_->setFocus();
        return;
    }
    if (view_)
        view_->showQuery(q);
    emit queried(q);
}

void QueryForm::clearFields() {
    for (QLineEdit* e : edits_)
        e->clear();
}

// Qt calls this each time the form is shown, not just the first time, so prepareNameSearch() can
// be called repeatedly over the form's life.
void QueryForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (view_)
        view_->prepareNameSearch();
}

}  // namespace torvane

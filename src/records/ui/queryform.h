// The query form on the tab "数据查询": a check box with an edit field for each searchable column,
// "搜索时间" with a start and an end date, and the buttons "查询(&S)" and "清空(&C)".
#pragma once

#include <array>

#include <QWidget>

#include "records/recordquery.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

namespace torvane {

class RecordView;

class QueryForm : public QWidget {
    Q_OBJECT
public:
    // With a view, "查询(&S)" shows the query's first page in it.
    explicit QueryForm(RecordView* view = nullptr, QWidget* parent = nullptr);

    // The form's contents, and filling it (tests, restoring a form).
    RecordQuery query() const;
    void setQuery(const RecordQuery& query);
    // Both dates to today (at start-up and when the settings are loaded).
    void resetDates();

    QCheckBox* checkBox(RecordQuery::Field field) const { return checks_[static_cast<size_t>(field)]; }
    QLineEdit* edit(RecordQuery::Field field) const { return edits_[static_cast<size_t>(field)]; }
    QCheckBox* timeCheckBox() const { return timeCheck_; }
    QDateEdit* fromEdit() const { return from_; }
    QDateEdit* toEdit() const { return to_; }
    QPushButton* queryButton() const { return queryButton_; }
    QPushButton* clearButton() const { return clearButton_; }

    // "查询(&S)": checks the form (a warning, the focus on the field concerned, nothing else
    // happens), else runs the query.
    void submit();
    // "清空(&C)": empties the ten edit fields; check boxes and dates stay.
    void clearFields();

protected:
    // The view's name index is read in the background from the moment the form shows, so that a
    // query by company name finds the names in memory.
    void showEvent(QShowEvent* event) override;

signals:
    // A query passed the checks (after the view, when there is one, showed it).
    void queried(const RecordQuery& query);

private:
    RecordView* view_;
    std::array<QCheckBox*, RecordQuery::kFieldCount> checks_{};
    std::array<QLineEdit*, RecordQuery::kFieldCount> edits_{};
    QCheckBox* timeCheck_;
    QDateEdit* from_;
    QDateEdit* to_;
    QPushButton* queryButton_;
    QPushButton* clearButton_;
};

}  // namespace torvane

// Find and replace "查找替换": finds the records whose field contains a text, in the order of the
// grid's rows, and moves the grid to each match on the page in turn; replaces the text (case
// sensitive) in the matches on the current page only. "找不到记录" when no match is left.
#pragma once

#include <QDialog>

#include "records/querytool.h"

class QComboBox;
class QLineEdit;
class QTableView;

namespace torvane {

class RecordPageModel;

class FindReplaceDialog : public QDialog {
    Q_OBJECT
public:
    FindReplaceDialog(CompanyStore& store, QTableView* grid, RecordPageModel* model,
                      QWidget* parent = nullptr);

    QLineEdit* findEdit() const { return find_; }
    QLineEdit* replaceEdit() const { return replace_; }
    QComboBox* fieldBox() const { return field_; }

private:
    // The field chosen; nullopt when none.
    std::optional<CompanyField> chosenField() const;
    std::optional<CompanyListColumn> gridSortColumn() const;
    void findNext();
    void replaceNext();
    void replaceAll();
    // Replaces the text in the match's record when the page holds it; false when it does not.
    bool replaceIn(long long id, CompanyField field);
    void notFound(RecordFinder::Step step);

    RecordFinder finder_;
    QTableView* grid_;
    RecordPageModel* model_;
    QLineEdit* find_;
    QLineEdit* replace_;
    QComboBox* field_;
};

}  // namespace torvane

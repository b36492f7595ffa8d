// The record editor "企业信息": the record of the grid's current row with all its fields. Stepping
// follows the grid's display order and moves the grid's current row with it; "修改&M)" and
// "添加(&A)" switch to editing, "保存(&S)" writes the record (an edit of the record as read, or a new
// record) and "取消(&X)" drops the changes. While editing, the stepping buttons are disabled.
#pragma once

#include <vector>

#include <QDialog>

#include "store/company.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace torvane {

class RecordPageModel;

class RecordEditorDialog : public QDialog {
    Q_OBJECT
public:
    RecordEditorDialog(QTableView* grid, RecordPageModel* model, QWidget* parent = nullptr);

    // The editor of a field.
    QWidget* editorOf(CompanyField field) const;
    QString textOf(CompanyField field) const;
    bool isEditing() const { return editing_; }

private:
    void setEditing(bool editing);
    void showCurrent();
    void step(int row);
    void save();
    void cancel();

    QTableView* grid_;
    RecordPageModel* model_;
    struct FieldEditor {
        CompanyField field;
        QLineEdit* line = nullptr;
        QPlainTextEdit* text = nullptr;
    };
    std::vector<FieldEditor> editors_;
    QLineEdit* loadDate_;
    std::vector<QPushButton*> browsing_;
    std::vector<QPushButton*> editingGroup_;
    bool editing_ = false;
    bool adding_ = false;
};

}  // namespace torvane

// The category dialog, caption "分类": "上级分类：" shows the parent's name (editing it does not
// change the parent) and "分类名称：" the name. "确定(&O)" checks the fields (CheckSortInput) and
// stores; a failed check shows its message, focuses the field concerned and keeps the dialog
// open, and so does a refused write. The categories of the engine trees and the favourites folders
// are filed through it, each with a store of its own.
#pragma once

#include <QDialog>

#include "store/status.h"

class QLineEdit;
class QPushButton;

namespace torvane {

class CategoryDialog : public QDialog {
    Q_OBJECT
public:
    // After "确定": the id of the stored row (the new id in new mode) and its name.
    int storedId() const { return storedId_; }
    QString storedName() const { return storedName_; }

    QLineEdit* dxedtSJFL = nullptr;  // "上级分类："
    QLineEdit* dxedtName = nullptr;  // "分类名称："
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    void accept() override;

protected:
    // groupTitle names the group of the two fields; a name holds at most nameLength characters.
    CategoryDialog(const QString& groupTitle, int nameLength, int parentId, QWidget* parent);
    // Stores the checked name (trimmed): the id of the row stored, or why it was refused.
    virtual Result<int> store(const QString& name) = 0;

    const int parentId_;

private:
    int storedId_ = 0;
    QString storedName_;
};

}  // namespace torvane

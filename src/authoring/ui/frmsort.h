// TfrmSort, caption "分类": the new / edit category dialog. Checks its fields on "确定(&O)" and
// stores the row; a failed check shows its message, focuses the field concerned and keeps the
// dialog open.
#pragma once

#include <QDialog>

#include "authoring/sortcategory.h"

class QLineEdit;
class QPushButton;

namespace torvane {

class TfrmSort : public QDialog {
    Q_OBJECT
public:
    enum class Mode { New, Edit };

    // parentId is the parent's id (new mode: the selected node; edit mode: the node's parentid);
    // ownId the category's own id in edit mode.
    TfrmSort(EngineStore& store, Mode mode, SortTable table, int parentId, int ownId = 0,
             QWidget* parent = nullptr);

    // After "确定": the id of the stored row (the new id in new mode) and its name.
    int storedId() const { return storedId_; }
    QString storedName() const { return storedName_; }

    QLineEdit* dxedtSJFL = nullptr;  // "上级分类："
    QLineEdit* dxedtName = nullptr;  // "分类名称："
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    void accept() override;

private:
    EngineStore& store_;
    Mode mode_;
    SortTable table_;
    int parentId_;
    int ownId_;
    int storedId_ = 0;
    QString storedName_;
};

}  // namespace torvane

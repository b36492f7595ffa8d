// TfrmMoveEngine, caption "移动引擎": files one engine under the category chosen in a tree of the
// categories. "确定(&O)" without a category shows its message and keeps the dialog open.
#pragma once

#include <QDialog>

#include "store/store.h"

class QLineEdit;
class QPushButton;
class QTreeView;

namespace torvane {

class CategoryTreeModel;

class TfrmMoveEngine : public QDialog {
    Q_OBJECT
public:
    // tree is the main window's category tree; the dialog shows it fully expanded with its first
    // node selected and changes nothing in it.
    TfrmMoveEngine(EngineStore& store, int engineId, CategoryTreeModel* tree, QWidget* parent = nullptr);

    // After "确定": whether the engine was stored under another category.
    bool moved() const { return moved_; }

    QLineEdit* edtName = nullptr;  // "类别名称："
    QTreeView* trvSort = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    void accept() override;

private:
    EngineStore& store_;
    int engineId_;
    CategoryTreeModel* tree_;
    bool moved_ = false;
};

}  // namespace torvane

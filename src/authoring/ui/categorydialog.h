// TfrmSort: the category dialog (widgets/categorydialog.h) filing categories of the region and the
// industry trees.
#pragma once

#include "authoring/sortcategory.h"
#include "widgets/categorydialog.h"

namespace torvane {

// TfrmSort: a new category under a parent, or a category's new name, in one of the two trees.
class TfrmSort : public CategoryDialog {
    Q_OBJECT
public:
    enum class Mode { New, Edit };

    // parentId is the parent's id (new mode: the selected node; edit mode: the node's parentid);
    // ownId the category's own id in edit mode.
    TfrmSort(EngineStore& store, Mode mode, SortTable table, int parentId, int ownId = 0,
             QWidget* parent = nullptr);

protected:
    Result<int> store(const QString& name) override;

private:
    EngineStore& store_;
    Mode mode_;
    SortTable table_;
    int ownId_;
};

}  // namespace torvane

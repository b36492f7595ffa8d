/*
 * Fills the category dialog with the parent's caption and, in edit mode, the present name, and
 * files the accepted name through the engine store.
 */
#include "authoring/ui/categorydialog.h"

#include <QLineEdit>

#include "widgets/messagebox.h"

namespace torvane {

TfrmSort::TfrmSort(EngineStore& store, Mode mode, SortTable table, int parentId, int ownId, QWidget* parent)
    : CategoryDialog(QStringLiteral("分类信息"), 50, parentId, parent),
      store_(store),
      mode_(mode),
      table_(table),
      ownId_(ownId) {
    setObjectName(QStringLiteral("frmSort"));
    // A failed read leaves the field empty and is reported; the dialog opens all the same.
    const Result<QString> parentCaption = ParentCaption(store_, table_, parentId_);
    dxedtSJFL->setText(parentCaption.valueOr(QString()));
    if (!parentCaption)
        ShowWarning(this, parentCaption.status().message());
    if (mode_ == Mode::Edit) {
        const Result<std::optional<QString>> name = store_.categoryName(table_, ownId_);
        if (name)
            dxedtName->setText(name->value_or(QString()));
        else
            ShowWarning(this, name.status().message());
    }
}

Result<int> TfrmSort::store(const QString& name) {
    if (mode_ == Mode::New)
        return store_.insertCategory(table_, name, parentId_);
    // Both modes return the category's id: the insert gives the new one, an update the one it
    // already had.
    if (Status s = store_.updateCategory(table_, ownId_, name, parentId_); !s.ok())
        return s;
    return ownId_;
}

}  // namespace torvane

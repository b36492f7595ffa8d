/*
 * Asks for a category's name and stores it, either as a new row under a given parent or as a
 * change to an existing row. The constructor builds the controls and fills them from the store;
 * the accept handler checks the input, writes it and records the stored name and id. The dialog
 * closes as accepted only once the write has succeeded, so a refused input or failed write leaves
 * it open with the text intact.
 */
#include "authoring/ui/frmsort.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/messagebox.h"

namespace torvane {

TfrmSort::TfrmSort(EngineStore& store, Mode mode, SortTable table, int parentId, int ownId, QWidget* parent)
    : QDialog(parent), store_(store), mode_(mode), table_(table), parentId_(parentId), ownId_(ownId) {
    setWindowTitle(QStringLiteral("分类"));
    setObjectName(QStringLiteral("frmSort"));

    auto* group = new QGroupBox(QStringLiteral("分类信息"), this);
    auto* form = new QFormLayout(group);
    dxedtSJFL = new QLineEdit(group);
    dxedtSJFL->setObjectName(QStringLiteral("dxedtSJFL"));
    dxedtName = new QLineEdit(group);
    dxedtName->setObjectName(QStringLiteral("dxedtName"));
    // Qt applies this limit to setText() as well as to typing, so a name loaded below is held to
    // it too.
    dxedtName->setMaxLength(50);
    form->addRow(QStringLiteral("上级分类："), dxedtSJFL);
    form->addRow(QStringLiteral("分类名称："), dxedtName);

    btnOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &TfrmSort::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSort::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    setMinimumWidth(320);

    // A failed read leaves the caption empty and warns, but the dialog still opens.
    const Result<QString> parentCaption = ParentCaption(store_, table_, parentId_);
    dxedtSJFL->setText(parentCaption.valueOr(QString()));
    if (!parentCaption)
        ShowWarning(this, parentCaption.status().message());
    if (mode_ == Mode::Edit) {
        // Two levels of absence: a failed read warns, while a successful read without a name just
        // leaves the field empty.
        const Result<std::optional<QString>> name = store_.categoryName(table_, ownId_);
        if (name)
            dxedtName->setText(name->value_or(QString()));
        else
            ShowWarning(this, name.status().message());
    }
    dxedtName->setFocus();
}

void TfrmSort::accept() {
    // The caption text serves only this check; both writes below take the parent from parentId_.
    const SortCheck check = CheckSortInput(dxedtName->text(), dxedtSJFL->text(), parentId_);
    if (!check.ok()) {
        ShowInfo(this, check.message);
        QLineEdit* field = check.field == SortField::Parent ? dxedtSJFL : dxedtName;
        field->setFocus();
        field->selectAll();
        return;
    }
    storedName_ = dxedtName->text().trimmed();
    if (mode_ == Mode::New) {
        const Result<int> id = store_.insertCategory(table_, storedName_, parentId_);
        if (!id) {
            ShowWarning(this, QStringLiteral("分类保存失败：%1").arg(id.status().message()));
            return;
        }
        storedId_ = *id;
    } else {
        if (Status s = store_.updateCategory(table_, ownId_, storedName_, parentId_); !s.ok()) {
            ShowWarning(this, QStringLiteral("分类保存失败：%1").arg(s.message()));
            return;
        }
        // An update keeps its id, whereas an insert takes the one the store returns.
        storedId_ = ownId_;
    }
    QDialog::accept();
}

}  // namespace torvane

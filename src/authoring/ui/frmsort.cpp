#include "authoring/ui/frmsort.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/messagebox.h"

namespace torvane {

TfrmSort::TfrmSort(Mode mode, SortTable table, int parentId, int ownId, QWidget* parent)
    : QDialog(parent), mode_(mode), table_(table), parentId_(parentId), ownId_(ownId) {
    setWindowTitle(QStringLiteral("分类"));
    setObjectName(QStringLiteral("frmSort"));

    auto* group = new QGroupBox(QStringLiteral("分类信息"), this);
    auto* form = new QFormLayout(group);
    dxedtSJFL = new QLineEdit(group);
    dxedtSJFL->setObjectName(QStringLiteral("dxedtSJFL"));
    dxedtName = new QLineEdit(group);
    dxedtName->setObjectName(QStringLiteral("dxedtName"));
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

    dxedtSJFL->setText(ParentCaption(table_, parentId_));
    if (mode_ == Mode::Edit)
        dxedtName->setText(CategoryName(table_, ownId_));
    dxedtName->setFocus();
}

void TfrmSort::accept() {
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
        storedId_ = InsertCategory(table_, storedName_, parentId_);
    } else {
        UpdateCategory(table_, ownId_, storedName_, parentId_);
        storedId_ = ownId_;
    }
    QDialog::accept();
}

}  // namespace torvane

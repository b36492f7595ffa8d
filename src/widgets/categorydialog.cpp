/*
 * Builds a two-field form and turns its OK button into a sequence of check, store and close. The
 * derived class supplies store(), which accept() calls with the trimmed name. The stored id and
 * name are set only once that call succeeds, so they keep their initial values after a cancel.
 */
#include "widgets/categorydialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "authoring/sortcategory.h"
#include "widgets/messagebox.h"

namespace torvane {

CategoryDialog::CategoryDialog(const QString& groupTitle, int nameLength, int parentId, QWidget* parent)
    : QDialog(parent), parentId_(parentId) {
    setWindowTitle(QStringLiteral("分类"));

    auto* group = new QGroupBox(groupTitle, this);
    auto* form = new QFormLayout(group);
    dxedtSJFL = new QLineEdit(group);
    dxedtSJFL->setObjectName(QStringLiteral("dxedtSJFL"));
    dxedtName = new QLineEdit(group);
    dxedtName->setObjectName(QStringLiteral("dxedtName"));
    dxedtName->setMaxLength(nameLength);
    form->addRow(QStringLiteral("上级分类："), dxedtSJFL);
    form->addRow(QStringLiteral("分类名称："), dxedtName);

    btnOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // accept is virtual, so the button runs the override below, or that of a derived class, and
    // not the plain closing of QDialog.
    connect(btnOK, &QPushButton::clicked, this, &CategoryDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &CategoryDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    setMinimumWidth(320);
    // The name takes the focus although the parent field stands above it.
    dxedtName->setFocus();
}

void CategoryDialog::accept() {
    const SortCheck check = CheckSortInput(dxedtName->text(), dxedtSJFL->text(), parentId_);
    if (!check.ok()) {
        ShowInfo(this, check.message);
        // Any failure not tied to the parent field leads to the name.
        QLineEdit* field = check.field == SortField::Parent ? dxedtSJFL : dxedtName;
        field->setFocus();
        field->selectAll();
        return;
    }
    // One trimmed copy serves both the store and storedName(), so the caller sees the text that
    // was handed over.
    const QString name = dxedtName->text().trimmed();
    const Result<int> id = store(name);
    if (!id) {
        ShowWarning(this, QStringLiteral("分类保存失败：%1").arg(id.status().message()));
        return;
    }
    storedId_ = *id;
    storedName_ = name;
    // The qualified call closes the dialog; an unqualified one would call this method again. The
    // results are set before it, ready for whoever reacts to the closing.
    QDialog::accept();
}

}  // namespace torvane

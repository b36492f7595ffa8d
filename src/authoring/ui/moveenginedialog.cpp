#include "authoring/ui/moveenginedialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "authoring/categorytree.h"
#include "authoring/moveengine.h"
#include "widgets/messagebox.h"

namespace torvane {

TfrmMoveEngine::TfrmMoveEngine(EngineStore& store, int engineId, CategoryTreeModel* tree, QWidget* parent)
    : QDialog(parent), store_(store), engineId_(engineId), tree_(tree) {
    setWindowTitle(QStringLiteral("移动引擎"));
    setObjectName(QStringLiteral("frmMoveEngine"));

    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setReadOnly(true);
    trvSort = new QTreeView(this);
    trvSort->setObjectName(QStringLiteral("trvSort"));
    trvSort->setHeaderHidden(true);
    trvSort->setSelectionMode(QAbstractItemView::SingleSelection);
    trvSort->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvSort->setModel(tree_);
    trvSort->expandAll();

    btnOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &TfrmMoveEngine::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmMoveEngine::reject);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("类别名称："), this));
    nameRow->addWidget(edtName);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(new QLabel(QStringLiteral("移动引擎到选定的类别中："), this));
    layout->addWidget(trvSort, 1);
    layout->addLayout(buttons);
    resize(360, 460);

    connect(trvSort->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                const TEngineSort* node = tree_->node(current);
                edtName->setText(node ? MoveTargetCaption(*node) : QString());
            });
    trvSort->setCurrentIndex(tree_->index(0, 0));
}

void TfrmMoveEngine::accept() {
    const QString message = CheckMoveTarget(edtName->text());
    const TEngineSort* target = tree_->node(trvSort->currentIndex());
    if (!message.isEmpty() || !target) {
        ShowInfo(this, message.isEmpty() ? CheckMoveTarget(QString()) : message);
        trvSort->setFocus();
        return;
    }
    const Result<bool> moved = MoveEngineToCategory(store_, engineId_, *target);
    if (!moved) {
        ShowWarning(this, QStringLiteral("引擎移动失败：%1").arg(moved.status().message()));
        return;
    }
    moved_ = *moved;
    QDialog::accept();
}

}  // namespace torvane

#include "authoring/ui/templatecopydialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "authoring/enginecopy.h"
#include "util/log.h"
#include "widgets/buttons.h"
#include "widgets/messagebox.h"

namespace torvane {

TemplateCopyDialog::TemplateCopyDialog(EngineStore& store, const QString& key, std::vector<TemplateRow> rows,
                                       QWidget* parent)
    : QDialog(parent), store_(store), rows_(std::move(rows)) {
    setObjectName(QStringLiteral("frmCopy"));
    setWindowTitle(QStringLiteral("复制"));
    edtKey_ = new QLineEdit(key);
    edtKey_->setObjectName(QStringLiteral("edtKey"));
    auto* btnQuery = CommandButton(QStringLiteral("查询"), "btnQuery");
    chkList_ = new QListWidget;
    chkList_->setObjectName(QStringLiteral("chkList"));
    auto* btnAll = CommandButton(QStringLiteral("全选"), "btnAll");
    auto* btnNone = CommandButton(QStringLiteral("全清"), "btnNone");
    auto* btnOk = CommandButton(QStringLiteral("确定(&O)"), "btnOk");
    auto* btnCancel = CommandButton(QStringLiteral("取消(&C)"), "btnCancel");
    connect(btnQuery, &QPushButton::clicked, this, &TemplateCopyDialog::query);
    connect(edtKey_, &QLineEdit::returnPressed, this, &TemplateCopyDialog::query);
    auto checkAll = [this](Qt::CheckState state) {
        for (int i = 0; i < chkList_->count(); ++i)
            chkList_->item(i)->setCheckState(state);
    };
    connect(btnAll, &QPushButton::clicked, this, [checkAll] { checkAll(Qt::Checked); });
    connect(btnNone, &QPushButton::clicked, this, [checkAll] { checkAll(Qt::Unchecked); });
    connect(btnOk, &QPushButton::clicked, this, &TemplateCopyDialog::copy);
    connect(btnCancel, &QPushButton::clicked, this, &TemplateCopyDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("关键字：")));
    top->addWidget(edtKey_, 1);
    top->addWidget(btnQuery);
    auto* checks = new QHBoxLayout;
    checks->addWidget(btnAll);
    checks->addWidget(btnNone);
    checks->addStretch();
    checks->addWidget(btnOk);
    checks->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(chkList_, 1);
    layout->addLayout(checks);
    resize(480, 420);
}

void TemplateCopyDialog::query() {
    const Result<std::vector<EngineName>> found = store_.enginesNamedFrom(edtKey_->text());
    if (!found) {
        ShowWarning(this, QStringLiteral("引擎读取失败：%1").arg(found.status().message()));
        return;
    }
    chkList_->clear();
    for (const EngineName& engine : *found) {
        auto* item = new QListWidgetItem(EngineEntry(engine), chkList_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    queried_ = true;
}

void TemplateCopyDialog::copy() {
    if (!queried_ || chkList_->count() == 0) {
        ShowWarning(this, QStringLiteral("请先查询"));
        return;
    }
    std::vector<int> ids;
    for (int i = 0; i < chkList_->count(); ++i) {
        if (chkList_->item(i)->checkState() == Qt::Checked)
            ids.push_back(EngineIdOfEntry(chkList_->item(i)->text()));
    }
    const TemplateCopyOutcome outcome = CopyTemplates(store_, ids, rows_);
    if (outcome.copied > 0)
        emit templatesCopied();
    if (!outcome.status.ok()) {
        qCWarning(logAuthoring).noquote() << "template copy:" << outcome.status.message();
        ShowWarning(this, QStringLiteral("复制失败：%1").arg(outcome.status.message()));
        return;
    }
    ShowInfo(this, QStringLiteral("完成"));
}

}  // namespace torvane

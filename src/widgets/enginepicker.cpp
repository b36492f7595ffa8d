/*
 * Reads the engines once while the dialog is being built and shows them as rows with check boxes.
 * Each row carries its engine id as hidden data, from which OK builds the comma-joined text.
 * pick() wraps the whole run, from construction through the modal loop to handing back that text.
 */
#include "widgets/enginepicker.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "crawl/enginelist.h"
#include "widgets/messagebox.h"

namespace torvane {

// The store is used only during construction and not kept, so the rows do not follow later changes
// to the engines.
TfrmTaskList::TfrmTaskList(EngineStore& store, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("任务列表"));
    auto* hint = new QLabel(QString::fromUtf8("请在下列表中将您要选择的引擎勾选"), this);

    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setAlternatingRowColors(true);
    list_->setHeaderLabels({QString::fromUtf8("序号"), QString::fromUtf8("引擎名称"),
                            QString::fromUtf8("信息数量"), QString::fromUtf8("页面数量")});
    const Result<std::vector<EngineSummary>> engines = ReadAllEngines(store);
    if (!engines)
        ShowWarning(this, QStringLiteral("引擎读取失败：%1").arg(engines.status().message()));
    int number = 0;
    // After a failed read the warning has been shown and the list stays empty, but the dialog
    // still opens.
    for (const EngineSummary& e : engines.valueOr({})) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, PickerRowNumber(++number));
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(1, e.name);
        item->setText(2, QString::number(e.resultCount));
        item->setText(3, QString::number(e.pageCount));
        // The id is kept apart from the visible row number, which merely counts from the top.
        item->setData(0, Qt::UserRole, e.id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Qt draws a check box only once a check state is set; the flag above lets the user change
        // it.
        item->setCheckState(0, Qt::Unchecked);
    }
    list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    // A tree stretches its last column by default; with that off, the spare width goes to the name
    // column.
    list_->header()->setStretchLastSection(false);
    // Comes after the rows are filled, because the width is measured from their contents.
    list_->resizeColumnToContents(0);

    ok_ = new QPushButton(QString::fromUtf8("确定(&O)"), this);
    cancel_ = new QPushButton(QString::fromUtf8("取消(&C)"), this);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &TfrmTaskList::onOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    resize(560, 420);
}

void TfrmTaskList::onOk() {
    QStringList ids;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        // Ticking the rows with ids 4 and 9, in that order in the list, gives "4,9".
        if (item->checkState(0) == Qt::Checked)
            ids.append(QString::number(item->data(0, Qt::UserRole).toInt()));
    }
    // Without a tick the dialog stays open, so an accepted picker holds at least one id.
    if (ids.isEmpty()) {
        ShowWarning(this, QString::fromUtf8("您未选中任何引擎"));
        return;
    }
    selectedIds_ = ids.join(QLatin1Char(','));
    accept();
}

// Empty text therefore means the picker was cancelled. The picker lives on the stack, and its ids
// are copied out before it is destroyed.
QString TfrmTaskList::pick(EngineStore& store, QWidget* parent) {
    TfrmTaskList picker(store, parent);
    return picker.exec() == QDialog::Accepted ? picker.selectedIds() : QString();
}

}  // namespace torvane

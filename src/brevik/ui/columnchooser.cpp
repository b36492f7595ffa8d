#include "brevik/ui/columnchooser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "records/querytool.h"
#include "widgets/buttons.h"

namespace torvane {

QStringList ChooserCaptions() {
    QStringList captions;
    for (const CompanyFieldInfo& info : CompanyFields()) {
        const QString caption = ToolCaptionOfColumn(info.column);
        if (!caption.isEmpty() && caption != QString::fromUtf8(kToolNameCaption))
            captions << caption;
    }
    captions << ToolCaptionOfColumn("loaddate");
    return captions;
}

ColumnChooserDialog::ColumnChooserDialog(const QString& showField, QWidget* parent)
    : QDialog(parent), list_(new QListWidget) {
    setObjectName(QStringLiteral("frmField"));
    setWindowTitle(QStringLiteral("显示/隐藏列"));
    list_->setObjectName(QStringLiteral("lstFields"));
    for (const QString& caption : ChooserCaptions()) {
        auto* item = new QListWidgetItem(caption, list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(ShownByShowField(caption, showField) ? Qt::Checked : Qt::Unchecked);
    }
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        emit columnToggled(item->text(), item->checkState() == Qt::Checked);
    });
    QPushButton* close = CommandButton(QStringLiteral("关闭(&C)"), "btnClose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("选择要显示的列")));
    layout->addWidget(list_);
    layout->addLayout(buttons);
}

QStringList ColumnChooserDialog::checkedCaptions() const {
    QStringList checked;
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->checkState() == Qt::Checked)
            checked << list_->item(i)->text();
    }
    return checked;
}

}  // namespace torvane

/*
 * Splits the export's captions between an available and a chosen list and returns the chosen ones
 * as comma-separated text. The constructor deals each caption to one side, and the moves keep it
 * on one side at a time. The order of the chosen list is the order of the result. Only onOk()
 * fills result_, so Pick() can report a cancelled dialog as empty text.
 */
#include "export/ui/fieldpicker.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "export/exportcondition.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

// Moves the item at row of one list to the end of the other; then selects the first item left.
void MoveItem(QListWidget* from, int row, QListWidget* to) {
    // currentRow() is -1 when nothing is selected, so a click on ">" or "<" then does nothing.
    if (row < 0 || row >= from->count())
        return;
    // takeItem() gives up ownership of the item and addItem() takes it over, so the same item
    // moves and nothing is deleted.
    to->addItem(from->takeItem(row));
    if (from->count() > 0)
        from->setCurrentRow(0);
}

}  // namespace

TfrmExportFields::TfrmExportFields(const QString& fieldList, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("自定义导出字段"));
    available_ = new QListWidget(this);
    chosen_ = new QListWidget(this);
    QStringList start;
    // Keeps the order of fieldList but drops unknown captions and repeats: with A and B as
    // captions, "B, A,B,x" starts as B, A.
    for (const QString& part : fieldList.split(QLatin1Char(','))) {
        if (ExportFieldCaptions().contains(part.trimmed()) && !start.contains(part.trimmed()))
            start << part.trimmed();
    }
    for (const QString& caption : ExportFieldCaptions()) {
        if (!start.contains(caption))
            available_->addItem(caption);
    }
    chosen_->addItems(start);
    all_ = new QPushButton(QStringLiteral(">>"), this);
    add_ = new QPushButton(QStringLiteral(">"), this);
    remove_ = new QPushButton(QStringLiteral("<"), this);
    clear_ = new QPushButton(QStringLiteral("<<"), this);
    ok_ = new QPushButton(QStringLiteral("确定(&O)"), this);
    cancel_ = new QPushButton(QStringLiteral("取消(&C)"), this);
    ok_->setDefault(true);
    connect(all_, &QPushButton::clicked, this, &TfrmExportFields::chooseAll);
    connect(add_, &QPushButton::clicked, this, &TfrmExportFields::chooseSelected);
    connect(remove_, &QPushButton::clicked, this, &TfrmExportFields::returnSelected);
    connect(clear_, &QPushButton::clicked, this, &TfrmExportFields::returnAll);
    connect(available_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { MoveItem(available_, available_->row(item), chosen_); });
    connect(chosen_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { MoveItem(chosen_, chosen_->row(item), available_); });
    connect(ok_, &QPushButton::clicked, this, &TfrmExportFields::onOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("字段列表："), this), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("您选择的字段："), this), 0, 2);
    lists->addWidget(available_, 1, 0);
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    for (QPushButton* b : {all_, add_, remove_, clear_})
        moves->addWidget(b);
    moves->addStretch();
    lists->addLayout(moves, 1, 1);
    lists->addWidget(chosen_, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(buttons);
}

// Refills the list instead of moving items, so an order the user had built gives way to that of
// ExportFieldCaptions().
void TfrmExportFields::chooseAll() {
    available_->clear();
    chosen_->clear();
    chosen_->addItems(ExportFieldCaptions());
}

void TfrmExportFields::chooseSelected() {
    MoveItem(available_, available_->currentRow(), chosen_);
}

// The caption goes to the end of the available list, not back to its former place; returnAll()
// restores the standard order.
void TfrmExportFields::returnSelected() {
    MoveItem(chosen_, chosen_->currentRow(), available_);
}

void TfrmExportFields::returnAll() {
    chosen_->clear();
    available_->clear();
    available_->addItems(ExportFieldCaptions());
}

void TfrmExportFields::onOk() {
    // An empty choice must not be accepted, because callers take empty text for a cancelled
    // picker.
    if (chosen_->count() == 0) {
        ShowWarning(this, QStringLiteral("请至少选择一个字段"));
        return;
    }
    QStringList captions;
    for (int i = 0; i < chosen_->count(); ++i)
        captions << chosen_->item(i)->text();
    // Joined with the same comma the constructor splits at, so the result can be passed to Pick()
    // again as the starting choice.
    result_ = captions.join(QLatin1Char(','));
    accept();
}

// exec() blocks until the dialog is closed; the text is copied out before the local picker is
// destroyed.
QString TfrmExportFields::Pick(const QString& fieldList, QWidget* parent) {
    TfrmExportFields picker(fieldList, parent);
    return picker.exec() == QDialog::Accepted ? picker.fieldList() : QString();
}

}  // namespace torvane

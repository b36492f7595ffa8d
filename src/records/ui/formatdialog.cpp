/*
 * Builds the formatting dialog and drives one formatting run from it. The constructor lays out the
 * widgets; accept() gathers them into a FormatChoice through choice(), hands that and the chosen
 * range to FormatRecords, and reports the outcome. The run happens inside accept(), so running_
 * marks the stretch in which both accept() and reject() do nothing. changed_ is written only after
 * a successful run, before the dialog closes with Accepted.
 */
#include "records/ui/formatdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/messagebox.h"

namespace torvane {
namespace {

QListWidget* LayoutList(const char* objectName) {
    auto* list = new QListWidget;
    list->setObjectName(QString::fromLatin1(objectName));
    for (const char* layout : NumberLayouts())
        list->addItem(QString::fromUtf8(layout));
    // No layout at first; a click on the chosen one with Ctrl held chooses none again.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setCurrentRow(-1);
    return list;
}

// Reads the selection, not the current row: after a Ctrl+click deselects an item, Qt still keeps
// it as the current row, so currentRow() would report a layout that is no longer chosen. -1 stands
// for no layout; otherwise the row equals the index in NumberLayouts(), because LayoutList adds
// the items in that order.
int ChosenLayout(const QListWidget* list) {
    const QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
}

}  // namespace

TfrmFormat::TfrmFormat(AppContext& context, const ToolContext& tool, QWidget* parent)
    : QDialog(parent), app_(context) {
    setWindowTitle(QStringLiteral("格式化记录"));
    setObjectName(QStringLiteral("frmFormat"));

    auto* heading = new QLabel(QStringLiteral("格式化记录将通过修补操作对采集到的企业名录进行格式化处理。"));
    heading->setWordWrap(true);

    auto* fields = new QGroupBox(QStringLiteral("字段输出格式"));
    auto* grid = new QGridLayout(fields);
    lstTel = LayoutList("lstTel");
    lstFax = LayoutList("lstFax");
    chkEmail = new QCheckBox(QStringLiteral("全部转化为小写字母"));
    chkEmail->setObjectName(QStringLiteral("chkEmail"));
    chkUrl = new QCheckBox(QStringLiteral("全部转化为小写字母"));
    chkUrl->setObjectName(QStringLiteral("chkUrl"));
    grid->addWidget(new QLabel(QStringLiteral("电话格式：")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("传真格式：")), 0, 1);
    grid->addWidget(lstTel, 1, 0);
    grid->addWidget(lstFax, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Email格式：")), 2, 0);
    grid->addWidget(chkEmail, 3, 0);
    grid->addWidget(new QLabel(QStringLiteral("网址格式：")), 2, 1);
    grid->addWidget(chkUrl, 3, 1);

    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(new QLabel(QStringLiteral("数据范围：")));
    // RangeChoice needs the dialog and the row that takes its widgets, so it is held in an
    // optional and built only here. accept() dereferences range_ without a test and relies on this
    // line.
    range_.emplace(this, rangeRow, tool, KeywordPageCategory::KeywordEngines);
    rangeRow->addStretch();
    rbAll = range_->all;
    rbEngine = range_->engine;
    rbCategory = range_->category;

    lblProgress = new QLabel;
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    btnOK = DialogButton(QStringLiteral("确定(&O)"), QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = DialogButton(QStringLiteral("取消(&C)"), QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &TfrmFormat::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmFormat::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblProgress, 1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(fields, 1);
    layout->addLayout(rangeRow);
    layout->addLayout(buttons);
    setMinimumSize(440, 400);
}

FormatChoice TfrmFormat::choice() const {
    FormatChoice c;
    c.telLayout = ChosenLayout(lstTel);
    c.faxLayout = ChosenLayout(lstFax);
    c.lowerEmail = chkEmail->isChecked();
    c.lowerUrl = chkUrl->isChecked();
    return c;
}

void TfrmFormat::accept() {
    if (running_)
        return;
    const FormatChoice c = choice();
    if (!c.any()) {
        ShowWarning(this, QString::fromUtf8(kNothingToFormat));
        return;
    }
    btnOK->setEnabled(false);
    running_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Result<RewriteOutcome> changed = FormatRecords(
        app_.store(), app_.dataFolder(), c, range_->scope(), [this](long long done, long long total) {
            lblProgress->setText(QStringLiteral("正在处理：%1/%2").arg(done).arg(total));
            // The run blocks the window; paint the line without handling input.
            lblProgress->repaint();
        });
    // Undone before either message box, so that the box appears with the normal cursor. Qt stacks
    // override cursors, so each setOverrideCursor needs its own restore.
    QApplication::restoreOverrideCursor();
    running_ = false;
    btnOK->setEnabled(true);
    if (!changed) {
        // One transaction: no record was changed.
        ShowWarning(this, QStringLiteral("格式化记录失败：%1").arg(changed.status().message()));
        return;
    }
    changed_ = changed->records;
    ShowInfo(this, QStringLiteral("格式化记录完成\n共改写 %1 个值；%2 个号码不是一个固定电话号码（手机号码、"
                                  "多个号码或文字），保持原样")
                       .arg(changed->valuesChanged)
                       .arg(changed->valuesLeft));
    QDialog::accept();
}

// In QDialog, Escape and the window's close button end up here too, so ignoring the call while
// running_ is set keeps the dialog open until FormatRecords returns.
void TfrmFormat::reject() {
    if (!running_)
        QDialog::reject();
}

}  // namespace torvane

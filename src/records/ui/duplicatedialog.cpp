/*
 * Runs the duplicate filter as a wizard of three stacked pages: choice, run and report. The next
 * button drives it: on the first page it checks the field chosen and starts the run, on the last
 * it accepts the dialog. The run happens inside that click on the calling thread, so its progress
 * callback paints the window itself. Cancelling is routed through one override that depends on the
 * page shown and on a flag held during the run. A failed run leads back to the first page, a
 * finished one keeps its result for the caller.
 */
#include "records/ui/duplicatedialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "records/duplicates.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

// The values are used as indexes into the page stack, so they must keep the order in which the
// constructor adds the pages.
enum Page { kChoosePage, kRunPage, kDonePage };

}  // namespace

TfrmDuplicate::TfrmDuplicate(AppContext& context, const ToolContext& tool, QWidget* parent)
    : QDialog(parent), app_(context) {
    setWindowTitle(QStringLiteral("过滤重复数据"));
    setObjectName(QStringLiteral("frmDuplicate"));

    // Page 1: field and range.
    auto* choose = new QWidget;
    auto* chooseLayout = new QVBoxLayout(choose);
    chooseLayout->addWidget(new QLabel(QStringLiteral("请选择过滤重复字段：")));
    lstField = new QListWidget;
    lstField->setObjectName(QStringLiteral("lstField"));
    chooseLayout->addWidget(lstField, 1);
    auto* rangeBox = new QGroupBox(QStringLiteral("过滤范围"));
    // Filled only now because the choice needs the group box's layout; run() asks it for the scope
    // later.
    range_.emplace(this, new QHBoxLayout(rangeBox), tool, KeywordPageCategory::None);
    rbAll = range_->all;
    rbEngine = range_->engine;
    rbCategory = range_->category;
    chooseLayout->addWidget(rangeBox);
    chooseLayout->addWidget(new QLabel(QStringLiteral("点击\"下一步\"开始过滤")));

    // Page 2: the run.
    auto* running = new QWidget;
    auto* runLayout = new QVBoxLayout(running);
    runLayout->addWidget(new QLabel(QStringLiteral("正在查询重复记录")));
    progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("progress"));
    // Position 0 means that no step has been reported yet; showStep() sets a step's enum value
    // plus one.
    progress->setRange(0, 3);
    progress->setValue(0);
    runLayout->addWidget(progress);
    lblProgress = new QLabel;
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    runLayout->addWidget(lblProgress);
    runLayout->addStretch();

    // Page 3: the report.
    auto* done = new QWidget;
    auto* doneLayout = new QVBoxLayout(done);
    doneLayout->addWidget(new QLabel(QStringLiteral("过滤重复操作完成，请点击\"完成\"按钮.")));
    lblReport = new QLabel;
    lblReport->setObjectName(QStringLiteral("lblReport"));
    doneLayout->addWidget(lblReport);
    doneLayout->addStretch();

    pages = new QStackedWidget;
    pages->addWidget(choose);
    pages->addWidget(running);
    pages->addWidget(done);

    btnNext = DialogButton(QStringLiteral("下一步(&N)>"), QStringLiteral("btnNext"));
    btnNext->setDefault(true);
    btnCancel = DialogButton(QStringLiteral("取消(&C)"), QStringLiteral("btnCancel"));
    // Both buttons lead to this class's own handlers, so no click closes the dialog past the
    // checks in next() and reject().
    connect(btnNext, &QPushButton::clicked, this, &TfrmDuplicate::next);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmDuplicate::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addLayout(ButtonRow(btnNext, btnCancel));
    setMinimumSize(380, 320);

    // The rows are added in the order of choices_, and run() relies on that to turn a row into a
    // field. If reading fails the list stays empty, so next() can't get past its selection check.
    const Result<std::vector<DuplicateFieldChoice>> choices = DuplicateFieldChoices(app_.store().engines());
    if (choices) {
        choices_ = *choices;
        for (const DuplicateFieldChoice& c : choices_)
            lstField->addItem(c.caption);
    } else {
        ShowWarning(this, QStringLiteral("字段读取失败：%1").arg(choices.status().message()));
    }
}

void TfrmDuplicate::next() {
    switch (pages->currentIndex()) {
        case kChoosePage:
            // Qt keeps the current row apart from the selection, so a row can be current without
            // being highlighted. Both are checked, which also guarantees run() a row that is not
            // negative.
            if (lstField->currentRow() < 0 || lstField->selectedItems().isEmpty()) {
                ShowInfo(this, QStringLiteral("请选择过滤字段"));
                lstField->setFocus();
                return;
            }
            run();
            return;
        case kDonePage:
            accept();
            return;
        default:
            return;
    }
}

// Called back by RemoveDuplicates while run() is still on the stack. With done 20 and total 50 the
// label ends in "20/50".
void TfrmDuplicate::showStep(DuplicateStep step, long long done, long long total) {
    const QString label =
        step == DuplicateStep::Counted ? QStringLiteral("正在统计名录数量：") : QStringLiteral("正在查询：");
    lblProgress->setText(QStringLiteral("%1%2/%3").arg(label).arg(done).arg(total));
    // A step whose enum value is 1 moves the bar to 2.
    progress->setValue(static_cast<int>(step) + 1);
    // The run blocks the window (as the filter always has); paint the step without handling input.
    repaint();
}

void TfrmDuplicate::run() {
    // The field and the scope are read before the page turns; the row is a valid index because
    // next() has checked it.
    const CompanyField field = choices_[static_cast<size_t>(lstField->currentRow())].field;
    const RecordScope scope = range_->scope();
    pages->setCurrentIndex(kRunPage);
    btnNext->setEnabled(false);
    progress->setValue(0);
    lblProgress->setText(QStringLiteral("正在查询："));
    // Control does not return to the event loop before the filter starts, so the new page has to
    // be painted here.
    repaint();

    // While this is set reject() ignores requests to close, so the dialog can't end under the
    // running filter.
    running_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Result<DuplicateRemoval> removal = RemoveDuplicates(
        app_.store(), app_.dataFolder(), field, scope,
        [this](DuplicateStep step, long long done, long long total) { showStep(step, done, total); });
    // Balances the override above before a message box can open; otherwise the wait cursor would
    // stay over the whole application.
    QApplication::restoreOverrideCursor();
    running_ = false;

    if (!removal) {
        // Nothing was deleted: back to the choice.
        ShowWarning(this, QStringLiteral("过滤重复数据失败：%1").arg(removal.status().message()));
        pages->setCurrentIndex(kChoosePage);
        btnNext->setEnabled(true);
        return;
    }
    removal_ = *removal;
    lblReport->setText(DuplicateReport(removal_));
    pages->setCurrentIndex(kDonePage);
    btnNext->setText(QStringLiteral("完成(&C)"));
    btnNext->setEnabled(true);
    btnNext->setFocus();
    // Nothing is left to cancel.
    btnCancel->setEnabled(false);
    // The two failures kept inside a successful result only warn: the report page stays and the
    // dialog still ends as accepted.
    if (!removal_.copyFailure.ok())
        ShowWarning(this,
                    QStringLiteral("引擎的结果数未能写入引擎表：%1").arg(removal_.copyFailure.message()));
    if (!removal_.logFailure.ok())
        ShowWarning(this, QStringLiteral("操作日志未能写入：%1").arg(removal_.logFailure.message()));
}

// The cancel button, Escape and closing the window all arrive here, as QDialog sends the last two
// through reject().
void TfrmDuplicate::reject() {
    if (running_)
        return;
    // The cancel button is disabled by now, but Escape and the window's close box still work. They
    // count as finishing, so the caller gets Accepted for a run that did take place.
    if (pages->currentIndex() == kDonePage) {
        accept();
        return;
    }
    if (AskYesNo(this, QStringLiteral("过滤操作尚未完成，您确定要退出吗?")))
        QDialog::reject();
}

}  // namespace torvane

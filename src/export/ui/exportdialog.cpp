/*
 * Turns the user's choices of file, fields and records into a CompanyFilter and a column list,
 * then runs one ExportJob twice: first to count the records, then to write them. Control passes
 * from onOk() to startCount(), and through the job's finished signal to onCounted(), startExport()
 * and, by the same signal, onExported(). counting_ tells the two runs apart. filter_, columns_ and
 * file_ are set before the first run and must stay unchanged until the second has ended, because
 * the job's functions read them away from the window thread.
 */
#include "export/ui/exportdialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "export/exportjob.h"
#include "export/recordexport.h"
#include "export/ui/fieldpicker.h"
#include "records/recordquery.h"
#include "store/company.h"
#include "widgets/enginepicker.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

const QString kWritten = QString::fromUtf8(kExportWrittenText);
const QString kFailed = QString::fromUtf8(kExportFailedText);
const QString kDatabaseWritten = QStringLiteral("导出数据操作完成!");
const QString kDatabaseFailed = QStringLiteral("导出数据失败! 请检查该文件是否正在使用中");

// Chooses the wording of the messages: a database file has its own pair, every other kind shares
// the general one.
bool IsDatabase(const QString& file) {
    return KindOfExportFile(file) == ExportFileKind::Sqlite;
}

// The button starts without a parent; it gets one from the layout, at once or when that layout is
// added to another that belongs to a widget.
QRadioButton* AddChoice(QButtonGroup* group, QLayout* layout, const QString& text) {
    auto* button = new QRadioButton(text);
    group->addButton(button);
    layout->addWidget(button);
    return button;
}

// The ids of the engine field: the picker's comma-separated list.
std::vector<long long> IdsOf(const QString& text) {
    // Parts that are not whole numbers are dropped without a message: "12, x,,40" gives 12 and 40.
    // Empty text gives an empty list, which buildExport() refuses for picked engines.
    std::vector<long long> ids;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const long long id = part.trimmed().toLongLong(&ok);
        if (ok)
            ids.push_back(id);
    }
    return ids;
}

QString FileNames(const QStringList& paths) {
    QStringList names;
    for (const QString& path : paths)
        names << QFileInfo(path).fileName();
    return names.join(QStringLiteral("、"));
}

// The texts cut to fit a cell: where each one is (record, column caption, file).
QString CutNotice(const ExportResult& result) {
    QString text = QStringLiteral("\n以下文字超过单元格所能容纳的32767个字符，已截断：");
    // The last arg() call fills %2 and %3 in one pass, so a percent sign in a caption cannot be
    // mistaken for the place of the file name.
    for (const CutText& cut : result.cuts)
        text += QStringLiteral("\n第%1条记录的“%2”（%3）")
                    .arg(cut.record)
                    .arg(QString::fromStdString(HeadingCaption(cut.column)), QFileInfo(cut.file).fileName());
    // cuts may list fewer places than cutCount counts: 25 cuts with 20 listed leave 5 for the
    // closing line. The cast keeps the subtraction signed.
    const long long more = result.cutCount - static_cast<long long>(result.cuts.size());
    if (more > 0)
        text += QStringLiteral("\n另有%1处文字已截断").arg(more);
    return text;
}

}  // namespace

QString ExportWrittenDetail(const ExportResult& result) {
    QString text = QStringLiteral("共导出 %1 条记录").arg(result.written);
    if (result.files.size() > 1)
        text += QStringLiteral("，分为 %1 个文件：%2").arg(result.files.size()).arg(FileNames(result.files));
    return text;
}

// Old files are named only when at least one new file was written; otherwise the error text stands
// alone.
QString ExportFailedDetail(const ExportResult& result) {
    QString text = result.error;
    if (!result.files.isEmpty()) {
        text += QStringLiteral("\n已经写入的文件：") + FileNames(result.files);
        if (!result.oldFiles.isEmpty())
            text += QStringLiteral("\n仍是以前导出的文件：") + FileNames(result.oldFiles);
    }
    return text;
}

// An extension offered here must be one KindOfExportFile() recognises, since buildExport() turns
// the others away.
QStringList ExportFileFilters() {
    return {QStringLiteral("公司信息Excel文件(*.xls)"), QStringLiteral("公司信息数据库文件(*.db)"),
            QStringLiteral("公司信息文本文件(*.txt)"), QStringLiteral("公司信息Excel 2007文件(*.xlsx)"),
            QStringLiteral("公司信息CSV文件(*.csv)")};
}

TfrmExport::TfrmExport(AppContext& context, const ExportOrigin& origin, QWidget* parent)
    : QDialog(parent), app_(context), origin_(origin) {
    setWindowTitle(QStringLiteral("导出数据"));
    auto* heading = new QLabel(QStringLiteral("导出数据功能可以按您的要求自定义导出多种数据"), this);

    edtFile_ = new QLineEdit(this);
    edtFile_->setReadOnly(true);
    btnBrowse_ = new QPushButton(QStringLiteral("浏览"), this);
    cboFields_ = new QComboBox(this);
    // The default entries come first and keep their places; customFields() relies on this to
    // recognise the user's own lists by index.
    cboFields_->addItems(DefaultFieldEntries());
    btnCustom_ = new QPushButton(QStringLiteral("自定义"), this);
    auto* form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("导出文件："), this), 0, 0);
    form->addWidget(edtFile_, 0, 1);
    form->addWidget(btnBrowse_, 0, 2);
    form->addWidget(new QLabel(QStringLiteral("导出字段："), this), 1, 0);
    form->addWidget(cboFields_, 1, 1);
    form->addWidget(btnCustom_, 1, 2);

    grpSites_ = new QGroupBox(QStringLiteral("导出网站："), this);
    auto* sites = new QButtonGroup(this);
    auto* sitesLayout = new QGridLayout(grpSites_);
    auto* sitesRow = new QHBoxLayout;
    rbAllEngines_ = AddChoice(sites, sitesRow, QStringLiteral("全部引擎"));
    rbCategory_ = AddChoice(sites, sitesRow, QStringLiteral("当前分类"));
    rbEngine_ = AddChoice(sites, sitesRow, QStringLiteral("当前引擎"));
    sitesRow->addStretch();
    sitesLayout->addLayout(sitesRow, 0, 0, 1, 3);
    auto* pickedRow = new QHBoxLayout;
    rbPicked_ = AddChoice(sites, pickedRow, QStringLiteral("指定引擎"));
    edtEngines_ = new QLineEdit(grpSites_);
    edtEngines_->setReadOnly(true);
    edtEngines_->installEventFilter(this);
    btnPick_ = new QPushButton(QStringLiteral("选择"), grpSites_);
    pickedRow->addWidget(edtEngines_, 1);
    pickedRow->addWidget(btnPick_);
    sitesLayout->addLayout(pickedRow, 1, 0, 1, 3);

    grpRange_ = new QGroupBox(QStringLiteral("数据范围："), this);
    auto* range = new QButtonGroup(this);
    auto* rangeLayout = new QHBoxLayout(grpRange_);
    rbAllRecords_ = AddChoice(range, rangeLayout, QStringLiteral("全部数据"));
    rbNewRecords_ = AddChoice(range, rangeLayout, QStringLiteral("最新数据"));
    rbToday_ = AddChoice(range, rangeLayout, QStringLiteral("当天搜索数据"));
    rangeLayout->addStretch();
    rbAllRecords_->setChecked(true);

    grpScope_ = new QGroupBox(QStringLiteral("导出范围："), this);
    auto* scope = new QButtonGroup(this);
    auto* scopeLayout = new QHBoxLayout(grpScope_);
    rbQuery_ = AddChoice(scope, scopeLayout, QStringLiteral("查询结果"));
    rbFolder_ = AddChoice(scope, scopeLayout, QStringLiteral("当前收藏夹"));
    scopeLayout->addStretch();
    rbQuery_->setChecked(true);

    btnOk_ = new QPushButton(QStringLiteral("确定(&O)"), this);
    btnCancel_ = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnOk_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    progress_ = new QProgressBar(this);
    progress_->setVisible(false);
    // The bar is fed by polling the job ten times a second, so the exporting thread never has to
    // touch a widget.
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(100);
    job_ = new ExportJob(this);

    auto* layout = new QVBoxLayout(this);
    // The dialog follows its size hint, so it shrinks or grows when groups are hidden or the
    // progress bar appears, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addWidget(grpSites_);
    layout->addWidget(grpRange_);
    layout->addWidget(grpScope_);
    layout->addLayout(buttons);
    layout->addWidget(progress_);
    edtFile_->setMinimumWidth(320);

    // What the main window passed: the current engine, or a query result shown.
    if (origin_.engineId > 0) {
        rbEngine_->setChecked(true);
    } else {
        // Without a selected engine this choice is closed to the user and the category takes its
        // place as the default.
        rbEngine_->setEnabled(false);
        rbCategory_->setChecked(true);
    }
    // A query result replaces the choice of sites and range by the choice between that result and
    // the folder. buildExport() makes the same distinction, so hidden buttons are not read.
    const bool query = origin_.query.has_value();
    grpSites_->setVisible(!query);
    grpRange_->setVisible(!query);
    grpScope_->setVisible(query);
    rbFolder_->setEnabled(origin_.folderId > 0);
    // Called by hand because the toggled signal is connected only below, after the starting choice
    // was made.
    updatePickButton();

    connect(btnBrowse_, &QPushButton::clicked, this, &TfrmExport::browse);
    connect(btnCustom_, &QPushButton::clicked, this, &TfrmExport::customFields);
    connect(btnPick_, &QPushButton::clicked, this, &TfrmExport::pickEngines);
    connect(rbPicked_, &QRadioButton::toggled, this, &TfrmExport::updatePickButton);
    connect(btnOk_, &QPushButton::clicked, this, &TfrmExport::onOk);
    // During an export this button only stops the job and the dialog stays open. Esc and the
    // window's close button go through reject(), which also closes the dialog afterwards.
    connect(btnCancel_, &QPushButton::clicked, this, [this] {
        if (isExporting())
            job_->cancel();
        else
            reject();
    });
    connect(progressTimer_, &QTimer::timeout, this, [this] {
        const int most = progress_->maximum();
        // A maximum of 0 is Qt's busy display. Once the branch below has switched to it, later
        // ticks end here.
        if (counting_ || most == 0)
            return;  // busy
        // The cast below cannot overflow: it is reached only when done is less than the bar's int
        // maximum.
        const long long done = job_->recordsDone();
        // Once every record is written the export completes its files and marks the records as
        // exported, which takes seconds on a large set: the bar shows that work goes on.
        if (done >= most)
            progress_->setRange(0, 0);
        else
            progress_->setValue(static_cast<int>(done));
    });
    // Both runs end in this signal. onCounted() clears counting_ before it starts the second run,
    // so the next signal goes to onExported().
    connect(job_, &ExportJob::finished, this, [this] {
        if (counting_)
            onCounted();
        else
            onExported();
    });
}

// The job's functions capture this and write count_ and result_, so the thread must have ended
// before the members are destroyed.
TfrmExport::~TfrmExport() {
    job_->cancel();
    job_->wait();
}

// The disabled OK button counts as well: between the two runs, while the question about splitting
// is open, the job is idle but the export is not over.
bool TfrmExport::isExporting() const {
    return job_->isRunning() || !btnOk_->isEnabled();
}

void TfrmExport::reject() {
    if (isExporting()) {
        // The dialog closes once the export has stopped and removed its partial file.
        closeWhenDone_ = true;
        job_->cancel();
        return;
    }
    QDialog::reject();
}

// The event is passed on rather than consumed, so the field still receives its focus.
bool TfrmExport::eventFilter(QObject* watched, QEvent* event) {
    // Entering the engine field chooses "指定引擎".
    if (watched == edtEngines_ && event->type() == QEvent::FocusIn)
        rbPicked_->setChecked(true);
    return QDialog::eventFilter(watched, event);
}

void TfrmExport::updatePickButton() {
    btnPick_->setEnabled(rbPicked_->isChecked());
}

void TfrmExport::browse() {
    const QString file =
        GetSaveFileName(this, {.caption = QStringLiteral("导出数据"), .filters = ExportFileFilters()});
    if (!file.isEmpty())
        edtFile_->setText(file);
}

void TfrmExport::customFields() {
    // The picker starts with the fields of a list chosen before (not with an entry of its own).
    const bool custom = cboFields_->currentIndex() >= DefaultFieldEntries().size();
    const QString current = cboFields_->currentText();
    const QString chosen = TfrmExportFields::Pick(custom ? current : QString(), this);
    // Empty text means the picker was cancelled; the present choice then stays.
    if (chosen.isEmpty() || chosen == current)
        return;
    // A list chosen before is selected again instead of being added twice. The match is exact, so
    // the same captions in another order make a new entry.
    int index = cboFields_->findText(chosen);
    if (index < 0) {
        cboFields_->addItem(chosen);
        index = cboFields_->count() - 1;
    }
    cboFields_->setCurrentIndex(index);
}

// The field holds the picker's text as it came; IdsOf() parses it later. A cancelled picker leaves
// the earlier engines in place.
void TfrmExport::pickEngines() {
    const QString ids = TfrmTaskList::pick(app_.store().engines(), this);
    if (!ids.isEmpty())
        edtEngines_->setText(ids);
}

// Checks run in the order file, file type, fields, engines, filter, and the first failure shows
// its message and ends. The outputs are assigned only after all have passed, so on false they keep
// their old values.
bool TfrmExport::buildExport(CompanyFilter* filter, std::vector<std::string>* columns) {
    const QString file = edtFile_->text();
    if (file.isEmpty()) {
        ShowWarning(this, QStringLiteral("导出文件不能为空!"));
        edtFile_->setFocus();
        return false;
    }
    // An extension no export writes would write nothing: say so instead.
    if (KindOfExportFile(file) == ExportFileKind::None) {
        ShowWarning(
            this,
            QStringLiteral("不能导出这种类型的文件，请选择扩展名为 .xls、.db、.txt、.xlsx 或 .csv 的文件"));
        edtFile_->setFocus();
        return false;
    }
    const std::optional<std::vector<std::string>> chosen = ExportColumnsOf(cboFields_->currentText());
    if (!chosen) {
        ShowWarning(this, QStringLiteral("导出字段不能为空，请重新输入"));
        cboFields_->setFocus();
        return false;
    }
    ExportCondition condition;
    if (origin_.query) {
        condition.records = rbFolder_->isChecked() ? FolderFilter(origin_.folderId) : *origin_.query;
    } else {
        using Sites = ExportCondition::Sites;
        // Category is what remains when none of the other three buttons is checked; All is the
        // same kind of remainder for the range below.
        condition.sites = rbAllEngines_->isChecked() ? Sites::All
                          : rbEngine_->isChecked()   ? Sites::Engine
                          : rbPicked_->isChecked()   ? Sites::Picked
                                                     : Sites::Category;
        condition.engineId = origin_.engineId;
        condition.industryId = origin_.industryId;
        condition.regionId = origin_.regionId;
        condition.pickedIds = IdsOf(edtEngines_->text());
        if (condition.sites == Sites::Picked && condition.pickedIds.empty()) {
            ShowWarning(this, QStringLiteral("您选择了按指定引擎导出，请选择您要导出的引擎"));
            edtEngines_->setFocus();
            return false;
        }
        using Range = ExportCondition::Range;
        condition.range = rbNewRecords_->isChecked() ? Range::New
                          : rbToday_->isChecked()    ? Range::Today
                                                     : Range::All;
    }
    // The date is read once, when "确定(&O)" is pressed; counting and writing both use the filter
    // built from it, even if midnight passes in between.
    const Result<CompanyFilter> built =
        ExportFilter(app_.store().engines(), condition, app_.settings().teskEngineId, QDate::currentDate());
    if (!built) {
        ShowWarning(this, (IsDatabase(file) ? kDatabaseFailed : kFailed) + QLatin1Char('\n') +
                              built.status().message());
        return false;
    }
    *filter = *built;
    *columns = *chosen;
    return true;
}

void TfrmExport::onOk() {
    if (isExporting())
        return;
    if (!buildExport(&filter_, &columns_))
        return;
    // The path is copied because the job's function may not read a widget from its own thread.
    file_ = edtFile_->text();
    setBusy(true);
    startCount();
}

// Switches the whole dialog between idle and exporting; isExporting() reads the button state set
// here. Going idle leaves the bar visible, so the caller decides whether it shows a full bar or is
// reset.
void TfrmExport::setBusy(bool busy) {
    btnOk_->setEnabled(!busy);
    if (busy) {
        setCursor(Qt::BusyCursor);
        progress_->reset();
        progress_->setRange(0, 0);  // busy until the records are counted
        progress_->setVisible(true);
        progressTimer_->start();
    } else {
        unsetCursor();
        progressTimer_->stop();
    }
}

// counting_ must be set before the job starts, since the timer and the finished handler both read
// it.
void TfrmExport::startCount() {
    counting_ = true;
    job_->start([this](const ExportProgress&) { count_ = app_.store().companies().count(filter_); });
}

void TfrmExport::onCounted() {
    counting_ = false;
    // The count ignores its ExportProgress, so a cancel takes effect only here, after the count
    // has returned. It is tested before count_, which may hold a valid number all the same.
    if (job_->cancelRequested()) {
        setBusy(false);
        progress_->reset();
        if (closeWhenDone_)
            QDialog::reject();
        return;
    }
    if (!count_) {
        setBusy(false);
        ShowWarning(this, (IsDatabase(file_) ? kDatabaseFailed : kFailed) + QLatin1Char('\n') +
                              count_.status().message());
        return;
    }
    // Only .xls files lead to the question. At the 60000 records it names, exactly 60000 pass
    // without it and 60001 ask; answering no abandons the export before anything is written.
    if (KindOfExportFile(file_) == ExportFileKind::Xls && *count_ > kXlsRecordsPerFile &&
        !AskYesNo(this, QStringLiteral("系统检测到您导出的数据超过60000条, 将自动分成多个文件导出"))) {
        setBusy(false);
        progress_->reset();
        return;
    }
    startExport();
}

void TfrmExport::startExport() {
    // The count is clamped to what the bar can show: 0 becomes 1, because a range of 0 to 0 would
    // mean busy, and 3000000000 becomes INT_MAX.
    progress_->setRange(0, static_cast<int>(std::min<long long>(std::max<long long>(*count_, 1), INT_MAX)));
    progress_->setValue(0);
    const QDateTime now = QDateTime::currentDateTime();
    // now is captured by value because this function returns while the job still runs. The log
    // entry is made in the same run, after the records, so it has the final result_.
    job_->start([this, now](const ExportProgress& progress) {
        result_ = ExportRecords(app_.store().companies(), filter_, columns_, file_, now, progress);
        LogExport(app_.store().log(), result_);
    });
}

// Ends the busy state first, so the timer no longer moves the bar while a message is open.
void TfrmExport::onExported() {
    setBusy(false);
    const bool database = IsDatabase(file_);
    switch (result_.status) {
        case ExportResult::Status::Written: {
            // Whatever the count was, 1 of 1 gives a full bar and ends the busy display the timer
            // may have switched on.
            progress_->setRange(0, 1);
            progress_->setValue(1);
            QString text =
                (database ? kDatabaseWritten : kWritten) + QLatin1Char('\n') + ExportWrittenDetail(result_);
            if (result_.cutCount > 0)
                text += CutNotice(result_);
            if (!result_.markError.isEmpty())
                text += QStringLiteral("\n但导出的记录未能标记为已导出：") + result_.markError;
            // The file is written in either case; cut texts or records left unmarked only turn the
            // notice into a warning.
            if (!result_.markError.isEmpty() || result_.cutCount > 0)
                ShowWarning(this, text);
            else
                ShowInfo(this, text);
            if (!result_.logError.isEmpty())
                ShowWarning(this, QStringLiteral("操作日志未能写入：") + result_.logError);
            break;
        }
        case ExportResult::Status::NoRecords:
            progress_->reset();
            ShowInfo(this, QString::fromUtf8(kExportNoRecordsText));
            break;
        case ExportResult::Status::Cancelled:
            progress_->reset();
            break;
        case ExportResult::Status::Failed:
        case ExportResult::Status::NoKeyColumn:
            ShowWarning(this, (database ? kDatabaseFailed : kFailed) + QLatin1Char('\n') +
                                  ExportFailedDetail(result_));
            break;
    }
    // Listeners hear of the end after the messages are closed, and before the dialog closes if
    // reject() was called during the export.
    emit exportFinished(result_);
    if (closeWhenDone_)
        QDialog::reject();
}

}  // namespace torvane

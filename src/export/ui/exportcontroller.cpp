/*
 * Connects the export menu actions to the export dialog and to the contact list exports. The
 * dialog is modal, while a list export is handed to an ExportJob, one at a time. exportList
 * collects what the job needs, disables the list actions and starts it; the job leaves its outcome
 * in listResult_, and onListExported then restores the window and reports that outcome.
 */
#include "export/ui/exportcontroller.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

#include "export/exportjob.h"
#include "records/recordview.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"

namespace torvane {

ExportController::ExportController(AppContext& context, RecordView& view, QWidget* window, OriginProbe origin)
    : QObject(window), app_(context), view_(view), window_(window), probe_(std::move(origin)) {
    actExport_ = new QAction(QStringLiteral("导出数据(&E)"), this);
    actToolbar_ = new QAction(QStringLiteral("导出数据"), this);
    for (QAction* a : {actExport_, actToolbar_})
        connect(a, &QAction::triggered, this, &ExportController::openExportDialog);
    const std::pair<const char*, ContactList> lists[] = {
        {"导出邮件列表(&M)", ContactList::Email},  {"导出电话列表(&P)", ContactList::Tel},
        {"导出传真列表(&F)", ContactList::Fax},    {"导出手机号码列表(&M)", ContactList::Mobile},
        {"导出自定义信息", ContactList::Template},
    };
    for (const auto& [text, list] : lists) {
        auto* a = new QAction(QString::fromUtf8(text), this);
        // list = list gives the lambda its own copy, as the loop variable is gone when the action
        // fires.
        connect(a, &QAction::triggered, this, [this, list = list] { exportList(list); });
        listActions_ << a;
    }
    job_ = new ExportJob(this);
    connect(job_, &ExportJob::finished, this, &ExportController::onListExported);
    // The current favourites folder: the one the result view showed last.
    connect(&view_, &RecordView::pageLoaded, this, [this] {
        // A page that shows no folder leaves the previous id in place, which origin() falls back
        // on.
        if (view_.showsFolder())
            lastFolder_ = view_.folderId();
    });
}

// The job's function writes to members of this object, so it must have ended before they are
// destroyed.
ExportController::~ExportController() {
    job_->cancel();
    job_->wait();
}

// Asks the probe anew on each call; a folder id of zero or less counts as none and is replaced by
// the last folder shown.
ExportOrigin ExportController::origin() const {
    ExportOrigin o = probe_ ? probe_() : ExportOrigin();
    if (o.folderId <= 0)
        o.folderId = lastFolder_;
    return o;
}

void ExportController::openExportDialog() {
    TfrmExport dialog(app_, origin(), window_);
    dialog.exec();
}

bool ExportController::isListExportRunning() const {
    return job_->isRunning();
}

// True only when a job was started: false while one is running, without an engine id above zero,
// or when the file dialog gives no name.
bool ExportController::exportList(ContactList list) {
    if (job_->isRunning() || origin().engineId <= 0)
        return false;
    const QString file = GetSaveFileName(
        window_, {.caption = QStringLiteral("导出列表"), .filters = {QStringLiteral("文本文件(*.txt)")}});
    if (file.isEmpty())
        return false;
    // The whole record set of the result view; without one there is nothing to write.
    std::optional<CompanyFilter> filter;
    if (view_.hasView())
        filter = view_.source().filter();
    // Kept as a member so that the warning in onListExported quotes the template this job used,
    // even if the setting changes meanwhile.
    listTemplate_ = app_.settings().exportFormat;
    for (QAction* a : listActions_)
        a->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Captures copies, because exportList returns while the job may still be running. A missing
    // filter also goes through the job, so that NoRecords reaches onListExported like the other
    // outcomes.
    job_->start([this, filter, list, file, lineTemplate = listTemplate_](const ExportProgress& progress) {
        if (!filter) {
            listResult_ = ExportResult();
            listResult_.status = ExportResult::Status::NoRecords;
            return;
        }
        listResult_ =
            ExportContactList(app_.store().companies(), *filter, list, lineTemplate, file, progress);
        LogExport(app_.store().log(), listResult_);
    });
    return true;
}

void ExportController::onListExported() {
    // Undoes the cursor and the disabled actions set by exportList, before a message box opens and
    // for each status alike.
    QApplication::restoreOverrideCursor();
    for (QAction* a : listActions_)
        a->setEnabled(true);
    switch (listResult_.status) {
        case ExportResult::Status::Written:
            ShowInfo(window_, QString::fromUtf8(kExportWrittenText) + QLatin1Char('\n') +
                                  ExportWrittenDetail(listResult_));
            // The exported file stands even when the log entry failed, so this warning comes in
            // addition to the success message.
            if (!listResult_.logError.isEmpty())
                ShowWarning(window_, QStringLiteral("操作日志未能写入：") + listResult_.logError);
            break;
        case ExportResult::Status::NoRecords:
            ShowInfo(window_, QString::fromUtf8(kExportNoRecordsText));
            break;
        case ExportResult::Status::Cancelled:
            break;
        case ExportResult::Status::NoKeyColumn:
            // The template names no contact field first: nothing can be written, and the user
            // learns why instead of finding no file.
            ShowWarning(
                window_,
                QStringLiteral("导出格式“%1”不是以可导出的字段开头，没有导出任何数据").arg(listTemplate_));
            break;
        case ExportResult::Status::Failed:
            ShowWarning(window_, QString::fromUtf8(kExportFailedText) + QLatin1Char('\n') +
                                     ExportFailedDetail(listResult_));
            break;
    }
    // Sent for each status, including Cancelled, which shows no message.
    emit listExportFinished(listResult_);
}

}  // namespace torvane

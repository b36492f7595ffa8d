/*
 * Carries out the print commands by joining template, records and window. Label and envelope
 * commands load their template, remember the range, write the log entry and open a preview of the
 * laid-out result; the column report builds its template from the columns and reuses the
 * remembered range. customise opens the designer on the same template file. The windows delete
 * themselves on closing, so a returned pointer is valid only while its window is open.
 */
#include "reports/ui/reportprinting.h"

#include <QLoggingCategory>

#include <optional>

#include "reports/reportlayout.h"
#include "reports/ui/reportpreview.h"
#include "reports/ui/templatedesigner.h"
#include "util/log.h"
#include "widgets/messagebox.h"

namespace torvane::reports {
namespace {

QString ReportTitle(TemplateKind kind) {
    return kind == TemplateKind::Labels ? QStringLiteral("标签") : QStringLiteral("信封");
}

// The template of the kind, or nothing: quietly when the file is not there, with a warning (and a log
// line) when it cannot be read or is no valid template.
std::optional<ReportTemplate> LoadOrTell(QWidget* owner, const QString& path) {
    // The outcome decides who hears of it: a missing file gives only an info line in the log,
    // while the unreadable and invalid cases leave the switch for the shared warning below.
    LoadedTemplate loaded = LoadTemplateFile(path);
    switch (loaded.outcome) {
        case LoadedTemplate::Loaded:
            return std::move(loaded.report);
        case LoadedTemplate::Missing:
            qCInfo(logRecords).noquote() << "no report template" << path;
            return std::nullopt;
        case LoadedTemplate::Unreadable:
        case LoadedTemplate::Invalid:
            break;
    }
    qCWarning(logRecords).noquote() << "report template refused:" << loaded.error;
    ShowWarning(owner, QStringLiteral("无法使用报表模板：%1").arg(loaded.error));
    return std::nullopt;
}

// The preview takes over the layout and is shown without blocking, so the caller goes on while it
// is open.
ReportPreviewDialog* ShowPreview(QWidget* owner, ReportLayout layout, const QString& title) {
    auto* preview = new ReportPreviewDialog(std::move(layout), title, owner);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->show();
    return preview;
}

}  // namespace

ReportPrinting::ReportPrinting(QString dataFolder, WriteLog writeLog)
    : dataFolder_(std::move(dataFolder)), writeLog_(std::move(writeLog)) {}

ReportPreviewDialog* ReportPrinting::printLabels(QWidget* owner, const ReportData& data, RecordRange range) {
    return printTemplate(owner, TemplateKind::Labels, data, range);
}

ReportPreviewDialog* ReportPrinting::printEnvelopes(QWidget* owner, const ReportData& data,
                                                    RecordRange range) {
    return printTemplate(owner, TemplateKind::Envelopes, data, range);
}

ReportPreviewDialog* ReportPrinting::printTemplate(QWidget* owner, TemplateKind kind, const ReportData& data,
                                                   RecordRange range) {
    // Loading comes first so that a failed command changes nothing: if envelopes for the current
    // record find no template, range_ keeps its earlier value and no entry is written.
    const std::optional<ReportTemplate> report = LoadOrTell(owner, templatePath(kind));
    if (!report)
        return nullptr;
    range_ = range;
    // The callback may be empty, and calling an empty std::function would throw. The entry is
    // written when the preview opens, whatever the user then does in it.
    if (writeLog_)
        writeLog_(PrintLogType(kind, range));
    return ShowPreview(owner, LayoutReport(*report, data, range), ReportTitle(kind));
}

// Needs no template file, so unlike the other commands it has no nullptr result.
ReportPreviewDialog* ReportPrinting::printColumnReport(QWidget* owner, const ReportData& data) {
    return ShowPreview(owner, LayoutReport(ColumnReport(data.columns), data, range_), QStringLiteral("报表"));
}

TemplateDesignerDialog* ReportPrinting::customise(QWidget* owner, TemplateKind kind, const ReportData& data) {
    const QString path = templatePath(kind);
    std::optional<ReportTemplate> report = LoadOrTell(owner, path);
    if (!report)
        return nullptr;
    // The designer gets the path along with the template, so saving writes back to the file that
    // was just loaded.
    auto* designer = new TemplateDesignerDialog(kind, path, std::move(*report), data, owner);
    designer->setAttribute(Qt::WA_DeleteOnClose);
    designer->setWindowModality(Qt::WindowModal);
    designer->show();
    return designer;
}

}  // namespace torvane::reports

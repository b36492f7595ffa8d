// The query tool's print commands (its menu "打印(&P)"): labels and envelopes from the templates
// "rpt.rmf" and "cover.rmf" of the data folder, the column report of the grid's visible columns, and
// the designers that edit the two templates.
//
// The main window keeps one ReportPrinting for its lifetime and hands every command the records of
// its current page (ReportData: the columns in grid order with their captions, widths and
// visibility, the records' values in that order, and the index of the current record):
//
//   menu item        call
//   "打印当前标签"     printLabels(window, data, RecordRange::Current)
//   "打印所有标签"     printLabels(window, data, RecordRange::All)
//   "打印报表(&R)"     printColumnReport(window, data)
//   "报表自定义"       customise(window, TemplateKind::Labels, data)
//   "打印当前信封"     printEnvelopes(window, data, RecordRange::Current)
//   "打印所有信封"     printEnvelopes(window, data, RecordRange::All)
//   "信封自定义"       customise(window, TemplateKind::Envelopes, data)
//
// Each print command shows a preview window (not modal; it deletes itself when closed) from which
// the user prints on a printer or writes a PDF file. The label and envelope commands set the range
// of records that the column report prints too (all records until the first of them): after
// "打印当前信封" the column report shows the current record only.
//
// Every command reloads its template, so a template saved in a designer counts at the next command.
// A template file that is not there makes its commands do nothing; one that cannot be read or is not
// a valid template is shown to the user in a warning naming the file, the line and the reason, and
// logged.
#pragma once

#include <QString>

#include <functional>

#include "reports/reportdata.h"
#include "reports/reportfiles.h"

class QWidget;

namespace torvane::reports {

class ReportPreviewDialog;
class TemplateDesignerDialog;

class ReportPrinting {
public:
    // The operation-log call of the query tool, given the entry's type ("打印标签", "打印信封",
    // "打印所有信封"); the note is empty.
    using WriteLog = std::function<void(const QString& type)>;

    // dataFolder holds the template files.
    ReportPrinting(QString dataFolder, WriteLog writeLog);

    // Labels or envelopes of the range's records: sets the range, writes the log entry and shows the
    // preview. nullptr when the template is missing or invalid (nothing is logged then).
    ReportPreviewDialog* printLabels(QWidget* owner, const ReportData& data, RecordRange range);
    ReportPreviewDialog* printEnvelopes(QWidget* owner, const ReportData& data, RecordRange range);

    // The visible columns as a table, over the range the last label or envelope command set.
    ReportPreviewDialog* printColumnReport(QWidget* owner, const ReportData& data);

    // The designer of the kind's template ("报表自定义" for the labels, "信封自定义" for the
    // envelopes), window-modal; it saves the template file. data gives the fields it offers and the
    // records of its preview. nullptr when the template is missing or invalid.
    TemplateDesignerDialog* customise(QWidget* owner, TemplateKind kind, const ReportData& data);

    // The range the column report prints.
    RecordRange range() const { return range_; }
    QString templatePath(TemplateKind kind) const { return TemplateFilePath(dataFolder_, kind); }

private:
    ReportPreviewDialog* printTemplate(QWidget* owner, TemplateKind kind, const ReportData& data,
                                       RecordRange range);

    QString dataFolder_;
    WriteLog writeLog_;
    RecordRange range_ = RecordRange::All;
};

}  // namespace torvane::reports

// The template files of the query tool's print commands, in the data folder: the label template
// "rpt.rmf" and the envelope template "cover.rmf"; and the column report, built from the grid's
// visible columns at every use.
#pragma once

#include <QString>

#include <optional>

#include "reports/reportdata.h"
#include "reports/reporttemplate.h"

namespace torvane::reports {

enum class TemplateKind { Labels, Envelopes };

// "rpt.rmf" or "cover.rmf".
QString TemplateFileName(TemplateKind kind);
// The template file of the kind in the data folder.
QString TemplateFilePath(const QString& dataFolder, TemplateKind kind);

// The type of the operation-log entry a print command writes: "打印标签" for both label commands,
// "打印信封" for the current envelope and "打印所有信封" for all envelopes.
QString PrintLogType(TemplateKind kind, RecordRange range);

struct LoadedTemplate {
    enum Outcome { Loaded, Missing, Unreadable, Invalid };
    Outcome outcome = Missing;
    std::optional<ReportTemplate> report;  // when Loaded
    QString error;  // Unreadable: the file and the system's reason; Invalid: the file, the line and why
};

// Reads and parses a template file. A file that is not there is Missing (the print commands then do
// nothing); one larger than a template can sensibly be (1 MiB) is Invalid.
LoadedTemplate LoadTemplateFile(const QString& path);

// Writes the template to path, replacing the file whole or not at all. Returns the file and the
// reason when it cannot be written (the old file stays as it was), empty text otherwise.
QString SaveTemplateFile(const QString& path, const ReportTemplate& report);

// The column report of the visible columns, in order: a header band with their captions and a data
// band with their fields, each as wide as the grid column (pixels at 96 per inch), on an A4 page,
// turned to landscape when the columns are wider than a portrait page and narrowed to the page when
// wider than a landscape one.
ReportTemplate ColumnReport(const std::vector<ReportColumn>& columns);

}  // namespace torvane::reports

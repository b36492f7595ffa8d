#include "export/exportfile.h"

#include <QFileInfo>

namespace torvane {

ExportFileKind KindOfExportFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    auto is = [&](const char* extension) {
        return suffix.compare(QLatin1String(extension), Qt::CaseInsensitive) == 0;
    };
    if (is("xls"))
        return ExportFileKind::Xls;
    if (is("xlsx"))
        return ExportFileKind::Xlsx;
    if (is("csv"))
        return ExportFileKind::Csv;
    if (is("txt"))
        return ExportFileKind::Text;
    if (is("db"))
        return ExportFileKind::Sqlite;
    return ExportFileKind::None;
}

ExportResult WriteExportFile(RowSource& source, const QString& path, const ExportProgress& progress) {
    switch (KindOfExportFile(path)) {
        case ExportFileKind::Xls:
            return WriteXls(source, path, progress);
        case ExportFileKind::Xlsx:
            return WriteXlsx(source, path, progress);
        case ExportFileKind::Csv:
            return WriteCsv(source, path, progress);
        case ExportFileKind::Text:
            return WriteText(source, path, progress);
        case ExportFileKind::Sqlite:
        case ExportFileKind::None:
            break;
    }
    return UnknownExportKind(path);
}

ExportResult UnknownExportKind(const QString& path) {
    ExportResult result;
    result.error = QStringLiteral("%1: no export writes files of this kind").arg(path);
    return result;
}

}  // namespace torvane

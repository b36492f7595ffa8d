/*
 * Picks a writer by the extension of the path and runs it only when the source has something to
 * give. WriteExportFile settles the kind first, so a refused extension reads no record. It then
 * wraps the source in FirstRecordAhead, which fetches one record early and replays it to the
 * writer, so the writer still sees the full sequence.
 */
#include "export/exportfile.h"

#include <QFileInfo>

namespace torvane {
namespace {

// A source whose first record is read before the writer starts, to learn whether there is one.
class FirstRecordAhead final : public RowSource {
public:
    explicit FirstRecordAhead(RowSource& source) : source_(source), first_(source.Next(row_)) {}
    // A failed first fetch does not count as none: Next hands the failure on to the writer.
    bool none() const { return first_ == Fetch::End; }
    const std::vector<ExportedColumn>& columns() const override { return source_.columns(); }
    Fetch Next(ExportRow& row) override {
        if (given_)
            return source_.Next(row);
        given_ = true;
        row.swap(row_);
        return first_;
    }
    std::string error() const override { return source_.error(); }

private:
    RowSource& source_;
    ExportRow row_;
    // Must stay declared after source_ and row_: members are initialised in declaration order, and
    // the fetch that fills this one uses both.
    const Fetch first_;
    bool given_ = false;
};

}  // namespace

ExportFileKind KindOfExportFile(const QString& path) {
    // Only the part after the last dot counts: "list.old.CSV" has the suffix "CSV" and is Csv.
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
    if (is("jsonl"))
        return ExportFileKind::JsonLines;
    if (is("db"))
        return ExportFileKind::Sqlite;
    return ExportFileKind::None;
}

ExportResult WriteExportFile(RowSource& source, const QString& path, const ExportProgress& progress) {
    using Writer = ExportResult (*)(RowSource&, const QString&, const ExportProgress&);
    Writer write = nullptr;
    switch (KindOfExportFile(path)) {
        case ExportFileKind::Xls:
            write = WriteXls;
            break;
        case ExportFileKind::Xlsx:
            write = WriteXlsx;
            break;
        case ExportFileKind::Csv:
            write = WriteCsv;
            break;
        case ExportFileKind::Text:
            write = WriteText;
            break;
        case ExportFileKind::JsonLines:
            write = WriteJsonLines;
            break;
        // A database file is refused here too; WriteRecords sends that kind to the store before it
        // gets this far.
        case ExportFileKind::Sqlite:
        case ExportFileKind::None:
            return UnknownExportKind(path);
    }
    FirstRecordAhead records(source);
    if (records.none()) {
        ExportResult result;
        result.status = ExportResult::Status::NoRecords;
        return result;
    }
    return write(records, path, progress);
}

ExportResult UnknownExportKind(const QString& path) {
    ExportResult result;
    result.error = QStringLiteral("%1: no export writes files of this kind").arg(path);
    return result;
}

}  // namespace torvane

/*
 * Exports store records to files and reports what went wrong. ExportRecords and ExportContactList
 * each pass the result of an inner function through Logged. Apart from the database export, which
 * the store carries out itself, records come from a source opened on the store, are read ahead on
 * another thread and go to a writer. LogExport is a separate step that the caller runs on the
 * finished result.
 */
#include "export/recordexport.h"

#include <memory>

#include "export/readahead.h"
#include "util/log.h"

namespace torvane {
namespace {

ExportResult Failure(const Status& status) {
    // The status needs no assignment, since a new ExportResult starts as Failed.
    ExportResult result;
    result.error = status.message();
    return result;
}

// Failures of an export reach the log as well as the one who started it.
ExportResult Logged(ExportResult result) {
    // A cancelled export or one without records is an ordinary outcome and gets no failure
    // warning.
    if (result.status == ExportResult::Status::Failed) {
        qCWarning(logRecords).noquote() << "export failed:" << result.error;
        if (!result.files.isEmpty())
            qCWarning(logRecords).noquote()
                << "files written before the failure:" << result.files.join(QStringLiteral(", "))
                << "; files left as they were:" << result.oldFiles.join(QStringLiteral(", "));
    }
    if (!result.markError.isEmpty())
        qCWarning(logRecords).noquote() << "exported records not marked:" << result.markError;
    for (const QString& line : CutTextLines(result))
        qCWarning(logRecords).noquote() << "export:" << line;
    return result;
}

ExportResult WriteRecords(CompanyStore& store, const CompanyFilter& filter,
                          const std::vector<std::string>& columns, const QString& path, const QDateTime& now,
                          const ExportProgress& progress) {
    const ExportFileKind kind = KindOfExportFile(path);
    // Refused before the store is asked for anything.
    if (kind == ExportFileKind::None)
        return UnknownExportKind(path);
    if (kind == ExportFileKind::Sqlite) {
        const Result<DatabaseExport> written = store.exportDatabase(
            filter, columns, path, now,
            [&](long long done) { return !progress || progress(done) == ExportReply::Continue; });
        if (!written)
            return Failure(written.status());
        ExportResult result;
        result.records = written->records;
        // Tested before the record count, so an export cancelled before its first record is
        // reported as cancelled and not as NoRecords.
        if (written->cancelled) {
            result.status = ExportResult::Status::Cancelled;
            result.error = QStringLiteral("%1: cancelled").arg(path);
            return result;
        }
        if (written->records == 0) {
            result.status = ExportResult::Status::NoRecords;
            return result;
        }
        result.status = ExportResult::Status::Written;
        result.written = written->records;
        result.files << path;
        // A marking failure leaves the status Written, because the file itself is there.
        result.markError = written->markFailure.message();
        return result;
    }
    Result<std::unique_ptr<CompanyRecordSource>> source = store.openRecords(filter, columns);
    if (!source)
        return Failure(source.status());
    ReadAheadSource records(**source);
    ExportResult result = WriteExportFile(records, path, progress);
    // The reading thread may still be using the source when the writer gives up early; it has to
    // be joined before markExported touches the same source.
    records.Finish();
    // Records are marked only after the file is complete. A failed or cancelled export leaves them
    // unmarked, so an export of the records not exported yet can still pick them up.
    if (result.ok())
        result.markError = (*source)->markExported(now).message();
    return result;
}

ExportResult WriteContactList(CompanyStore& store, const CompanyFilter& filter, ContactList list,
                              const QString& lineTemplate, const QString& path,
                              const ExportProgress& progress) {
    // The empty column list asks for every column, so the tags of a template can name any of them.
    Result<std::unique_ptr<CompanyRecordSource>> source = store.openRecords(filter, {});
    if (!source)
        return Failure(source.status());
    // Declared after source and therefore destroyed before it: on each return the destructor joins
    // the reading thread while the source still exists. Contact lists do not mark their records as
    // exported.
    ReadAheadSource records(**source);
    switch (list) {
        case ContactList::Email:
            return ExportColumn(records, FieldInfo(CompanyField::Email).column, path, progress);
        case ContactList::Tel:
            return ExportColumn(records, FieldInfo(CompanyField::Tel).column, path, progress);
        case ContactList::Fax:
            return ExportColumn(records, FieldInfo(CompanyField::Fax).column, path, progress);
        case ContactList::Mobile:
            return ExportColumn(records, FieldInfo(CompanyField::Mobile).column, path, progress);
        case ContactList::Template:
            break;
    }
    return ExportWithTemplate(records, lineTemplate.toStdString(), path, progress);
}

}  // namespace

QStringList CutTextLines(const ExportResult& result) {
    QStringList lines;
    for (const CutText& cut : result.cuts)
        lines << QStringLiteral("%1: record %2, column %3: text cut to the 32767 characters a cell holds")
                     .arg(cut.file)
                     .arg(cut.record)
                     .arg(QString::fromStdString(cut.column));
    // cuts holds only the first few texts while cutCount counts them all: with 25 cut and 10
    // listed, ten lines are followed by "15 more texts cut".
    const long long more = result.cutCount - static_cast<long long>(result.cuts.size());
    if (more > 0)
        lines << QStringLiteral("%1 more texts cut").arg(more);
    return lines;
}

ExportResult ExportRecords(CompanyStore& store, const CompanyFilter& filter,
                           const std::vector<std::string>& columns, const QString& path, const QDateTime& now,
                           const ExportProgress& progress) {
    return Logged(WriteRecords(store, filter, columns, path, now, progress));
}

ExportResult ExportContactList(CompanyStore& store, const CompanyFilter& filter, ContactList list,
                               const QString& lineTemplate, const QString& path,
                               const ExportProgress& progress) {
    return Logged(WriteContactList(store, filter, list, lineTemplate, path, progress));
}

void LogExport(LogStore& log, ExportResult& result) {
    // Only exports that wrote their files are entered in the operation log.
    if (!result.ok())
        return;
    const Status s = WriteLog(log, QStringLiteral("导出数据[%1]条").arg(result.records),
                              result.files.join(QStringLiteral(", ")));
    // Kept apart from status and error, so that a failed log entry does not make a written export
    // look failed.
    if (!s.ok())
        result.logError = s.message();
}

}  // namespace torvane

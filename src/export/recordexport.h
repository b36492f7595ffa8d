// Exports of stored company records: the records a filter selects, read from the company store,
// written to the file their extension asks for.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "export/exportfile.h"
#include "store/store.h"

namespace torvane {

// Exports the records of the filter, with the columns given (cominfo column names; none: every
// column but LastExport), into path as its extension asks (compared without regard to case):
// .xls, .xlsx, .csv and .txt through the writers of exportfile.h, .db as a new database file
// written by the store. A filter that selects no record writes no file (NoRecords); otherwise
// `written` says how many records the files hold. Once every file is complete, LastExport is set
// to `now` on the records written; when that fails the files stay and the result is Written with
// markError set.
ExportResult ExportRecords(CompanyStore& store, const CompanyFilter& filter,
                           const std::vector<std::string>& columns, const QString& path, const QDateTime& now,
                           const ExportProgress& progress = {});

// The texts an export cut to fit a cell, one line each, for the log and the command line:
// "<file>: record <n>, column <name>: text cut to the 32767 characters a cell holds", and a last
// line with the number of those not listed.
QStringList CutTextLines(const ExportResult& result);

// The list exports: e-mail addresses, telephone, fax and mobile numbers (ExportColumn), or one
// line per record from a line template (ExportWithTemplate, whose tags may name every column).
// `written` says how many lines the file holds; none gives NoRecords and no file.
enum class ContactList { Email, Tel, Fax, Mobile, Template };
ExportResult ExportContactList(CompanyStore& store, const CompanyFilter& filter, ContactList list,
                               const QString& lineTemplate, const QString& path,
                               const ExportProgress& progress = {});

// Writes a written export to the operation log ("导出数据[" n "]条", the files as the note); a
// failure is kept in result.logError. Exports that wrote nothing are not logged.
void LogExport(LogStore& log, ExportResult& result);

}  // namespace torvane

// The readers behind OpenImportSource, one per file kind; used by importfile.cpp only.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>

#include "store/rowsource.h"
#include "store/status.h"

namespace torvane::importfiles {

Result<QStringList> XlsSheets(const QString& path);
Result<std::unique_ptr<RowSource>> OpenXls(const QString& path, const QString& sheet);

Result<QStringList> XlsxSheets(const QString& path);
Result<std::unique_ptr<RowSource>> OpenXlsx(const QString& path, const QString& sheet);

Result<std::unique_ptr<RowSource>> OpenCsv(const QString& path);

Result<QStringList> SqliteTables(const QString& path);
Result<std::unique_ptr<RowSource>> OpenSqlite(const QString& path, const QString& table);

Result<QStringList> MdbTables(const QString& path);
Result<std::unique_ptr<RowSource>> OpenMdb(const QString& path, const QString& table);

// Columns named "1" … "count".
std::vector<ExportedColumn> NumberedColumns(int count);

// A spreadsheet number as the text a user sees in the cell: integral values without a fraction
// or exponent ("13800138000"), others in the shortest form that reads back the same ("2.5").
std::string NumberText(double value);

// The failure "<path>: <reason>".
Status Failure(const QString& path, const QString& reason);

// The sheet or table called name among names; the first when name is empty. A name no sheet has
// is refused.
Result<int> PickTable(const QString& path, const QStringList& names, const QString& name);

}  // namespace torvane::importfiles

// Import files: the records of a worksheet of a spreadsheet (.xls, .xlsx), of a comma-separated
// file (.csv) or of a table of a database file (.db as our export writes it, .mdb of older
// desktop databases), read one row at a time as the RowSource the export writers read. Reading
// never changes the file.
//
// Every value is text (null for an empty cell or a database null, integers of a database as
// integers): numbers of a spreadsheet come as the digits a user sees ("13800138000", "100080",
// "2.5"), so that a telephone number or a post code keeps its digits.
//
// Columns of a spreadsheet or a .csv file are named by their number ("1", "2", …): their first row
// is data like any other, and the caller decides whether it holds titles. Columns of a database
// table keep their field names. A source's column count is fixed when it is opened: the widest
// row of the sheet or file; shorter rows are filled with nulls.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "store/rowsource.h"
#include "store/status.h"

namespace torvane {

// What an import file's extension asks for, compared without regard to case.
enum class ImportFileKind { None, Xls, Xlsx, Csv, Sqlite, Mdb };
ImportFileKind KindOfImportFile(const QString& path);

// The names of the worksheets of a spreadsheet or the tables of a database, in the file's order
// (system tables left out); a .csv file has one table, its file name without the extension.
// An error names the file and the reason.
Result<QStringList> ImportTables(const QString& path);

// The rows of one worksheet or table (the first when table is empty).
Result<std::unique_ptr<RowSource>> OpenImportSource(const QString& path, const QString& table = {});

// Files of a kind no reader takes, or larger than a real import file is (2 GiB), are refused with
// this reason before anything is read.
inline constexpr long long kImportFileSizeLimit = 2LL << 30;

}  // namespace torvane

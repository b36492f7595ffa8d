// What the spreadsheet writers share: one file per so many records, named once the number of
// records is known, and the value of a cell.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "export/exportfile.h"
#include "export/outputfile.h"
#include "store/rowsource.h"

namespace torvane {

// One spreadsheet file of a format, written into its OutputFile's temporary file.
class SheetFile {
public:
    virtual ~SheetFile() = default;
    virtual OutputFile& output() = 0;
    // The header row (row 0).
    virtual void Start(const std::vector<ExportedColumn>& columns) = 0;
    // One record as row (1 and up).
    virtual void AddRow(std::uint32_t row, const ExportRow& values) = 0;
    // Completes and closes the temporary file.
    virtual void Finish() = 0;

    // The columns whose text the last AddRow cut to the most a cell holds.
    const std::vector<std::size_t>& cutColumns() const { return cutColumns_; }

protected:
    std::vector<std::size_t> cutColumns_;
};
using SheetFileFactory = std::function<std::unique_ptr<SheetFile>(const QString& target)>;

// Pulls every record of the source into files of recordsPerFile records each. The files are
// renamed into place after the last one is complete: under path itself when one file holds them
// all, else under the numbered names of SpreadsheetFileNames. Before the first one replaces
// anything every name is checked (OutputFile::ReplaceRefusal; the numbered ones also as their
// files start), so that a name taken by a folder fails the export with no target changed. A
// rename that fails all the same leaves the result with the files already replaced (files) and
// the targets still as they were (oldFiles).
ExportResult WriteSheetFiles(RowSource& source, const QString& path, long long recordsPerFile,
                             const SheetFileFactory& newFile, const ExportProgress& progress);

// The number an integer column's value is written as: the integer, or a text value that is a
// plain decimal integer. False for anything else (written as text).
bool CellInteger(const ExportedColumn& column, const ExportValue& value, long long* number);

// The columns a .xls or .xlsx header row shows: each column's own heading when it has one, else its
// heading caption.
std::string HeadingOf(const ExportedColumn& column);

}  // namespace torvane

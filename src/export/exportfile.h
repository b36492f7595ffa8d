// Export files: spreadsheets (.xls, .xlsx), comma-separated (.csv) and tab-separated (.txt) files
// of records, and the contact lists. Every writer streams the records of a RowSource, writes a
// temporary file beside each target and renames it into place only when it is complete: a
// failure or a cancel request leaves no partial file and no changed target behind.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/rowsource.h"

namespace torvane {

// What an export file's extension asks for, compared without regard to case (JsonLines: ".jsonl").
// Sqlite (".db") is
// the database export, written by the store; None is an extension no export writes.
enum class ExportFileKind { None, Xls, Xlsx, Csv, Text, JsonLines, Sqlite };
ExportFileKind KindOfExportFile(const QString& path);

// Called after each record with the number of records done; Cancel stops the export.
enum class ExportReply { Continue, Cancel };
using ExportProgress = std::function<ExportReply(long long recordsDone)>;

// A text longer than a spreadsheet cell holds (32767 characters), written cut on a whole
// character.
struct CutText {
    long long record = 0;  // the record's number in the export, from 1
    std::string column;    // the column's name
    QString file;          // the file that holds it
};

struct ExportResult {
    enum class Status {
        Written,      // every file was written
        NoRecords,    // no record to write (a list: no record with a value): no file
        NoKeyColumn,  // the list template's first tag names no contact column: no file
        Cancelled,    // stopped by the progress callback; no file
        Failed,       // error names the file and the reason; no file, unless files says otherwise
    };
    Status status = Status::Failed;
    QString error;          // for Cancelled and Failed: "<file>: <reason>"
    long long records = 0;  // records read from the source
    long long written = 0;  // records written into the files (a list leaves out those without a value)
    // The files written, in order. When a split export fails after it has replaced some of its
    // files (Failed), those files, and in oldFiles the other targets of the export that are
    // still there as they were before it.
    QStringList files;
    QStringList oldFiles;
    // The files were written, but their records could not be marked as exported:
    // "<file>: <reason>".
    QString markError;
    // The texts cut to fit a cell: the first kListedCuts of them, and how many there were.
    static constexpr std::size_t kListedCuts = 10;
    std::vector<CutText> cuts;
    long long cutCount = 0;
    // The files were written, but the operation log could not be told so: "<file>: <reason>".
    QString logError;

    bool ok() const { return status == Status::Written; }
};

// Records a spreadsheet file holds at most: 60000 in a .xls (the header row and 60000 records
// stay below the format's 65536 rows), 1048575 in a .xlsx (its row limit less the header row).
inline constexpr long long kXlsRecordsPerFile = 60000;
inline constexpr long long kXlsxRecordsPerFile = 1048575;

// The files a spreadsheet export of that many records writes: the chosen name when they fit in
// one file, else one file per recordsPerFile records, numbered from 1 before the extension
// ("list.xls" gives "list1.xls", "list2.xls", …). The dialog asks before a split with this.
QStringList SpreadsheetFileNames(const QString& path, long long records, long long recordsPerFile);

// The .xls writer: BIFF8 workbooks of one worksheet, each held in a compound document, every
// character kept. Row 0 holds the heading captions of the columns;
// then one row per record: null as a BLANK cell, integers as RK numbers (NUMBER outside the RK
// range), everything else as text of the shared string table, cut to 32767 characters on a whole
// character (reported in cuts). A new file starts after every 60000 records, named as
// SpreadsheetFileNames tells.
ExportResult WriteXls(RowSource& source, const QString& path, const ExportProgress& progress = {});

// The .xlsx writer: the same header row and cells (null as an empty cell, integers as numbers,
// the rest as text of at most 32767 characters), 1048575 records a file.
ExportResult WriteXlsx(RowSource& source, const QString& path, const ExportProgress& progress = {});

// Comma-separated values: UTF-8 with a byte-order mark, the heading captions as the first line,
// lines ending in CR LF; a field holding a comma, a quote, CR or LF is quoted, its quotes doubled.
// A text value that starts with "=", "+", "-", "@", a tab or a CR gets an apostrophe in front, so
// that spreadsheet programs read it as text and never run it as a formula (numbers stay as they
// are).
ExportResult WriteCsv(RowSource& source, const QString& path, const ExportProgress& progress = {});

// Tab-separated text, GBK: one line per record, no header; each value followed by a tab, so every
// line ends with a tab before its CR LF. A tab, CR or LF inside a value becomes a space, so that
// a value never splits its record. Values are otherwise written as they are stored (no apostrophe
// before a formula-like value).
ExportResult WriteText(RowSource& source, const QString& path, const ExportProgress& progress = {});

// JSON lines, for scripts and pipelines: UTF-8, one JSON object a record on a line of its own
// (ending in LF), keyed by the column names, no header. Null values are null, integers numbers,
// everything else strings (bytes that are no UTF-8 become U+FFFD).
ExportResult WriteJsonLines(RowSource& source, const QString& path, const ExportProgress& progress = {});

// The failure of an export to a file whose extension no export writes.
ExportResult UnknownExportKind(const QString& path);

// The spreadsheet, comma-separated, tab-separated or JSON lines export that the file's extension
// asks for;
// Failed for any other extension (the database export is the store's). A source without a record
// writes no file (NoRecords): an export that finds nothing says so instead of handing out a file
// that holds a header alone.
ExportResult WriteExportFile(RowSource& source, const QString& path, const ExportProgress& progress = {});

// Contact list, GBK, CR LF: one line per record whose value of column (email, tel, fax, mobile)
// is not empty after trimming blanks, holding that value; duplicates stay. Lists are opened in
// spreadsheet programs: a value that would be read as a formula gets an apostrophe in front, as
// in WriteCsv. No file is written when no record has a value (NoRecords).
ExportResult ExportColumn(RowSource& source, std::string_view column, const QString& path,
                          const ExportProgress& progress = {});

// The line template of a list export with its Chinese tags ("<公司名称>", "<邮件地址>", …, the
// captions of the export's field list) turned into column tags ("<name>", "<email>", …).
std::string ColumnTagTemplate(std::string_view lineTemplate);

// The key column of a line template: the name inside its first "<" ">" pair after
// ColumnTagTemplate, when that is one of the contact columns a list can be keyed on (email,
// name, lxr, tel, fax, address, postcode, url, notefrom, mobile, jyfw, zw); else empty.
std::string TemplateKeyColumn(std::string_view lineTemplate);

// Template list, GBK, CR LF: one line per record whose key column is not empty after trimming
// blanks: the template with every tag "<column>" naming a column of the source replaced by that
// column's value. Values are inserted once: a value holding "<tel>" stays as written; a value
// that would be read as a formula gets an apostrophe in front, as in WriteCsv (the template's own
// text stays as the user wrote it). Nothing is written when no record has a key value (NoRecords)
// or for a template without a key column (NoKeyColumn).
ExportResult ExportWithTemplate(RowSource& source, std::string_view lineTemplate, const QString& path,
                                const ExportProgress& progress = {});

}  // namespace torvane

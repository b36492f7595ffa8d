// Importing records: the rows of a worksheet or table of an import file (importfile.h) stored as
// company records, each source column mapped to a record field by the caption the query tool shows.
// The query tool's import wizards and torvane-cli records import both run this, so they check and
// store alike.
//
// An import is one write transaction: the records it replaces (stored records with a name chosen
// as a duplicate) are deleted in it, its rows inserted and its log line written, and all of it
// stays only when the whole file was read; a file that fails to read part-way, a failing write or
// a cancel leaves the records as they were. A row that cannot be stored is skipped, counted and
// reported with its row number and reason; the import goes on.
//
// Threads: the functions read the file and the store on the calling thread, so a window runs them
// on a worker thread and hears of them through the hooks (called on that thread).
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "import/importfile.h"
#include "store/status.h"
#include "store/store.h"

namespace torvane {

// The captions a source column can be mapped to, in the order the import offers them. Most name a
// field of the one field table (CompanyFields' toolCaption) or "录入时期" (loaddate); the others
// (部门, 负责人, 注册资金 …) are accepted and import nothing. kNotImportedCaption clears a mapping.
const QStringList& ImportFieldCaptions();
inline constexpr char kNotImportedCaption[] = "未知字段";
inline constexpr char kNameCaption[] = "单位名称";

// The caption each source column is mapped to, in column order; empty: the column is not imported.
// Shorter than the source's columns: the columns past its end are not imported.
using ColumnMapping = std::vector<QString>;

// The mapping a row of titles gives by itself: a title that equals a caption of the list (trimmed,
// other than kNotImportedCaption) maps its column; every other column is not imported.
ColumnMapping MappingFromTitles(const std::vector<QString>& titles);

// What is wrong with a mapping; the checks run in this order and the first failing one is told.
struct MappingProblem {
    enum Kind {
        None,
        NotACaption,  // column: mapped to a text that is no caption of the list
        SameCaption,  // column and otherColumn (column < otherColumn) mapped to one caption
        NoName,       // no column is mapped to 单位名称
    };
    Kind kind = None;
    int column = 0;  // from 1
    int otherColumn = 0;
    QString caption;
    bool ok() const { return kind == None; }
};
MappingProblem CheckMapping(const ColumnMapping& mapping);
// The message a window shows: "第[3]列未设置字段对应", "列表中有两个相同的字段[电话]，请重新设置",
// "未找到[单位名称]字段，请重新设置".
QString MappingProblemText(const MappingProblem& problem);

// The first rows of a worksheet or table, to show and to map.
struct ImportPreview {
    // The source's columns: a database table's field names, or "1", "2", … for a worksheet or a
    // .csv file (whose titles, if any, are its first row).
    std::vector<QString> columnNames;
    bool namedColumns = false;               // a database table: columnNames are its titles
    std::vector<std::vector<QString>> rows;  // the first rows as text (empty for null)
    long long rowCount = 0;                  // every row of the sheet or table
    // The titles a mapping is read from: the field names of a table, else the first row.
    std::vector<QString> titles() const;
};
// Reads the whole sheet or table (to count it) and keeps its first `rows` rows. table empty: the
// first. A cancel (when cancel is set) ends it with the failure "<path>: cancelled".
Result<ImportPreview> PreviewImport(const QString& path, const QString& table, int rows = 10,
                                    const std::atomic<bool>* cancel = nullptr);

// The titles a mapping is read from, without reading further: the field names of a database
// table, else the first row of the sheet (none for an empty one). The count is the source's
// column count.
Result<std::vector<QString>> ImportTitles(const QString& path, const QString& table);

// Why a row was skipped.
enum class SkipReason {
    EmptyRow,     // no imported column holds a value
    NoName,       // the column mapped to 单位名称 is empty
    BadLoadDate,  // the column mapped to 录入时期 holds no date (detail: the text)
    Refused,      // the database refused the record (detail: its reason)
};
inline constexpr std::size_t kSkipReasonCount = 4;
// "空行", "单位名称为空", "录入时期不是日期", "数据库拒绝保存".
QString SkipReasonText(SkipReason reason);
// For the command line: "empty row", "no company name", "load date is not a date", "refused by
// the database".
const char* SkipReasonCode(SkipReason reason);

struct SkippedRow {
    long long row = 0;  // the row of the sheet or table, from 1 (a title row counts)
    SkipReason reason = SkipReason::EmptyRow;
    QString detail;
};

// What an import hears while it runs, on its own thread.
struct ImportHooks {
    // The rows read so far (a title row counts): every 256 rows and after the last.
    std::function<void(long long rowsRead)> progress;
    // Each skipped row, as it is skipped.
    std::function<void(const SkippedRow& row)> skipped;
    // Set from any thread to stop: nothing is written.
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// A row whose name a stored record has already.
struct DuplicateRow {
    long long row = 0;  // as SkippedRow::row
    QString name;
    bool operator==(const DuplicateRow&) const = default;
};
struct DuplicateSearch {
    std::vector<DuplicateRow> rows;  // in row order
    bool cancelled = false;
};
// The rows whose (trimmed) name equals the name of a stored record, found in one pass over the
// records. Refused like ImportRecords when the mapping is.
Result<DuplicateSearch> FindDuplicateRows(CompanyStore& companies, const QString& path, const QString& table,
                                          const ColumnMapping& mapping, bool titleRow,
                                          const ImportHooks& hooks = {});

struct ImportRequest {
    QString path;
    QString table;  // worksheet or table; empty: the first
    ColumnMapping mapping;
    // The first row of a worksheet or .csv file holds titles and is not imported (a database
    // table's titles are its field names: no row of it is a title).
    bool titleRow = false;
    // Values for the records when no column is mapped to 行业分类 (a hyb id), 企业规模 or 经济类别
    // (zd ids of that kind); 0: none. An id that names nothing is refused.
    int industryId = 0;
    int sizeId = 0;
    int economicTypeId = 0;
    // Names whose stored records the import replaces: they are deleted in its transaction.
    std::vector<QString> replacedNames;
};

struct ImportOutcome {
    bool cancelled = false;  // stopped by the hooks: nothing written
    long long imported = 0;
    long long skipped = 0;
    long long replaced = 0;  // stored records deleted as duplicates
    std::array<long long, kSkipReasonCount> skippedFor{};
    // The first kListedSkips skipped rows (every one goes to ImportHooks::skipped).
    static constexpr std::size_t kListedSkips = 1000;
    std::vector<SkippedRow> skippedRows;
    // Texts of columns mapped to 行业分类, 地区, 企业规模 or 经济类别 that name no category or
    // dictionary value: those records hold 0 there (a 行业分类 text is kept as the industry shown).
    long long unknownCategories = 0;
};

// Imports the rows of the request's file. Fails, writing nothing, when the file cannot be read
// (also part-way), the mapping is refused (CheckMapping, its reason in English), a default id
// names nothing, or a write fails; the failure names the file and the reason. The operation log
// gets ImportLogType's line with the import.
Result<ImportOutcome> ImportRecords(Store& store, const ImportRequest& request,
                                    const ImportHooks& hooks = {});

// The log line of an import: "从Access文件中导入数据" for database files, else "从Excel文件中导入数据".
QString ImportLogType(ImportFileKind kind);

// What a window says at the end: "导入数据完成!", then the records imported and skipped, and one
// line for each reason rows were skipped for.
QString ImportDoneText(const ImportOutcome& outcome);

// Post codes as a spreadsheet loses their leading zeros: digits shorter than six get zeros in front
// ("1008" gives "001008"); empty text and any other text stay as they are.
std::string PaddedPostcode(std::string_view text);

// A value of a column mapped to 录入时期 as loaddate stores it ("yyyy-MM-dd HH:mm"): a date, a
// date with a time ("-" or "/" between the date's parts, seconds allowed), or a spreadsheet day
// number (days since 1899-12-30, a fraction being the time of day). Empty for anything else.
std::string LoadDateOf(std::string_view text);

}  // namespace torvane

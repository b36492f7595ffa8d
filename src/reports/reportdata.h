// What a print command of the query tool prints: the records of the grid's current page, the columns
// they have and which of them the grid shows, and the current record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::reports {

// A column of the records, in the grid's order.
struct ReportColumn {
    std::string column;   // the cominfo column, such as "name"
    std::string caption;  // what the grid's header shows, such as "单位名称"
    int width = 100;      // the grid column's width in pixels (the column report's widths)
    bool visible = true;  // shown in the grid (the column report prints the visible ones)
};

// One record: its values (UTF-8) in the order of the columns.
using ReportRecord = std::vector<std::string>;

struct ReportData {
    std::vector<ReportColumn> columns;
    std::vector<ReportRecord> records;  // the page, in the grid's order
    int currentRecord = -1;             // index into records; -1 when there is none
};

// Which records a print command covers: the current record only, or all records of the page. The
// data link keeps the range the last label or envelope command set, and the column report prints it.
enum class RecordRange { Current, All };

// The records of data that the range covers, in order (none for Current without a current record).
std::vector<const ReportRecord*> RecordsInRange(const ReportData& data, RecordRange range);

// The value of the record in the column named field (compared without regard to case); empty when
// the records have no such column.
std::string FieldValue(const std::vector<ReportColumn>& columns, const ReportRecord& record,
                       std::string_view field);

}  // namespace torvane::reports

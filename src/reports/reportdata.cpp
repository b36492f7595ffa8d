/*
 * Selects the records a print command covers and looks up their values by column name, without
 * changing the data.
 */
#include "reports/reportdata.h"

#include <QString>

namespace torvane::reports {

// The pointers refer into data.records, so they hold only while data lives and that vector is
// unchanged. A current index of 3 with 3 records gives an empty result.
std::vector<const ReportRecord*> RecordsInRange(const ReportData& data, RecordRange range) {
    std::vector<const ReportRecord*> out;
    if (range == RecordRange::Current) {
        if (data.currentRecord >= 0 && data.currentRecord < static_cast<int>(data.records.size()))
            out.push_back(&data.records[static_cast<size_t>(data.currentRecord)]);
        return out;
    }
    out.reserve(data.records.size());
    for (const ReportRecord& r : data.records)
        out.push_back(&r);
    return out;
}

std::string FieldValue(const std::vector<ReportColumn>& columns, const ReportRecord& record,
                       std::string_view field) {
    const QString wanted = QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()));
    // Stops at the shorter of the two, so a column the record has no value for gives an empty
    // string.
    for (size_t i = 0; i < columns.size() && i < record.size(); ++i)
        if (QString::fromStdString(columns[i].column).compare(wanted, Qt::CaseInsensitive) == 0)
            return record[i];
    return {};
}

}  // namespace torvane::reports

// Paging through one record set of cominfo: the rows of a page, the page count and the pager.
//
// A record set is read in id order (the database's natural order). Only one page of rows is ever
// read: a page is found by seeking from the ids of a page already shown, or from either end of the
// set, never by reading past the rows before it. The set is fixed when it is first read: its
// newest id and its record count are taken together and kept, so pages stay consistent while a
// crawl adds records (Invalidate takes a new look).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "records/recordquery.h"
#include "store/company.h"
#include "store/store.h"

namespace torvane {

// Columns of the record views: those of CompanyListColumns(true).
inline constexpr int kColNumber = 0;
// The column of a company field.
constexpr int RecordColumnOf(CompanyField field) {
    // "序号", the fields up to the source, "引擎ID" and "流水号ID", then the additional fields.
    return static_cast<int>(field) < static_cast<int>(CompanyField::Extra1) ? 1 + static_cast<int>(field)
                                                                            : 3 + static_cast<int>(field);
}
inline constexpr int kColName = RecordColumnOf(CompanyField::Name);
inline constexpr int kColSource = RecordColumnOf(CompanyField::Source);
inline constexpr int kColEngineId = kColSource + 1;
inline constexpr int kColId = kColSource + 2;
inline constexpr int kRecordColumnCount = RecordColumnOf(CompanyField::Extra8) + 1;

// The field a column shows; nullopt for "序号", "引擎ID" and "流水号ID".
std::optional<CompanyField> FieldOfRecordColumn(int column);

// Caption of a column: "序号", "公司名称", …, "流水号ID", "附加1" … "附加8".
QString RecordColumnCaption(int column);
// Width of a column as shown.
int RecordColumnWidth(int column);

// One row of the list: a company and its "序号".
struct RecordRow {
    Company company;
    qint64 number = 0;
    qint64 id() const { return company.id; }
    // The text of a column as shown.
    QString operator[](int column) const;
};

// Records per page: the setting MaxPerPage; a stored value below 1 counts as the default 200.
int EffectivePageSize(int maxPerPage);
// Number of pages: the record count divided by the page size, rounded up.
int PageCountOf(qint64 recordCount, int pageSize);

// The pager bar: label and the four buttons with their target pages.
struct PagerState {
    QString label;  // "第 " page "/" page count " 页"
    bool firstEnabled = false, previousEnabled = false, nextEnabled = false, lastEnabled = false;
    int firstTarget = 1, previousTarget = 0, nextTarget = 0, lastTarget = 0;
    bool operator==(const PagerState&) const = default;
};
// "第一页" and "前一页" from page 2 on; "后一页" and "最后一页" before the last page.
PagerState MakePagerState(int page, int pageCount);

// Which records a view shows.
struct RecordSource {
    enum Kind { None, Engine, Folder, Query };
    Kind kind = None;
    qint64 engineId = 0;
    qint64 folderId = 0;
    RecordQuery query;
    // The set chosen the way ShowRecords chooses it: the condition when given, else the folder
    // when above 0, else the engine when above 0, else none.
    static RecordSource Choose(qint64 engineId, const std::optional<RecordQuery>& condition, qint64 folderId);
    CompanyFilter filter() const;
};

// One page as loaded.
struct RecordPage {
    bool ok = true;  // false: a query failed; rows are empty
    int page = 1;
    int pageCount = 0;
    qint64 recordCount = 0;
    int pageSize = 200;
    std::vector<RecordRow> rows;
};

// A record set and what is known of its pages.
//
// A query by company name asks the store's name index (when it can answer) for the ids of the
// records it finds. A query by name alone is then the list of those ids, counted at once and paged
// by slicing the list; with further criteria the ids bound the rows the other criteria are checked
// on, when they are few enough to bind.
class RecordSet {
public:
    RecordSet() = default;
    RecordSet(CompanyStore* store, RecordSource source, int pageSize);

    bool isValid() const { return store_ && source_.kind != RecordSource::None; }
    const RecordSource& source() const { return source_; }
    int pageSize() const { return pageSize_; }

    // Reads the page (kept between 1 and the page count). The first call also counts the set.
    RecordPage load(int page);

    // Asks the name index, once per count (load and loadFirstUncounted ask it themselves).
    void lookUpNames();
    // True while the set is the list of ids the name index found.
    bool isListed() const { return listed_.has_value(); }

    // Counting a set whose filter searches text inside columns reads every record of the table.
    // Such a set can show its first page before it is counted (pageCount and recordCount are
    // then -1), and be counted on another thread with countRecords, whose result setCount takes.
    bool isCounted() const { return count_.has_value(); }
    bool countIsSlow() const;
    // The first page without the count; a first page shorter than a page holds the whole set,
    // which is then counted (isCounted() true).
    RecordPage loadFirstUncounted();
    // The newest id of the set (taken on first use); nullopt when cominfo cannot be read.
    std::optional<qint64> ceiling();
    const CompanyFilter& filter() const { return filter_; }
    // Takes a count made for this ceiling; false when the set has moved on since.
    bool setCount(qint64 ceiling, qint64 count);
    // Why the last read failed; ok when it did not.
    const Status& lastError() const { return error_; }

    // Forgets the count and the page bounds: the next load counts again and sees newer records.
    void invalidate();

    // How the last load found its page (for tests and the benchmark): the number of rows it
    // stepped over by OFFSET (0 when it sought from a known page or an end of the set).
    qint64 lastSkipped() const { return lastSkipped_; }

private:
    bool snapshot();
    bool readRows(const IdBounds& bounds, bool descending, int limit, std::vector<RecordRow>* rows,
                  const CompanyFilter* filter = nullptr);
    std::optional<qint64> idAt(const IdBounds& bounds, bool descending, qint64 skip);
    bool readListed(qint64 first, int rows, std::vector<RecordRow>* out);

    CompanyStore* store_ = nullptr;
    RecordSource source_;
    CompanyFilter filter_;
    bool namesLookedUp_ = false;
    // The ids of a query by name alone, as the name index found them.
    std::optional<std::vector<long long>> listed_;
    int pageSize_ = 200;
    std::optional<qint64> count_;
    std::optional<qint64> ceiling_;
    // First and last id of each page read since the count.
    std::map<int, std::pair<qint64, qint64>> bounds_;
    qint64 lastSkipped_ = 0;
    Status error_;
};

// The detail panel "客户信息": caption and text of each field, the last being the link
// "信息来源：" with the source address.
struct DetailField {
    QString caption;
    QString text;
};
std::vector<DetailField> RecordDetail(const Company& company);

// The operation-log line of a deletion of records: type "删除数据[" n "]条", and what deleted them
// as the note (empty for records deleted as such).
QString DeletionLogType(long long records);
// Writes that line, stamped now.
Status LogDeletion(LogStore& log, long long records, const QString& note);

// The address a double-click on a row opens: its source ("来源") when the row has all its cells
// and the source begins with "http"; empty otherwise.
QString SourceAddressToOpen(const QString& source, bool rowComplete = true);

}  // namespace torvane

// The query form "数据查询" as data, its checks, and the record filters of the three record sources
// (one engine's records, a favourites folder, a query). A filter is data (store.h); the store turns
// it into its query with every value bound as a parameter.
#pragma once

#include <array>

#include <QDate>
#include <QString>

#include "store/store.h"

namespace torvane {

// One check box of the query form with its edit field.
struct QueryField {
    bool ticked = false;
    QString text;
    bool operator==(const QueryField&) const = default;
};

struct RecordQuery {
    // The fields in the order the form shows them.
    enum Field { Name, Contact, Position, Tel, Mobile, Fax, Email, Address, Scope, Source, kFieldCount };
    std::array<QueryField, kFieldCount> fields;
    // "搜索时间": records stored from `from` at 0:00 through the day after `to` at 0:00.
    bool timeTicked = false;
    QDate from, to;

    QueryField& operator[](Field f) { return fields[static_cast<size_t>(f)]; }
    const QueryField& operator[](Field f) const { return fields[static_cast<size_t>(f)]; }
    bool operator==(const RecordQuery&) const = default;
};

// Caption of a field's check box ("公司名称", "联 系 人", …, "数据来源").
QString QueryFieldCaption(RecordQuery::Field field);
// The company field a field of the form searches.
CompanyField QueryFieldOf(RecordQuery::Field field);

// Result of the checks on "查询(&S)": an empty message means the query may run.
struct QueryCheck {
    enum Focus { None, EndDate };
    QString message;
    Focus focus = None;
    bool ok() const { return message.isEmpty(); }
};
// A ticked search time whose end date lies before its start date finds nothing: the form says so
// instead of showing an empty list.
QueryCheck CheckQuery(const RecordQuery& query);

// The conjunction of the ticked criteria in the order search time, source, name, address, contact,
// position, business scope, telephone, fax, mobile, e-mail. A ticked field whose text is blank
// after trimming is left out; the others require the column to contain the text as typed. No
// criterion selects every record.
CompanyFilter QueryFilter(const RecordQuery& query);
CompanyFilter EngineFilter(qint64 engineId);
CompanyFilter FolderFilter(qint64 folderId);

// The bounds of the search-time criterion as stored in loaddate: `from` at 0:00 and the day after
// `to` at 0:00 ("yyyy-MM-dd HH:mm").
QString LoadDateFrom(const QDate& from);
QString LoadDateTo(const QDate& to);

}  // namespace torvane

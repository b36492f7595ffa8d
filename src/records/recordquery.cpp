/*
 * Turns the input of the query form into a CompanyFilter and checks its dates. Two constant tables
 * drive it: one maps a form field to its company field, the other fixes the order in which
 * criteria join the filter. The functions keep no state. QueryFilter takes the dates as they come,
 * so CheckQuery has to be asked first.
 */
#include "records/recordquery.h"

#include <QDateTime>
#include <QStringList>

namespace torvane {

namespace {

// The fields of the form, in the order of RecordQuery::Field.
constexpr CompanyField kFields[RecordQuery::kFieldCount] = {
    CompanyField::Name,   CompanyField::Contact, CompanyField::Position, CompanyField::Tel,
    CompanyField::Mobile, CompanyField::Fax,     CompanyField::Email,    CompanyField::Address,
    CompanyField::Scope,  CompanyField::Source};

// The order in which the criteria are joined.
constexpr RecordQuery::Field kConditionOrder[] = {
    RecordQuery::Source, RecordQuery::Name, RecordQuery::Address, RecordQuery::Contact, RecordQuery::Position,
    RecordQuery::Scope,  RecordQuery::Tel,  RecordQuery::Fax,     RecordQuery::Mobile,  RecordQuery::Email};

QString LoadDateText(const QDateTime& when) {
    // Zero-padded from year down to minute, so comparing two such texts as strings also compares
    // their times.
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace

QString QueryFieldCaption(RecordQuery::Field field) {
    return QString::fromUtf8(FieldInfo(kFields[field]).queryCaption);
}

CompanyField QueryFieldOf(RecordQuery::Field field) {
    return kFields[field];
}

QueryCheck CheckQuery(const RecordQuery& query) {
    QueryCheck check;
    // Equal dates pass, because the end bound reaches to the next midnight; a null date on either
    // side skips the comparison.
    if (query.timeTicked && query.from.isValid() && query.to.isValid() && query.to < query.from) {
        check.message = QStringLiteral("结束日期不能早于开始日期");
        check.focus = QueryCheck::EndDate;
    }
    return check;
}

QString LoadDateFrom(const QDate& from) {
    return LoadDateText(QDateTime(from, QTime(0, 0)));
}

QString LoadDateTo(const QDate& to) {
    // addDays carries over the end of a month: 31 March gives the bound "04-01 00:00" of the same
    // year.
    return LoadDateText(QDateTime(to.addDays(1), QTime(0, 0)));
}

CompanyFilter QueryFilter(const RecordQuery& query) {
    CompanyFilter filter;
    if (query.timeTicked)
        filter.loadedBetween = std::make_pair(LoadDateFrom(query.from), LoadDateTo(query.to));
    for (const RecordQuery::Field f : kConditionOrder) {
        const QueryField& field = query[f];
        if (!field.ticked || field.text.trimmed().isEmpty())
            continue;
        filter.contains.emplace_back(QueryFieldOf(f), field.text);
    }
    return filter;
}

CompanyFilter EngineFilter(qint64 engineId) {
    CompanyFilter f;
    f.engineId = engineId;
    return f;
}

CompanyFilter FolderFilter(qint64 folderId) {
    CompanyFilter f;
    f.folderId = folderId;
    return f;
}

}  // namespace torvane

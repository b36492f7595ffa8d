#include "records/recordquery.h"

#include <QDateTime>
#include <QStringList>

#include "store/companies.h"
#include "store/tables.h"

namespace torvane {

namespace {

struct FieldInfo {
    const char* caption;
    const char* column;
};

// In the order of RecordQuery::Field.
constexpr FieldInfo kFields[RecordQuery::kFieldCount] = {
    {"公司名称", "name"}, {"联 系 人", "lxr"},     {"职务", "zw"},     {"联系电话", "tel"},
    {"手机", "mobile"},   {"传真号码", "fax"},     {"Email", "email"}, {"通信地址", "address"},
    {"经营范围", "jyfw"}, {"数据来源", "notefrom"}};

// The order in which the criteria are joined.
constexpr RecordQuery::Field kConditionOrder[] = {
    RecordQuery::Source, RecordQuery::Name, RecordQuery::Address, RecordQuery::Contact, RecordQuery::Position,
    RecordQuery::Scope,  RecordQuery::Tel,  RecordQuery::Fax,     RecordQuery::Mobile,  RecordQuery::Email};

QString Sql(const char* text) {
    return QString::fromLatin1(text);
}

}  // namespace

QString QueryFieldCaption(RecordQuery::Field field) {
    return QString::fromUtf8(kFields[field].caption);
}

const char* QueryFieldColumn(RecordQuery::Field field) {
    return kFields[field].column;
}

QueryCheck CheckQuery(const RecordQuery& query) {
    QueryCheck check;
    if (query.timeTicked && query.from.isValid() && query.to.isValid() && query.to < query.from) {
        check.message = QStringLiteral("结束日期不能早于开始日期");
        check.focus = QueryCheck::EndDate;
    }
    return check;
}

QString ContainsPattern(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += QLatin1Char('%');
    for (const QChar c : text) {
        if (c == QLatin1Char('!') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('!');
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

QString LoadDateFrom(const QDate& from) {
    return LoadDateText(QDateTime(from, QTime(0, 0)));
}

QString LoadDateTo(const QDate& to) {
    return LoadDateText(QDateTime(to.addDays(1), QTime(0, 0)));
}

RecordFilter QueryFilter(const RecordQuery& query) {
    RecordFilter filter;
    QStringList terms;
    if (query.timeTicked) {
        terms << Sql(tables::records::kLoadedBetween);
        filter.params.insert(QStringLiteral(":loadfrom"), LoadDateFrom(query.from));
        filter.params.insert(QStringLiteral(":loadto"), LoadDateTo(query.to));
    }
    for (const RecordQuery::Field f : kConditionOrder) {
        const QueryField& field = query[f];
        if (!field.ticked || field.text.trimmed().isEmpty())
            continue;
        const QString column = Sql(QueryFieldColumn(f));
        terms << Sql(tables::records::kContains).arg(column);
        filter.params.insert(QStringLiteral(":like_") + column, ContainsPattern(field.text));
    }
    filter.sql = terms.isEmpty() ? Sql(tables::records::kAll) : terms.join(QStringLiteral(" AND "));
    return filter;
}

RecordFilter EngineFilter(qint64 engineId) {
    return {Sql(tables::records::kOfEngine), {{QStringLiteral(":engineid"), engineId}}};
}

RecordFilter FolderFilter(qint64 folderId) {
    return {Sql(tables::records::kOfFolder), {{QStringLiteral(":favid"), folderId}}};
}

}  // namespace torvane

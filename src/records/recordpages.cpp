#include "records/recordpages.h"

#include <algorithm>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include "records/nameindex.h"
#include "store/database.h"
#include "store/tables.h"

namespace torvane {

namespace {

QString Sql(const char* text) {
    return QString::fromLatin1(text);
}

void Bind(QSqlQuery& q, const QVariantMap& params) {
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(it.key(), it.value());
}

// Page numbers are ints: a larger set shows this many pages at most.
constexpr qint64 kMaxPages = 0x7fffffff;

// Ids found in the name index that bound the rows of further criteria, at most: beyond this, the
// bound list costs more to read than the records it spares.
constexpr size_t kMaxBoundIds = 50000;

// Ids as a JSON array, the form json_each reads.
QString JsonIds(const qint64* ids, size_t count) {
    QString json;
    json.reserve(static_cast<qsizetype>(count * 9 + 2));
    json += QLatin1Char('[');
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            json += QLatin1Char(',');
        json += QString::number(ids[i]);
    }
    json += QLatin1Char(']');
    return json;
}

}  // namespace

QString RecordColumnCaption(int column) {
    static const char* const kCaptions[kColExtra1] = {
        "序号", "公司名称", "联系电话", "传真",     "联系地址", "邮政编码", "联系人", "职务",
        "手机", "主营业务", "邮件地址", "公司主页", "简介",     "来源",     "引擎ID", "流水号ID"};
    if (column < 0 || column >= kRecordColumnCount)
        return {};
    if (column < kColExtra1)
        return QString::fromUtf8(kCaptions[column]);
    return QStringLiteral("附加%1").arg(column - kColExtra1 + 1);
}

int RecordColumnWidth(int column) {
    static const int kWidths[] = {150, 100, 100, 180, 60, 100, 60, 90, 120, 100, 100, 120};
    if (column == kColNumber)
        return 60;
    if (column >= kColName && column <= kColProfile)
        return kWidths[column - kColName];
    return 100;
}

int EffectivePageSize(int maxPerPage) {
    return maxPerPage >= 1 ? maxPerPage : 200;
}

int PageCountOf(qint64 recordCount, int pageSize) {
    if (recordCount <= 0 || pageSize <= 0)
        return 0;
    return static_cast<int>(std::min<qint64>((recordCount + pageSize - 1) / pageSize, kMaxPages));
}

PagerState MakePagerState(int page, int pageCount) {
    PagerState s;
    s.label = QStringLiteral("第 %1/%2 页").arg(page).arg(pageCount);
    s.firstEnabled = s.previousEnabled = page >= 2;
    s.nextEnabled = s.lastEnabled = page < pageCount;
    s.firstTarget = 1;
    s.previousTarget = page - 1;
    s.nextTarget = page + 1;
    s.lastTarget = pageCount;
    return s;
}

RecordSource RecordSource::Choose(qint64 engineId, const std::optional<RecordQuery>& condition,
                                  qint64 folderId) {
    RecordSource s;
    s.engineId = engineId;
    s.folderId = folderId;
    if (condition) {
        s.kind = Query;
        s.query = *condition;
    } else if (folderId > 0) {
        s.kind = Folder;
    } else if (engineId > 0) {
        s.kind = Engine;
    }
    return s;
}

RecordFilter RecordSource::filter() const {
    switch (kind) {
        case Query:
            return QueryFilter(query);
        case Folder:
            return FolderFilter(folderId);
        case Engine:
            return EngineFilter(engineId);
        case None:
            break;
    }
    return {};
}

RecordSet::RecordSet(RecordSource source, int pageSize, NameSearch* names)
    : source_(std::move(source)),
      filter_(source_.filter()),
      names_(names),
      pageSize_(EffectivePageSize(pageSize)) {}

void RecordSet::invalidate() {
    count_.reset();
    ceiling_.reset();
    bounds_.clear();
    namesLookedUp_ = false;
    listed_.reset();
    filter_ = source_.filter();
}

void RecordSet::lookUpNames() {
    if (namesLookedUp_ || !names_ || source_.kind != RecordSource::Query)
        return;
    namesLookedUp_ = true;
    const QueryField& name = source_.query[RecordQuery::Name];
    if (!name.ticked || name.text.trimmed().isEmpty())
        return;
    const std::optional<qint64> top = ceiling();
    if (!top)
        return;
    std::optional<std::vector<qint64>> ids = names_->find(name.text, *top);
    if (!ids)
        return;
    RecordQuery others = source_.query;
    others[RecordQuery::Name].ticked = false;
    const RecordFilter rest = QueryFilter(others);
    if (rest.params.isEmpty()) {
        count_ = static_cast<qint64>(ids->size());
        listed_ = std::move(*ids);
        bounds_.clear();
        return;
    }
    if (ids->size() > kMaxBoundIds)
        return;
    filter_ = rest;
    filter_.sql = Sql(tables::records::kListed) + QStringLiteral(" AND ") + rest.sql;
    filter_.params.insert(QStringLiteral(":listed"), JsonIds(ids->data(), ids->size()));
}

bool RecordSet::countIsSlow() const {
    // Rows bound to a list of ids are counted by looking the ids up.
    if (source_.kind != RecordSource::Query || filter_.params.contains(QStringLiteral(":listed")))
        return false;
    for (auto it = filter_.params.cbegin(); it != filter_.params.cend(); ++it) {
        if (it.key().startsWith(QLatin1String(":like_")))
            return true;
    }
    return false;
}

std::optional<qint64> RecordSet::ceiling() {
    if (!ceiling_) {
        QSqlQuery q(Database(DbFile::Cominfo));
        q.setForwardOnly(true);
        if (q.exec(Sql(tables::records::kMaxId)) && q.next())
            ceiling_ = q.value(0).toLongLong();
    }
    return ceiling_;
}

std::optional<qint64> RecordSet::CountRecords(const RecordFilter& filter, qint64 ceiling) {
    QSqlDatabase db = Database(DbFile::Cominfo);
    if (!db.isOpen())
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString where =
        QLatin1Char('(') + filter.sql + QStringLiteral(") AND ") + Sql(tables::records::kUpTo);
    if (!q.prepare(Sql(tables::records::kCount).arg(where)))
        return std::nullopt;
    Bind(q, filter.params);
    q.bindValue(QStringLiteral(":ceiling"), ceiling);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

bool RecordSet::setCount(qint64 ceiling, qint64 count) {
    if (count_ || !ceiling_ || *ceiling_ != ceiling)
        return false;
    count_ = count;
    return true;
}

bool RecordSet::snapshot() {
    if (countIsSlow()) {
        const std::optional<qint64> top = ceiling();
        if (!top)
            return false;
        count_ = CountRecords(filter_, *top);
        return count_.has_value();
    }
    QSqlDatabase db = Database(DbFile::Cominfo);
    if (!db.isOpen())
        return false;
    // The newest id and the count in one read transaction, so that they describe the same rows
    // and the count needs no bound on id (an index counts it).
    const bool inTransaction = db.transaction();
    std::optional<qint64> top, count;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (q.exec(Sql(tables::records::kMaxId)) && q.next())
            top = q.value(0).toLongLong();
        q.finish();
        const bool all = source_.kind == RecordSource::Query && filter_.params.isEmpty();
        const bool prepared = all ? q.prepare(Sql(tables::records::kCountAll))
                                  : q.prepare(Sql(tables::records::kCount).arg(filter_.sql));
        if (prepared) {
            Bind(q, filter_.params);
            if (q.exec() && q.next())
                count = q.value(0).toLongLong();
        }
    }
    if (inTransaction)
        db.commit();
    if (!top || !count)
        return false;
    ceiling_ = top;
    count_ = count;
    bounds_.clear();
    return true;
}

RecordPage RecordSet::loadFirstUncounted() {
    lookUpNames();
    if (isCounted())
        return load(1);
    lastSkipped_ = 0;
    RecordPage r;
    r.pageSize = pageSize_;
    r.pageCount = -1;
    r.recordCount = -1;
    const std::optional<qint64> top = isValid() ? ceiling() : std::nullopt;
    if (!top || !readRows(Sql(tables::records::kUpTo), {{QStringLiteral(":ceiling"), *top}}, false, pageSize_,
                          &r.rows)) {
        r.ok = false;
        r.rows.clear();
        return r;
    }
    for (size_t i = 0; i < r.rows.size(); ++i)
        r.rows[i].cells[kColNumber] = QString::number(static_cast<qint64>(i) + 1);
    if (!r.rows.empty())
        bounds_[1] = {r.rows.front().id, r.rows.back().id};
    // A short first page holds the whole set: it is counted without reading the table again.
    if (r.rows.size() < static_cast<size_t>(pageSize_)) {
        count_ = static_cast<qint64>(r.rows.size());
        r.recordCount = *count_;
        r.pageCount = PageCountOf(*count_, pageSize_);
    }
    return r;
}

bool RecordSet::readRows(const QString& bounds, const QVariantMap& boundParams, bool descending, int limit,
                         std::vector<RecordRow>* rows) {
    rows->clear();
    QSqlDatabase db = Database(DbFile::Cominfo);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString where = QLatin1Char('(') + filter_.sql + QStringLiteral(") AND ") + bounds;
    if (!q.prepare(Sql(tables::records::kSelectPage)
                       .arg(Sql(tables::records::kColumns), where,
                            descending ? QStringLiteral("DESC") : QStringLiteral("ASC"))))
        return false;
    Bind(q, filter_.params);
    Bind(q, boundParams);
    q.bindValue(QStringLiteral(":pagesize"), limit);
    if (!q.exec())
        return false;
    rows->reserve(static_cast<size_t>(limit));
    while (q.next()) {
        RecordRow row;
        for (int c = kColName; c < kRecordColumnCount; ++c)
            row.cells[static_cast<size_t>(c)] = q.value(c - kColName).toString();
        row.id = q.value(kColId - kColName).toLongLong();
        rows->push_back(std::move(row));
    }
    if (descending)
        std::reverse(rows->begin(), rows->end());
    return true;
}

bool RecordSet::readListed(qint64 first, int rows, std::vector<RecordRow>* out) {
    const auto begin = static_cast<size_t>(first);
    const size_t count =
        std::min(listed_->size() - std::min(begin, listed_->size()), static_cast<size_t>(rows));
    return readRows(Sql(tables::records::kListed),
                    {{QStringLiteral(":listed"), JsonIds(listed_->data() + begin, count)}}, false, rows, out);
}

std::optional<qint64> RecordSet::idAt(const QString& bounds, const QVariantMap& boundParams, bool descending,
                                      qint64 skip) {
    QSqlDatabase db = Database(DbFile::Cominfo);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString where = QLatin1Char('(') + filter_.sql + QStringLiteral(") AND ") + bounds;
    if (!q.prepare(Sql(tables::records::kIdAt)
                       .arg(where, descending ? QStringLiteral("DESC") : QStringLiteral("ASC"))))
        return std::nullopt;
    Bind(q, filter_.params);
    Bind(q, boundParams);
    q.bindValue(QStringLiteral(":skip"), skip);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

RecordPage RecordSet::load(int page) {
    lookUpNames();
    lastSkipped_ = 0;
    RecordPage r;
    r.pageSize = pageSize_;
    r.page = std::max(1, page);
    if (!isValid() || (!count_ && !snapshot())) {
        r.ok = false;
        return r;
    }
    const qint64 count = *count_;
    const qint64 size = pageSize_;
    r.recordCount = count;
    r.pageCount = PageCountOf(count, pageSize_);
    const int p = std::clamp(page, 1, std::max(1, r.pageCount));
    r.page = p;
    if (count == 0)
        return r;

    const qint64 rowsBefore = (p - 1) * size;
    const int rowsOnPage = static_cast<int>(std::min(size, count - rowsBefore));
    const qint64 rowsAfter = count - rowsBefore - rowsOnPage;

    QString bounds = Sql(tables::records::kUpTo);
    QVariantMap params{{QStringLiteral(":ceiling"), *ceiling_}};
    bool ok = false;
    if (listed_) {
        // Rows renamed since the ids were found drop out, as the name filter still applies.
        ok = readListed(rowsBefore, rowsOnPage, &r.rows);
    } else if (auto same = bounds_.find(p); same != bounds_.end()) {
        // The same page again: from its first row.
        bounds += QStringLiteral(" AND ") + Sql(tables::records::kFrom);
        params.insert(QStringLiteral(":fromid"), same->second.first);
        ok = readRows(bounds, params, false, pageSize_, &r.rows);
    } else {
        // The nearest page already read below and above (or the ends of the set), and the number
        // of rows between it and this page.
        auto above = bounds_.upper_bound(p);
        auto below = bounds_.lower_bound(p);
        const bool haveBelow = below != bounds_.begin();
        if (haveBelow)
            --below;
        const qint64 gapBelow = haveBelow ? (p - 1 - below->first) * size : rowsBefore;
        const bool haveAbove = above != bounds_.end();
        const qint64 gapAbove = haveAbove ? (above->first - 1 - p) * size : rowsAfter;
        if (gapBelow <= gapAbove) {
            if (haveBelow) {
                bounds += QStringLiteral(" AND ") + Sql(tables::records::kAfter);
                params.insert(QStringLiteral(":afterid"), below->second.second);
            }
            if (gapBelow == 0) {
                ok = readRows(bounds, params, false, pageSize_, &r.rows);
            } else if (const auto first = idAt(bounds, params, false, gapBelow)) {
                lastSkipped_ = gapBelow;
                const QString from =
                    Sql(tables::records::kUpTo) + QStringLiteral(" AND ") + Sql(tables::records::kFrom);
                ok = readRows(from,
                              {{QStringLiteral(":ceiling"), *ceiling_}, {QStringLiteral(":fromid"), *first}},
                              false, pageSize_, &r.rows);
            }
        } else {
            if (haveAbove) {
                bounds += QStringLiteral(" AND ") + Sql(tables::records::kBefore);
                params.insert(QStringLiteral(":beforeid"), above->second.first);
            }
            if (gapAbove == 0) {
                ok = readRows(bounds, params, true, rowsOnPage, &r.rows);
            } else if (const auto last = idAt(bounds, params, true, gapAbove)) {
                lastSkipped_ = gapAbove;
                const QString through =
                    Sql(tables::records::kUpTo) + QStringLiteral(" AND ") + Sql(tables::records::kThrough);
                ok = readRows(
                    through, {{QStringLiteral(":ceiling"), *ceiling_}, {QStringLiteral(":throughid"), *last}},
                    true, rowsOnPage, &r.rows);
            }
        }
    }
    if (!ok) {
        r.ok = false;
        r.rows.clear();
        return r;
    }
    for (size_t i = 0; i < r.rows.size(); ++i)
        r.rows[i].cells[kColNumber] = QString::number(rowsBefore + static_cast<qint64>(i) + 1);
    if (!r.rows.empty())
        bounds_[p] = {r.rows.front().id, r.rows.back().id};
    return r;
}

std::vector<DetailField> RecordDetail(const RecordRow& row) {
    static const std::pair<const char*, int> kFields[] = {
        {"公司名称：", kColName},    {"联 系 人：", kColContact},  {"职    务：", kColPosition},
        {"联系电话：", kColTel},     {"手    机：", kColMobile},   {"传真号码：", kColFax},
        {"电子邮件：", kColEmail},   {"邮政编码：", kColPostcode}, {"公司主页：", kColUrl},
        {"通信地址：", kColAddress}, {"经营范围：", kColScope},    {"公司简介：", kColProfile},
        {"信息来源：", kColSource}};
    std::vector<DetailField> fields;
    for (const auto& [caption, column] : kFields)
        fields.push_back({QString::fromUtf8(caption), row[column]});
    return fields;
}

QString SourceAddressToOpen(const QString& source, bool rowComplete) {
    if (!rowComplete || !source.startsWith(QLatin1String("http")))
        return {};
    return source;
}

}  // namespace torvane

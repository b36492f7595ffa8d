/*
 * Reads and writes the crawl's data with SQL: engine records and their progress in the main
 * database, companies in the record database. Functions that load or count report a failed query
 * by an empty result, false, -1 or 0, so callers cannot tell it from missing data. For skipping
 * companies already stored, StoredSourceKeys turns an engine's stored sources into a SourceKeySet,
 * whose insert then tells new keys from known ones.
 */
#include "crawl/crawlstore.h"

#include <algorithm>

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include "store/companies.h"
#include "store/database.h"
#include "store/settings.h"
#include "store/tables.h"
#include "util/text.h"

namespace torvane {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Ids of the scheduled task: the numbers of the comma-separated setting, nothing else.
QStringList TaskEngineIds() {
    // Each part is parsed and written anew as a number, so no other text of the setting reaches
    // the IN list: "12, x,7" gives 12 and 7.
    QStringList ids;
    for (const QString& part : Settings().teskEngineId.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        if (ok)
            ids << QString::number(id);
    }
    return ids;
}

}  // namespace

// The first condition that holds decides: the keyword list, then hy, then dq, then -2 for the
// scheduled task. With hy 3 and dq 7 only hy is used. Any other combination returns an empty list
// without a query.
std::vector<TEngine> LoadEngineRecords(int hy, int dq, bool keywordList) {
    std::vector<TEngine> engines;
    QString where;
    QSqlQuery q(Database(DbFile::Main));
    if (keywordList) {
        where = QStringLiteral("COALESCE(bz,0)=1");
    } else if (hy > 0) {
        where = QStringLiteral("hy=:cat AND COALESCE(bz,0)=0");
    } else if (dq > 0) {
        where = QStringLiteral("dq=:cat AND COALESCE(bz,0)=0");
    } else if (dq == -2) {
        const QStringList ids = TaskEngineIds();
        // An empty IN list would select nothing, so the query is spared.
        if (ids.isEmpty())
            return engines;
        where = QStringLiteral("id IN (%1) AND COALESCE(bz,0)=0").arg(ids.join(QLatin1Char(',')));
    } else {
        return engines;
    }
    q.prepare(QString::fromLatin1(tables::engine::kSelectList).arg(where));
    // Only the hy and dq conditions contain :cat, and the value is chosen in the same order as the
    // condition.
    if (!keywordList && (hy > 0 || dq > 0))
        q.bindValue(QStringLiteral(":cat"), hy > 0 ? hy : dq);
    if (!q.exec())
        return engines;
    while (q.next())
        engines.push_back(EngineFromRecord(q.record(), keywordList));
    return engines;
}

// The target is written only when the record was found; otherwise it keeps its old content.
bool LoadEngineRecord(int engineId, bool keywordList, TEngine* engine) {
    QSqlQuery q(Database(DbFile::Main));
    q.prepare(QString::fromLatin1(tables::engine::kSelectById));
    q.bindValue(QStringLiteral(":id"), engineId);
    if (!q.exec() || !q.next())
        return false;
    *engine = EngineFromRecord(q.record(), keywordList);
    return true;
}

// Returns -1 when the engine does not exist or the query fails.
int EngineKind(int engineId) {
    QSqlQuery q(Database(DbFile::Main));
    q.prepare(QString::fromLatin1(tables::engine::kKindOf));
    q.bindValue(QStringLiteral(":id"), engineId);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toInt();
}

bool ReadEngineProgress(int engineId, EngineProgress* p) {
    QSqlQuery q(Database(DbFile::Main));
    q.prepare(QString::fromLatin1(tables::engine::kReadProgress));
    q.bindValue(QStringLiteral(":id"), engineId);
    if (!q.exec() || !q.next())
        return false;
    // Values are read by position, so the column order of kReadProgress must match these lines. A
    // NULL column reads as 0, and walkStart is not filled.
    p->zt = q.value(0).toInt();
    p->resultcount = q.value(1).toInt();
    p->wcpage = q.value(2).toInt();
    p->PageIndex = q.value(3).toInt();
    p->PAGECOUNT = q.value(4).toInt();
    return true;
}

bool WriteEngineProgress(int engineId, const EngineProgress& p, bool withPageCount) {
    QSqlQuery q(Database(DbFile::Main));
    q.prepare(QString::fromLatin1(withPageCount ? tables::engine::kWriteProgressAndPageCount
                                                : tables::engine::kWriteProgress));
    q.bindValue(QStringLiteral(":zt"), p.zt);
    q.bindValue(QStringLiteral(":resultcount"), p.resultcount);
    q.bindValue(QStringLiteral(":wcpage"), p.wcpage);
    q.bindValue(QStringLiteral(":pageindex"), p.PageIndex);
    // Bound only for the statement chosen above for the page count.
    if (withPageCount)
        q.bindValue(QStringLiteral(":pagecount"), p.PAGECOUNT);
    q.bindValue(QStringLiteral(":id"), engineId);
    // A statement that runs but matches no engine also gives false.
    return q.exec() && q.numRowsAffected() > 0;
}

int SaveCompanyRows(const std::vector<CompanyRow>& rows) {
    std::vector<CompanyRecord> records;
    records.reserve(rows.size());
    // Taken once, so all rows of one call carry the same load date.
    const QString loadDate = LoadDateText(QDateTime::currentDateTime());
    for (const CompanyRow& r : rows) {
        CompanyRecord c;
        c.name = Q(r.name);
        c.tel = Q(r.tel);
        c.fax = Q(r.fax);
        c.address = Q(r.address);
        c.postcode = Q(r.postcode);
        c.lxr = Q(r.lxr);
        c.zw = Q(r.zw);
        c.mobile = Q(r.mobile);
        c.jyfw = Q(r.jyfw);
        c.email = Q(r.email);
        c.url = Q(r.url);
        c.jj = Q(r.jj);
        c.notefrom = Q(r.notefrom);
        c.engineId = QString::fromStdString(r.engineId).toLongLong();  // 0 when not a number
        c.loadDate = loadDate;
        for (int i = 0; i < 8; ++i)
            c.cs[static_cast<size_t>(i)] = Q(r.cs[i]);
        records.push_back(std::move(c));
    }
    return InsertCompanies(records);
}

// std::hash may give other values in another build, so keys are for use in memory only;
// StoredSourceKeys computes them afresh from the stored texts.
std::uint64_t SourceKey(const std::string& source) {
    return std::hash<std::string>{}(source);
}

// Sets up what contains and insert rely on: sorted_ ascends and holds no key twice.
SourceKeySet::SourceKeySet(std::vector<std::uint64_t> keys) : sorted_(std::move(keys)) {
    std::sort(sorted_.begin(), sorted_.end());
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
}

// The binary search covers the large sorted part; the linear one covers recent_, which insert
// keeps below 256 keys.
bool SourceKeySet::contains(std::uint64_t key) const {
    return std::binary_search(sorted_.begin(), sorted_.end(), key) ||
           std::find(recent_.begin(), recent_.end(), key) != recent_.end();
}

// Collects new keys unsorted and merges them in blocks, which avoids shifting the large vector for
// every key. With 1000 sorted keys, the 256th new one brings sorted_ to 1256 and empties recent_.
// Returns false for a key already present.
bool SourceKeySet::insert(std::uint64_t key) {
    constexpr size_t kTail = 256;
    // This check also keeps the two parts free of common keys, so the merge needs no removal of
    // duplicates.
    if (contains(key))
        return false;
    recent_.push_back(key);
    if (recent_.size() >= kTail) {
        std::sort(recent_.begin(), recent_.end());
        // insert may reallocate, so the border between the old and the new keys is taken from its
        // return value.
        const auto middle = sorted_.insert(sorted_.end(), recent_.begin(), recent_.end());
        std::inplace_merge(sorted_.begin(), middle, sorted_.end());
        recent_.clear();
    }
    return true;
}

SourceKeySet StoredSourceKeys(int engineId) {
    std::vector<std::uint64_t> keys;
    QSqlQuery q(Database(DbFile::Cominfo));
    // The rows are read once in order, so the query need not keep them in memory.
    q.setForwardOnly(true);
    q.prepare(QString::fromLatin1(tables::cominfo::kSourcesOfEngine));
    q.bindValue(QStringLiteral(":engineid"), engineId);
    if (q.exec()) {
        while (q.next())
            keys.push_back(SourceKey(q.value(0).toString().toStdString()));
    }
    return SourceKeySet(std::move(keys));
}

// An id of 0 or less counts the companies of all engines.
long long CountCompanies(int engineId) {
    QSqlQuery q(Database(DbFile::Cominfo));
    if (engineId > 0) {
        q.prepare(QString::fromLatin1(tables::cominfo::kCountOfEngine));
        q.bindValue(QStringLiteral(":engineid"), engineId);
    } else {
        q.prepare(QString::fromLatin1(tables::cominfo::kCountAll));
    }
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

void DeleteCompaniesOfEngines(const std::vector<int>& engineIds) {
    if (engineIds.empty())
        return;
    QSqlDatabase db = Database(DbFile::Cominfo);
    // One transaction spans all ids. If it cannot be started, the deletes still run, each on its
    // own, and the commit is skipped.
    const bool inTransaction = db.transaction();
    QSqlQuery q(db);
    q.prepare(QString::fromLatin1(tables::cominfo::kDeleteOfEngine));
    for (int id : engineIds) {
        q.bindValue(QStringLiteral(":engineid"), id);
        q.exec();
    }
    if (inTransaction && !db.commit())
        db.rollback();
}

// Keyword engines come first, then dq, then hy: with hy 3 and dq 7 only dq is used. With none of
// them given the result is empty.
std::vector<int> EngineIdsOf(int hy, int dq, bool keywordEngines) {
    std::vector<int> ids;
    QSqlQuery q(Database(DbFile::Main));
    if (keywordEngines) {
        q.prepare(QString::fromLatin1(tables::engine::kIdsOfKeywordEngines));
    } else if (dq > 0) {
        q.prepare(QString::fromLatin1(tables::engine::kIdsOfRegion));
        q.bindValue(QStringLiteral(":dq"), dq);
    } else if (hy > 0) {
        q.prepare(QString::fromLatin1(tables::engine::kIdsOfIndustry));
        q.bindValue(QStringLiteral(":hy"), hy);
    } else {
        return ids;
    }
    if (!q.exec())
        return ids;
    while (q.next())
        ids.push_back(q.value(0).toInt());
    return ids;
}

}  // namespace torvane

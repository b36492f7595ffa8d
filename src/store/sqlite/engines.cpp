// Engines, categories, region codes and field captions: the tables of main.jdb.
#include <QDateTime>
#include <QSqlField>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include "store/sqlite/parts.h"
#include "store/sqlite/tables.h"
#include "util/cipher.h"
#include "util/strings.h"

namespace torvane::sqlite {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A column the record lacks and a column holding null both end as a null QVariant, which the
// helpers below turn into an empty string, 0 or false. A row without some column therefore still
// loads.
QVariant Field(const QSqlRecord& r, const char* name) {
    const int i = r.indexOf(QString::fromLatin1(name));  // QSqlRecord compares names without case
    return i < 0 ? QVariant() : r.value(i);
}
std::string Text(const QSqlRecord& r, const char* name) {
    return Field(r, name).toString().toStdString();
}
int Int(const QSqlRecord& r, const char* name) {
    return Field(r, name).toInt();
}
// SQLite may hand the value back as text or as a number, and the two follow different rules. Text
// is true only for "1", "true" and "-1" after trimming and lowering, so the text "2" is false,
// while the number 2 is true. Null is false either way.
bool Flag(const QSqlRecord& r, const char* name) {
    const QVariant v = Field(r, name);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QStringLiteral("1") || s == QStringLiteral("true") || s == QStringLiteral("-1");
    }
    return v.toInt() != 0;
}
// For the templates stored in plain form. comname does not go through here, because it has to be
// deciphered before it is decoded.
std::string Template(const QSqlRecord& r, const char* name) {
    return DecodeTemplateText(Text(r, name));
}

// An engine record from a row of table engine; pagecs only for keyword engines.
TEngine EngineFromRecord(const QSqlRecord& r, const std::string& key) {
    // Reads only the row of main.jdb. The progress values set here (zt, resultcount, wcpage,
    // PageIndex, walkStart, PAGECOUNT) may be older than those in cominfo.jdb, so loadList and
    // loadEngine call Overlay on the result before they return it.
    TEngine e;
    e.ID = Int(r, "id");
    e.NAME = Text(r, "name");
    e.TABLETEMPLATE = Text(r, "tabletemplate");
    e.tableurl = Text(r, "tableurl");
    e.PAGECOUNT = Int(r, "pagecount");
    e.HY = Int(r, "hy");
    e.DQ = Int(r, "dq");
    e.zt = Int(r, "zt");
    e.resultcount = Int(r, "resultcount");
    e.wxresult = Int(r, "wxresult");
    e.wcpage = Int(r, "wcpage");
    // Only the exact value 1 makes a keyword engine; null and 0 both mean a category engine, which
    // agrees with the COALESCE(bz,0) conditions in loadList.
    e.keyword = Int(r, "bz") == 1;
    if (e.keyword)
        e.pagecs = Text(r, "pagecs");
    e.cookie = Text(r, "cookie");
    e.bm = Int(r, "bm");
    // The order matters: the stored text is enciphered as a whole, so it must be deciphered with
    // the store's key first, and only the plain result can be decoded as a template.
    e.ComName = DecodeTemplateText(DecipherText(Text(r, "comname"), key));
    e.ComLxr = Template(r, "comlxr");
    e.ComZW = Template(r, "comzw");
    e.ComJYFW = Template(r, "comjyfw");
    e.ComTel = Template(r, "comtel");
    e.ComFax = Template(r, "comfax");
    e.ComAddress = Template(r, "comaddress");
    e.ComPostCode = Template(r, "compostcode");
    e.ComEmail = Template(r, "comemail");
    e.ComUrl = Template(r, "comurl");
    e.jj = Template(r, "jj");
    e.commobile = Template(r, "commobile");
    static const char* const kCs[8] = {"cs1", "cs2", "cs3", "cs4", "cs5", "cs6", "cs7", "cs8"};
    for (int i = 0; i < 8; ++i)
        e.cs[i] = Template(r, kCs[i]);
    e.PageIndex = Int(r, "pageindex");
    e.refererbz = Flag(r, "refererbz");
    e.PageNorefererbz = Flag(r, "pagenorefererbz");
    e.walkStart = Field(r, "walkstart").toLongLong();
    return e;
}

// The template columns of the company field table, in its order: (field, column).
std::vector<std::pair<CompanyField, QString>> TemplateColumns() {
    // The one list of template columns that loading, preparing and binding a definition share, so
    // that the three agree on the columns. An empty templateColumn marks a field that has no
    // template, and such a field is left out.
    std::vector<std::pair<CompanyField, QString>> columns;
    for (const CompanyFieldInfo& info : CompanyFields()) {
        if (*info.templateColumn)
            columns.emplace_back(info.field, QString::fromLatin1(info.templateColumn));
    }
    return columns;
}

// A statement of tables.h with its template placeholders filled: %1 the columns, %2 their named
// values, %3 "column=:column" pairs.
QString WithTemplateColumns(const char* statement, const std::vector<QString>& columns) {
    // With the columns comtel and comfax, %1 becomes "comtel, comfax", %2 ":comtel, :comfax" and
    // %3 "comtel=:comtel, comfax=:comfax". The names become part of the SQL text, where nothing
    // can be bound, so they must come from the company field table and not from user input.
    QStringList names, values, pairs;
    for (const QString& c : columns) {
        names << c;
        values << QLatin1Char(':') + c;
        pairs << c + QStringLiteral("=:") + c;
    }
    QString text = S(statement);
    // Plain replacement lets a statement use just some of the three markers. QString::arg with
    // three arguments would give the first one to the lowest marker present, so a statement
    // holding only %3 would receive the column names instead of the pairs.
    text.replace(QStringLiteral("%1"), names.join(QStringLiteral(", ")));
    text.replace(QStringLiteral("%2"), values.join(QStringLiteral(", ")));
    text.replace(QStringLiteral("%3"), pairs.join(QStringLiteral(", ")));
    return text;
}

// Local time, with zero-padded parts from the year down to the second, so comparing two such texts
// as strings also compares them as times.
QString Now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Binds the columns an engine's author sets (all but the category, the kind and the templates).
void BindDefinition(QSqlQuery& q, const EngineDefinition& d) {
    // The query must be prepared already, as preparing drops earlier bindings. What is left
    // unbound here is up to the callers: PrepareDefinition adds the templates, insertDefinition
    // :hy and :dq, updateDefinition :id.
    q.bindValue(QStringLiteral(":name"), d.name);
    q.bindValue(QStringLiteral(":note"), d.note);
    q.bindValue(QStringLiteral(":bz"), d.kind);
    q.bindValue(QStringLiteral(":bm"), d.encoding);
    q.bindValue(QStringLiteral(":indexurl"), d.indexUrl);
    q.bindValue(QStringLiteral(":tableurl"), d.listUrl);
    // The list address is bound twice, for tableurl and for plurl. loadDefinition reads back
    // tableurl only, so a change that binds just one of them would let the two values drift apart.
    q.bindValue(QStringLiteral(":plurl"), d.listUrl);
    q.bindValue(QStringLiteral(":tabletemplate"), d.listTemplate);
    q.bindValue(QStringLiteral(":pagecount"), d.pageCount);
    q.bindValue(QStringLiteral(":pagecs"), d.pageParam);
    // The start page goes into wcpage, which is also where copyProgress binds the number of pages
    // done. That is why loadDefinition lets saved progress override this value, and why
    // updateDefinition carries it over to the saved progress.
    q.bindValue(QStringLiteral(":wcpage"), d.startPage);
    q.bindValue(QStringLiteral(":refererbz"), d.referer ? 1 : 0);
    q.bindValue(QStringLiteral(":pagenorefererbz"), d.pageNoReferer ? 1 : 0);
    q.bindValue(QStringLiteral(":cookie"), d.cookie);
    q.bindValue(QStringLiteral(":updatedate"), Now());
}

// Prepares a statement that stores a whole definition (kInsertDefinition, kUpdateDefinition) and
// binds the definition's values, the company-name template as name (enciphered by the caller).
// False when the statement cannot be prepared.
bool PrepareDefinition(QSqlQuery& q, const char* statement, const EngineDefinition& d, const QString& name) {
    // The same column list builds the SQL text and drives the binding below, so each template
    // placeholder in the text gets its value. A column added to the field table needs no change
    // here.
    const auto columns = TemplateColumns();
    std::vector<QString> names;
    for (const auto& [field, column] : columns)
        names.push_back(column);
    if (!q.prepare(WithTemplateColumns(statement, names)))
        return false;
    BindDefinition(q, d);
    // Only the company-name template is replaced by the enciphered text passed in; the other
    // templates are bound just as the definition holds them.
    for (const auto& [field, column] : columns)
        q.bindValue(QLatin1Char(':') + column, field == CompanyField::Name ? name : d.templateOf(field));
    return true;
}

// Only whole numbers reach a statement's IN list.
QString IdList(const std::vector<int>& ids) {
    // {3, 5, 7} gives "3,5,7". A single bound parameter cannot stand for a list of varying length,
    // hence the text. An empty vector gives an empty string, so loadList and summaries return
    // early rather than build a list from no ids.
    QStringList numbers;
    for (int id : ids)
        numbers << QString::number(id);
    return numbers.join(QLatin1Char(','));
}

// The region statement comes first and the industry statement second. Both have the same type, so
// a swapped pair would compile and then work on the wrong category tree; the callers pass dqb
// before hyb.
const char* CategoryStatement(CategoryTable table, const char* region, const char* industry) {
    return table == CategoryTable::Industry ? industry : region;
}

}  // namespace

// Reads the progress of all engines from cominfo.jdb into a map by engine id. The loading methods
// call it once and then look up each engine, which avoids a query per row. An engine without an
// entry simply has no saved progress.
Result<std::map<int, SqliteStore::Engines::Saved>> SqliteStore::Engines::savedProgress() {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    if (!q.exec(S(tables::crawlprogress::kSelectAll)))
        return c_.failure(DbFile::Cominfo, q.lastError());
    std::map<int, Saved> saved;
    while (q.next()) {
        // Columns are taken by position, so the order in kSelectAll must stay in step with the
        // indexes 0 to 6 here. If an id came twice, the later row would overwrite the earlier one.
        Saved& s = saved[q.value(0).toInt()];
        s.progress.status = q.value(1).toInt();
        s.progress.resultCount = q.value(2).toInt();
        s.progress.pagesDone = q.value(3).toInt();
        s.progress.urlIndex = q.value(4).toInt();
        // toInt() turns a null page count into 0, which would look like a stored 0. The flag keeps
        // the two apart, so readers take pageCount only when hasPageCount is set.
        s.hasPageCount = !q.value(5).isNull();
        s.progress.pageCount = q.value(5).toInt();
        s.progress.walkStart = q.value(6).toLongLong();
    }
    return saved;
}

// Saved progress wins over the values of the engine row, and an engine with no saved entry stays
// as it was loaded. The page count is replaced only if one was saved: with 50 in the row, a saved
// null leaves 50, while a saved 0 makes it 0.
void SqliteStore::Engines::Overlay(const std::map<int, Saved>& saved, TEngine& e) {
    const auto it = saved.find(e.ID);
    if (it == saved.end())
        return;
    const EngineProgress& p = it->second.progress;
    e.zt = p.status;
    e.resultcount = p.resultCount;
    e.wcpage = p.pagesDone;
    e.PageIndex = p.urlIndex;
    e.walkStart = p.walkStart;
    if (it->second.hasPageCount)
        e.PAGECOUNT = p.pageCount;
}

// Writes the given progress into the engine rows of main.jdb in one transaction: the first failing
// update stops the loop and rolls back those before it. An empty list still begins and commits a
// transaction, with nothing in it.
Status SqliteStore::Engines::copyProgress(const std::vector<ProgressUpdate>& progress) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlDatabase db = *d;
    if (!db.transaction())
        return c_.failure(DbFile::Main, db.lastError());
    // Both variants are prepared once and reused for the whole list. The plain one is used for
    // updates that carry no page count, so that none is bound from a value the update does not
    // vouch for.
    QSqlQuery plain(db), withCount(db);
    Status status;
    if (!plain.prepare(S(tables::engine::kWriteProgress)))
        status = fail(plain);
    else if (!withCount.prepare(S(tables::engine::kWriteProgressAndPageCount)))
        status = fail(withCount);
    // A failed prepare above also arrives here with a bad status; the first check then leaves the
    // loop, and the common ending below does the rollback.
    for (const ProgressUpdate& u : progress) {
        if (!status.ok())
            break;
        QSqlQuery& q = u.withPageCount ? withCount : plain;
        q.bindValue(QStringLiteral(":zt"), u.progress.status);
        q.bindValue(QStringLiteral(":resultcount"), u.progress.resultCount);
        q.bindValue(QStringLiteral(":wcpage"), u.progress.pagesDone);
        q.bindValue(QStringLiteral(":pageindex"), u.progress.urlIndex);
        q.bindValue(QStringLiteral(":walkstart"), u.progress.walkStart);
        if (u.withPageCount)
            q.bindValue(QStringLiteral(":pagecount"), u.progress.pageCount);
        q.bindValue(QStringLiteral(":id"), u.engineId);
        if (!q.exec())
            status = fail(q);
    }
    // SQLite refuses to commit while a writing statement is still in progress, so both statements
    // are reset before the transaction ends, whichever way it ends.
    plain.finish();
    withCount.finish();
    if (status.ok() && !db.commit())
        status = c_.failure(DbFile::Main, db.lastError());
    // This also covers a failed commit, which can leave the transaction open. The connection is
    // the thread's long-lived one, so an open transaction would make the next transaction() on it
    // fail.
    if (!status.ok())
        db.rollback();
    return status;
}

Status SqliteStore::Engines::copyResultCounts(const std::vector<std::pair<int, long long>>& counts) {
    if (counts.empty())
        return Status::Ok();
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    // The statement is prepared and run inside the callback, and a failure is returned from it, so
    // that WriteTransaction learns of it as the status of the whole batch. Returning Ok early
    // would pass a half-written batch off as complete.
    return WriteTransaction(c_, DbFile::Main, q, [&]() -> Status {
        if (!q.prepare(S(tables::engine::kWriteResultCount)))
            return fail(q);
        for (const auto& [id, count] : counts) {
            q.bindValue(QStringLiteral(":resultcount"), count);
            q.bindValue(QStringLiteral(":id"), id);
            if (!q.exec())
                return fail(q);
        }
        return Status::Ok();
    });
}

Result<std::vector<TEngine>> SqliteStore::Engines::loadList(const EngineListSpec& spec) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QString where;
    // Each case yields the condition put into kSelectList. COALESCE makes an engine whose bz is
    // null count as a category engine; a bare bz=0 would drop it, since comparing null with 0 is
    // not true in SQL.
    switch (spec.kind) {
        case EngineListSpec::Keyword:
            where = QStringLiteral("COALESCE(bz,0)=1");
            break;
        case EngineListSpec::Industry:
            where = QStringLiteral("hy=:cat AND COALESCE(bz,0)=0");
            break;
        case EngineListSpec::Region:
            where = QStringLiteral("dq=:cat AND COALESCE(bz,0)=0");
            break;
        // An id list is still limited to category engines: the id of a keyword engine, or one that
        // no longer exists, is left out without an error. The result can therefore be shorter than
        // spec.ids.
        case EngineListSpec::Ids:
            if (spec.ids.empty())
                return std::vector<TEngine>();
            where = QStringLiteral("id IN (%1) AND COALESCE(bz,0)=0").arg(IdList(spec.ids));
            break;
    }
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    if (!q.prepare(S(tables::engine::kSelectList).arg(where)))
        return fail(q);
    // Only the region and industry conditions contain :cat. The id list is already part of the
    // text, and the keyword condition takes no value.
    if (spec.kind == EngineListSpec::Region || spec.kind == EngineListSpec::Industry)
        q.bindValue(QStringLiteral(":cat"), spec.categoryId);
    if (!q.exec())
        return fail(q);
    // Read once for the whole list. It uses the thread's connection to the other file, so the
    // query on main.jdb that is already running keeps its place.
    const Result<std::map<int, Saved>> saved = savedProgress();
    if (!saved)
        return saved.status();
    std::vector<TEngine> engines;
    while (q.next()) {
        engines.push_back(EngineFromRecord(q.record(), store_.engineTemplateKey()));
        Overlay(*saved, engines.back());
    }
    return engines;
}

// There are three outcomes: a failure status, an empty optional when no engine has the id, and the
// engine with its saved progress laid over it. Callers have to test the Result first and the
// optional after it.
Result<std::optional<TEngine>> SqliteStore::Engines::loadEngine(int id) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    if (!q.prepare(S(tables::engine::kSelectById)))
        return fail(q);
    q.bindValue(QStringLiteral(":id"), id);
    if (!q.exec())
        return fail(q);
    if (!q.next())
        return std::optional<TEngine>();
    // Read only after the engine row is found, so an unknown id does not cost a read of the whole
    // progress table.
    const Result<std::map<int, Saved>> saved = savedProgress();
    if (!saved)
        return saved.status();
    TEngine e = EngineFromRecord(q.record(), store_.engineTemplateKey());
    Overlay(*saved, e);
    return std::optional<TEngine>(std::move(e));
}

// Gives the progress a search would go on from: the saved entry of cominfo.jdb if there is one,
// otherwise the values of the engine row. An empty optional means that the engine itself does not
// exist, even if a saved entry carries its id.
Result<std::optional<EngineProgress>> SqliteStore::Engines::readProgress(int engineId) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    if (!q.prepare(S(tables::engine::kReadProgress)))
        return fail(q);
    q.bindValue(QStringLiteral(":id"), engineId);
    if (!q.exec())
        return fail(q);
    if (!q.next())
        return std::optional<EngineProgress>();
    EngineProgress p;
    p.status = q.value(0).toInt();
    p.resultCount = q.value(1).toInt();
    p.pagesDone = q.value(2).toInt();
    p.urlIndex = q.value(3).toInt();
    p.pageCount = q.value(4).toInt();
    p.walkStart = q.value(5).toLongLong();
    const Result<std::map<int, Saved>> saved = savedProgress();
    if (!saved)
        return saved.status();
    if (const auto it = saved->find(engineId); it != saved->end()) {
        // The saved entry replaces the whole struct, so the row's page count is put aside first.
        // With 40 in the row and a null saved count, the copy sets pageCount to 0 and the line
        // after it brings back 40.
        const int pageCount = p.pageCount;
        p = it->second.progress;
        if (!it->second.hasPageCount)
            p.pageCount = pageCount;
    }
    return std::optional<EngineProgress>(p);
}

// Resolves a list specification to ids without loading the engines. Explicit ids are returned as
// given, in their order, with no check that they exist or are category engines, whereas loadList
// filters them.
Result<std::vector<int>> SqliteStore::Engines::idsOf(const EngineListSpec& spec) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    // The cases only note whether preparing worked. The shared test after the switch reports a
    // failed prepare, and because it short-circuits, exec() does not run on an unprepared
    // statement.
    bool prepared = false;
    switch (spec.kind) {
        case EngineListSpec::Keyword:
            prepared = q.prepare(S(tables::engine::kIdsOfKeywordEngines));
            break;
        case EngineListSpec::Region:
            prepared = q.prepare(S(tables::engine::kIdsOfRegion));
            q.bindValue(QStringLiteral(":dq"), spec.categoryId);
            break;
        case EngineListSpec::Industry:
            prepared = q.prepare(S(tables::engine::kIdsOfIndustry));
            q.bindValue(QStringLiteral(":hy"), spec.categoryId);
            break;
        case EngineListSpec::Ids:
            return spec.ids;
    }
    if (!prepared || !q.exec())
        return fail(q);
    std::vector<int> ids;
    while (q.next())
        ids.push_back(q.value(0).toInt());
    return ids;
}

// Resets the columns in main.jdb for all ids in one transaction, so a failure leaves none of them
// reset. The flag picks one statement for the whole list, so the caller must not mix keyword and
// category engines. Saved entries in cominfo.jdb are not touched here, and Overlay still gives
// them precedence.
Status SqliteStore::Engines::resetProgress(const std::vector<int>& engineIds, bool keywordEngines) {
    if (engineIds.empty())
        return Status::Ok();
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlDatabase db = *d;
    if (!db.transaction())
        return c_.failure(DbFile::Main, db.lastError());
    QSqlQuery q(db);
    Status status;
    if (!q.prepare(
            S(keywordEngines ? tables::engine::kResetKeywordProgress : tables::engine::kResetProgress))) {
        status = fail(q);
    } else {
        for (int id : engineIds) {
            q.bindValue(QStringLiteral(":id"), id);
            if (!q.exec()) {
                status = fail(q);
                break;
            }
        }
    }
    // The statement is reset before commit or rollback, and the rollback also follows a failed
    // commit, for the same reasons as in copyProgress.
    q.finish();
    if (status.ok() && !db.commit())
        status = c_.failure(DbFile::Main, db.lastError());
    if (!status.ok())
        db.rollback();
    return status;
}

Result<QString> SqliteStore::Engines::regionCode(const QString& region, int engineId) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    if (!q.prepare(S(tables::dqdyb::kRegionCode)))
        return fail(q);
    q.bindValue(QStringLiteral(":engineid"), engineId);
    q.bindValue(QStringLiteral(":dqname"), region);
    if (!q.exec())
        return fail(q);
    // A region with no code for this engine is not an error: the result is then ok and holds a
    // null string. An empty code in the table looks the same to a caller that tests isEmpty().
    return q.next() ? q.value(0).toString() : QString();
}

Result<std::vector<EngineSummary>> SqliteStore::Engines::summaries(
    const std::optional<std::vector<int>>& ids) {
    // No list at all means every engine the statement selects, while an empty list means none.
    // Without this return, an empty list would go on to build a statement from an empty id text.
    if (ids && ids->empty())
        return std::vector<EngineSummary>();
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    const QString statement =
        ids ? S(tables::engine::kScheduleRowsOf).arg(IdList(*ids)) : S(tables::engine::kScheduleRows);
    if (!q.exec(statement))
        return fail(q);
    const Result<std::map<int, Saved>> saved = savedProgress();
    if (!saved)
        return saved.status();
    std::vector<EngineSummary> rows;
    while (q.next()) {
        EngineSummary row{q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toInt()};
        // Follows the rule of Overlay for the two values a summary shows: a saved result count
        // replaces the row's, and a saved page count does so only if it is not null.
        if (const auto it = saved->find(row.id); it != saved->end()) {
            row.resultCount = it->second.progress.resultCount;
            if (it->second.hasPageCount)
                row.pageCount = it->second.progress.pageCount;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<int> SqliteStore::Engines::insertEngine(const TEngine& e, int hy, int dq, int bz) {
    // Enciphering comes before the database is touched, so a name that cannot be enciphered ends
    // the call with nothing prepared or written.
    const Result<QString> comname = encipheredName(Q(e.ComName));
    if (!comname)
        return comname.status();
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    if (!q.prepare(S(tables::engine::kInsertImported)))
        return fail(q);
    q.bindValue(QStringLiteral(":name"), Q(e.NAME));
    q.bindValue(QStringLiteral(":tabletemplate"), Q(e.TABLETEMPLATE));
    q.bindValue(QStringLiteral(":tableurl"), Q(e.tableurl));
    // An engine belongs to one tree, and the industry wins. hy=4, dq=9 stores 4 and 0; hy=0, dq=9
    // stores 0 and 9; a negative hy counts as no industry, so hy=-1, dq=9 also stores 0 and 9.
    q.bindValue(QStringLiteral(":hy"), hy > 0 ? hy : 0);
    q.bindValue(QStringLiteral(":dq"), hy > 0 ? 0 : dq);
    q.bindValue(QStringLiteral(":comname"), *comname);
    q.bindValue(QStringLiteral(":comlxr"), Q(e.ComLxr));
    q.bindValue(QStringLiteral(":comzw"), Q(e.ComZW));
    q.bindValue(QStringLiteral(":comjyfw"), Q(e.ComJYFW));
    q.bindValue(QStringLiteral(":comtel"), Q(e.ComTel));
    q.bindValue(QStringLiteral(":comfax"), Q(e.ComFax));
    q.bindValue(QStringLiteral(":comaddress"), Q(e.ComAddress));
    q.bindValue(QStringLiteral(":compostcode"), Q(e.ComPostCode));
    q.bindValue(QStringLiteral(":comemail"), Q(e.ComEmail));
    q.bindValue(QStringLiteral(":comurl"), Q(e.ComUrl));
    q.bindValue(QStringLiteral(":jj"), Q(e.jj));
    q.bindValue(QStringLiteral(":pagecount"), e.PAGECOUNT);
    q.bindValue(QStringLiteral(":commobile"), Q(e.commobile));
    q.bindValue(QStringLiteral(":cookie"), Q(e.cookie));
    q.bindValue(QStringLiteral(":pagecs"), Q(e.pagecs));
    q.bindValue(QStringLiteral(":bz"), bz);
    q.bindValue(QStringLiteral(":refererbz"), e.refererbz ? 1 : 0);
    q.bindValue(QStringLiteral(":bm"), e.bm);
    static const char* const kCs[6] = {":cs1", ":cs2", ":cs3", ":cs4", ":cs5", ":cs6"};
    for (int i = 0; i < 6; ++i)
        q.bindValue(QString::fromLatin1(kCs[i]), Q(e.cs[i]));
    q.bindValue(QStringLiteral(":pagenorefererbz"), e.PageNorefererbz ? 1 : 0);
    const Result<std::optional<int>> id = insertEngineRow(q);
    if (!id)
        return id.status();
    // An insert that adds no row is an error here, as the values all come from the caller.
    // pasteEngine passes the same empty result on instead, since there it can mean that the source
    // is gone.
    if (!*id)
        return Status::Error(c_.path(DbFile::Main), QStringLiteral("the engine row was not inserted"));
    return **id;
}

// Runs an insert that the caller has prepared and bound, completes the new row and returns its id,
// or an empty optional if no row was added. The query must belong to the calling thread's
// connection to main.jdb, as the transaction begun here is on that connection and would not cover
// any other.
Result<std::optional<int>> SqliteStore::Engines::insertEngineRow(QSqlQuery& q) {
    QSqlDatabase db = c_.get(DbFile::Main);
    if (!db.transaction())
        return c_.failure(DbFile::Main, db.lastError());
    Status status;
    std::optional<int> id;
    if (!q.exec()) {
        status = fail(q);
    } else if (q.numRowsAffected() > 0) {
        // The id has to be read before finish() resets the query. The identity statement needs it
        // and so can only run second; sharing the transaction, a failure there takes the new row
        // back as well.
        id = q.lastInsertId().toInt();
        q.finish();
        QSqlQuery identity(db);
        if (!identity.prepare(S(tables::engine::kSetIdentity))) {
            status = fail(identity);
        } else {
            identity.bindValue(QStringLiteral(":id"), *id);
            if (!identity.exec())
                status = fail(identity);
        }
    }
    q.finish();
    if (status.ok() && !db.commit())
        status = c_.failure(DbFile::Main, db.lastError());
    if (!status.ok()) {
        db.rollback();
        return status;
    }
    // An id a deleted engine had before comes without that engine's saved progress.
    if (id) {
        // This is the other file, so it runs after the commit and outside that transaction. An
        // error here is returned although the engine row is already stored.
        if (Status s = Exec(c_, DbFile::Cominfo, S(tables::crawlprogress::kDelete),
                            {{QStringLiteral(":engineid"), *id}});
            !s.ok())
            return s;
    }
    return id;
}

Result<QString> SqliteStore::Engines::encipheredName(const QString& plain) {
    // EncipherText reports failure by throwing, while the store's methods report it through
    // Status. The exception is turned into a status here so that it does not pass through callers
    // that only test results. The key is the one used for deciphering in EngineFromRecord and
    // loadDefinition.
    try {
        return QString::fromStdString(EncipherText(plain.toStdString(), store_.engineTemplateKey()));
    } catch (const std::exception& error) {
        return Status::Error(c_.path(DbFile::Main), QString::fromUtf8(error.what()));
    }
}

// The engine goes first: if that fails, the method returns and the saved progress is still there
// for the engine that remains. The two deletes are on different files and do not share a
// transaction.
Status SqliteStore::Engines::deleteEngine(int engineId) {
    if (Status s =
            Exec(c_, DbFile::Main, S(tables::engine::kDeleteById), {{QStringLiteral(":id"), engineId}});
        !s.ok())
        return s;
    // Its saved progress goes too: a later engine may be given its id.
    return Exec(c_, DbFile::Cominfo, S(tables::crawlprogress::kDelete),
                {{QStringLiteral(":engineid"), engineId}});
}

// Returns true only if a row was changed. False stands both for an unknown engine and for one
// already in the wanted place, in which case nothing is written. Unlike the insert methods, it
// stores hy and dq as given, so the caller has to make one of them 0.
Result<bool> SqliteStore::Engines::moveEngine(int engineId, int hy, int dq) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    if (!q.prepare(S(tables::engine::kCategoryOf)))
        return fail(q);
    q.bindValue(QStringLiteral(":id"), engineId);
    if (!q.exec())
        return fail(q);
    if (!q.next())
        return false;
    // An empty column counts as 0.
    if (q.value(0).toInt() == hy && q.value(1).toInt() == dq)
        return false;
    // Ends the select before the same query object is prepared for the update, so no read is left
    // open on the connection when the write starts.
    q.finish();
    if (!q.prepare(S(tables::engine::kSetCategory)))
        return fail(q);
    q.bindValue(QStringLiteral(":hy"), hy);
    q.bindValue(QStringLiteral(":dq"), dq);
    q.bindValue(QStringLiteral(":id"), engineId);
    if (!q.exec())
        return fail(q);
    return q.numRowsAffected() > 0;
}

// Every column of the current row of q, by name, a null value as a null QVariant.
static EngineColumns ColumnsOfRow(const QSqlQuery& q) {
    // Keeps the order of the select and the column names as the record spells them, which is why
    // loadDefinition lowers them for its lookup. Nothing is deciphered or decoded: the
    // company-name template stays in its stored form.
    const QSqlRecord r = q.record();
    EngineColumns row;
    for (int i = 0; i < r.count(); ++i)
        row.emplace_back(r.fieldName(i), r.isNull(i) ? QVariant() : r.value(i));
    return row;
}

// Hands back a query that has been run but stands before its first row, so the caller must call
// next() before reading. It is forward-only, so the rows can be walked once. The name is the
// placeholder with its colon, such as ":id".
Result<QSqlQuery> SqliteStore::Engines::selectRows(const char* statement, const QString& name,
                                                   const QVariant& value) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    if (!q.prepare(S(statement)))
        return fail(q);
    q.bindValue(name, value);
    if (!q.exec())
        return fail(q);
    return q;
}

// Returns a list because several engines may share a name; no match gives an empty list, not an
// error.
Result<std::vector<EngineColumns>> SqliteStore::Engines::engineRowsNamed(const QString& name) {
    Result<QSqlQuery> q = selectRows(tables::engine::kSelectByName, QStringLiteral(":name"), name);
    if (!q)
        return q.status();
    std::vector<EngineColumns> rows;
    while (q->next())
        rows.push_back(ColumnsOfRow(*q));
    return rows;
}

// Returns the flat rows in the order of the statement; arranging them into a tree by their parents
// is left to the caller.
Result<std::vector<CategoryRow>> SqliteStore::Engines::categoryRows(CategoryTable table) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    if (!q.exec(S(CategoryStatement(table, tables::dqb::kSelectTree, tables::hyb::kSelectTree))))
        return fail(q);
    std::vector<CategoryRow> rows;
    while (q.next())
        rows.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt()});
    return rows;
}

Result<QStringList> SqliteStore::Engines::keywordRegions() {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    if (!q.exec(S(tables::dqlist::kSelectNames)))
        return fail(q);
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// An empty optional means that there is no such category, while a category whose name is null
// comes back as an empty string.
Result<std::optional<QString>> SqliteStore::Engines::categoryName(CategoryTable table, int id) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    if (!q.prepare(S(CategoryStatement(table, tables::dqb::kNameById, tables::hyb::kNameById))))
        return fail(q);
    q.bindValue(QStringLiteral(":id"), id);
    if (!q.exec())
        return fail(q);
    if (!q.next())
        return std::optional<QString>();
    return std::optional<QString>(q.value(0).toString());
}

Result<int> SqliteStore::Engines::insertCategory(CategoryTable table, const QString& name, int parentId) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    if (!q.prepare(S(CategoryStatement(table, tables::dqb::kInsert, tables::hyb::kInsert))))
        return fail(q);
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":parentid"), parentId);
    if (!q.exec())
        return fail(q);
    // The id belongs to the insert just run by this query, so it must be read before the query is
    // used for anything else.
    return q.lastInsertId().toInt();
}

// Name and parent are bound together, so a caller that only renames must pass the current parent
// too, and one that only moves must pass the current name.
Status SqliteStore::Engines::updateCategory(CategoryTable table, int id, const QString& name, int parentId) {
    return Exec(c_, DbFile::Main, S(CategoryStatement(table, tables::dqb::kUpdate, tables::hyb::kUpdate)),
                {{QStringLiteral(":id"), id},
                 {QStringLiteral(":name"), name},
                 {QStringLiteral(":parentid"), parentId}});
}

// Deletes just the category with this id and the engines listed. It looks up neither the engines
// of the category nor its subcategories, so the caller must collect the engines beforehand and
// handle a subtree itself.
Status SqliteStore::Engines::deleteCategoryAndEngines(CategoryTable table, int id,
                                                      const std::vector<int>& engineIds) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlDatabase db = *d;
    if (!db.transaction())
        return c_.failure(DbFile::Main, db.lastError());
    QSqlQuery q(db);
    Status status;
    if (!engineIds.empty()) {
        if (!q.prepare(S(tables::engine::kDeleteById))) {
            status = fail(q);
        } else {
            for (int engineId : engineIds) {
                q.bindValue(QStringLiteral(":id"), engineId);
                if (!q.exec()) {
                    status = fail(q);
                    break;
                }
            }
        }
    }
    // The category is deleted only if every engine delete went through. Both parts share one
    // transaction, so an error in either leaves the category and its engines as they were.
    if (status.ok()) {
        if (!q.prepare(S(CategoryStatement(table, tables::dqb::kDelete, tables::hyb::kDelete)))) {
            status = fail(q);
        } else {
            q.bindValue(QStringLiteral(":id"), id);
            if (!q.exec())
                status = fail(q);
        }
    }
    q.finish();
    if (status.ok() && !db.commit())
        status = c_.failure(DbFile::Main, db.lastError());
    if (!status.ok()) {
        db.rollback();
        return status;
    }
    // Their saved progress goes too: later engines may be given their ids.
    for (int engineId : engineIds) {
        // Done after the commit, so progress is not dropped for engines that a rollback would have
        // kept. The first error ends the loop and is returned, although the engines and the
        // category are already deleted.
        if (Status s = Exec(c_, DbFile::Cominfo, S(tables::crawlprogress::kDelete),
                            {{QStringLiteral(":engineid"), engineId}});
            !s.ok())
            return s;
    }
    return Status::Ok();
}

Result<std::vector<FieldCaptionRow>> SqliteStore::Engines::fieldCaptions() {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    if (!q.exec(S(tables::fieldcaption::kSelectAll)))
        return fail(q);
    std::vector<FieldCaptionRow> rows;
    while (q.next())
        rows.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                        q.value(3).toString(), q.value(4).toString(), q.value(5).toString()});
    return rows;
}

// --- engine authoring ----------------------------------------------------------------------------

Result<std::optional<EngineDefinition>> SqliteStore::Engines::loadDefinition(int id) {
    // Starts from the raw columns rather than from a TEngine, since a definition also needs
    // columns EngineFromRecord does not read, such as note and indexurl, and wants the templates
    // without decoding.
    const Result<std::optional<EngineColumns>> row = engineColumns(id);
    if (!row)
        return row.status();
    if (!*row)
        return std::optional<EngineDefinition>();
    const Result<std::map<int, Saved>> saved = savedProgress();
    if (!saved)
        return saved.status();
    std::map<QString, QVariant> byName;
    // std::map compares keys by case, unlike QSqlRecord, so the names are lowered once here and
    // the lookups below have to use lower case.
    for (const auto& [column, value] : **row)
        byName[column.toLower()] = value;
    auto value = [&](const char* column) {
        const auto it = byName.find(QString::fromLatin1(column));
        return it == byName.end() ? QVariant() : it->second;
    };
    auto text = [&](const char* column) { return value(column).toString(); };
    // The same rule as Flag, applied to the map: the texts "1", "true" and "-1" and any number
    // other than 0 are true. A change to one belongs in the other too, or a search and the editor
    // would read the same row differently.
    auto flag = [&](const char* column) {
        const QVariant v = value(column);
        if (v.typeId() == QMetaType::QString) {
            const QString t = v.toString().trimmed().toLower();
            return t == QStringLiteral("1") || t == QStringLiteral("true") || t == QStringLiteral("-1");
        }
        return v.toInt() != 0;
    };
    EngineDefinition d;
    d.id = value("id").toInt();
    d.kind = value("bz").toInt();
    d.hy = value("hy").toInt();
    d.dq = value("dq").toInt();
    d.name = text("name");
    d.note = text("note");
    d.encoding = value("bm").toInt();
    d.indexUrl = text("indexurl");
    d.listUrl = text("tableurl");
    d.listTemplate = text("tabletemplate");
    d.pageCount = value("pagecount").toInt();
    d.pageParam = text("pagecs");
    d.startPage = value("wcpage").toInt();
    d.referer = flag("refererbz");
    d.pageNoReferer = flag("pagenorefererbz");
    d.cookie = text("cookie");
    for (const auto& [field, column] : TemplateColumns()) {
        const QString stored = text(column.toLatin1().constData());
        // The templates stay as stored so that saving an unchanged definition writes the same text
        // again. Only the company name is deciphered, because prepareDefinition enciphers it on
        // the way back.
        d.templateOf(field) =
            field == CompanyField::Name
                ? QString::fromStdString(DecipherText(stored.toStdString(), store_.engineTemplateKey()))
                : stored;
    }
    // The definition shows where the search really stands. With wcpage 1 in the row and 12 pages
    // done in the saved progress, startPage is 12, and saving the definition unchanged writes 12
    // to both places.
    if (const auto it = saved->find(d.id); it != saved->end()) {
        d.startPage = it->second.progress.pagesDone;
        if (it->second.hasPageCount)
            d.pageCount = it->second.progress.pageCount;
    }
    return std::optional<EngineDefinition>(std::move(d));
}

// Returns a query with the definition bound but not yet run, because the insert and the update
// each have more to bind. The name is enciphered first, so a failure there comes before any
// database work.
Result<QSqlQuery> SqliteStore::Engines::prepareDefinition(const char* statement, const EngineDefinition& d) {
    const Result<QString> name = encipheredName(d.templateOf(CompanyField::Name));
    if (!name)
        return name.status();
    const Result<QSqlDatabase> db = c_.connect(DbFile::Main);
    if (!db)
        return db.status();
    QSqlQuery q(*db);
    if (!PrepareDefinition(q, statement, d, *name))
        return fail(q);
    return q;
}

// d.id is ignored: the row gets an id of its own, which is returned, and the caller must use that
// one from then on.
Result<int> SqliteStore::Engines::insertDefinition(const EngineDefinition& d) {
    Result<QSqlQuery> prepared = prepareDefinition(tables::engine::kInsertDefinition, d);
    if (!prepared)
        return prepared.status();
    QSqlQuery& q = *prepared;
    // The industry wins over the region, by the same rule as in insertEngine.
    q.bindValue(QStringLiteral(":hy"), d.hy > 0 ? d.hy : 0);
    q.bindValue(QStringLiteral(":dq"), d.hy > 0 ? 0 : d.dq);
    const Result<std::optional<int>> id = insertEngineRow(q);
    if (!id)
        return id.status();
    if (!*id)
        return Status::Error(c_.path(DbFile::Main), QStringLiteral("the engine row was not inserted"));
    return **id;
}

// No category is bound here, so moving an engine is left to moveEngine. False means that no engine
// has the id, and the saved progress is then left alone.
Result<bool> SqliteStore::Engines::updateDefinition(const EngineDefinition& d) {
    Result<QSqlQuery> prepared = prepareDefinition(tables::engine::kUpdateDefinition, d);
    if (!prepared)
        return prepared.status();
    QSqlQuery& q = *prepared;
    q.bindValue(QStringLiteral(":id"), d.id);
    if (!q.exec())
        return fail(q);
    // SQLite counts the rows an update matches, even if their values stay the same, so saving an
    // unchanged definition still returns true.
    if (q.numRowsAffected() <= 0)
        return false;
    // The saved progress is what a search resumes from: it starts again from the start page too.
    if (Status s = Exec(c_, DbFile::Cominfo, S(tables::crawlprogress::kRestartAt),
                        {{QStringLiteral(":wcpage"), d.startPage}, {QStringLiteral(":engineid"), d.id}});
        !s.ok())
        return s;
    return true;
}

// The database makes the copy from the source id, so the templates do not pass through this code
// and the company name is not enciphered a second time. If the statement adds no row, the optional
// that insertEngineRow returns is empty.
Result<std::optional<int>> SqliteStore::Engines::pasteEngine(int sourceId, int hy, int dq, int bz) {
    const Result<QSqlDatabase> db = c_.connect(DbFile::Main);
    if (!db)
        return db.status();
    QSqlQuery q(*db);
    if (!q.prepare(
            S(bz == 1 ? tables::engine::kPasteAsKeywordEngine : tables::engine::kPasteAsCategoryEngine)))
        return fail(q);
    q.bindValue(QStringLiteral(":hy"), hy > 0 ? hy : 0);
    q.bindValue(QStringLiteral(":dq"), hy > 0 ? 0 : dq);
    q.bindValue(QStringLiteral(":bz"), bz);
    q.bindValue(QStringLiteral(":id"), sourceId);
    return insertEngineRow(q);
}

// An empty optional means no engine with this id. Only the first row is read, and the values are
// as stored.
Result<std::optional<EngineColumns>> SqliteStore::Engines::engineColumns(int id) {
    Result<QSqlQuery> q = selectRows(tables::engine::kSelectById, QStringLiteral(":id"), id);
    if (!q)
        return q.status();
    if (!q->next())
        return std::optional<EngineColumns>();
    return std::optional<EngineColumns>(ColumnsOfRow(*q));
}

Result<std::vector<EngineName>> SqliteStore::Engines::enginesNamedFrom(const QString& prefix) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Main);
    if (!d)
        return d.status();
    QString pattern;
    // The wildcards of LIKE are escaped with '!', and so is '!' itself, so they match as ordinary
    // characters: the prefix "50%_a" becomes "50!%!_a%". kNamedFrom must declare the same escape
    // character.
    for (const QChar c : prefix) {
        if (c == QLatin1Char('!') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            pattern += QLatin1Char('!');
        pattern += c;
    }
    // The only wildcard left unescaped, which makes this a prefix match. An empty prefix gives "%"
    // and so matches any name that is not null.
    pattern += QLatin1Char('%');
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    if (!q.prepare(S(tables::engine::kNamedFrom)))
        return fail(q);
    q.bindValue(QStringLiteral(":pattern"), pattern);
    if (!q.exec())
        return fail(q);
    std::vector<EngineName> names;
    while (q.next())
        names.push_back({q.value(0).toInt(), q.value(1).toString()});
    return names;
}

Result<bool> SqliteStore::Engines::setTemplates(
    int engineId, const std::vector<std::pair<CompanyField, QString>>& templates) {
    // With no template, the column list would be empty and the statement would have nothing to
    // set, so the call is refused before any SQL is built.
    if (templates.empty())
        return Status::Error(c_.path(DbFile::Main), QStringLiteral("no template to set"));
    std::vector<QString> columns;
    std::vector<QString> values;
    // All fields are checked and the name enciphered before the database is opened, so one field
    // without a template rejects the whole call and leaves the row unchanged.
    for (const auto& [field, text] : templates) {
        const char* column = FieldInfo(field).templateColumn;
        if (!*column)
            return Status::Error(
                c_.path(DbFile::Main),
                QStringLiteral("the field %1 has no template").arg(QLatin1String(FieldInfo(field).column)));
        if (field == CompanyField::Name) {
            const Result<QString> name = encipheredName(text);
            if (!name)
                return name.status();
            values.push_back(*name);
        } else {
            values.push_back(text);
        }
        // Pushed once per field, just like the value above, because the binding loop pairs
        // columns[i] with values[i].
        columns.push_back(QString::fromLatin1(column));
    }
    const Result<QSqlDatabase> db = c_.connect(DbFile::Main);
    if (!db)
        return db.status();
    QSqlQuery q(*db);
    // The text depends on which fields were passed, so only their columns take part; templates not
    // given are not mentioned and keep their stored values.
    if (!q.prepare(WithTemplateColumns(tables::engine::kSetTemplates, columns)))
        return fail(q);
    for (size_t i = 0; i < columns.size(); ++i)
        q.bindValue(QLatin1Char(':') + columns[i], values[i]);
    q.bindValue(QStringLiteral(":id"), engineId);
    if (!q.exec())
        return fail(q);
    // False means that no engine has this id; setting a template to the text it already has still
    // counts as a changed row.
    return q.numRowsAffected() > 0;
}

}  // namespace torvane::sqlite

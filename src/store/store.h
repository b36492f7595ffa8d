// The data store: one interface per data area, each with a SQLite implementation behind it
// (store/sqlite). Callers above the store never see SQL: they pass values and filters as data and
// get values back, or an error naming the file and the reason.
//
// Threads: every method may be called from any thread; each thread uses its own connections to
// the files (opened on first use, closed when the thread ends). Writes wait for another writer up
// to the busy time-out, then fail with "database is locked".
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/company.h"
#include "store/engine.h"
#include "store/rowsource.h"
#include "store/status.h"

namespace torvane {

// --- engines and categories (main.jdb) ---------------------------------------------------------

// Which engines a list holds.
struct EngineListSpec {
    enum Kind { Region, Industry, Keyword, Ids };
    Kind kind = Region;
    int categoryId = 0;    // Region, Industry
    std::vector<int> ids;  // Ids: the engines of the scheduled search
};

// The engines a category list shows for a selected category: industry hy (hy > 0), region dq
// (dq > 0), or the scheduled search (dq == -2: the ids listed in the setting "TeskEngineId");
// anything else lists nothing.
EngineListSpec CategoryListSpec(int hy, int dq, const QString& teskEngineId);
inline EngineListSpec KeywordListSpec() {
    return EngineListSpec{EngineListSpec::Keyword, 0, {}};
}

// The progress of a search that the engine table keeps for each engine.
struct EngineProgress {
    int status = kStatusWaiting;  // zt
    int resultCount = 0;          // resultcount
    int pagesDone = 0;            // wcpage
    int urlIndex = 0;             // pageindex
    int pageCount = 0;            // pagecount
    long long walkStart = 0;      // walkstart
    bool operator==(const EngineProgress&) const = default;
};
// What a save writes for one engine. pageCount is written only when withPageCount is set (a
// keyword engine whose page count was read from its first result page).
struct ProgressUpdate {
    int engineId = 0;
    EngineProgress progress;
    bool withPageCount = false;
};

// One category row of the region tree (dqb) or the industry tree (hyb).
enum class CategoryTable { Region, Industry };
struct CategoryRow {
    int id = 0;
    QString name;
    int parentId = 0;
};

// A row of the engine picker and the schedule tab.
struct EngineSummary {
    int id = 0;
    QString name;
    int resultCount = 0;
    int pageCount = 0;
};

// Every column of an engine row as stored (column name to value; null values are invalid
// QVariants), for engine record files.
using EngineColumns = std::vector<std::pair<QString, QVariant>>;

// What merging an engine row did (EngineStore::mergeEngineRow).
struct EngineMerge {
    int id = 0;                     // the engine's id now: the largest of the table
    std::optional<int> previousId;  // the id it had, when the engine was there already
    long long companiesMoved = 0;   // companies that followed it to its new id
};

// A field caption row of table fieldcaption.
struct FieldCaptionRow {
    int id = 0;
    QString tableName;       // tablename: "cominfo" for the company fields; "comkey", "urlkey" keyword rows
    QString templateColumn;  // fieldname
    QString caption;         // fieldcaption
    QString recordColumn;    // comname
    QString keywords;        // keyword: comma-separated keyword list
};

// An engine as its author sees it: the columns the engine editor shows and stores, as stored
// (templates keep their "#13" and "#10" escapes), with the company-name template in plain text.
struct EngineDefinition {
    int id = 0;
    int kind = 0;  // bz: 0 category engine, 1 keyword engine
    int hy = 0;    // industry category (0 for none)
    int dq = 0;    // region category (0 for none)
    QString name;
    QString note;
    int encoding = 0;      // bm
    QString indexUrl;      // indexurl: the site's category page
    QString listUrl;       // tableurl (plurl holds the same text): list-page URL templates joined by "^"
    QString listTemplate;  // tabletemplate
    int pageCount = 0;     // pagecount
    QString pageParam;     // pagecs: the page-count rule of keyword engines
    int startPage = 0;     // wcpage: the list page from which the next search starts
    bool referer = false;  // refererbz
    bool pageNoReferer = false;  // PageNorefererbz
    QString cookie;
    // The cutting templates by CompanyField (the entry of CompanyField::Source is not stored).
    std::array<QString, kCompanyFieldCount> templates;

    QString& templateOf(CompanyField f) { return templates[static_cast<std::size_t>(f)]; }
    const QString& templateOf(CompanyField f) const { return templates[static_cast<std::size_t>(f)]; }
    bool operator==(const EngineDefinition&) const = default;
};

// An engine's id and name.
struct EngineName {
    int id = 0;
    QString name;
    bool operator==(const EngineName&) const = default;
};

class EngineStore {
public:
    virtual ~EngineStore() = default;

    // The engines of a list ordered by sort, then name. pagecs is filled for keyword engines only.
    virtual Result<std::vector<TEngine>> loadList(const EngineListSpec& spec) = 0;
    // One engine; nullopt when there is none with that id.
    virtual Result<std::optional<TEngine>> loadEngine(int id) = 0;
    virtual Result<std::optional<EngineProgress>> readProgress(int engineId) = 0;
    // The ids of the engines of a region or industry category, or of every keyword engine.
    virtual Result<std::vector<int>> idsOf(const EngineListSpec& spec) = 0;
    // Sets the progress of the engines to "not searched" (zt, resultcount, wcpage, pageindex 0; the
    // page count of keyword engines 1).
    virtual Status resetProgress(const std::vector<int>& engineIds, bool keywordEngines) = 0;
    // The code an engine's site uses for a region name (table dqdyb); empty when there is none.
    virtual Result<QString> regionCode(const QString& region, int engineId) = 0;
    // Engines of the schedule picker: every engine, or those of the ids, ordered by kind, region,
    // industry and id.
    virtual Result<std::vector<EngineSummary>> summaries(const std::optional<std::vector<int>>& ids) = 0;

    // Stores an engine read from an engine file under a category (hy or dq, the other 0) as kind bz;
    // the company-name template is stored enciphered. Returns the new id, given by the database.
    virtual Result<int> insertEngine(const TEngine& engine, int hy, int dq, int bz) = 0;
    // Deletes the engine row and the progress saved for it (its companies stay).
    virtual Status deleteEngine(int engineId) = 0;
    // Files the engine under a category. False when it is not there or is filed there already.
    virtual Result<bool> moveEngine(int engineId, int hy, int dq) = 0;
    // Every row of the engines with that name, in id order, every column.
    virtual Result<std::vector<EngineColumns>> engineRowsNamed(const QString& name) = 0;

    // The category trees: dqb in sortid order, hyb in descending id order. The industry tree of the
    // query tool (its picker, the industry names of an import) is hyb read here.
    virtual Result<std::vector<CategoryRow>> categoryRows(CategoryTable table) = 0;
    // The region names of the keyword search (dqlist in sortid order).
    virtual Result<QStringList> keywordRegions() = 0;
    // A category's name; nullopt when there is no such row.
    virtual Result<std::optional<QString>> categoryName(CategoryTable table, int id) = 0;
    // Inserts a category at the end of its siblings; returns the id the database gave it.
    virtual Result<int> insertCategory(CategoryTable table, const QString& name, int parentId) = 0;
    virtual Status updateCategory(CategoryTable table, int id, const QString& name, int parentId) = 0;
    // Deletes the engines filed under a category and the category row (not its sub-categories), in
    // one transaction. The companies of those engines are the caller's (see DeleteCategory).
    virtual Status deleteCategoryAndEngines(CategoryTable table, int id,
                                            const std::vector<int>& engineIds) = 0;

    virtual Result<std::vector<FieldCaptionRow>> fieldCaptions() = 0;

    // --- engine authoring ---
    // An engine as the engine editor shows it: the columns as stored, the company-name template
    // deciphered (as stored when it is not enciphered text), the start page as the saved progress
    // has it. nullopt when there is no engine with that id.
    virtual Result<std::optional<EngineDefinition>> loadDefinition(int id) = 0;
    // Stores a new engine made by the user (zdy 1) filed under its hy or dq: the id comes from the
    // database and is returned, plid is the largest plid plus one, plurl the list-page addresses,
    // updateDate now, the search state "not searched", the company-name template enciphered.
    virtual Result<int> insertDefinition(const EngineDefinition& definition) = 0;
    // Stores an edited engine over its row (its category and plid stay): plurl the list-page
    // addresses, updateDate now, the company-name template enciphered; its search state returns to
    // "not searched" from the start page, in the engine table and in the saved progress. False
    // when there is no engine with that id.
    virtual Result<bool> updateDefinition(const EngineDefinition& definition) = 0;
    // Creates a copy of an engine under industry hy or region dq as kind bz. Copied as stored: the
    // name, the list-page addresses and list template, every company template but cs1 to cs8, the
    // category page, plid, plurl, plvalue and both referer flags. A keyword engine (bz 1) takes the
    // source's page-count rule and page count 0; a category engine the source's page count and no
    // rule. The cookie, encoding, note, extra templates and search state take their defaults.
    // Returns the new id, or nullopt when there is no source engine.
    virtual Result<std::optional<int>> pasteEngine(int sourceId, int hy, int dq, int bz) = 0;
    // Every column of an engine row as stored, in the table's order; nullopt when there is none.
    virtual Result<std::optional<EngineColumns>> engineColumns(int id) = 0;
    // The engines whose name begins with prefix (every engine for an empty prefix), in id order.
    // The prefix is text, not a pattern: "%" and "_" in it stand for themselves.
    virtual Result<std::vector<EngineName>> enginesNamedFrom(const QString& prefix) = 0;
    // Sets cutting templates of an engine (the company-name template enciphered). False when
    // there is no engine with that id. CompanyField::Source has no template and is refused.
    virtual Result<bool> setTemplates(int engineId,
                                      const std::vector<std::pair<CompanyField, QString>>& templates) = 0;
    // Merges an engine row the update server hands out (every column by name, nulls as invalid
    // QVariants) into table engine. The row updates the first engine of the same identity
    // (engineid) and name, or else is appended. Every column the table has is copied, except id;
    // an engine that was there keeps its local search state (zt, wxresult, wcpage, resultcount,
    // pageindex, walkstart) and a new engine starts its walk afresh (walkstart 0). Either way the
    // engine takes the next id of the table (the largest plus one), and what refers to its old id
    // follows it: its companies, its saved crawl progress, its region codes and its place in the
    // scheduled search ("TeskEngineId"). All of it happens in one transaction over both database
    // files, or not at all. Columns the table does not have are ignored; a row without engineid
    // or Name is refused.
    virtual Result<EngineMerge> mergeEngineRow(const EngineColumns& row) = 0;
};

// --- companies (cominfo.jdb) ---------------------------------------------------------------------

// Which records a view, a count or an export reads. Every criterion given must hold.
struct CompanyFilter {
    std::optional<long long> engineId;
    std::optional<long long> folderId;
    // loaddate from the first text up to (and including) the second, both "yyyy-MM-dd HH:mm".
    std::optional<std::pair<QString, QString>> loadedBetween;
    // The column contains the text; ASCII letters compared without case.
    std::vector<std::pair<CompanyField, QString>> contains;
    // One of these ids.
    std::optional<std::vector<long long>> ids;
    // engineid is one of these (an empty list selects no record).
    std::optional<std::vector<long long>> engineIds;
    // loaddate falls on this day.
    std::optional<QDate> loadedOn;
    // Not exported yet: LastExport is null or empty.
    bool notExported = false;
    // Counting reads every record when a criterion searches text inside columns.
    bool searchesText() const { return !contains.empty(); }
    bool operator==(const CompanyFilter&) const = default;
};

// Bounds on id within a filtered set (keyset paging).
struct IdBounds {
    std::optional<long long> upTo;     // id <= upTo (the newest record of a view)
    std::optional<long long> after;    // id > after
    std::optional<long long> before;   // id < before
    std::optional<long long> from;     // id >= from
    std::optional<long long> through;  // id <= through
};

// What a save did.
struct SaveOutcome {
    int stored = 0;   // rows inserted
    int refused = 0;  // rows the database refused alone (a value it will not take); not retried
    // The progress is saved with the companies; its copy in the engine table could not be written
    // (it is written again by the next save, and the saved progress is what the store reads).
    Status copyFailure;
};

// What the duplicate filter did (CompanyStore::removeDuplicates).
struct DuplicateRemoval {
    long long groups = 0;   // values held by more than one record of the scope
    long long found = 0;    // over those groups, the records after the first (the number reported)
    long long deleted = 0;  // records deleted, within the scope and outside it
    // The engines recounted and the number of records each holds now, in engine id order.
    std::vector<std::pair<int, long long>> engineCounts;
    // The counts are saved with the deletion; their copy in the engine table could not be written.
    Status copyFailure;
    // The records are deleted; the operation log could not be told so.
    Status logFailure;
};
// The steps of the duplicate filter as they finish: the groups found (done = total = the number
// of groups), the duplicates deleted, the engines recounted (done = total = the number of engines).
enum class DuplicateStep { Found, Deleted, Counted };
using DuplicateProgress = std::function<void(DuplicateStep step, long long done, long long total)>;

// A rewrite of one text field of records (CompanyStore::rewriteFields).
struct FieldRewrite {
    enum Kind {
        LowerCase,  // ASCII letters to lower case (other characters stay)
        Function,   // the value that `rewrite` returns for the stored one
    };
    CompanyField field = CompanyField::Name;
    Kind kind = LowerCase;
    // No value: the stored one cannot be read by the rewrite; it stays as it is and is counted
    // as left.
    std::function<std::optional<std::string>(std::string_view stored)> rewrite;
};
// What a rewrite did: the records written, and over their fields the values changed and the
// values a rewrite could not read (left as they were).
struct RewriteOutcome {
    long long records = 0;
    long long valuesChanged = 0;
    long long valuesLeft = 0;
};
// Called while records are rewritten with the number of records of the filter read so far.
using RewriteProgress = std::function<void(long long recordsRead)>;
// Called while records are exported with the number of records done so far; false stops the
// export.
using RecordProgress = std::function<bool(long long recordsDone)>;

// --- operation log (table log of cominfo.jdb) ----------------------------------------------------

// One line of the operation log: what was done (type, e.g. "删除数据[3]条"), a note, and when (to
// the second).
struct LogEntry {
    QString type;
    QString note;
    QDateTime when;
    bool operator==(const LogEntry&) const = default;
};

// The operation log that the programs write when they delete, export, import or print records,
// and the log window reads. Shared by every program on the data folder.
class LogStore {
public:
    virtual ~LogStore() = default;
    virtual Status write(const LogEntry& entry) = 0;
    // The lines logged on the days from `from` through `through` (each day whole, from its
    // midnight to the next), whose type contains typeText (every line when it is empty), oldest
    // first. No line when `through` lies before `from`.
    virtual Result<std::vector<LogEntry>> entries(const QDate& from, const QDate& through,
                                                  const QString& typeText) = 0;
};

// WriteLog: a line of the operation log stamped with the current time.
Status WriteLog(LogStore& log, const QString& type, const QString& note = {});

// --- editing single records ----------------------------------------------------------------------
//
// A record is edited as it was read: an edit is written only when the record still holds every
// value that was read (its text fields, its engine and its load date), compared inside the write
// transaction. A record that another program (or another window) changed or deleted in between
// is not written over: the edit is refused and the refusal names the record, so the user can read
// it again. Comparing the values read needs no column of its own, so files written by any version
// of any program are checked alike.

// A record that changed or went since it was read.
struct EditConflict {
    long long id = 0;
    std::string name;      // the company name as read
    bool deleted = false;  // the record is gone; otherwise a value of it changed
    bool operator==(const EditConflict&) const = default;
};
// What an edit did: written (conflict empty), or refused and nothing written.
struct EditOutcome {
    std::optional<EditConflict> conflict;
    bool written() const { return !conflict.has_value(); }
};
// "record 12 (name) was changed by another program since it was read" (deleted: "was deleted
// ..."), for the log and the command line.
QString ConflictReason(const EditConflict& conflict);

// The records of an export, read from cominfo (see CompanyStore::openRecords).
class CompanyRecordSource : public RowSource {
public:
    // Sets LastExport to the time on every record this source has given, in one transaction. An
    // export calls it once the files holding those records are complete.
    virtual Status markExported(const QDateTime& when) = 0;
};

// What the database export did.
struct DatabaseExport {
    long long records = 0;   // 0: the filter selected no record, and no file was written
    bool cancelled = false;  // stopped by the progress callback: no file
    // The file is complete, but LastExport could not be set on its records.
    Status markFailure;
};

// What one insert of an import did: stored, or refused alone by the database (a value it will not
// take), with its reason.
struct ImportInsert {
    bool stored = false;
    QString refusal;
};

// An import of records in one write transaction (CompanyStore::beginImport): the records it deletes
// and those it inserts are written together when it commits, or not at all (a failure, a cancel or
// the object's end without commit rolls everything back). While it is open, other programs' writes
// to cominfo.jdb wait for it (up to their busy time-out). Used from the thread that began it.
class RecordImport {
public:
    virtual ~RecordImport() = default;
    // Deletes the records stored before the import began whose name equals one of names exactly;
    // returns how many were deleted.
    virtual Result<long long> deleteNamed(const std::vector<QString>& names) = 0;
    // Inserts one record as save does: the name cut to kStoredNameWidth, loaddate the company's own
    // (now when empty), ids of the query tool's fields as numbers.
    virtual Result<ImportInsert> insert(const Company& company) = 0;
    // Writes the log entry and commits. Afterwards the object does nothing.
    virtual Status commit(const LogEntry& logEntry) = 0;
};

class CompanyStore {
public:
    virtual ~CompanyStore() = default;

    // Inserts the companies and saves the engines' progress in one transaction: either everything
    // is stored, or nothing is and the status says why. (The engine table gets a copy of the
    // progress right after; the saved progress is what the engine store reads.) The name is cut to
    // kStoredNameWidth (never inside a character); loaddate is the company's own (now when empty). A row the
    // database refuses alone (for a value it will not take) is skipped and counted; every other failure
    // leaves the files as they were.
    virtual Result<SaveOutcome> save(const std::vector<Company>& companies,
                                     const std::vector<ProgressUpdate>& progress) = 0;

    virtual Result<long long> count(const CompanyFilter& filter) = 0;
    // Records of the filter with id <= upTo.
    virtual Result<long long> countUpTo(const CompanyFilter& filter, long long upTo) = 0;
    // The newest id (0 for an empty table) and the number of records of the filter, read together.
    virtual Result<std::pair<long long, long long>> newestAndCount(const CompanyFilter& filter) = 0;
    virtual Result<long long> newestId() = 0;
    // Up to limit records of the filter within the bounds in id order (descending: the last ones,
    // returned in ascending order).
    virtual Result<std::vector<Company>> readPage(const CompanyFilter& filter, const IdBounds& bounds,
                                                  bool descending, int limit) = 0;
    // The id skip records past the start (or, descending, the end) of the bounded set; nullopt when
    // the set is shorter.
    virtual Result<std::optional<long long>> idAt(const CompanyFilter& filter, const IdBounds& bounds,
                                                  bool descending, long long skip) = 0;
    // The ids, ascending and up to ceiling, of the records whose name contains the text, from an
    // index of the names held in memory; nullopt when the index cannot answer now (not read yet,
    // being read, or read again after deletions or renames): the caller reads the records instead.
    virtual std::optional<std::vector<long long>> findNames(const QString& text, long long ceiling) = 0;
    // Starts reading the name index in the background unless it is read or being read.
    virtual void prepareNameIndex() = 0;
    virtual void waitForNameIndex() = 0;

    // The 64-bit keys (SourceKey) of the source addresses of an engine's companies stored after
    // the id afterId.
    virtual Result<std::vector<std::uint64_t>> sourceKeys(int engineId, long long afterId) = 0;
    // Deletes the companies of the engines and saves their progress as not searched (the page count
    // of keyword engines 1), in one transaction.
    virtual Status clearEngines(const std::vector<int>& engineIds, bool keywordEngines) = 0;

    // Editing single records (see EditConflict above for the rule against lost changes).
    //
    // Writes the changed fields of a record as read (asRead carries its id and the values read),
    // in one transaction; the name is cut as save cuts it.
    virtual Result<EditOutcome> updateRecord(
        const Company& asRead, const std::vector<std::pair<CompanyField, std::string>>& changes) = 0;
    // Inserts one record; loaddate is the company's own (now when empty), the name cut as save
    // cuts it. Returns the id the database gave it.
    virtual Result<long long> insertRecord(const Company& company) = 0;
    // Deletes the records as read, in one transaction: every one of them when each still holds
    // the values read, none otherwise (the conflict names the first that changed or went). The
    // log entry, when given, is written in the same transaction.
    virtual Result<EditOutcome> deleteRecords(const std::vector<Company>& asRead,
                                              const std::optional<LogEntry>& logEntry) = 0;

    // Importing records (see RecordImport): takes the write lock, waiting for another writer up to
    // the busy time-out.
    virtual Result<std::unique_ptr<RecordImport>> beginImport() = 0;
    // Those of the names that a stored record has as its name (compared exactly), each once, in no
    // particular order. One pass over the records, however many names are asked.
    virtual Result<std::vector<QString>> storedNames(const std::vector<QString>& names) = 0;

    // Rewrites cominfo.jdb without the space of deleted rows (see store/sqlite/compact.h).
    virtual Status compact() = 0;

    // The duplicate filter on one field. Groups the records of the scope by the field's value
    // (null, empty and blank values are no value and never grouped), keeps of every group the
    // record with the smallest id and deletes every other record holding that value, within the
    // scope or outside it. Then recounts the records of the engines of the scope and of every
    // engine that lost records, and saves each count as the engine's result count; engines of the
    // scope are not recounted when nothing was found. Deletion and counts are one transaction (the
    // engine table's copy of the counts is written right after). Set-based: no statement per
    // group. progress (when given) hears of each step as it ends.
    virtual Result<DuplicateRemoval> removeDuplicates(CompanyField field, const CompanyFilter& scope,
                                                      const DuplicateProgress& progress) = 0;
    // Rewrites fields of the records of the filter in one statement (all or nothing): a record is
    // written only when one of its rewritten fields changes. Null values stay null. Returns the number of
    // records changed and of values changed and left. The functions run on the calling thread, once
    // for each value read.
    virtual Result<RewriteOutcome> rewriteFields(const CompanyFilter& filter,
                                                 const std::vector<FieldRewrite>& rewrites,
                                                 const RewriteProgress& progress) = 0;
    // Exports. columns are cominfo column names as they stand in the table (compared exactly;
    // a name the table lacks is refused); empty means every column of cominfo in table order but
    // LastExport (the exports' own bookkeeping, no part of a company). A column's kind follows
    // its declared type.
    //
    // The records of the filter in id order, with those columns. The set is fixed when the
    // source opens: records stored afterwards are not read. The source reads in batches on a
    // connection of its own, so that memory stays flat however many records it gives, and may be
    // used from any one thread at a time.
    virtual Result<std::unique_ptr<CompanyRecordSource>> openRecords(
        const CompanyFilter& filter, const std::vector<std::string>& columns) = 0;
    // Writes the records of the filter into a new SQLite database file at path, holding the
    // table "公司信息" with one column per exported column typed as its cominfo column (the id
    // column numbers the rows anew). The file is written beside the target and renamed into place
    // when complete; a failure or a cancel leaves no file and no changed target, and so does a
    // filter that selects no record (records 0). Afterwards LastExport is set to the time on the
    // records written.
    virtual Result<DatabaseExport> exportDatabase(const CompanyFilter& filter,
                                                  const std::vector<std::string>& columns,
                                                  const QString& path, const QDateTime& when,
                                                  const RecordProgress& progress) = 0;
};

// A 64-bit key of a company's source address.
std::uint64_t SourceKey(const std::string& source);

// --- settings (table XTCS of cominfo.jdb) --------------------------------------------------------

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored value with leading and trailing blanks removed; nullopt when there is no row.
    virtual Result<std::optional<QString>> read(const QString& name) = 0;
    // Inserts the row when there is none, else updates its value.
    virtual Status write(const QString& name, const QString& value) = 0;
    // Writes several values in one transaction: all of them, or none.
    virtual Status writeAll(const std::vector<std::pair<QString, QString>>& values) = 0;
};

// --- mail (table mailmb of cominfo.jdb) ----------------------------------------------------------

// The default mail template: subject (title) and text (body) of the single row of table mailmb.
struct MailTemplateRow {
    QString title;
    QString body;
    bool operator==(const MailTemplateRow&) const = default;
};

class MailStore {
public:
    virtual ~MailStore() = default;
    // The default template; both texts are empty when the table is empty.
    virtual Result<MailTemplateRow> readTemplate() = 0;
    // Stores the default template as the template dialog's "确定(&O)" does: inserts the row when
    // the table is empty, else changes the row readTemplate reads; in one transaction.
    virtual Status writeTemplate(const MailTemplateRow& mailTemplate) = 0;
};

// --- favourites (table fav and the column favid of cominfo.jdb) ---------------------------------

// A favourites folder. parentId 0 is the top level.
struct FavouriteFolder {
    int id = 0;
    QString name;
    int parentId = 0;
    int imageIndex = 0;  // the icon stored with the folder (2: a folder of the user's)
    bool operator==(const FavouriteFolder&) const = default;
};

// Folders and the records filed in them. A record is in at most one folder (favid; 0: none).
class FavouriteStore {
public:
    virtual ~FavouriteStore() = default;
    // Every folder in id order.
    virtual Result<std::vector<FavouriteFolder>> folders() = 0;
    // Inserts a folder; returns the id the database gave it (the largest plus one).
    virtual Result<int> insertFolder(const QString& name, int parentId, int imageIndex) = 0;
    virtual Status renameFolder(int id, const QString& name) = 0;
    // Puts a folder under another one (0: the top level). Refused when the new parent is the
    // folder itself or lies below it, or is no folder.
    virtual Status moveFolder(int id, int parentId) = 0;
    // Deletes a folder and the company records filed in it, in one transaction. Refused for the
    // top level (id 0, which would name every record in no folder) and for a folder that holds
    // folders.
    virtual Status deleteFolder(int id) = 0;
    // Files the records into the folder (they leave the folder they were in). Refused for a folder
    // that does not exist.
    virtual Status fileRecords(const std::vector<long long>& recordIds, int folderId) = 0;
    // Takes the records out of their folders (favid 0); the records stay.
    virtual Status unfileRecords(const std::vector<long long>& recordIds) = 0;
};

// --- the query tool's dictionary (table zd of cominfo.jdb) ----------------------------------------

// The kinds of dictionary rows (zd.lb).
inline constexpr char kEconomicTypeKind[] = "经济类别";
inline constexpr char kEnterpriseSizeKind[] = "企业规模";

// One value of the dictionary: its id (what a record stores) and its name (what a user sees).
struct DictionaryEntry {
    int id = 0;
    QString name;
    bool operator==(const DictionaryEntry&) const = default;
};

class DictionaryStore {
public:
    virtual ~DictionaryStore() = default;
    // The rows of one kind (zd.lb, compared exactly), in id order.
    virtual Result<std::vector<DictionaryEntry>> entries(const QString& kind) = 0;
};

// --- the store ----------------------------------------------------------------------------------

class Store {
public:
    virtual ~Store() = default;
    virtual EngineStore& engines() = 0;
    virtual CompanyStore& companies() = 0;
    virtual SettingsStore& settings() = 0;
    virtual MailStore& mail() = 0;
    virtual FavouriteStore& favourites() = 0;
    virtual LogStore& log() = 0;
    virtual DictionaryStore& dictionary() = 0;
    // Brings files of older versions up to the current schema (the version-gated steps and the
    // additions made on every start). Each step probes first; a failed step is reported.
    virtual Status upgradeSchema() = 0;
    // The folder and files the store keeps its data in.
    virtual QString folder() const = 0;
    virtual QString mainFile() const = 0;
    virtual QString companyFile() const = 0;
};

// The company with that id; nullopt when there is none.
Result<std::optional<Company>> ReadCompany(CompanyStore& companies, long long id);

// Clears engines (while no search runs): their companies are deleted and their progress saved as
// not searched in one transaction, then the engine table's copy of the progress is reset.
Status ClearEngines(Store& store, const std::vector<int>& engineIds, bool keywordEngines);

// Deletes a category: the companies of its engines, then the engines and the category row.
Status DeleteCategory(Store& store, CategoryTable table, int id, std::vector<int>* engineIdsDeleted);

}  // namespace torvane

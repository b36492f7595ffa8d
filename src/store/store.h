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

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

// A field caption row of table fieldcaption.
struct FieldCaptionRow {
    int id = 0;
    QString tableName;       // tablename: "cominfo" for the company fields; "comkey", "urlkey" keyword rows
    QString templateColumn;  // fieldname
    QString caption;         // fieldcaption
    QString recordColumn;    // comname
    QString keywords;        // keyword: comma-separated keyword list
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

    // The category trees: dqb in sortid order, hyb in descending id order.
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

// Called while records are exported with the number of records done so far; false stops the
// export.
using RecordProgress = std::function<bool(long long recordsDone)>;

// The records of an export, read from cominfo (see CompanyStore::openRecords).
class CompanyRecordSource : public RowSource {
public:
    // Sets LastExport to the time on every record this source has given, in one transaction. An
    // export calls it once the files holding those records are complete.
    virtual Status markExported(const QDateTime& when) = 0;
};

// What the database export did.
struct DatabaseExport {
    long long records = 0;
    bool cancelled = false;  // stopped by the progress callback: no file
    // The file is complete, but LastExport could not be set on its records.
    Status markFailure;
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

    // Rewrites cominfo.jdb without the space of deleted rows (see store/sqlite/compact.h).
    virtual Status compact() = 0;

    // Exports. columns are cominfo column names as they stand in the table (compared exactly;
    // a name the table lacks is refused); empty means every column of cominfo in table order. A
    // column's kind follows its declared type.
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
    // when complete; a failure or a cancel leaves no file and no changed target. Afterwards
    // LastExport is set to the time on the records written.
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

// --- the store ----------------------------------------------------------------------------------

class Store {
public:
    virtual ~Store() = default;
    virtual EngineStore& engines() = 0;
    virtual CompanyStore& companies() = 0;
    virtual SettingsStore& settings() = 0;
    // Brings files of older versions up to the current schema (the version-gated steps and the
    // additions made on every start). Each step probes first; a failed step is reported.
    virtual Status upgradeSchema() = 0;
    // The folder and files the store keeps its data in.
    virtual QString folder() const = 0;
    virtual QString mainFile() const = 0;
    virtual QString companyFile() const = 0;
};

// Clears engines (while no search runs): their companies are deleted and their progress saved as
// not searched in one transaction, then the engine table's copy of the progress is reset.
Status ClearEngines(Store& store, const std::vector<int>& engineIds, bool keywordEngines);

// Deletes a category: the companies of its engines, then the engines and the category row.
Status DeleteCategory(Store& store, CategoryTable table, int id, std::vector<int>* engineIdsDeleted);

}  // namespace torvane

// The data areas of the SQLite store (used by its own sources only).
#pragma once

#include <QSqlQuery>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

#include "store/sqlite/nameindex.h"
#include "store/sqlite/sqlitestore.h"

namespace torvane::sqlite {

// A LIKE pattern finding text anywhere in a column: "%", the text with "!", "%" and "_" escaped
// by "!", "%".
QString ContainsPattern(const QString& text);

// The WHERE text of a record filter; its values go into params under their names.
QString FilterWhere(const CompanyFilter& filter, QVariantMap* params);

// Runs a prepared statement with named values; the failure names the file.
Status Exec(Connections& c, DbFile file, QSqlQuery& q);
// Prepares and runs one statement on the thread's connection to the file.
Status Exec(Connections& c, DbFile file, const QString& statement, const QVariantMap& params = {});
// Runs work in one write transaction (BEGIN IMMEDIATE: taken at once, waiting for another writer up
// to the busy time-out, so that reading and writing in it see no other writer) on q's connection:
// committed when work succeeds, else rolled back and work's failure returned.
Status WriteTransaction(Connections& c, DbFile file, QSqlQuery& q, const std::function<Status()>& work);
// The same on a query of its own on the connection db.
Status WriteTransaction(Connections& c, DbFile file, const QSqlDatabase& db,
                        const std::function<Status()>& work);

// The row filter of cominfo for a record filter and id bounds; the values go into params by name.
QString Where(const CompanyFilter& filter, const IdBounds& bounds, QVariantMap* params);
void Bind(QSqlQuery& q, const QVariantMap& params);
// Ids as a JSON array (whole numbers only), bound where a statement reads json_each.
QString JsonIds(const std::vector<long long>& ids);

class SqliteStore::Engines final : public EngineStore {
public:
    explicit Engines(SqliteStore& store) : store_(store), c_(store.connections()) {}

    Result<std::vector<TEngine>> loadList(const EngineListSpec& spec) override;
    Result<std::optional<TEngine>> loadEngine(int id) override;
    Result<std::optional<EngineProgress>> readProgress(int engineId) override;
    Result<std::vector<int>> idsOf(const EngineListSpec& spec) override;
    Status resetProgress(const std::vector<int>& engineIds, bool keywordEngines) override;
    Result<QString> regionCode(const QString& region, int engineId) override;
    Result<std::vector<EngineSummary>> summaries(const std::optional<std::vector<int>>& ids) override;
    Result<int> insertEngine(const TEngine& engine, int hy, int dq, int bz) override;
    Status deleteEngine(int engineId) override;
    Result<bool> moveEngine(int engineId, int hy, int dq) override;
    Result<std::vector<EngineColumns>> engineRowsNamed(const QString& name) override;
    Result<std::vector<CategoryRow>> categoryRows(CategoryTable table) override;
    Result<QStringList> keywordRegions() override;
    Result<std::optional<QString>> categoryName(CategoryTable table, int id) override;
    Result<int> insertCategory(CategoryTable table, const QString& name, int parentId) override;
    Status updateCategory(CategoryTable table, int id, const QString& name, int parentId) override;
    Status deleteCategoryAndEngines(CategoryTable table, int id, const std::vector<int>& engineIds) override;
    Result<std::vector<FieldCaptionRow>> fieldCaptions() override;
    Result<std::optional<EngineDefinition>> loadDefinition(int id) override;
    Result<int> insertDefinition(const EngineDefinition& definition) override;
    Result<bool> updateDefinition(const EngineDefinition& definition) override;
    Result<std::optional<int>> pasteEngine(int sourceId, int hy, int dq, int bz) override;
    Result<std::optional<EngineColumns>> engineColumns(int id) override;
    Result<std::vector<EngineName>> enginesNamedFrom(const QString& prefix) override;
    Result<bool> setTemplates(int engineId,
                              const std::vector<std::pair<CompanyField, QString>>& templates) override;
    Result<EngineMerge> mergeEngineRow(const EngineColumns& row) override;

    // Writes the engine table's copy of saved progress.
    Status copyProgress(const std::vector<ProgressUpdate>& progress);
    // Writes the engine table's copy of recounted result counts (engine id, count).
    Status copyResultCounts(const std::vector<std::pair<int, long long>>& counts);

private:
    // The progress saved with the companies (table crawlprogress of cominfo.jdb), by engine id.
    struct Saved {
        EngineProgress progress;
        bool hasPageCount = false;
    };
    Result<std::map<int, Saved>> savedProgress();
    static void Overlay(const std::map<int, Saved>& saved, TEngine& engine);
    // Runs a prepared insert of one engine row (on the thread's connection to main.jdb) and sets
    // the new engine's identity, in one transaction; then drops the saved progress a deleted engine
    // with the same id left. nullopt when the statement inserted no row.
    Result<std::optional<int>> insertEngineRow(QSqlQuery& q);
    // The company-name template enciphered for storing, or the reason it cannot be.
    Result<QString> encipheredName(const QString& plain);
    // statement prepared on the engine file with the values of d bound, its company-name template
    // enciphered.
    Result<QSqlQuery> prepareDefinition(const char* statement, const EngineDefinition& d);
    // statement run on the engine file with one value bound by name, ready to read its rows.
    Result<QSqlQuery> selectRows(const char* statement, const QString& name, const QVariant& value);

    QSqlDatabase db() { return c_.get(DbFile::Main); }
    Status fail(const QSqlQuery& q) const { return c_.failure(DbFile::Main, q.lastError()); }

    SqliteStore& store_;
    Connections& c_;
};

class SqliteStore::Companies final : public CompanyStore {
public:
    explicit Companies(SqliteStore& store);
    ~Companies() override;

    Result<SaveOutcome> save(const std::vector<Company>& companies,
                             const std::vector<ProgressUpdate>& progress) override;
    Result<long long> count(const CompanyFilter& filter) override;
    Result<long long> countUpTo(const CompanyFilter& filter, long long upTo) override;
    Result<std::pair<long long, long long>> newestAndCount(const CompanyFilter& filter) override;
    Result<long long> newestId() override;
    Result<std::vector<Company>> readPage(const CompanyFilter& filter, const IdBounds& bounds,
                                          bool descending, int limit) override;
    Result<std::optional<long long>> idAt(const CompanyFilter& filter, const IdBounds& bounds,
                                          bool descending, long long skip) override;
    std::optional<std::vector<long long>> findNames(const QString& text, long long ceiling) override;
    void prepareNameIndex() override;
    void waitForNameIndex() override;
    Result<std::vector<std::uint64_t>> sourceKeys(int engineId, long long afterId) override;
    Status clearEngines(const std::vector<int>& engineIds, bool keywordEngines) override;
    Status compact() override;
    Result<DuplicateRemoval> removeDuplicates(CompanyField field, const CompanyFilter& scope,
                                              const DuplicateProgress& progress) override;
    Result<RewriteOutcome> rewriteFields(const CompanyFilter& filter,
                                         const std::vector<FieldRewrite>& rewrites,
                                         const RewriteProgress& progress) override;
    Result<std::unique_ptr<CompanyRecordSource>> openRecords(
        const CompanyFilter& filter, const std::vector<std::string>& columns) override;
    Result<DatabaseExport> exportDatabase(const CompanyFilter& filter,
                                          const std::vector<std::string>& columns, const QString& path,
                                          const QDateTime& when, const RecordProgress& progress) override;
    Result<EditOutcome> updateRecord(
        const Company& asRead, const std::vector<std::pair<CompanyField, std::string>>& changes) override;
    Result<long long> insertRecord(const Company& company) override;
    Result<std::unique_ptr<RecordImport>> beginImport() override;
    Result<std::vector<QString>> storedNames(const std::vector<QString>& names) override;
    Result<EditOutcome> deleteRecords(const std::vector<Company>& asRead,
                                      const std::optional<LogEntry>& logEntry) override;

private:
    // Inside a write transaction on db: the first of the records that no longer holds the values
    // read, or nullopt when every one still does.
    Result<std::optional<EditConflict>> firstChanged(const QSqlDatabase& db,
                                                     const std::vector<Company>& asRead);

    QSqlDatabase db() { return c_.get(DbFile::Cominfo); }
    Status fail(const QSqlQuery& q) const { return c_.failure(DbFile::Cominfo, q.lastError()); }

    SqliteStore& store_;
    Connections& c_;
    std::unique_ptr<NameSearch> names_;
};

class SqliteStore::Favourites final : public FavouriteStore {
public:
    explicit Favourites(SqliteStore& store) : c_(store.connections()) {}
    Result<std::vector<FavouriteFolder>> folders() override;
    Result<int> insertFolder(const QString& name, int parentId, int imageIndex) override;
    Status renameFolder(int id, const QString& name) override;
    Status moveFolder(int id, int parentId) override;
    Status deleteFolder(int id) override;
    Status fileRecords(const std::vector<long long>& recordIds, int folderId) override;
    Status unfileRecords(const std::vector<long long>& recordIds) override;

private:
    Status setFolder(const std::vector<long long>& recordIds, int folderId);
    Status fail(const QSqlQuery& q) const { return c_.failure(DbFile::Cominfo, q.lastError()); }

    Connections& c_;
};

class SqliteStore::OperationLog final : public LogStore {
public:
    explicit OperationLog(SqliteStore& store) : c_(store.connections()) {}
    Status write(const LogEntry& entry) override;
    Result<std::vector<LogEntry>> entries(const QDate& from, const QDate& through,
                                          const QString& typeText) override;
    // Writes the entry on the connection db (inside the caller's transaction).
    Status writeOn(const QSqlDatabase& db, const LogEntry& entry);

private:
    Connections& c_;
};

class SqliteStore::Dictionary final : public DictionaryStore {
public:
    explicit Dictionary(SqliteStore& store) : c_(store.connections()) {}
    Result<std::vector<DictionaryEntry>> entries(const QString& kind) override;

private:
    Connections& c_;
};

class SqliteStore::Settings final : public SettingsStore {
public:
    explicit Settings(SqliteStore& store) : c_(store.connections()) {}
    Result<std::optional<QString>> read(const QString& name) override;
    Status write(const QString& name, const QString& value) override;
    Status writeAll(const std::vector<std::pair<QString, QString>>& values) override;

private:
    Connections& c_;
};

class SqliteStore::Mail final : public MailStore {
public:
    explicit Mail(SqliteStore& store) : c_(store.connections()) {}
    Result<MailTemplateRow> readTemplate() override;
    Status writeTemplate(const MailTemplateRow& mailTemplate) override;

private:
    Connections& c_;
};

}  // namespace torvane::sqlite

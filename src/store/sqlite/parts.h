// The data areas of the SQLite store (used by its own sources only).
#pragma once

#include <QSqlQuery>
#include <QVariantMap>

#include <map>
#include <memory>

#include "store/sqlite/nameindex.h"
#include "store/sqlite/sqlitestore.h"

namespace torvane::sqlite {

// The WHERE text of a record filter; its values go into params under their names.
QString FilterWhere(const CompanyFilter& filter, QVariantMap* params);

// Runs a prepared statement with named values; the failure names the file.
Status Exec(Connections& c, DbFile file, QSqlQuery& q);
// Prepares and runs one statement on the thread's connection to the file.
Status Exec(Connections& c, DbFile file, const QString& statement, const QVariantMap& params = {});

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

    // Writes the engine table's copy of saved progress.
    Status copyProgress(const std::vector<ProgressUpdate>& progress);

private:
    // The progress saved with the companies (table crawlprogress of cominfo.jdb), by engine id.
    struct Saved {
        EngineProgress progress;
        bool hasPageCount = false;
    };
    Result<std::map<int, Saved>> savedProgress();
    static void Overlay(const std::map<int, Saved>& saved, TEngine& engine);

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
    Result<std::unique_ptr<CompanyRecordSource>> openRecords(
        const CompanyFilter& filter, const std::vector<std::string>& columns) override;
    Result<DatabaseExport> exportDatabase(const CompanyFilter& filter,
                                          const std::vector<std::string>& columns, const QString& path,
                                          const QDateTime& when, const RecordProgress& progress) override;

private:
    QSqlDatabase db() { return c_.get(DbFile::Cominfo); }
    Status fail(const QSqlQuery& q) const { return c_.failure(DbFile::Cominfo, q.lastError()); }

    SqliteStore& store_;
    Connections& c_;
    std::unique_ptr<NameSearch> names_;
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

}  // namespace torvane::sqlite

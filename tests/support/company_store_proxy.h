// A company store that hands every call to another one. Tests and benchmarks derive from it to
// watch a call or to withhold one (a name index that never answers, as while it is being read).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/store.h"

namespace torvane::testing {

// Forwards store calls one for one to a store held by reference, passing arguments and results,
// failures included, through unchanged. A derived class overrides just the calls it wants to
// observe or replace, and the rest keep reaching the inner store. Interception works only for
// callers that hold the proxy: when the inner store calls one of its own methods, that call does
// not come back through an override here. The proxy adds no state, locking or caching of its own.
class CompanyStoreProxy : public CompanyStore {
public:
    // Keeps a reference and takes no ownership, so the inner store must outlive the proxy.
    explicit CompanyStoreProxy(CompanyStore& inner) : inner_(inner) {}

    Result<SaveOutcome> save(const std::vector<Company>& companies,
                             const std::vector<ProgressUpdate>& progress) override {
        return inner_.save(companies, progress);
    }
    // The counting calls are forwarded separately: an override of count alone sees nothing of
    // countUpTo or newestAndCount.
    Result<long long> count(const CompanyFilter& filter) override { return inner_.count(filter); }
    Result<long long> countUpTo(const CompanyFilter& filter, long long upTo) override {
        return inner_.countUpTo(filter, upTo);
    }
    Result<std::pair<long long, long long>> newestAndCount(const CompanyFilter& filter) override {
        return inner_.newestAndCount(filter);
    }
    Result<long long> newestId() override { return inner_.newestId(); }
    Result<std::vector<Company>> readPage(const CompanyFilter& filter, const IdBounds& bounds,
                                          bool descending, int limit) override {
        return inner_.readPage(filter, bounds, descending, limit);
    }
    Result<std::optional<long long>> idAt(const CompanyFilter& filter, const IdBounds& bounds,
                                          bool descending, long long skip) override {
        return inner_.idAt(filter, bounds, descending, skip);
    }
    // The optional keeps two outcomes apart: nullopt means no answer, while an empty vector is an
    // answer with no ids in it.
    std::optional<std::vector<long long>> findNames(const QString& text, long long ceiling) override {
        return inner_.findNames(text, ceiling);
    }
    void prepareNameIndex() override { inner_.prepareNameIndex(); }
    void waitForNameIndex() override { inner_.waitForNameIndex(); }
    Result<std::vector<std::uint64_t>> sourceKeys(int engineId, long long afterId) override {
        return inner_.sourceKeys(engineId, afterId);
    }
    Status clearEngines(const std::vector<int>& engineIds, bool keywordEngines) override {
        return inner_.clearEngines(engineIds, keywordEngines);
    }
    Status compact() override { return inner_.compact(); }
    // The progress callback goes to the inner store as it is; to watch progress, an override has
    // to pass on a wrapped callback.
    Result<DuplicateRemoval> removeDuplicates(CompanyField field, const CompanyFilter& scope,
                                              const DuplicateProgress& progress) override {
        return inner_.removeDuplicates(field, scope, progress);
    }
    Result<RewriteOutcome> rewriteFields(const CompanyFilter& filter,
                                         const std::vector<FieldRewrite>& rewrites,
                                         const RewriteProgress& progress) override {
        return inner_.rewriteFields(filter, rewrites, progress);
    }
    // The caller owns the returned source, which comes from the inner store, so reads made on it
    // do not pass through the proxy.
    Result<std::unique_ptr<CompanyRecordSource>> openRecords(
        const CompanyFilter& filter, const std::vector<std::string>& columns) override {
        return inner_.openRecords(filter, columns);
    }
    Result<DatabaseExport> exportDatabase(const CompanyFilter& filter,
                                          const std::vector<std::string>& columns, const QString& path,
                                          const QDateTime& when, const RecordProgress& progress) override {
        return inner_.exportDatabase(filter, columns, path, when, progress);
    }
    Result<EditOutcome> updateRecord(
        const Company& asRead, const std::vector<std::pair<CompanyField, std::string>>& changes) override {
        return inner_.updateRecord(asRead, changes);
    }
    // Forwarded apart from save, so a derived class that watches writes has to override both.
    Result<long long> insertRecord(const Company& company) override { return inner_.insertRecord(company); }
    // As with openRecords, only the opening of the import can be intercepted here, not the calls
    // made on the object returned.
    Result<std::unique_ptr<RecordImport>> beginImport() override { return inner_.beginImport(); }
    Result<std::vector<QString>> storedNames(const std::vector<QString>& names) override {
        return inner_.storedNames(names);
    }
    Result<EditOutcome> deleteRecords(const std::vector<Company>& asRead,
                                      const std::optional<LogEntry>& logEntry) override {
        return inner_.deleteRecords(asRead, logEntry);
    }

protected:
    // Protected so that an override can still reach the real store after observing a call.
    CompanyStore& inner_;
};

// The store without its name index: queries by name read the records, as they do while the index
// is being read.
class WithoutNameIndex : public CompanyStoreProxy {
public:
    using CompanyStoreProxy::CompanyStoreProxy;
    // Ignores text and ceiling and never asks the inner store. An empty vector would not do here,
    // as it would read as a search that found nothing.
    std::optional<std::vector<long long>> findNames(const QString&, long long) override {
        return std::nullopt;
    }
    // Left empty so that no index work is started in the inner store through this object; waiting
    // likewise returns at once, and findNames still gives nullopt afterwards.
    void prepareNameIndex() override {}
    void waitForNameIndex() override {}
};

}  // namespace torvane::testing

// What the crawl reads from and writes to the databases: engine rows, engine progress and the
// company rows of a search. Runs on the owner thread's connections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crawl/engine.h"

namespace torvane {

// One company as the result list holds it.
struct CompanyRow {
    std::string name, tel, fax, address, postcode, lxr, zw, mobile, jyfw, email, url, jj, notefrom;
    std::string engineId;  // as shown in the result list
    std::string cs[8];
};

// Engine records of a list, sorted by sort then name (see EngineListModel::LoadEngineList).
std::vector<TEngine> LoadEngineRecords(int hy, int dq, bool keywordList);
// One engine record by id; false when there is none.
bool LoadEngineRecord(int engineId, bool keywordList, TEngine* engine);

// Kind of an engine (column bz: 0 category engine, 1 keyword engine); -1 when there is no such engine.
int EngineKind(int engineId);

// Progress of one engine as stored; false when the engine is not in the table.
struct EngineProgress {
    int zt = 0, resultcount = 0, wcpage = 0, PageIndex = 0, PAGECOUNT = 0;
};
bool ReadEngineProgress(int engineId, EngineProgress* progress);
// Writes zt, resultcount, wcpage, pageindex, and pagecount when withPageCount is true.
bool WriteEngineProgress(int engineId, const EngineProgress& progress, bool withPageCount);

// Inserts the rows into cominfo in one transaction, loaddate = now ("YYYY-MM-dd HH:mm"); a row the
// database refuses is skipped. Returns the number of rows stored.
int SaveCompanyRows(const std::vector<CompanyRow>& rows);

// A 64-bit key of a company's source address (its page), and the keys of every company the engine
// has stored: an engine's walk skips the companies it stored before (a page walked again after a
// stop, a company linked from every list page) without an index on the addresses, which would
// cost the saving of every batch far more than this read once per engine.
std::uint64_t SourceKey(const std::string& source);

// A set of source keys at eight bytes a company: one sorted array, and the newest keys in a short
// unsorted tail that is merged into it when full.
class SourceKeySet {
public:
    SourceKeySet() = default;
    explicit SourceKeySet(std::vector<std::uint64_t> keys);
    // False when the key was there already.
    bool insert(std::uint64_t key);
    bool contains(std::uint64_t key) const;
    size_t size() const { return sorted_.size() + recent_.size(); }

private:
    std::vector<std::uint64_t> sorted_;
    std::vector<std::uint64_t> recent_;
};

SourceKeySet StoredSourceKeys(int engineId);

// Number of stored companies, of one engine when engineId > 0.
long long CountCompanies(int engineId = 0);

// Deletes the companies of the engines.
void DeleteCompaniesOfEngines(const std::vector<int>& engineIds);
// Ids of the engines of a category (dq > 0 region, hy > 0 industry) or of every keyword engine.
std::vector<int> EngineIdsOf(int hy, int dq, bool keywordEngines);

}  // namespace torvane

// Which records a maintenance tool works on (the duplicate filter, the formatting): every record,
// one engine's, a category's, or a list of engines'. The windows choose it from the engine and
// the category selected when the tool opens ("所有数据", "当前引擎", "当前分类"); torvane-cli from
// its options.
#pragma once

#include <vector>

#include "store/store.h"

namespace torvane {

class FolderLock;

struct RecordScope {
    enum Kind {
        All,             // every record
        Engine,          // the records of engine id
        Industry,        // the records of the engines filed under industry id, and those of no engine
        Region,          // the records of the engines filed under region id, and those of no engine
        KeywordEngines,  // the records of the keyword engines, and those of no engine
        Engines,         // the records of the engines listed
    };
    Kind kind = All;
    long long id = 0;
    std::vector<long long> engineIds;
    bool operator==(const RecordScope&) const = default;
};

// The records of a scope as a filter. A category's list holds engine id 0 (records of no engine)
// and the engines filed directly under it.
Result<CompanyFilter> ScopeFilter(EngineStore& engines, const RecordScope& scope);

// The filter of a scope for a tool that rewrites records: first takes the data folder's search
// lock into lock (held until lock is released or destroyed), so that no search of this program or
// another saves records or counts while the tool runs; when a search holds it, the status says so.
Result<CompanyFilter> LockedScopeFilter(FolderLock& lock, Store& store, const QString& dataFolder,
                                        const RecordScope& scope);

// What the main window knows when a tool opens: the engine selected in the active engine list (0:
// none), the category selected in the tree as an industry or a region (the other one 0; both 0
// when none is selected), and whether the keyword page is the active one.
struct ToolContext {
    long long engineId = 0;
    int industryId = 0;
    int regionId = 0;
    bool keywordPage = false;
};

// The range choices of the tools' dialogs.
enum class RecordRange { All, CurrentEngine, CurrentCategory };

// "当前分类" on the keyword page: nothing for the duplicate filter, the keyword engines for the
// formatting.
enum class KeywordPageCategory { None, KeywordEngines };

// Whether a range can be chosen: "当前引擎" needs a selected engine, "当前分类" a category (so that
// neither silently means every record).
bool RangeOffered(const ToolContext& context, RecordRange range, KeywordPageCategory keywordPage);
// The scope of a range; All for a range not offered.
RecordScope ScopeOfRange(const ToolContext& context, RecordRange range, KeywordPageCategory keywordPage);

}  // namespace torvane

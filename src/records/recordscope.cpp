/*
 * Turns the choices made in a maintenance tool into the filter for the records it works on.
 * ScopeOfRange maps a dialog range and the window's selection to a RecordScope; ScopeFilter makes
 * a CompanyFilter of it, asking the engine store for the engine ids of a category.
 * LockedScopeFilter does the same once it holds the folder lock.
 */
#include "records/recordscope.h"

#include "store/folderlock.h"

namespace torvane {
namespace {

// The category "当前分类" names, as a scope; All when there is none.
RecordScope CategoryScope(const ToolContext& context, KeywordPageCategory keywordPage) {
    RecordScope scope;
    // The keyword page is looked at first, so an industry or region given along with it doesn't
    // count. With None the scope stays All, which RangeOffered reads as "no category".
    if (context.keywordPage) {
        if (keywordPage == KeywordPageCategory::KeywordEngines)
            scope.kind = RecordScope::KeywordEngines;
    } else if (context.industryId > 0) {
        scope.kind = RecordScope::Industry;
        scope.id = context.industryId;
    } else if (context.regionId > 0) {
        scope.kind = RecordScope::Region;
        scope.id = context.regionId;
    }
    return scope;
}

}  // namespace

Result<CompanyFilter> ScopeFilter(EngineStore& engines, const RecordScope& scope) {
    CompanyFilter filter;
    EngineListSpec spec;
    switch (scope.kind) {
        case RecordScope::All:
            return filter;
        case RecordScope::Engine:
            filter.engineId = scope.id;
            return filter;
        case RecordScope::Engines:
            filter.engineIds = scope.engineIds;
            return filter;
        case RecordScope::Industry:
            spec.kind = EngineListSpec::Industry;
            spec.categoryId = static_cast<int>(scope.id);
            break;
        case RecordScope::Region:
            spec.kind = EngineListSpec::Region;
            spec.categoryId = static_cast<int>(scope.id);
            break;
        case RecordScope::KeywordEngines:
            spec.kind = EngineListSpec::Keyword;
            break;
    }
    const Result<std::vector<int>> ids = engines.idsOf(spec);
    if (!ids)
        return ids.status();
    // Id 0 also keeps the list from being empty: a category without engines gives {0}, one with
    // engines 3 and 7 gives {0, 3, 7}.
    std::vector<long long> list{0};
    list.insert(list.end(), ids->begin(), ids->end());
    filter.engineIds = std::move(list);
    return filter;
}

Result<CompanyFilter> LockedScopeFilter(FolderLock& lock, Store& store, const QString& dataFolder,
                                        const RecordScope& scope) {
    // The lock comes before the engine ids are read; when it can't be had, no filter is built.
    if (Status s = lock.acquire(dataFolder); !s.ok())
        return s;
    return ScopeFilter(store.engines(), scope);
}

bool RangeOffered(const ToolContext& context, RecordRange range, KeywordPageCategory keywordPage) {
    switch (range) {
        case RecordRange::All:
            return true;
        case RecordRange::CurrentEngine:
            return context.engineId > 0;
        case RecordRange::CurrentCategory:
            return CategoryScope(context, keywordPage).kind != RecordScope::All;
    }
    return false;
}

RecordScope ScopeOfRange(const ToolContext& context, RecordRange range, KeywordPageCategory keywordPage) {
    // The default scope is All, so a caller that must not widen to every record has to ask
    // RangeOffered first.
    if (!RangeOffered(context, range, keywordPage))
        return {};
    switch (range) {
        case RecordRange::All:
            return {};
        case RecordRange::CurrentEngine:
            return {RecordScope::Engine, context.engineId, {}};
        case RecordRange::CurrentCategory:
            return CategoryScope(context, keywordPage);
    }
    return {};
}

}  // namespace torvane

/*
 * Helpers that turn plain arguments into store queries and chain calls across the company and
 * engine stores. The clearing and deleting ones have no transaction spanning their calls: they go
 * to the companies first, and the first failure is returned at once, leaving earlier steps in
 * place.
 */
#include "store/store.h"

#include <functional>

namespace torvane {

// std::hash promises equal results only within one run of a program, so keep these keys in memory.
// Different addresses can share a key.
std::uint64_t SourceKey(const std::string& source) {
    return std::hash<std::string>{}(source);
}

Result<std::optional<Company>> ReadCompany(CompanyStore& companies, long long id) {
    CompanyFilter filter;
    filter.ids = std::vector<long long>{id};
    Result<std::vector<Company>> page = companies.readPage(filter, IdBounds{}, false, 1);
    if (!page)
        return page.status();
    if (page->empty())
        return std::optional<Company>();
    return std::optional<Company>(std::move(page->front()));
}

// Industry wins when both are positive: hy 3 with dq 5 lists industry 3.
EngineListSpec CategoryListSpec(int hy, int dq, const QString& teskEngineId) {
    EngineListSpec spec;
    if (hy > 0) {
        spec.kind = EngineListSpec::Industry;
        spec.categoryId = hy;
    } else if (dq > 0) {
        spec.kind = EngineListSpec::Region;
        spec.categoryId = dq;
    } else {
        spec.kind = EngineListSpec::Ids;
        // The ids of the scheduled task: the numbers of the comma-separated setting, nothing else.
        if (dq == -2) {
            // "5, x,,7" gives 5 and 7: the empty part is skipped, and "x" fails the conversion.
            for (const QString& part : teskEngineId.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                const int id = part.trimmed().toInt(&ok);
                if (ok)
                    spec.ids.push_back(id);
            }
        }
    }
    return spec;
}

Status WriteLog(LogStore& log, const QString& type, const QString& note) {
    return log.write({type, note, QDateTime::currentDateTime()});
}

QString ConflictReason(const EditConflict& conflict) {
    // The two-string arg fills %2 and %3 in one pass, so a company name containing "%3" is left as
    // it is.
    return QStringLiteral("record %1 (%2) %3 since it was read")
        .arg(conflict.id)
        .arg(QString::fromStdString(conflict.name), conflict.deleted
                                                        ? QStringLiteral("was deleted")
                                                        : QStringLiteral("was changed by another program"));
}

Status ClearEngines(Store& store, const std::vector<int>& engineIds, bool keywordEngines) {
    if (engineIds.empty())
        return Status::Ok();
    if (Status s = store.companies().clearEngines(engineIds, keywordEngines); !s.ok())
        return s;
    return store.engines().resetProgress(engineIds, keywordEngines);
}

Status DeleteCategory(Store& store, CategoryTable table, int id, std::vector<int>* engineIdsDeleted) {
    EngineListSpec spec;
    spec.kind = table == CategoryTable::Industry ? EngineListSpec::Industry : EngineListSpec::Region;
    spec.categoryId = id;
    // Read before anything is deleted, because both deletions below work from this one list.
    const Result<std::vector<int>> ids = store.engines().idsOf(spec);
    if (!ids)
        return ids.status();
    // Companies first (cominfo.jdb), then the engines and the row (main.jdb): a failure between
    // the two leaves engines without companies, never companies of engines that are gone.
    if (Status s = store.companies().clearEngines(*ids, false); !s.ok())
        return s;
    if (Status s = store.engines().deleteCategoryAndEngines(table, id, *ids); !s.ok())
        return s;
    // Set only after both deletions succeed; on an error the caller's vector is untouched. Null
    // means the ids are not wanted.
    if (engineIdsDeleted)
        *engineIdsDeleted = *ids;
    return Status::Ok();
}

}  // namespace torvane

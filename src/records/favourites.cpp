#include "records/favourites.h"

#include <unordered_map>

#include "records/recordpages.h"
#include "records/recordquery.h"

namespace torvane {

Status DeleteFolder(Store& store, int id, const QString& name, Status* logFailure) {
    *logFailure = Status::Ok();
    // Counted before: the records filed there go with the folder.
    const Result<long long> records = store.companies().count(FolderFilter(id));
    if (!records)
        return records.status();
    if (Status s = store.favourites().deleteFolder(id); !s.ok())
        return s;
    *logFailure = LogDeletion(store.log(), *records, QStringLiteral("删除收藏分类“%1”").arg(name));
    return Status::Ok();
}

std::vector<int> FolderParents(const std::vector<FavouriteFolder>& rows) {
    std::unordered_map<int, int> rowOf;  // folder id → its row (the first row of an id read twice)
    for (size_t i = 0; i < rows.size(); ++i)
        rowOf.emplace(rows[i].id, static_cast<int>(i));
    std::vector<int> parents(rows.size(), -1);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto it = rowOf.find(rows[i].parentId);
        if (rows[i].parentId != 0 && it != rowOf.end() && it->second != static_cast<int>(i))
            parents[i] = it->second;
    }
    // A folder that meets itself walking up is part of a loop: it goes to the top level.
    std::vector<int> placed = parents;
    for (size_t i = 0; i < rows.size(); ++i) {
        int at = parents[i];
        for (size_t steps = 0; at >= 0 && steps < rows.size(); ++steps) {
            if (at == static_cast<int>(i)) {
                placed[i] = -1;
                break;
            }
            at = parents[static_cast<size_t>(at)];
        }
    }
    // A folder under a folder of a loop stays under it: the loop's folders are all placed now.
    return placed;
}

int FolderIcon(int storedImageIndex, bool holdsFolders) {
    return holdsFolders ? kFolderIconParent : storedImageIndex;
}

FolderDeletion CheckFolderDeletion(int id, int icon) {
    if (id == 0)
        return FolderDeletion::TopLevel;
    return icon == kFolderIconOwn ? FolderDeletion::Allowed : FolderDeletion::SystemFolder;
}

}  // namespace torvane

// Favourites "我的收藏夹": the rules of the folder tree, apart from the windows that show it (the
// folder dialog checks its fields as the category dialog does, with CheckSortInput). The folders
// and the records filed in them live in the store (FavouriteStore).
#pragma once

#include <QString>

#include <vector>

#include "store/store.h"

namespace torvane {

// Icons of a folder: a folder that holds folders shows kFolderIconParent, any other its stored
// image index; a folder the user creates is stored with kFolderIconOwn.
inline constexpr int kFolderIconParent = 0;
inline constexpr int kFolderIconOwn = 2;

// Where the tree puts each folder, for folders read in id order: the position (in rows) of its
// parent, or -1 for the top level. A folder goes under the folder its parentid names, also one
// read after it (a folder moved under a newer one); a folder whose parent does not exist, or that
// is part of a loop of parents, goes to the top level. Folders keep the order read among their
// siblings.
std::vector<int> FolderParents(const std::vector<FavouriteFolder>& rows);

// The icon a folder shows.
int FolderIcon(int storedImageIndex, bool holdsFolders);

// The name of the top level in the folder dialog.
inline constexpr char kTopLevelName[] = "收藏夹";

// "删除分类(&D)": only a folder that shows kFolderIconOwn may be deleted (one holding folders, or
// stored with another icon, is the system's), and never the top level (id 0).
enum class FolderDeletion { Allowed, SystemFolder, TopLevel };
FolderDeletion CheckFolderDeletion(int id, int icon);

// Deletes a folder and the records filed in it (FavouriteStore::deleteFolder), then writes the
// deletion to the operation log ("删除数据[n]条", the folder's name as the note). A failure of the
// log alone, after the folder went, is *logFailure.
Status DeleteFolder(Store& store, int id, const QString& name, Status* logFailure);

// The notices of filing and removing.
inline constexpr char kNotSavedNotice[] =
    "该数据可能搜索出来了但还未保存,请点击点击上面的引擎列表中提取您需要的数据!";
inline constexpr char kNotFiledNotice[] = "该数据还未收藏!";

}  // namespace torvane

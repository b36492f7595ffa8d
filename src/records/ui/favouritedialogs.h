// The favourites tree "我的收藏夹" as a model, the folder dialog "分类" and the folder picker
// "收藏信息".
#pragma once

#include <QDialog>
#include <QStandardItemModel>

#include "records/favourites.h"
#include "widgets/categorydialog.h"

class QPushButton;
class QTreeView;

namespace torvane {

// The folders as the tree shows them: one item per folder, placed as FolderParents says, with the
// folder's id, its stored icon and the icon it shows (FolderIcon) as data.
class FavouriteTreeModel : public QStandardItemModel {
    Q_OBJECT
public:
    static constexpr int kFolderIdRole = Qt::UserRole + 1;
    static constexpr int kStoredImageRole = Qt::UserRole + 2;
    static constexpr int kIconRole = Qt::UserRole + 3;

    explicit FavouriteTreeModel(QObject* parent = nullptr);

    // Replaces the tree with the folders (read in id order).
    void load(const std::vector<FavouriteFolder>& folders);
    // Adds a folder under parent (the top level for null); the parent then shows kFolderIconParent.
    QStandardItem* addFolder(QStandardItem* parent, const FavouriteFolder& folder);
    // Removes a folder's item; its parent shows its own icon again when no folder is left in it.
    void removeFolder(QStandardItem* item);
    // The item of a folder; null when there is none.
    QStandardItem* folderItem(int id) const;

    static int folderId(const QModelIndex& index);
    static int icon(const QModelIndex& index);

    // A copy of the tree into model: every folder but `without` and the folders below it; with
    // topLevel, under one item standing for the top level (id 0, "收藏夹").
    void copyInto(QStandardItemModel* model, int without, bool topLevel) const;

private:
    void updateIcon(QStandardItem* item);
};

// TfrmFavSort, caption "分类", group "收藏夹分类": a new folder under a parent, or a folder's new
// name (the category dialog's fields and checks).
class TfrmFavSort : public CategoryDialog {
    Q_OBJECT
public:
    enum class Mode { New, Edit };
    // New: parentId and its name; Edit: also the folder's id and name.
    TfrmFavSort(FavouriteStore& store, Mode mode, int parentId, const QString& parentName, int ownId = 0,
                const QString& ownName = {}, QWidget* parent = nullptr);

protected:
    Result<int> store(const QString& name) override;

private:
    FavouriteStore& store_;
    Mode mode_;
    int ownId_;
};

// TfrmFavPicker, caption "收藏信息": a copy of the folder tree, fully expanded. "确定(&O)" or a
// double click on a folder chooses it and closes; without a selected folder "确定(&O)" does nothing.
class TfrmFavPicker : public QDialog {
    Q_OBJECT
public:
    // The folders of tree but `without` and those below it; with topLevel the top level can be
    // chosen too (as "收藏夹", id 0).
    TfrmFavPicker(const FavouriteTreeModel& tree, int without = 0, bool topLevel = false,
                  QWidget* parent = nullptr);

    // The folder chosen; -1 before a choice.
    int chosenFolder() const { return chosen_; }

    QTreeView* trvFav = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    void accept() override;

private:
    QStandardItemModel model_;
    int chosen_ = -1;
};

}  // namespace torvane

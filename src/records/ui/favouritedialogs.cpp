/*
 * Keeps the favourite folders as a tree of standard items and supplies the two dialogs that work
 * on it. Each item carries its folder id, the icon stored for it and the icon it shows, and the
 * last is worked out again whenever folders are added or removed. The picker never works on the
 * live tree but on a filtered copy, and hands back only a folder id. The folder dialog writes to
 * the store and leaves the tree to its caller.
 */
#include "records/ui/favouritedialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include "records/ui/dialogparts.h"

namespace torvane {
namespace {

// Only kFolderIconParent gives the open folder; every other icon number falls back to the closed
// one.
QIcon IconOf(int icon) {
    return QApplication::style()->standardIcon(icon == kFolderIconParent ? QStyle::SP_DirOpenIcon
                                                                         : QStyle::SP_DirClosedIcon);
}

// The item has no owner until the caller appends it to a parent, which then deletes it.
QStandardItem* NewItem(const QString& name, int id, int storedImage, int icon) {
    auto* item = new QStandardItem(name);
    item->setEditable(false);
    item->setData(id, FavouriteTreeModel::kFolderIdRole);
    item->setData(storedImage, FavouriteTreeModel::kStoredImageRole);
    item->setData(icon, FavouriteTreeModel::kIconRole);
    item->setIcon(IconOf(icon));
    return item;
}

// Copies the children of `from` under `to`, but `without` and what lies below it.
void CopyChildren(const QStandardItem* from, QStandardItem* to, int without) {
    // Skipping a child also skips the recursion into it: with 2 under 1 and 3 under 2, leaving out
    // 2 copies only 1. A `without` of 0 leaves out nothing.
    for (int i = 0; i < from->rowCount(); ++i) {
        const QStandardItem* child = from->child(i);
        if (child->data(FavouriteTreeModel::kFolderIdRole).toInt() == without && without != 0)
            continue;
        // clone() takes over the item's data but not its children, hence the recursive call after
        // it.
        QStandardItem* copy = child->clone();
        to->appendRow(copy);
        CopyChildren(child, copy, without);
    }
}

}  // namespace

// --- FavouriteTreeModel ---------------------------------------------------------------------------

FavouriteTreeModel::FavouriteTreeModel(QObject* parent) : QStandardItemModel(parent) {}

void FavouriteTreeModel::load(const std::vector<FavouriteFolder>& folders) {
    // Deletes the items shown so far, so no item pointer or index from before load() may be used
    // after it.
    clear();
    // Gives for each folder its parent's position in the same vector, not an id; a negative value
    // means the top level.
    const std::vector<int> parents = FolderParents(folders);
    // Every item first: a parent may come after its folders.
    std::vector<QStandardItem*> items;
    for (const FavouriteFolder& f : folders)
        items.push_back(NewItem(f.name, f.id, f.imageIndex, f.imageIndex));
    // With parents {1, -1} the second folder goes to the top level and the first goes under
    // items[1].
    for (size_t i = 0; i < folders.size(); ++i)
        (parents[i] < 0 ? invisibleRootItem() : items[static_cast<size_t>(parents[i])])->appendRow(items[i]);
    // Waits until every folder is placed, since the icon depends on whether the item has children.
    for (QStandardItem* item : items)
        updateIcon(item);
}

// The model owns the item returned; the pointer holds until the folder is removed or the tree is
// loaded again.
QStandardItem* FavouriteTreeModel::addFolder(QStandardItem* parent, const FavouriteFolder& folder) {
    QStandardItem* item =
        NewItem(folder.name, folder.id, folder.imageIndex, FolderIcon(folder.imageIndex, false));
    (parent ? parent : invisibleRootItem())->appendRow(item);
    if (parent)
        updateIcon(parent);
    return item;
}

void FavouriteTreeModel::removeFolder(QStandardItem* item) {
    // Fetched first because removeRow() deletes the item. It is null for a folder at the top
    // level, which leaves no icon to update.
    QStandardItem* parent = item->parent();
    (parent ? parent : invisibleRootItem())->removeRow(item->row());
    if (parent)
        updateIcon(parent);
}

// Starts from the stored icon, not the one shown, so a folder gets its own icon back once its last
// child is gone.
void FavouriteTreeModel::updateIcon(QStandardItem* item) {
    const int icon = FolderIcon(item->data(kStoredImageRole).toInt(), item->hasChildren());
    item->setData(icon, kIconRole);
    item->setIcon(IconOf(icon));
}

// The search starts at the first top-level row, descends into all levels and stops at the first
// hit. An empty tree gives no match and so null.
QStandardItem* FavouriteTreeModel::folderItem(int id) const {
    const QModelIndexList found =
        match(index(0, 0), kFolderIdRole, id, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : itemFromIndex(found.first());
}

// An invalid index yields 0, the same value that stands for the top level, so callers check the
// index first where that matters.
int FavouriteTreeModel::folderId(const QModelIndex& index) {
    return index.data(kFolderIdRole).toInt();
}

int FavouriteTreeModel::icon(const QModelIndex& index) {
    return index.data(kIconRole).toInt();
}

void FavouriteTreeModel::copyInto(QStandardItemModel* model, int without, bool topLevel) const {
    model->clear();
    // Taken after clear(), which replaces the model's root item.
    QStandardItem* root = model->invisibleRootItem();
    if (topLevel) {
        QStandardItem* top =
            NewItem(QString::fromUtf8(kTopLevelName), 0, kFolderIconParent, kFolderIconParent);
        root->appendRow(top);
        root = top;
    }
    CopyChildren(invisibleRootItem(), root, without);
}

// --- TfrmFavSort ----------------------------------------------------------------------------------

TfrmFavSort::TfrmFavSort(FavouriteStore& store, Mode mode, int parentId, const QString& parentName, int ownId,
                         const QString& ownName, QWidget* parent)
    : CategoryDialog(QStringLiteral("收藏夹分类"), 100, parentId, parent),
      store_(store),
      mode_(mode),
      ownId_(ownId) {
    setObjectName(QStringLiteral("frmFavSort"));
    dxedtSJFL->setText(parentName);
    dxedtName->setText(ownName);
}

// Returns the id of the folder written: the one insertFolder reports for a new folder, or the
// unchanged own id after a rename. Neither branch touches the tree.
Result<int> TfrmFavSort::store(const QString& name) {
    if (mode_ == Mode::New)
        return store_.insertFolder(name, parentId_, kFolderIconOwn);
    if (Status s = store_.renameFolder(ownId_, name); !s.ok())
        return s;
    return ownId_;
}

// --- TfrmFavPicker --------------------------------------------------------------------------------

TfrmFavPicker::TfrmFavPicker(const FavouriteTreeModel& tree, int without, bool topLevel, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("收藏信息"));
    setObjectName(QStringLiteral("frmFavPicker"));
    // The dialog owns this copy, so selecting and expanding here leaves the main tree as it is.
    tree.copyInto(&model_, without, topLevel);
    trvFav = new QTreeView(this);
    trvFav->setObjectName(QStringLiteral("trvFav"));
    trvFav->setHeaderHidden(true);
    trvFav->setModel(&model_);
    trvFav->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvFav->expandAll();
    connect(trvFav, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            accept();
    });
    btnOK = DialogButton(QStringLiteral("确定(&O)"), QStringLiteral("btnOK"), this);
    btnOK->setDefault(true);
    btnCancel = DialogButton(QStringLiteral("取消(&C)"), QStringLiteral("btnCancel"), this);
    connect(btnOK, &QPushButton::clicked, this, &TfrmFavPicker::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmFavPicker::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(trvFav, 1);
    layout->addLayout(ButtonRow(btnOK, btnCancel));
    resize(300, 360);
}

// Both the button and a double click end here, so neither can close the dialog without a folder.
// chosen_ is set before the dialog ends, ready for the caller when exec() returns; choosing the
// top-level item gives 0.
void TfrmFavPicker::accept() {
    const QModelIndexList selected = trvFav->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    chosen_ = FavouriteTreeModel::folderId(selected.first());
    QDialog::accept();
}

}  // namespace torvane

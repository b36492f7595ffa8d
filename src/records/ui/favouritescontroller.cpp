/*
 * Connects the favourites tree, its menus and the result list to the stored folders and records.
 * Selecting a folder asks the record view for its page, and the page's arrival relabels the filing
 * entry and selects the first row. Commands write to the store first and change the tree or the
 * list only when that succeeded. One flag silences the tree's selection signal while the code
 * itself rebuilds or alters the tree, so that such changes don't load a folder.
 */
#include "records/ui/favouritescontroller.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "records/recordview.h"
#include "records/ui/pagerbar.h"
#include "records/ui/recordtable.h"
#include "widgets/messagebox.h"
#include "widgets/notice.h"
#include "widgets/noticewindow.h"

namespace torvane {
namespace {

const QString kFileText = QStringLiteral("收藏这条信息(&F)");
const QString kMoveText = QStringLiteral("移动该信息到...");
// How long the notices of filing and removing stay.
constexpr int kNoticeSeconds = 5;

}  // namespace

FavouritesController::FavouritesController(AppContext& context, RecordView& records, QTableView* resultList,
                                           PagerBar* pager, QWidget* owner)
    : QObject(owner),
      app_(context),
      records_(records),
      resultList_(resultList),
      owner_(owner),
      model_(new FavouriteTreeModel(this)) {
    group_ = new QWidget;
    group_->setObjectName(QStringLiteral("favouritesGroup"));
    auto* layout = new QVBoxLayout(group_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("我的收藏夹")));
    view_ = new QTreeView;
    view_->setObjectName(QStringLiteral("trvFav"));
    view_->setHeaderHidden(true);
    // Must come before the connection to selectionModel() below, because setModel() gives the view
    // a new selection model.
    view_->setModel(model_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(view_, 1);

    // The controller is the parent of each action, so the menu, the tree and the list only refer
    // to them.
    auto make = [this](const QString& text, void (FavouritesController::*slot)()) {
        auto* a = new QAction(text, this);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // A separate action from actFileList_ though both run the same command: followRecordView()
    // changes the text of the list's entry, and this one has to keep its wording.
    actFileMenu_ = make(kFileText, &FavouritesController::fileRecords);
    actNew_ = make(QStringLiteral("新建分类(&N)"), &FavouritesController::newFolder);
    actEdit_ = make(QStringLiteral("修改分类(&M)"), &FavouritesController::editFolder);
    actDelete_ = make(QStringLiteral("删除分类(&D)"), &FavouritesController::deleteFolder);
    actMove_ = make(QStringLiteral("移动到..."), &FavouritesController::moveFolder);
    actFileList_ = make(kFileText, &FavouritesController::fileRecords);
    actUnfile_ = make(QStringLiteral("从收藏夹中删除(&D)"), &FavouritesController::unfileRecords);

    menu_ = new QMenu(QStringLiteral("收藏夹(&A)"), owner);
    menu_->addAction(actFileMenu_);
    menu_->addSeparator();
    menu_->addAction(actNew_);
    menu_->addAction(actEdit_);
    menu_->addAction(actDelete_);

    view_->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Moving a folder is offered only in the tree's pop-up menu; menu_ does not contain it.
    view_->addActions({actNew_, actEdit_, actDelete_, actMove_});

    // Entries of the result list's pop-up menu, beside whatever else the window puts there.
    resultList->setContextMenuPolicy(Qt::ActionsContextMenu);
    resultList->addActions({actFileList_, actUnfile_});
    QPushButton* button = pager->addButton(QStringLiteral("收藏该信息"));
    button->setObjectName(QStringLiteral("btnFavourite"));
    connect(button, &QPushButton::clicked, this, &FavouritesController::fileRecords);

    // Selecting a folder shows its records; so does a click on the selected folder while the list
    // shows other records.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                // The current index turns invalid when the tree is emptied, and then there is no
                // folder to show.
                if (index.isValid())
                    showFolder(FavouriteTreeModel::folderId(index));
            });
    // A click on the folder that is already current emits no currentChanged, so this handler
    // covers that case.
    connect(view_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        const int id = FavouriteTreeModel::folderId(index);
        // The folder counts as shown only if the list displays the record view's model and that
        // view is on this folder. Either one alone would leave a click without effect while other
        // rows are listed.
        const bool shown =
            resultList_ && resultList_->model() == records_.model() && records_.folderId() == id;
        if (index.isValid() && !shown)
            showFolder(id);
    });
    connect(&records_, &RecordView::pageLoaded, this, &FavouritesController::followRecordView);
}

// group_ is a guarded pointer and reads as null if the window has already deleted the group.
FavouritesController::~FavouritesController() {
    // The group belongs to the window that embeds it; one never embedded goes with the controller.
    if (group_ && !group_->parent())
        delete group_;
}

void FavouritesController::build() {
    // Loading clears the tree and may change its current item; the flag makes showFolder() return
    // at once meanwhile.
    building_ = true;
    // If reading fails, load() is not called and the tree keeps the folders it had.
    const Result<std::vector<FavouriteFolder>> folders = app_.store().favourites().folders();
    if (folders)
        model_->load(*folders);
    else
        ShowWarning(owner_, QStringLiteral("收藏夹读取失败：%1").arg(folders.status().message()));
    view_->expandAll();
    building_ = false;
}

// Does nothing while the tree is being changed, while a search runs or once the result list is
// gone. Without a searching probe no search is assumed.
void FavouritesController::showFolder(int folderId) {
    if (building_ || (searching_ && searching_()) || !resultList_)
        return;
    // The list may be showing another model; the record view's page has to be back in it before
    // the folder's rows can appear.
    if (resultList_->model() != records_.model())
        ShowRecordPage(resultList_, &records_);
    // The first record is selected once the folder's page arrives.
    selectFirstRow_ = true;
    // The flag above is set ahead of this call so that it already holds however soon pageLoaded
    // comes.
    records_.showFolder(folderId);
    emit folderShown(folderId);
    resultList_->setFocus();
}

// Runs on each pageLoaded. The flag is cleared even if the page is empty or the list shows another
// model, so a later page the user turns to doesn't have its first row selected.
void FavouritesController::followRecordView() {
    actFileList_->setText(records_.showsFolder() ? kMoveText : kFileText);
    if (selectFirstRow_ && resultList_ && resultList_->model() == records_.model() &&
        records_.model()->count() > 0)
        resultList_->selectRow(0);
    selectFirstRow_ = false;
}

// Returns nothing when the list is gone or shows a model other than the record view's, so the
// record commands then find no ids to work on.
std::vector<qint64> FavouritesController::selectedRecordIds() const {
    std::vector<qint64> ids;
    if (!resultList_ || resultList_->model() != records_.model() || !resultList_->selectionModel())
        return ids;
    QModelIndexList rows = resultList_->selectionModel()->selectedRows();
    // selectedRows() follows the way the selection was made, not the table: rows picked as 5, 2, 3
    // come out as 2, 3, 5.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& row : rows) {
        // A row without a record id reads as 0 and is left out.
        const qint64 id = row.data(RecordPageModel::kRecordIdRole).toLongLong();
        if (id > 0)
            ids.push_back(id);
    }
    return ids;
}

// Goes by the selection and not by the current index, which can stay on a folder that is no longer
// highlighted.
QStandardItem* FavouritesController::currentFolder() const {
    const QModelIndexList selected = view_->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? nullptr : model_->itemFromIndex(selected.first());
}

// Null has two causes: in the wrong mode the user has already been told, with no folder selected
// the command ends silently.
QStandardItem* FavouritesController::folderOfCommand() {
    return inCustomerMode() ? currentFolder() : nullptr;
}

// Without a probe the commands are allowed.
bool FavouritesController::inCustomerMode() {
    if (customerMode_ && !customerMode_()) {
        ShowInfo(owner_, QStringLiteral("请先切换到[客户管理]模式"));
        return false;
    }
    return true;
}

void FavouritesController::fileRecords() {
    // Read before the picker opens, so the records filed are those selected when the command was
    // given.
    const std::vector<qint64> ids = selectedRecordIds();
    if (ids.empty()) {
        ShowNotice(QString::fromUtf8(kNotSavedNotice), kNoticeInfo, kNoticeSeconds);
        return;
    }
    // Tells filing from moving. With folder 3 shown, picking 7 takes the rows out of the list,
    // while picking 3 leaves it alone.
    const bool folderShown = resultList_->model() == records_.model() && records_.showsFolder();
    // Offers every folder, as 0 leaves none out, but not the top level: records can only be filed
    // in a real folder.
    TfrmFavPicker picker(*model_, 0, false, owner_);
    if (picker.exec() != QDialog::Accepted)
        return;
    const int folder = picker.chosenFolder();
    if (Status s = app_.store().favourites().fileRecords(ids, folder); !s.ok()) {
        ShowWarning(owner_, QStringLiteral("收藏失败：%1").arg(s.message()));
        return;
    }
    // Moved out of the folder shown: their rows leave the list.
    if (folderShown && folder != records_.folderId())
        recordsLeftTheList(ids);
}

// Called only after the store has accepted the change, so a reload already finds the records gone.
void FavouritesController::recordsLeftTheList(const std::vector<qint64>& ids) {
    // A folder shown no longer holds them: counted afresh, so that the status bar's count and the
    // pager describe the rows shown. An engine's list still holds them; only their rows go.
    if (resultList_ && resultList_->model() == records_.model() && records_.showsFolder())
        records_.reload();
    else
        records_.dropRows(ids);
}

void FavouritesController::unfileRecords() {
    // The question comes before the selection is read, so answering yes with nothing selected ends
    // in the notice.
    if (!AskYesNo(owner_, QStringLiteral("确定要从收藏夹中删除吗？")))
        return;
    const std::vector<qint64> ids = selectedRecordIds();
    if (ids.empty()) {
        ShowNotice(QString::fromUtf8(kNotFiledNotice), kNoticeInfo, kNoticeSeconds);
        return;
    }
    if (Status s = app_.store().favourites().unfileRecords(ids); !s.ok()) {
        ShowWarning(owner_, QStringLiteral("从收藏夹中删除失败：%1").arg(s.message()));
        return;
    }
    recordsLeftTheList(ids);
}

void FavouritesController::newFolder() {
    if (!inCustomerMode())
        return;
    // Under the selected folder; with none selected (as in a tree without folders), at the top level.
    QStandardItem* parent = currentFolder();
    // 0 stands for the top level as a parent, here and in the dialog.
    const int parentId = parent ? parent->data(FavouriteTreeModel::kFolderIdRole).toInt() : 0;
    TfrmFavSort dialog(app_.store().favourites(), TfrmFavSort::Mode::New, parentId,
                       parent ? parent->text() : QString::fromUtf8(kTopLevelName), 0, {}, owner_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog has already stored the folder. Adding one item spares a full reload, which would
    // expand every folder again and lose the selection.
    QStandardItem* item =
        model_->addFolder(parent, {dialog.storedId(), dialog.storedName(), parentId, kFolderIconOwn});
    if (parent)
        view_->expand(parent->index());
    // building_ is not set here, so making the new folder current also shows its records through
    // currentChanged.
    view_->setCurrentIndex(item->index());
}

void FavouritesController::editFolder() {
    QStandardItem* item = folderOfCommand();
    if (!item)
        return;
    QStandardItem* parent = item->parent();
    TfrmFavSort dialog(app_.store().favourites(), TfrmFavSort::Mode::Edit,
                       parent ? parent->data(FavouriteTreeModel::kFolderIdRole).toInt() : 0,
                       parent ? parent->text() : QString::fromUtf8(kTopLevelName),
                       item->data(FavouriteTreeModel::kFolderIdRole).toInt(), item->text(), owner_);
    // A rename changes neither the place nor the icon, so the text is all that needs updating.
    if (dialog.exec() == QDialog::Accepted)
        item->setText(dialog.storedName());
}

void FavouritesController::deleteFolder() {
    QStandardItem* item = folderOfCommand();
    if (!item)
        return;
    const int id = FavouriteTreeModel::folderId(item->index());
    // The check gets the icon the item shows, which differs from the stored one while the folder
    // has subfolders.
    switch (CheckFolderDeletion(id, FavouriteTreeModel::icon(item->index()))) {
        case FolderDeletion::TopLevel:
            return;
        case FolderDeletion::SystemFolder:
            ShowInfo(owner_, QStringLiteral("该分类为系统分类，不能删除"));
            return;
        case FolderDeletion::Allowed:
            break;
    }
    if (!AskYesNo(owner_, QStringLiteral("删除分类将删除该分类下的所有公司信息, 您确定要删除吗？")))
        return;
    // Kept apart from the returned status: if only the log entry failed the folder is still
    // deleted, so the user is warned and the tree updated all the same.
    Status logFailure;
    if (Status s = DeleteFolder(app_.store(), id, item->text(), &logFailure); !s.ok()) {
        ShowWarning(owner_, QStringLiteral("删除分类失败：%1").arg(s.message()));
        return;
    }
    if (!logFailure.ok())
        ShowWarning(owner_, QStringLiteral("操作日志未能写入：%1").arg(logFailure.message()));
    // Removing the current folder makes the view choose another one; without the flag that would
    // load a neighbouring folder's records.
    building_ = true;
    model_->removeFolder(item);
    building_ = false;
    // Its records are gone from every view that showed them.
    records_.reload();
}

void FavouritesController::moveFolder() {
    QStandardItem* item = folderOfCommand();
    if (!item)
        return;
    const int id = FavouriteTreeModel::folderId(item->index());
    // The folder and everything below it are left out, so it can't be moved into itself: for
    // folder 4 with child 9 neither is offered. The top level is offered and comes back as 0.
    TfrmFavPicker picker(*model_, id, true, owner_);
    if (picker.exec() != QDialog::Accepted)
        return;
    if (Status s = app_.store().favourites().moveFolder(id, picker.chosenFolder()); !s.ok()) {
        ShowWarning(owner_, QStringLiteral("移动分类失败：%1").arg(s.message()));
        return;
    }
    // Deletes all items, including the one `item` points to, so the folder is looked up again by
    // its id afterwards.
    build();
    // build() has reset the flag, so it is set again to restore the selection without loading the
    // folder's records.
    building_ = true;
    if (QStandardItem* moved = model_->folderItem(id))
        view_->setCurrentIndex(moved->index());
    building_ = false;
}

}  // namespace torvane

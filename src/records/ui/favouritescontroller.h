// The favourites of the main window: the tree "我的收藏夹" (in the customer-management group of the
// left pane), the menu "收藏夹(&A)" ("收藏这条信息(&F)", "新建分类(&N)", "修改分类(&M)",
// "删除分类(&D)"), the result list's entries "收藏这条信息(&F)" (reading "移动该信息到..." while a
// folder is shown) and "从收藏夹中删除(&D)", and the pager bar's button "收藏该信息".
//
// The main window embeds group() in its left pane, adds menu() to its menu bar, tells the
// controller how to ask for the mode and for a running search, and shows the page "客户信息" on
// folderShown. The notices of filing and removing ("该数据可能搜索出来了但还未保存…", "该数据还未收藏!")
// are sliding notices of the hint kind.
#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>

#include "records/ui/favouritedialogs.h"
#include "store/appcontext.h"

class QAction;
class QMenu;
class QTableView;
class QTreeView;
class QWidget;

namespace torvane {

class PagerBar;
class RecordView;

class FavouritesController : public QObject {
    Q_OBJECT
public:
    // context, records, resultList and pager outlive the controller; dialogs open over owner.
    FavouritesController(AppContext& context, RecordView& records, QTableView* resultList, PagerBar* pager,
                         QWidget* owner);
    ~FavouritesController() override;

    // The group "我的收藏夹": its title and the tree.
    QWidget* group() const { return group_; }
    QTreeView* view() const { return view_; }
    FavouriteTreeModel* model() const { return model_; }
    QMenu* menu() const { return menu_; }
    QAction* newFolderAction() const { return actNew_; }
    QAction* editFolderAction() const { return actEdit_; }
    QAction* deleteFolderAction() const { return actDelete_; }
    QAction* moveFolderAction() const { return actMove_; }
    // The result list's entries.
    QAction* fileRecordsAction() const { return actFileList_; }
    QAction* unfileRecordsAction() const { return actUnfile_; }

    // True in the customer-management mode (the folder commands need it).
    void setCustomerModeProbe(std::function<bool()> probe) { customerMode_ = std::move(probe); }
    // True while a search runs (selecting a folder then shows nothing).
    void setSearchingProbe(std::function<bool()> probe) { searching_ = std::move(probe); }

    // Reads the folders and builds the tree, fully expanded; a failure is shown.
    void build();

    // The commands, as the menus and buttons run them.
    void newFolder();
    void editFolder();
    void deleteFolder();
    void moveFolder();
    void fileRecords();
    void unfileRecords();
    // Shows a folder's records (as selecting it in the tree does).
    void showFolder(int folderId);

signals:
    // A folder's records are shown: the window activates the page "客户信息".
    void folderShown(int folderId);

private:
    // The ids of the selected rows of the result list, in list order; none while it shows the
    // rows of a search, which are not stored yet.
    std::vector<qint64> selectedRecordIds() const;
    // The selected folder's item; null when none is selected.
    QStandardItem* currentFolder() const;
    // The folder commands need the customer-management mode: false after saying so.
    bool inCustomerMode();
    // The folder a folder command works on: the selected one, in the customer-management mode.
    QStandardItem* folderOfCommand();
    void followRecordView();
    // These records left the list shown (moved to another folder or out of the favourites).
    void recordsLeftTheList(const std::vector<qint64>& ids);

    AppContext& app_;
    RecordView& records_;
    QPointer<QTableView> resultList_;
    QWidget* owner_;
    FavouriteTreeModel* model_;
    QPointer<QWidget> group_;
    QTreeView* view_;
    QMenu* menu_;
    QAction* actFileMenu_;
    QAction* actNew_;
    QAction* actEdit_;
    QAction* actDelete_;
    QAction* actMove_;
    QAction* actFileList_;
    QAction* actUnfile_;
    std::function<bool()> customerMode_;
    std::function<bool()> searching_;
    bool building_ = false;
    bool selectFirstRow_ = false;  // select the first record of the folder page on its way
};

}  // namespace torvane

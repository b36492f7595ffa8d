// The category tree trvSort of the main window and its commands: selecting a node (refused while
// a search runs), "新建分类(&N)", "编辑分类(&E)", "删除分类(&D)", and the engine list commands of
// the category page: "移动到...", "上移", "下移" and "删除引擎(&D)".
//
// The main window embeds view(), puts the actions into its menu "分类(&S)" (the tree's popup
// holds "删除分类(&D)" already), tells the controller which list to load on selection and how to
// ask whether a search runs, and reacts to the signals.
#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTreeView>

#include "authoring/categorytree.h"
#include "store/appcontext.h"

class QAction;
class QMenu;

namespace torvane {

class EngineListModel;

// trvSort: a tree view whose right click does not select by itself; the controller makes the node
// under the mouse current before it opens the popup.
class CategoryTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit CategoryTreeView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class CategoryTreeController : public QObject {
    Q_OBJECT
public:
    // context outlives the controller.
    explicit CategoryTreeController(AppContext& context, QWidget* viewParent = nullptr,
                                    QObject* parent = nullptr);
    ~CategoryTreeController() override;

    CategoryTreeView* view() const { return view_; }
    CategoryTreeModel* model() const { return model_; }
    // The popup of the tree; other commands may be added to it.
    QMenu* popupMenu() const { return popup_; }
    QAction* newCategoryAction() const { return actNew_; }
    QAction* editCategoryAction() const { return actEdit_; }
    QAction* deleteCategoryAction() const { return actDelete_; }

    // The category list that selecting a node reloads (the list of the page "搜索引擎列表").
    void setCategoryList(EngineListModel* list) { categoryList_ = list; }
    // Asked before the selection changes and before list commands; true while a search runs.
    void setSearchingProbe(std::function<bool()> probe) { searching_ = std::move(probe); }

    // Builds the tree from the tables, expands it and selects the node at display index 3 (which
    // loads its engines and emits categorySelected). A failure is shown.
    void build();
    // The region choice of the keyword page: "==请选择地区==" and the names of dqlist.
    QStringList regionChoices() const;

    // The selected node; null when none.
    const TEngineSort* currentNode() const;
    // Selects a node as a click would. While a search runs it shows "搜索过程中，请不要改变分类"
    // and the old node stays selected. True when index is now the selected node.
    bool selectNode(const QModelIndex& index);

    // Engine list commands on a row of list. Each does nothing (returns false / row) when row is
    // not a row of list or while a search runs on the list.
    // "移动到...": opens TfrmMoveEngine; when the engine was moved its row leaves the list.
    bool moveEngine(EngineListModel* list, int row);
    // "删除引擎(&D)": asks "您确定要删除该记录吗?", deletes the engine and removes its row.
    bool deleteEngine(EngineListModel* list, int row);
    // "上移" / "下移": returns the row the engine stands on afterwards (row when nothing moved).
    int moveEngineUp(EngineListModel* list, int row);
    int moveEngineDown(EngineListModel* list, int row);

public slots:
    void newCategory();
    void editCategory();
    void deleteCategory();

signals:
    // A node other than the keyword root was selected; the category list was reloaded for it
    // (kind 0 industry, 1 region, -2 schedule; id 0 for the roots). Show the page "搜索引擎列表".
    void categorySelected(int kind, int id);
    // The keyword root was selected: show the page "按关键字搜索" and make the keyword list the
    // current engine list. Nothing was reloaded.
    void keywordPageRequested();
    // Stored companies were deleted with a category: the record views refresh.
    void companiesChanged();

private:
    bool isSearching() const { return searching_ && searching_(); }
    bool listBusy(EngineListModel* list, int row) const;
    void onCurrentChanged(const QModelIndex& current, const QModelIndex& previous);

    AppContext& app_;
    CategoryTreeModel* model_;
    QPointer<CategoryTreeView> view_;  // deleted with the controller while no widget holds it
    QMenu* popup_;
    QAction* actNew_;
    QAction* actEdit_;
    QAction* actDelete_;
    EngineListModel* categoryList_ = nullptr;
    std::function<bool()> searching_;
    bool reverting_ = false;
};

}  // namespace torvane

/*
 * Runs the category tree and the actions on its nodes and on the rows of an engine list. A change
 * of the current node, by mouse, key or selectNode(), ends in onCurrentChanged(), which loads the
 * node's engines and then announces the node. While a search runs the selection must stay:
 * selectNode() refuses beforehand, and a change made in the view itself is undone afterwards.
 * Edits go to the store first and to the model only once the store has accepted them, so the tree
 * and the lists show what is stored.
 */
#include "authoring/ui/categorytreecontroller.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QStyle>

#include "authoring/moveengine.h"
#include "authoring/sortcategory.h"
#include "authoring/ui/categorydialog.h"
#include "authoring/ui/moveenginedialog.h"
#include "crawl/enginelist.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

QString NoChangeWhileSearching() {
    return QStringLiteral("搜索过程中，请不要改变分类");
}

}  // namespace

CategoryTreeView::CategoryTreeView(QWidget* parent) : QTreeView(parent) {
    setObjectName(QStringLiteral("trvSort"));
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void CategoryTreeView::mousePressEvent(QMouseEvent* event) {
    // A right click does not select by itself: the popup's request makes the node under the mouse
    // the current node (refused while a search runs, as a click is).
    if (event->button() == Qt::RightButton) {
        // The context menu arrives as an event of its own, so swallowing the press does not keep
        // customContextMenuRequested from coming.
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

CategoryTreeController::CategoryTreeController(AppContext& context, QWidget* viewParent, QObject* parent)
    : QObject(parent),
      app_(context),
      model_(new CategoryTreeModel(this)),
      view_(new CategoryTreeView(viewParent)) {
    QStyle* style = view_->style();
    const QIcon category = style->standardIcon(QStyle::SP_FileIcon);
    const QIcon folder = style->standardIcon(QStyle::SP_DirIcon);
    const QIcon keyword = style->standardIcon(QStyle::SP_FileDialogContentsView);
    const QIcon schedule = style->standardIcon(QStyle::SP_BrowserReload);
    // The icons are captured by value because the model calls this long after the constructor has
    // returned.
    model_->setImageProvider([=](CategoryImage image) -> QVariant {
        switch (image) {
            case CategoryImage::Category:
                return category;
            case CategoryImage::Folder:
                return folder;
            case CategoryImage::Keyword:
                return keyword;
            case CategoryImage::Schedule:
                return schedule;
        }
        return {};
    });
    // Setting the model gives the view a new selection model, so the connection below has to come
    // after it.
    view_->setModel(model_);
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CategoryTreeController::onCurrentChanged);

    actNew_ = new QAction(QStringLiteral("新建分类(&N)"), this);
    actEdit_ = new QAction(QStringLiteral("编辑分类(&E)"), this);
    actDelete_ = new QAction(QStringLiteral("删除分类(&D)"), this);
    connect(actNew_, &QAction::triggered, this, &CategoryTreeController::newCategory);
    connect(actEdit_, &QAction::triggered, this, &CategoryTreeController::editCategory);
    connect(actDelete_, &QAction::triggered, this, &CategoryTreeController::deleteCategory);

    popup_ = new QMenu(view_);
    popup_->addAction(actDelete_);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The popup acts on the node under the mouse, which becomes the current node first.
        const QModelIndex at = view_->indexAt(pos);
        // During a search selectNode() returns false and no popup opens, as its action would
        // otherwise hit the node that stayed current.
        if (at.isValid() && at != view_->currentIndex() && !selectNode(at))
            return;
        popup_->popup(view_->viewport()->mapToGlobal(pos));
    });
}

CategoryTreeController::~CategoryTreeController() {
    // A view with a parent is deleted by that parent; deleting it here too would free it twice.
    if (view_ && !view_->parent())
        delete view_;
}

QStringList CategoryTreeController::regionChoices() const {
    const Result<QStringList> choices = RegionChoices(app_.store().engines());
    if (!choices) {
        ShowWarning(view_, choices.status().message());
        // After a failed read the box still gets its prompt as the only entry.
        return {QStringLiteral("==请选择地区==")};
    }
    return *choices;
}

void CategoryTreeController::build() {
    if (Status s = model_->BuildTree(app_.store().engines()); !s.ok())
        ShowWarning(view_, QStringLiteral("分类读取失败：%1").arg(s.message()));
    view_->expandAll();
    // Making the node current runs onCurrentChanged(), which loads its engines. Scrolling comes
    // last because a new current node may move the view.
    selectNode(model_->initialIndex());
    view_->scrollToTop();
}

const TEngineSort* CategoryTreeController::currentNode() const {
    return model_->node(view_->currentIndex());
}

bool CategoryTreeController::selectNode(const QModelIndex& index) {
    // An index of another model would name an unrelated node here, so it is refused like an
    // invalid one.
    if (!index.isValid() || index.model() != model_)
        return false;
    // Staying on the current node is no change and succeeds during a search as well.
    if (index == view_->currentIndex())
        return true;
    if (isSearching()) {
        ShowInfo(view_, NoChangeWhileSearching());
        return false;
    }
    view_->setCurrentIndex(index);
    // The answer comes from the view, which may have declined the index.
    return view_->currentIndex() == index;
}

void CategoryTreeController::onCurrentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // While a change is being undone further ones are ignored, including the one made by putting
    // the old node back; otherwise that would reload its engines or show the message again.
    if (reverting_)
        return;
    // Without a previous node there is nothing to go back to, so a first selection is let through.
    if (isSearching() && previous.isValid()) {
        // A click or a key moved the selection: put it back once the view has finished with the
        // event, so that the old node ends up current and selected.
        reverting_ = true;
        // The index has to survive changes of the tree until the queued call runs; if its node is
        // gone by then, it is invalid and the selection is left alone.
        const QPersistentModelIndex old(previous);
        // Queued on this, the call is dropped if the controller is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, old] {
                ShowInfo(view_, NoChangeWhileSearching());
                if (old.isValid())
                    view_->setCurrentIndex(old);
                reverting_ = false;
            },
            Qt::QueuedConnection);
        return;
    }
    const TEngineSort* node = model_->node(current);
    if (!node)
        return;
    const NodeSelection selection = SelectionOf(*node);
    // The keyword page is only requested: no engines are loaded and categorySelected is not sent.
    if (selection.keywordPage) {
        emit keywordPageRequested();
        return;
    }
    if (categoryList_) {
        const Status loaded =
            LoadNodeEngines(app_.store().engines(), *categoryList_, *node, app_.settings().teskEngineId);
        if (!loaded.ok())
            ShowWarning(view_, QStringLiteral("引擎读取失败：%1").arg(loaded.message()));
    }
    // Sent after the loading, even a failed one, so receivers find the list in its final state for
    // this node.
    emit categorySelected(node->kind, node->id);
}

void CategoryTreeController::newCategory() {
    const TEngineSort* node = currentNode();
    if (!node)
        return;
    // exec() below runs an event loop in which the tree may change. The persistent index follows
    // its node or turns invalid, and the record is copied because the pointer into the model might
    // not last.
    const QPersistentModelIndex parent(view_->currentIndex());
    const TEngineSort record = *node;
    const SortTable table = SortTableOfKind(record.kind);
    TfrmSort dialog(app_.store().engines(), TfrmSort::Mode::New, table, record.id, 0, view_->window());
    if (dialog.exec() != QDialog::Accepted || !parent.isValid())
        return;
    // The child's kind is derived from the table it was stored in, not copied from the parent.
    const QModelIndex child = model_->addCategory(
        parent, {dialog.storedId(), dialog.storedName(), record.id, KindOfSortTable(table)});
    view_->expand(parent);
    selectNode(child);
}

void CategoryTreeController::editCategory() {
    const TEngineSort* node = currentNode();
    if (!node)
        return;
    const QPersistentModelIndex current(view_->currentIndex());
    // node is read only to build the dialog; after exec() the persistent index alone stands for
    // the category.
    TfrmSort dialog(app_.store().engines(), TfrmSort::Mode::Edit, SortTableOfKind(node->kind), node->parentId,
                    node->id, view_->window());
    if (dialog.exec() != QDialog::Accepted || !current.isValid())
        return;
    model_->renameNode(current, dialog.storedName());
}

void CategoryTreeController::deleteCategory() {
    const TEngineSort* node = currentNode();
    // Nodes with an id of 0 or below cannot be deleted.
    if (!node || node->id <= 0)
        return;
    if (isSearching()) {
        // The selection would move off the deleted node.
        ShowInfo(view_, NoChangeWhileSearching());
        return;
    }
    const QPersistentModelIndex current(view_->currentIndex());
    if (!AskYesNo(view_,
                  QStringLiteral("分类：%1\n\n删除分类将删除该分类下的所有引擎及公司信息, 您确定要删除吗？")
                      .arg(node->name)))
        return;
    if (!current.isValid())
        return;
    // The record is read again through the index, since the tree may have changed while the
    // question was open and node may point nowhere.
    const TEngineSort record = *model_->node(current);
    // Taken before the removal, after which current is invalid and no longer knows its parent.
    const QPersistentModelIndex parent(current.parent());
    const CategoryDeletion deletion = DeleteCategory(app_.store(), record);
    if (!deletion.status.ok()) {
        ShowWarning(view_, QStringLiteral("分类删除失败：%1").arg(deletion.status.message()));
        // Sent on failure as well, so that receivers read again whatever the attempt left; the
        // node itself stays in the tree.
        emit companiesChanged();
        return;
    }
    model_->removeNode(current);
    // The view moves the selection to a neighbour, which loads its engines; a tree left without
    // one selects the parent.
    if (!view_->currentIndex().isValid())
        selectNode(parent.isValid() ? QModelIndex(parent) : model_->index(0, 0));
    emit companiesChanged();
}

bool CategoryTreeController::listBusy(EngineListModel* list, int row) const {
    // True for a missing list, a row outside 0 to count - 1, or a running search; the row actions
    // below then do nothing.
    return !list || row < 0 || row >= list->count() || isSearching();
}

bool CategoryTreeController::moveEngine(EngineListModel* list, int row) {
    // Engines shown in a keyword list cannot be moved, though deleteEngine() does accept them.
    if (listBusy(list, row) || list->isKeywordList())
        return false;
    TfrmMoveEngine dialog(app_.store().engines(), list->engine(row).ID, model_, view_->window());
    if (dialog.exec() != QDialog::Accepted || !dialog.moved())
        return false;
    // The engine now belongs to another category, so only its row in this list has to go.
    RemoveEngineRow(*list, row);
    return true;
}

bool CategoryTreeController::deleteEngine(EngineListModel* list, int row) {
    if (listBusy(list, row))
        return false;
    if (!AskYesNo(view_, QStringLiteral("您确定要删除该记录吗?")))
        return false;
    // The row goes only after the store has deleted the engine; on failure it stays visible and
    // can be tried again.
    if (Status s = DeleteEngine(app_.store().engines(), list->engine(row).ID); !s.ok()) {
        ShowWarning(view_, QStringLiteral("引擎删除失败：%1").arg(s.message()));
        return false;
    }
    RemoveEngineRow(*list, row);
    return true;
}

int CategoryTreeController::moveEngineUp(EngineListModel* list, int row) {
    if (listBusy(list, row))
        return row;
    // The result is the row where the engine now stands, so the caller can keep it selected: from
    // row 3 a move gives 2, and a refused one gives 3.
    return MoveEngineRow(*list, row, -1) ? row - 1 : row;
}

int CategoryTreeController::moveEngineDown(EngineListModel* list, int row) {
    if (listBusy(list, row))
        return row;
    // The counterpart of moveEngineUp(): row 3 becomes 4, or stays 3 when the row was not moved.
    return MoveEngineRow(*list, row, +1) ? row + 1 : row;
}

}  // namespace torvane

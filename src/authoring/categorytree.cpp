/*
 * Turns category rows from the store into a tree of owned nodes and serves it to Qt views as a
 * one-column item model. BuildTree reads both row sets before touching the tree, then placeRows
 * hangs rows under their parents whatever order they arrive in. Model indexes carry a raw Node
 * pointer, which indexOf puts in and nodeOf takes out, so an index is usable only while its node
 * lives. Later edits change the nodes between Qt's begin and end notifications. The free functions
 * map a selected node to the engine list to load.
 */
#include "authoring/categorytree.h"

#include <unordered_map>
#include <unordered_set>

#include "crawl/enginelist.h"

namespace torvane {

// Children are held by unique_ptr, so a node keeps its address when its parent's vector grows or
// shifts; model indexes and the map in placeRows depend on that. parent does not own and is null
// for the invisible root.
struct CategoryTreeModel::Node {
    TEngineSort record;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    // The position is searched for, not stored, so adding or erasing siblings needs no
    // renumbering; the cost grows with the number of siblings.
    int row() const {
        if (!parent)
            return 0;
        for (size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this)
                return static_cast<int>(i);
        return 0;
    }
};

Result<QStringList> RegionChoices(EngineStore& store) {
    Result<QStringList> names = store.keywordRegions();
    if (!names)
        return names.status();
    // The prompt takes position 0, so the name at position n of the store's list sits at n + 1
    // here.
    QStringList choices{QStringLiteral("==请选择地区==")};
    choices << *names;
    return choices;
}

// The schedule root has no branch of its own: its id -2 falls through to dq. An industry with id 7
// gives hy 7 and dq 0.
NodeSelection SelectionOf(const TEngineSort& node) {
    NodeSelection s;
    if (node.kind == kSortKeyword) {
        s.keywordPage = true;
    } else if (node.kind == kSortIndustry) {
        s.hy = node.id;
    } else {
        s.dq = node.id;
    }
    return s;
}

Status LoadNodeEngines(EngineStore& store, EngineListModel& list, const TEngineSort& node,
                       const QString& teskEngineId) {
    const NodeSelection s = SelectionOf(node);
    // The keyword root returns before the list is touched, so the list keeps the engines it held.
    if (s.keywordPage)
        return Status::Ok();
    return list.LoadEngineList(store, CategoryListSpec(s.hy, s.dq, teskEngineId), true);
}

CategoryTreeModel::CategoryTreeModel(QObject* parent)
    : QAbstractItemModel(parent), top_(std::make_unique<Node>()) {}

CategoryTreeModel::~CategoryTreeModel() = default;

// Both tables are read before the other overload resets the model, so a failed read leaves the
// previous tree in place.
Status CategoryTreeModel::BuildTree(EngineStore& store) {
    const Result<std::vector<CategoryRow>> regions = store.categoryRows(CategoryTable::Region);
    if (!regions)
        return regions.status();
    const Result<std::vector<CategoryRow>> industries = store.categoryRows(CategoryTable::Industry);
    if (!industries)
        return industries.status();
    BuildTree(*regions, *industries);
    return Status::Ok();
}

void CategoryTreeModel::BuildTree(const std::vector<CategoryRow>& regions,
                                  const std::vector<CategoryRow>& industries) {
    // Replacing top_ destroys the old nodes, whose addresses the views' indexes hold; the reset
    // makes views drop those indexes.
    beginResetModel();
    top_ = std::make_unique<Node>();
    // The call order fixes top-level rows 0 to 3. It also decides what initialIndex selects:
    // display index 3 is the first node under the industry root, or the region root when there are
    // no industries.
    appendChild(top_.get(), {kSortKeyword, QStringLiteral("按关键字搜索"), 0, kSortKeyword});
    appendChild(top_.get(), {kSortSchedule, QStringLiteral("计划任务"), 0, kSortSchedule});
    Node* industryRoot = appendChild(top_.get(), {0, QStringLiteral("按行业搜索"), 0, kSortIndustry});
    Node* regionRoot = appendChild(top_.get(), {0, QStringLiteral("按地区搜索"), 0, kSortRegion});
    placeRows(regions, kSortRegion, regionRoot);
    placeRows(industries, kSortIndustry, industryRoot);
    endResetModel();
}

// Rows whose parent is already placed go in at once; the others wait under their parent's id. For
// rows (id 5, parent 3) and (id 3, parent 0), row 5 waits under key 3 until row 3 is placed, which
// then pulls it in as a child.
void CategoryTreeModel::placeRows(const std::vector<CategoryRow>& rows, int kind, Node* root) {
    std::unordered_map<int, Node*> placed;                 // row id -> its node
    std::unordered_map<int, std::vector<size_t>> waiting;  // parent id -> rows waiting for it
    std::unordered_set<int> ids;
    std::vector<bool> done(rows.size(), false);
    for (const CategoryRow& r : rows)
        ids.insert(r.id);

    // Places a row and, after it, the rows that waited for it (in the order they were read).
    std::function<void(size_t, Node*)> place = [&](size_t i, Node* parent) {
        if (done[i])
            return;
        // Marked before the recursion below, so that a loop of parents that comes back to this row
        // stops at the check above.
        done[i] = true;
        const CategoryRow& r = rows[i];
        Node* node = appendChild(parent, {r.id, r.name, r.parentId, kind});
        // emplace keeps the first node when an id occurs twice, so rows read later attach to that
        // first one.
        placed.emplace(r.id, node);
        auto w = waiting.find(r.id);
        if (w == waiting.end())
            return;
        // The list leaves the map before the recursion, so a nested call for a row with the same
        // id finds nothing waiting and cannot disturb the list being walked.
        const std::vector<size_t> children = std::move(w->second);
        waiting.erase(w);
        for (size_t c : children)
            place(c, node);
    };

    for (size_t i = 0; i < rows.size(); ++i) {
        const CategoryRow& r = rows[i];
        if (r.parentId == 0) {
            place(i, root);
        } else if (auto p = placed.find(r.parentId); p != placed.end()) {
            place(i, p->second);
        } else {
            waiting[r.parentId].push_back(i);
        }
    }
    // Rows whose parent does not exist go to the top level, taking their waiting subtrees along;
    // what is left after that waits in a loop of parents and goes to the top level as well.
    for (size_t i = 0; i < rows.size(); ++i)
        if (!done[i] && !ids.contains(rows[i].parentId))
            place(i, top_.get());
    // If rows 1 and 2 name each other as parent, row 1 goes to the top level and pulls row 2 under
    // it; row 2 then releases row 1, which is already done.
    for (size_t i = 0; i < rows.size(); ++i)
        if (!done[i])
            place(i, top_.get());
}

// Sends no notification to views, so callers must bracket it: BuildTree with a model reset,
// addCategory with a row insertion.
CategoryTreeModel::Node* CategoryTreeModel::appendChild(Node* parent, const TEngineSort& record) {
    auto node = std::make_unique<Node>();
    node->record = record;
    node->parent = parent;
    parent->children.push_back(std::move(node));
    return parent->children.back().get();
}

// The pointer leads into the node itself, so it must not be kept past the node's removal or a
// rebuild.
const TEngineSort* CategoryTreeModel::node(const QModelIndex& index) const {
    Node* n = nodeOf(index);
    return n ? &n->record : nullptr;
}

// The model check keeps another model's internal pointer from being cast to Node; an index from a
// proxy model has to be mapped to this model first.
CategoryTreeModel::Node* CategoryTreeModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node*>(index.internalPointer());
}

// The invisible root becomes the invalid index, which is how Qt denotes the parent of top-level
// items.
QModelIndex CategoryTreeModel::indexOf(const Node* node) const {
    if (!node || node == top_.get())
        return {};
    return createIndex(node->row(), 0, const_cast<Node*>(node));
}

QModelIndex CategoryTreeModel::indexAtDisplayIndex(int displayIndex) const {
    if (displayIndex < 0)
        return {};
    int n = 0;
    const Node* found = nullptr;
    std::function<bool(const Node*)> walk = [&](const Node* parent) {
        for (const auto& child : parent->children) {
            // A node takes its number before its descendants do, which gives display order; true
            // then unwinds all levels of the recursion.
            if (n++ == displayIndex) {
                found = child.get();
                return true;
            }
            if (walk(child.get()))
                return true;
        }
        return false;
    };
    walk(top_.get());
    return indexOf(found);
}

QModelIndex CategoryTreeModel::findNode(int id, int kind) const {
    std::function<const Node*(const Node*)> walk = [&](const Node* parent) -> const Node* {
        for (const auto& child : parent->children) {
            // The id alone is not enough: the region and industry roots both have id 0 and differ
            // only in kind.
            if (child->record.id == id && child->record.kind == kind)
                return child.get();
            if (const Node* n = walk(child.get()))
                return n;
        }
        return nullptr;
    };
    return indexOf(walk(top_.get()));
}

// An invalid parent means the top level, while a valid index of another model adds nothing. The
// record is stored as given, so the caller must set its parentId and kind to suit the parent.
QModelIndex CategoryTreeModel::addCategory(const QModelIndex& parent, const TEngineSort& record) {
    Node* p = parent.isValid() ? nodeOf(parent) : top_.get();
    if (!p)
        return {};
    const int row = static_cast<int>(p->children.size());
    // Qt must hear of the insertion before the vector changes; the new row's number is the old
    // child count.
    beginInsertRows(parent, row, row);
    Node* node = appendChild(p, record);
    endInsertRows();
    // The parent now shows the folder image.
    if (parent.isValid())
        emit dataChanged(parent, parent);
    return indexOf(node);
}

// Changes only the name held in memory; the store is not written here.
void CategoryTreeModel::renameNode(const QModelIndex& index, const QString& name) {
    Node* n = nodeOf(index);
    if (!n)
        return;
    n->record.name = name;
    emit dataChanged(index, index);
}

void CategoryTreeModel::removeNode(const QModelIndex& index) {
    Node* n = nodeOf(index);
    if (!n)
        return;
    Node* p = n->parent;
    // Row and parent index are taken first, because the erase below destroys n and, through its
    // children, the whole subtree.
    const int row = n->row();
    const QModelIndex parentIndex = indexOf(p);
    beginRemoveRows(parentIndex, row, row);
    p->children.erase(p->children.begin() + row);
    endRemoveRows();
    // Losing its last child turns the parent's image from Folder to Category. A top-level node has
    // no parent item to refresh.
    if (parentIndex.isValid())
        emit dataChanged(parentIndex, parentIndex);
}

CategoryImage CategoryTreeModel::imageOf(const QModelIndex& index) const {
    const Node* n = nodeOf(index);
    if (!n)
        return CategoryImage::Category;
    // The kind is tested before the children, so the keyword and schedule nodes keep their images
    // whatever is under them.
    if (n->record.kind == kSortKeyword)
        return CategoryImage::Keyword;
    if (n->record.kind == kSortSchedule)
        return CategoryImage::Schedule;
    return n->children.empty() ? CategoryImage::Category : CategoryImage::Folder;
}

QModelIndex CategoryTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* p = parent.isValid() ? nodeOf(parent) : top_.get();
    if (!p || column != 0 || row < 0 || row >= static_cast<int>(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
}

QModelIndex CategoryTreeModel::parent(const QModelIndex& child) const {
    const Node* n = nodeOf(child);
    return n ? indexOf(n->parent) : QModelIndex();
}

int CategoryTreeModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention only items in column 0 have children.
    if (parent.column() > 0)
        return 0;
    const Node* p = parent.isValid() ? nodeOf(parent) : top_.get();
    return p ? static_cast<int>(p->children.size()) : 0;
}

int CategoryTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant CategoryTreeModel::data(const QModelIndex& index, int role) const {
    const Node* n = nodeOf(index);
    if (!n)
        return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return n->record.name;
        case Qt::DecorationRole:
            // Calling an empty std::function throws, so without a provider the role yields an
            // empty QVariant.
            return imageProvider_ ? imageProvider_(imageOf(index)) : QVariant();
        case kIdRole:
            return n->record.id;
        case kKindRole:
            return n->record.kind;
        case kImageRole:
            return static_cast<int>(imageOf(index));
    }
    return {};
}

}  // namespace torvane

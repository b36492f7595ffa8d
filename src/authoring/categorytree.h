// The category tree of the main window: the region tree (table dqb) and the industry tree (table
// hyb) under their roots, with the keyword root and the schedule root above them. Every node owns
// its node record TEngineSort. The tree is built once per run and then kept in step with each
// category command; it is never rebuilt after a change.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>

#include "store/store.h"

namespace torvane {

class EngineListModel;

// Kind of a node.
enum SortKind : int {
    kSortIndustry = 0,   // industry root or hyb category
    kSortRegion = 1,     // region root or dqb category
    kSortKeyword = -1,   // "按关键字搜索"
    kSortSchedule = -2,  // "计划任务"
};

// Node record: id of the category row (0 for the region and industry roots, -1 keyword root, -2
// schedule root), its name, the row's parentid (0 for roots) and the kind.
struct TEngineSort {
    int id = 0;
    QString name;
    int parentId = 0;
    int kind = kSortRegion;
};

// Image a node shows; the windows turn it into an icon.
enum class CategoryImage { Category, Folder, Keyword, Schedule };

// The region choice of the keyword search: "==请选择地区==", then every dqlist name in sortid order.
Result<QStringList> RegionChoices(EngineStore& store);

// What selecting a node does: the keyword root shows the keyword page and reloads nothing; every
// other node shows the engine list page, loaded with industry id hy or region id dq.
struct NodeSelection {
    bool keywordPage = false;
    int hy = 0;
    int dq = 0;
};
NodeSelection SelectionOf(const TEngineSort& node);
// Loads the category list for a selected node (nothing for the keyword root). Region id -2 gives
// the engines of the scheduled search (the ids of teskEngineId); the roots (id 0) list nothing.
Status LoadNodeEngines(EngineStore& store, EngineListModel& list, const TEngineSort& node,
                       const QString& teskEngineId);

class CategoryTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int kIdRole = Qt::UserRole + 1;
    static constexpr int kKindRole = Qt::UserRole + 2;
    static constexpr int kImageRole = Qt::UserRole + 3;  // CategoryImage as int

    explicit CategoryTreeModel(QObject* parent = nullptr);
    ~CategoryTreeModel() override;

    // Builds the tree from the store's category rows.
    Status BuildTree(EngineStore& store);
    // Builds the tree from rows already read (regions in sortid order, industries in descending id
    // order). A row goes under the node of its parentid in its own tree (0: the root of that tree).
    // A row whose parent is read later waits for it and is placed under it when it comes; a row
    // whose parent does not exist, or that is part of a loop of parents, goes to the end of the top
    // level, with its own subtree. Regions are placed before industries.
    void BuildTree(const std::vector<CategoryRow>& regions, const std::vector<CategoryRow>& industries);

    // The record of a node; null for an invalid index.
    const TEngineSort* node(const QModelIndex& index) const;
    // The node at a display index, counting from 0 over the fully expanded tree in display order;
    // invalid when the tree is shorter.
    QModelIndex indexAtDisplayIndex(int displayIndex) const;
    // The node selected after building: display index 3.
    QModelIndex initialIndex() const { return indexAtDisplayIndex(3); }
    // The first node in display order with this id and kind; invalid when none.
    QModelIndex findNode(int id, int kind) const;

    // Adds a category as the last child of parent and returns its index.
    QModelIndex addCategory(const QModelIndex& parent, const TEngineSort& record);
    void renameNode(const QModelIndex& index, const QString& name);
    // Removes the node with its subtree.
    void removeNode(const QModelIndex& index);

    // Turns an image into what the views show as decoration (an icon); unset, nodes show none.
    using ImageProvider = std::function<QVariant(CategoryImage)>;
    void setImageProvider(ImageProvider provider) { imageProvider_ = std::move(provider); }
    CategoryImage imageOf(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node) const;
    Node* appendChild(Node* parent, const TEngineSort& record);
    void placeRows(const std::vector<CategoryRow>& rows, int kind, Node* root);

    std::unique_ptr<Node> top_;  // invisible root holding the top-level nodes
    ImageProvider imageProvider_;
};

}  // namespace torvane

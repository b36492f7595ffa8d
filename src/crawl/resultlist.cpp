/*
 * Keeps the found companies in a deque of numbered rows and presents them to Qt views as a table.
 * New rows join at the back and saved ones leave from the front, so sequence numbers rise along
 * the deque, which removeThrough() relies on. Changes sit between the model's begin and end calls,
 * which keep attached views in step.
 */
#include "crawl/resultlist.h"

namespace torvane {
namespace {
const std::vector<CompanyListColumn>& Columns() {
    return CompanyListColumns(false);
}
}  // namespace

ResultListModel::ResultListModel(QObject* parent) : QAbstractTableModel(parent) {}

long long ResultListModel::append(Company row) {
    const int n = count();
    beginInsertRows(QModelIndex(), n, n);
    // clear() leaves lastSeq_ alone, so no number is used twice and a late removeThrough() cannot
    // take rows appended since.
    rows_.push_back({++lastSeq_, std::move(row)});
    endInsertRows();
    return lastSeq_;
}

void ResultListModel::clear() {
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void ResultListModel::removeThrough(long long seq) {
    int n = 0;
    // With numbers 4, 5, 6 and seq 5, n stops at 2.
    while (n < count() && rows_[static_cast<size_t>(n)].seq <= seq)
        ++n;
    if (n == 0)
        return;
    // The numbers of the rows that stay change with them.
    beginResetModel();
    rows_.erase(rows_.begin(), rows_.begin() + n);
    endResetModel();
}

std::vector<Company> ResultListModel::rowsAfter(long long seq) const {
    std::vector<Company> out;
    for (const Row& r : rows_) {
        if (r.seq > seq)
            out.push_back(r.company);
    }
    return out;
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Columns().size());
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count() ||
        index.column() >= columnCount())
        return {};
    // The last argument is the row's place counted from 1, not its seq.
    return QString::fromStdString(
        ListText(row(index.row()), Columns()[static_cast<size_t>(index.column())], index.row() + 1));
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    return QString::fromUtf8(ListCaption(Columns()[static_cast<size_t>(section)]));
}

}  // namespace torvane

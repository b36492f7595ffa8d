// The result list of a search: one row per company found, until the rows are saved. Every row
// has a sequence number, growing over the life of the list, by which saves name what they wrote.
#pragma once

#include <deque>
#include <vector>

#include <QAbstractTableModel>

#include "store/company.h"

namespace torvane {

class ResultListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultListModel(QObject* parent = nullptr);

    // Appends a row and returns its sequence number.
    long long append(Company row);
    void clear();
    // Removes the leading rows whose sequence number is at most seq.
    void removeThrough(long long seq);
    int count() const { return static_cast<int>(rows_.size()); }
    const Company& row(int i) const { return rows_[static_cast<size_t>(i)].company; }
    long long seq(int i) const { return rows_[static_cast<size_t>(i)].seq; }
    // The sequence number of the newest row appended so far (0 before the first).
    long long lastSeq() const { return lastSeq_; }
    // The rows whose sequence number is above seq, in order.
    std::vector<Company> rowsAfter(long long seq) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        long long seq;
        Company company;
    };
    std::deque<Row> rows_;
    long long lastSeq_ = 0;
};

}  // namespace torvane

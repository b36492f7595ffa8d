// The result list of a search: one row per company found, until the rows are saved.
#pragma once

#include <vector>

#include <QAbstractTableModel>

#include "crawl/crawlstore.h"

namespace torvane {

class ResultListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // "序号", then the company columns, then "附加1" to "附加8".
    static constexpr int kColumnCount = 15 + 8;

    explicit ResultListModel(QObject* parent = nullptr);

    void append(CompanyRow row);
    void clear();
    int count() const { return static_cast<int>(rows_.size()); }
    const CompanyRow& row(int i) const { return rows_[static_cast<size_t>(i)]; }
    const std::vector<CompanyRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<CompanyRow> rows_;
};

}  // namespace torvane

// Engine lists as Qt models: the category list and the keyword list. Each row owns its engine record.
// Rows and records are changed on the owner thread only.
#pragma once

#include <memory>
#include <vector>

#include <QAbstractTableModel>
#include <QString>

#include "crawl/engine.h"
#include "store/status.h"
#include "store/store.h"

namespace torvane {

class EngineListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kColNumber, kColName, kColStatus, kColResults, kColPages, kColumnCount };
    // Background of a row as 0xRRGGBB (the views turn it into a brush); none for the window colour.
    static constexpr int kBackgroundRgbRole = Qt::UserRole + 1;
    static constexpr int kSearchingRowRgb = 0xCCFBE7;

    explicit EngineListModel(bool keywordList, QObject* parent = nullptr);

    bool isKeywordList() const { return keywordList_; }

    // Fills the list with the engines the list description selects, sorted by sort, then name. With
    // clearFirst false the rows are refreshed in place where they already exist. On failure the list is left
    // empty.
    Status LoadEngineList(EngineStore& store, const EngineListSpec& spec, bool clearFirst = true);
    // Appends a row for an engine record (checked), as loading does for each engine row.
    int AppendEngine(const TEngine& engine);
    // Reloads the record of row and refreshes its texts (after the engine was edited).
    Status RefreshRow(EngineStore& store, int row);
    void clear();

    // Changes with every load; a search notices by it that its list was reloaded.
    quint64 generation() const { return generation_; }

    int count() const { return static_cast<int>(rows_.size()); }
    TEngine& engine(int row) { return *rows_[static_cast<size_t>(row)].engine; }
    const TEngine& engine(int row) const { return *rows_[static_cast<size_t>(row)].engine; }
    bool isChecked(int row) const { return rows_[static_cast<size_t>(row)].checked; }
    void setChecked(int row, bool checked);
    void setAllChecked(bool checked);
    int rowOfEngine(int engineId) const;

    // Row texts the crawl changes while it runs: "登录中" while an engine starts, "搜索中" (or
    // "搜索中[n]" from the second list address on) while it walks, else the text of its status.
    QString statusText(int row) const { return rows_[static_cast<size_t>(row)].status; }
    void setConnecting(int row);
    void setSearching(int row, int urlIndex);
    QString pagesText(int row) const { return rows_[static_cast<size_t>(row)].pages; }
    void setPagesText(int row, const QString& text);
    // Shows the record's resultcount in the "信息数量" column.
    void refreshResultCount(int row);
    // Sets the row's texts from its record (status of zt, count, pages).
    void refreshTexts(int row);
    // Trades two rows with their records, check marks and texts.
    void swapRows(int a, int b);
    // Removes one row; the others keep their order, check marks and texts.
    void removeRowAt(int row);
    // Resets the records of the rows to "not searched" (as a cleared engine is stored) and their texts.
    void resetRows(const std::vector<int>& rows);

    // The first row after afterRow that is checked and not finished; -1 when none.
    int GetNextEngine(int afterRow) const;
    // Checked rows whose engine is not finished.
    int CountUnfinishedEngines() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // Emitted after every load; the crawl threads leave the rows alone once a list was reloaded.
    void reloaded();

private:
    struct Row {
        std::shared_ptr<TEngine> engine;
        bool checked = true;
        QString status;
        QString pages;
    };
    void emitRowChanged(int row, int firstColumn, int lastColumn);
    void setStatusText(int row, const QString& text);

    bool keywordList_;
    quint64 generation_ = 0;
    std::vector<Row> rows_;
};

// The engine picker "任务列表": every engine, ordered by bz, dq, hy (then id).
Result<std::vector<EngineSummary>> ReadAllEngines(EngineStore& store);
// "序号" of the engine picker: the row number right-aligned in three characters.
QString PickerRowNumber(int row);

}  // namespace torvane

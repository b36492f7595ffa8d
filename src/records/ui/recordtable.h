// Putting a RecordView's list into a QTableView: columns and widths, several rows selectable,
// alternate row colours, sorting by a header click, and opening a row's source on double-click.
#pragma once

#include <functional>

#include <QString>
#include <QStyledItemDelegate>

class QTableView;

namespace torvane {

class RecordView;
enum class RecordViewStatus;
struct RecordEditFailure;

// Paints a cell's background from the model's 0xRRGGBB role (RecordPageModel::kBackgroundRgbRole
// and EngineListModel::kBackgroundRgbRole are the same role); no value keeps the window colour.
class RgbBackgroundDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RgbBackgroundDelegate(int role, QObject* parent = nullptr);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    int role_;
};

// Sets the view up for the list. When its model takes edits (RecordPageModel::enableEditing, set
// before), typing into a cell edits it. A double-click on a row opens its source address; when the
// system cannot open it, `openFailed` (when given) receives the address.
void SetupRecordTable(QTableView* table, RecordView* view,
                      std::function<void(const QString& address)> openFailed = {});

// Shows the record page again in a table set up by SetupRecordTable (after it showed another list).
void ShowRecordPage(QTableView* table, RecordView* view);

// The first panel of the status bar for what the record view tells: "正在查询公司信息",
// "导入分类公司信息", "共找到 [" count "] 条记录", or nothing.
QString RecordStatusText(RecordViewStatus status, qint64 count);

// What the user reads when an edit of the list was not written: a conflict names the record
// ("记录[12]「甲公司」…"), a failure of the store says what was not saved and why.
QString RecordEditFailureText(const RecordEditFailure& failure);

// Opens an address with the system's handler; false when it could not.
bool OpenAddress(const QString& address);

// Double-click on the row: opens its source when it is to be opened. False when nothing was
// opened (no address to open, or the system could not).
bool OpenRecordSource(const RecordView& view, int row);

}  // namespace torvane

/*
 * Connects a QTableView to a RecordView's page model, opens source addresses, and words the status
 * and failure texts. SetupRecordTable does the lasting work: delegate, selection, edit triggers
 * and signal connections. After the table has shown another list, ShowRecordPage puts the model
 * and widths back; the connections still hold because they belong to the table and its header.
 * Both handlers first compare the table's model with the view's, so a row or column of another
 * list does not reach the view.
 */
#include "records/ui/recordtable.h"

#include <QBrush>
#include <QColor>
#include <QDesktopServices>
#include <QHeaderView>
#include <QTableView>
#include <QUrl>

#include "records/recordview.h"
#include "util/reasons.h"

namespace torvane {

RgbBackgroundDelegate::RgbBackgroundDelegate(int role, QObject* parent)
    : QStyledItemDelegate(parent), role_(role) {}

// The base call comes first because it sets backgroundBrush from the model's standard background
// role and would overwrite the colour. QColor::fromRgb ignores the alpha byte, so 0xFF0000 gives
// an opaque red.
void RgbBackgroundDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant rgb = index.data(role_);
    if (rgb.isValid())
        option->backgroundBrush = QBrush(QColor::fromRgb(static_cast<QRgb>(rgb.toUInt())));
}

void ShowRecordPage(QTableView* table, RecordView* view) {
    table->setModel(view->model());
    // Widths are kept by the table's header, not by the model, so the other list may have left its
    // own.
    for (int c = 0; c < kRecordColumnCount; ++c)
        table->setColumnWidth(c, RecordColumnWidth(c));
}

// Call it once per table: a second call would add the connections again, and one header click
// would then sort twice. Whether the model is editable is read here and not followed later.
void SetupRecordTable(QTableView* table, RecordView* view, std::function<void(const QString&)> openFailed) {
    table->setModel(view->model());
    // A view does not take ownership of its delegate; the table, as its parent, deletes it.
    table->setItemDelegate(new RgbBackgroundDelegate(RecordPageModel::kBackgroundRgbRole, table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // An editable list takes typing into the current cell (and F2); Enter writes it.
    table->setEditTriggers(view->model()->isEditable()
                               ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed
                               : QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->setWordWrap(false);
    for (int c = 0; c < kRecordColumnCount; ++c)
        table->setColumnWidth(c, RecordColumnWidth(c));
    QHeaderView* header = table->horizontalHeader();
    header->setSectionsClickable(true);
    // The table may show another list for a while (a search's results): the record commands act
    // only while it shows the record page.
    QObject::connect(header, &QHeaderView::sectionClicked, view, [table, view](int column) {
        if (table->model() == view->model())
            view->sortByColumn(column);
    });
    QObject::connect(table, &QTableView::doubleClicked, view,
                     [table, view, openFailed](const QModelIndex& index) {
                         if (table->model() != view->model())
                             return;
                         const QString address = view->sourceAddress(index.row());
                         if (!address.isEmpty() && !OpenAddress(address) && openFailed)
                             openFailed(address);
                     });
}

QString RecordStatusText(RecordViewStatus status, qint64 count) {
    switch (status) {
        case RecordViewStatus::Blank:
            break;
        case RecordViewStatus::Querying:
            return QStringLiteral("正在查询公司信息");
        case RecordViewStatus::Loading:
            return QStringLiteral("导入分类公司信息");
        case RecordViewStatus::Counted:
            return QStringLiteral("共找到 [%1] 条记录").arg(count);
    }
    return {};
}

// A conflict takes precedence, and step is then not looked at. Reread leaves the switch and gets
// the read failure text at the end.
QString RecordEditFailureText(const RecordEditFailure& failure) {
    if (const std::optional<EditConflict>& conflict = failure.conflict) {
        const QString record =
            QStringLiteral("记录[%1]「%2」").arg(conflict->id).arg(QString::fromStdString(conflict->name));
        return conflict->deleted
                   ? record + QStringLiteral("已被其他程序删除，修改没有保存")
                   : record + QStringLiteral("读取后已被其他程序修改，修改没有保存，请重新查询后再修改");
    }
    switch (failure.step) {
        case RecordEditFailure::Step::Update:
            return QStringLiteral("修改没有保存：") + ReasonsInChinese(failure.status.message());
        case RecordEditFailure::Step::Insert:
            return QStringLiteral("记录没有保存：") + ReasonsInChinese(failure.status.message());
        case RecordEditFailure::Step::Delete:
            return QStringLiteral("删除失败：") + ReasonsInChinese(failure.status.message());
        case RecordEditFailure::Step::Reread:
            break;
    }
    return QStringLiteral("记录读取失败：") + ReasonsInChinese(failure.status.message());
}

bool OpenAddress(const QString& address) {
    const QUrl url(address, QUrl::TolerantMode);
    // True means that the system accepted the request, not that the page loaded.
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool OpenRecordSource(const RecordView& view, int row) {
    const QString address = view.sourceAddress(row);
    return !address.isEmpty() && OpenAddress(address);
}

}  // namespace torvane

#include "records/ui/recordtable.h"

#include <QBrush>
#include <QColor>
#include <QDesktopServices>
#include <QHeaderView>
#include <QTableView>
#include <QUrl>

#include "records/recordview.h"

namespace torvane {

RgbBackgroundDelegate::RgbBackgroundDelegate(int role, QObject* parent)
    : QStyledItemDelegate(parent), role_(role) {}

void RgbBackgroundDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant rgb = index.data(role_);
    if (rgb.isValid())
        option->backgroundBrush = QBrush(QColor::fromRgb(static_cast<QRgb>(rgb.toUInt())));
}

void ShowRecordPage(QTableView* table, RecordView* view) {
    table->setModel(view->model());
    for (int c = 0; c < kRecordColumnCount; ++c)
        table->setColumnWidth(c, RecordColumnWidth(c));
}

void SetupRecordTable(QTableView* table, RecordView* view, std::function<void(const QString&)> openFailed) {
    table->setModel(view->model());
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

bool OpenAddress(const QString& address) {
    const QUrl url(address, QUrl::TolerantMode);
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool OpenRecordSource(const RecordView& view, int row) {
    const QString address = view.sourceAddress(row);
    return !address.isEmpty() && OpenAddress(address);
}

}  // namespace torvane

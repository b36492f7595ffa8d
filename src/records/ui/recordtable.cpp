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

void SetupRecordTable(QTableView* table, RecordView* view, std::function<void(const QString&)> openFailed) {
    table->setModel(view->model());
    table->setItemDelegate(new RgbBackgroundDelegate(RecordPageModel::kBackgroundRgbRole, table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->setWordWrap(false);
    for (int c = 0; c < kRecordColumnCount; ++c)
        table->setColumnWidth(c, RecordColumnWidth(c));
    QHeaderView* header = table->horizontalHeader();
    header->setSectionsClickable(true);
    QObject::connect(header, &QHeaderView::sectionClicked, view, &RecordView::sortByColumn);
    QObject::connect(table, &QTableView::doubleClicked, view, [view, openFailed](const QModelIndex& index) {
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

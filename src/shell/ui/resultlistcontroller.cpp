#include "shell/ui/resultlistcontroller.h"

#include <QApplication>
#include <QCursor>
#include <QItemSelectionModel>
#include <QTableView>

#include "crawl/resultlist.h"
#include "records/recordview.h"
#include "records/ui/detailpanel.h"
#include "records/ui/pagerbar.h"
#include "records/ui/recordtable.h"

namespace torvane {

ResultListController::ResultListController(RecordView& records, ResultListModel& live, QTableView* table,
                                           PagerBar* pager, RecordDetailPanel* detail, QObject* parent)
    : QObject(parent), records_(records), live_(live), table_(table), pager_(pager), detail_(detail) {
    SetupRecordTable(table_, &records_, [this](const QString& address) { emit openFailed(address); });
    connect(detail_, &RecordDetailPanel::openFailed, this, &ResultListController::openFailed);
    connect(&records_, &RecordView::statusChanged, this, [this](RecordViewStatus status, qint64 count) {
        const QString text = RecordStatusText(status, count);
        heldStatus_ = text;
        if (!showsLive())
            emit statusText(text);
    });
    // A page loads while the window waits: the wait cursor. A count made on another thread after
    // it: the cursor that says the program works in the background.
    connect(&records_, &RecordView::busyChanged, this, [this](bool busy) {
        loading_ = busy;
        updateCursor();
    });
    connect(&records_, &RecordView::recordsCounted, this, &ResultListController::updateCursor);
    // A search that starts afresh empties the live rows; the next selection fills the panel again.
    connect(&live_, &QAbstractItemModel::modelReset, this, [this] { liveShown_ = 0; });
    // A click on the row the panel shows already (the current row of a page loaded while the
    // panel was hidden) brings the panel to the front as well.
    connect(table_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.row() == table_->currentIndex().row())
            emit detailChanged();
    });
    watchSelection();
}

ResultListController::~ResultListController() {
    setCursorShape(std::nullopt);
}

bool ResultListController::showsLive() const {
    return table_->model() == &live_;
}

void ResultListController::showRecords() {
    if (showsLive()) {
        ShowRecordPage(table_, &records_);
        watchSelection();
        // What the record view said last describes the page shown now (a query run just before
        // the list changed over, or a page reloaded while the live rows were shown).
        emit statusText(heldStatus_);
    }
    pager_->setActive(true);
}

void ResultListController::showLive() {
    if (!showsLive()) {
        table_->setModel(&live_);
        liveShown_ = 0;
        watchSelection();
    }
    pager_->setActive(false);
    emit statusText(QString());
}

void ResultListController::watchSelection() {
    // Every model the table is given comes with a selection model of its own.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ResultListController::onCurrentRowChanged, Qt::UniqueConnection);
}

void ResultListController::onCurrentRowChanged(const QModelIndex& current) {
    if (!current.isValid())
        return;
    const int row = current.row();
    if (showsLive()) {
        if (row >= live_.count() || live_.seq(row) == liveShown_)
            return;
        liveShown_ = live_.seq(row);
        detail_->showFields(RecordDetail(live_.row(row)));
    } else {
        if (!records_.selectRow(row))
            return;
        detail_->showRow(records_, row);
    }
    emit detailChanged();
}

void ResultListController::updateCursor() {
    if (loading_)
        setCursorShape(Qt::WaitCursor);
    else if (records_.isCounting())
        setCursorShape(Qt::BusyCursor);
    else
        setCursorShape(std::nullopt);
}

void ResultListController::setCursorShape(std::optional<int> shape) {
    if (shape == cursor_)
        return;
    if (cursor_)
        QApplication::restoreOverrideCursor();
    if (shape)
        QApplication::setOverrideCursor(QCursor(static_cast<Qt::CursorShape>(*shape)));
    cursor_ = shape;
}

}  // namespace torvane

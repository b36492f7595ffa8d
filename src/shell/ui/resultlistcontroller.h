// The result list of the main window with its pager bar and the detail panel "客户信息".
//
// The list shows either a page of stored records (the RecordView) or the rows a search is finding
// (its live rows). The pager and the record count ("共找到 [N] 条记录") describe the record page:
// while the list shows live rows the pager is cleared and disabled and the record view's status
// texts are held back; the last of them returns when the record page is shown again.
// The detail panel follows every change of the selected row, of stored and of live rows alike,
// and asks for its tab. A record page or a count being loaded shows the busy cursor.
#pragma once

#include <optional>

#include <QModelIndex>
#include <QObject>
#include <QString>

class QTableView;

namespace torvane {

class PagerBar;
class RecordDetailPanel;
class RecordView;
class ResultListModel;

class ResultListController : public QObject {
    Q_OBJECT
public:
    // Everything given outlives the controller. The table is set up for the record page here.
    ResultListController(RecordView& records, ResultListModel& live, QTableView* table, PagerBar* pager,
                         RecordDetailPanel* detail, QObject* parent = nullptr);
    ~ResultListController() override;

    // The list shows the record page (before a record set is loaded into it).
    void showRecords();
    // The list shows the search's live rows.
    void showLive();
    bool showsLive() const;

signals:
    // A status text of the record view, while the record page is shown.
    void statusText(const QString& text);
    // The selected row changed to another company and the detail panel shows it: its tab is to be
    // activated where it is shown.
    void detailChanged();
    // A double-click or the detail panel's link: the system could not open the address.
    void openFailed(const QString& address);

private:
    void watchSelection();
    void onCurrentRowChanged(const QModelIndex& current);
    void setCursorShape(std::optional<int> shape);
    void updateCursor();

    RecordView& records_;
    ResultListModel& live_;
    QTableView* table_;
    PagerBar* pager_;
    RecordDetailPanel* detail_;
    long long liveShown_ = 0;  // sequence number of the live row the panel shows
    QString heldStatus_;       // the record view's last status text
    bool loading_ = false;
    std::optional<int> cursor_;  // the override cursor this controller set
};

}  // namespace torvane

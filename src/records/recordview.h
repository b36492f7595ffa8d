// The record views of the main window: the result list as a model holding one page, and the
// controller that fills it from one engine's records, a favourites folder or a query, pages
// through them and answers the pager bar, the detail panel and the double-click.
//
// The window hosts a QTableView on model(), a pager bar and the detail panel; it calls the show*
// functions and the pager functions and shows what the signals tell. Those run on the thread that
// owns the view (the window thread); the pages are read on a loader thread of the view's own (with
// its own connection to the record file), one load at a time, and arrive as pageLoaded. Each load
// carries a generation number: a page or a count that arrives after a newer load began is dropped.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "records/recordpages.h"
#include "records/recordquery.h"
#include "store/settings.h"
#include "store/store.h"

namespace torvane {

// A column of a record page model: what its cells show and its heading.
struct RecordModelColumn {
    CompanyListColumn column;
    QString caption;
};
// The columns of the record views: those of CompanyListColumns(true) with their list captions.
std::vector<RecordModelColumn> RecordViewColumns();

// Compares cell texts as the record lists sort them: Chinese by pinyin, letters ignoring case,
// digits by their value (so "9" comes before "10").
int CompareRecordTexts(const QString& a, const QString& b);

// Why an edit of the list was not written: the store's failure, or a conflict (the record changed
// or went since it was read, status then ok). The windows word it (RecordEditFailureText).
struct RecordEditFailure {
    enum class Step {
        Update,  // a cell's new text
        Insert,  // a new record
        Delete,  // rows deleted
        Reread,  // the record read again after it was written
    };
    Step step = Step::Update;
    Status status;
    std::optional<EditConflict> conflict;
};

// One page of records as the result list shows it.
class RecordPageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Background of a row as 0xRRGGBB (the views turn it into a brush); none for the window
    // colour. Rows at even positions (counting from 0) are light blue.
    static constexpr int kBackgroundRgbRole = Qt::UserRole + 1;
    static constexpr int kAlternateRowRgb = 0xE9F1FC;
    // The record's id (column "流水号ID") as a number, on every cell.
    static constexpr int kRecordIdRole = Qt::UserRole + 2;

    explicit RecordPageModel(QObject* parent = nullptr);

    // The columns shown (the record views' columns unless set): another program's grid shows its
    // own choice of fields under its own captions. Forgets the sort column.
    void setColumns(std::vector<RecordModelColumn> columns);
    const std::vector<RecordModelColumn>& columns() const { return columns_; }
    // The text of a row in a column as shown.
    QString cellText(int row, int column) const;

    // Replaces the rows, sorted by the sort column when one was chosen.
    void setRows(std::vector<RecordRow> rows);
    void clear();
    // Removes the rows of these records (the rest keep their order).
    void removeRecords(const std::vector<qint64>& ids);
    int count() const { return static_cast<int>(rows_.size()); }
    const RecordRow& row(int i) const { return rows_[static_cast<size_t>(i)]; }

    // The column the rows are sorted by (-1: in the order read), kept for the pages that follow.
    int sortColumn() const { return sortColumn_; }
    void resetSort() { sortColumn_ = -1; }
    // Sorts the rows by the cell texts of the column in the order of the Chinese collation: Chinese
    // by pinyin, letters ignoring case, and digits by their value (so "9" comes before "10" in "序号").
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Editing, once a store is given (the query tool's grid; the main window's list stays read
    // only): the cells of the company fields (Field columns) take new text, written to the store as the
    // record was read (CompanyStore::updateRecord); a record changed or deleted since is not written over.
    // Every refusal and failure arrives as editFailed and leaves the cell as it was.
    void enableEditing(CompanyStore* store) { editor_ = store; }
    bool isEditable() const { return editor_ != nullptr; }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Writes changed fields of a row's record (shown or not) as setData writes one cell.
    bool editRow(int row, const std::vector<std::pair<CompanyField, std::string>>& changes);
    // The row of a record; -1 when the page does not hold it.
    int rowOfRecord(qint64 id) const;
    // The order the sort column is kept in.
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    // Stores a new record and shows it as the last row; false (and editFailed) when it is not stored.
    bool appendRecord(const Company& company);
    // Deletes the records of the rows from the store as they were read, all or none, and logs
    // the deletion ("删除数据[n]条") in the same transaction; their rows leave the page.
    bool deleteRows(const std::vector<int>& rows);

signals:
    // Why an edit was not written.
    void editFailed(const RecordEditFailure& failure);

private:
    void sortRows();
    QString textOf(const RecordRow& row, int column) const;
    std::optional<CompanyField> editableField(int column) const;
    // Reads the record again after a write, so that the row shows (and is next edited as) what
    // is stored; false (and editFailed) when it cannot be read.
    bool refreshRow(int row);

    std::vector<RecordRow> rows_;
    std::vector<RecordModelColumn> columns_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    CompanyStore* editor_ = nullptr;
};

// What the status bar tells of the records shown.
enum class RecordViewStatus {
    Blank,     // nothing: the load or count failed, or the count is still being made
    Querying,  // one engine's records or a folder were chosen
    Loading,   // a page is being read
    Counted,   // the set holds count records
};

class RecordView : public QObject {
    Q_OBJECT
public:
    // store and settings outlive the view; the page size is settings.maxPerPage when a set is shown.
    RecordView(CompanyStore& store, const SettingsValues& settings, QObject* parent = nullptr);
    ~RecordView() override;

    RecordPageModel* model() const { return model_; }

    // Page 1 of one engine's records or of a favourites folder (status Querying first), or
    // of a query of the form "数据查询" (after which the list counts as showing a query result).
    // Each counts its records afresh; the page size is the setting MaxPerPage at that moment.
    //
    // A query that searches text inside columns reads every record to count them: its first page
    // shows at once, labelled "第 1/? 页" with the pager disabled, while another thread counts;
    // the count then arrives as pagerChanged, statusChanged and recordsCounted (isCounting() is true
    // meanwhile).
    void showEngine(qint64 engineId);
    void showFolder(qint64 folderId);
    void showQuery(const RecordQuery& query);
    // Loads a page of the set chosen by the first of these given: the condition, the folder
    // (above 0), the engine (above 0). With none of them the list is emptied and the pager
    // stays disabled.
    void ShowRecords(qint64 engineId, int page, const std::optional<RecordQuery>& condition, qint64 folderId);

    // The pager buttons: each loads its target page of the set shown; nothing happens while its
    // button is disabled or no set was shown yet.
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();
    // The current page again, after counting the set afresh (after a crawl saved records or
    // records were deleted or moved).
    void reload();

    // The view state.
    bool hasView() const { return set_ && set_->isValid(); }
    const RecordSource& source() const { return source_; }
    qint64 engineId() const { return source_.engineId; }
    qint64 folderId() const { return source_.folderId; }
    bool showsFolder() const { return source_.folderId > 0; }
    int page() const { return page_; }
    int pageCount() const { return pageCount_; }
    qint64 recordCount() const { return recordCount_; }
    int pageSize() const { return set_ ? set_->pageSize() : EffectivePageSize(settings_.maxPerPage); }
    // False when the last load's query failed (the list is then empty).
    bool lastLoadOk() const { return lastLoadOk_; }
    bool isCounting() const { return counting_; }
    const PagerState& pager() const { return pager_; }
    // Set once a query has filled the list; the window clears it when the settings are loaded and
    // whenever the active tab of its upper page control changes.
    bool isQueryShown() const { return queryShown_; }
    void clearQueryShown() { queryShown_ = false; }

    // Takes the rows of these records out of the list shown (after they left the folder shown, or
    // were taken out of the favourites); the records, the pager and the counts stay as they are.
    void dropRows(const std::vector<qint64>& ids);

    // Header click: sorts the rows shown by the column, ascending.
    void sortByColumn(int column);

    // The selected row changed: true when it holds another record than the one selected before,
    // i.e. when the detail panel is to be filled (and its tab activated).
    bool selectRow(int row);
    // Fields of the detail panel "客户信息" for a row.
    std::vector<DetailField> detail(int row) const;
    // The address a double-click on the row opens; empty when none is to be opened.
    QString sourceAddress(int row) const;

    // The name index that queries by company name use. The query form starts reading it when it
    // shows; a query by name before then starts it itself and reads the records meanwhile.
    void prepareNameSearch() { store_.prepareNameIndex(); }
    // Why the last load or count failed; ok when it did not.
    const Status& lastError() const { return lastError_; }

    // Ends the loader and counting threads once their work is done, closing their connections to
    // the record file (the next load or count starts them again): compaction needs every other
    // connection closed.
    void releaseConnections();

    // True from a show, pager or reload call until its page has arrived.
    bool isLoading() const { return loading_; }
    // Blocks until the page being loaded has arrived and shows it (pageLoaded is emitted), for
    // callers without an event loop to wait in: the command line, tests, benchmarks. Returns at
    // once when no page is on its way.
    void waitForPage();

    // How the last page was found (see RecordSet::lastSkipped).
    qint64 lastSkipped() const { return lastSkipped_; }

signals:
    // What the first panel of the status bar tells of the records; the window words it
    // (RecordStatusText). count is the set's number of records when status is Counted.
    void statusChanged(RecordViewStatus status, qint64 count);
    // True while a page loads (the window shows the busy cursor).
    void busyChanged(bool busy);
    // The pager label and buttons changed.
    void pagerChanged(const PagerState& state);
    // A load finished (rows, pager and counts are current, unless isCounting()).
    void pageLoaded();
    // A count made on another thread arrived (-1 when it failed).
    void recordsCounted(qint64 count);

private:
    // A page read on the loader thread, with what the view learns of the set with it.
    struct Loaded {
        quint64 generation = 0;
        RecordPage page;
        bool firstUncounted = false;  // the first page of a set counted apart
        bool counted = false;         // the set is counted now
        Status error;
        qint64 lastSkipped = 0;
        CompanyFilter filter;  // as the set will count it
        qint64 ceiling = 0;
    };

    void startSet(RecordSource source);
    // Starts loading the page (after forgetting what is known of the set, with invalidate).
    void loadPage(int page, bool invalidate = false);
    // Shows the page that arrived, unless a newer load began since.
    void applyLoaded();
    void goTo(bool enabled, int target);
    void startCount(const CompanyFilter& filter, qint64 ceiling);
    void countFinished(quint64 generation, qint64 ceiling, const Result<long long>& count);
    void countTaken(quint64 generation, bool taken, qint64 count);
    void countFailed();

    RecordPageModel* model_;
    RecordSource source_;
    // The set shown; read and changed on the loader thread only, apart from what never changes
    // (its source and page size).
    std::shared_ptr<RecordSet> set_;
    bool loading_ = false;
    qint64 lastSkipped_ = 0;
    std::mutex loadedMutex_;
    std::condition_variable loadedArrived_;
    std::optional<Loaded> loaded_;  // guarded by loadedMutex_
    QThreadPool loadPool_;
    int page_ = 0;
    int pageCount_ = 0;
    qint64 recordCount_ = 0;
    bool lastLoadOk_ = true;
    bool queryShown_ = false;
    qint64 selectedId_ = 0;
    PagerState pager_;
    bool counting_ = false;
    quint64 generation_ = 0;  // of the loads; a count made for an older one is dropped
    QThreadPool countPool_;
    CompanyStore& store_;
    const SettingsValues& settings_;
    Status lastError_;
};

}  // namespace torvane

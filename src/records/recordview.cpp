/*
 * Holds one page of company records as a table model and drives the paging behind it. RecordView
 * picks a record set, loads a page on a one-thread pool and takes the result back on its own
 * thread, where it fills the model and the pager. A set that is slow to count can show its first
 * page early; the count then runs on a second pool and is handed to the set through the first. A
 * generation number, raised by each load, lets late results be dropped. The model changes its rows
 * for an edit only after the store has written it.
 */
#include "records/recordview.h"

#include <algorithm>

#include <QCollator>
#include <QDateTime>
#include <QLocale>

namespace torvane {

// --- RecordPageModel ------------------------------------------------------------------------------

namespace {

// Chinese in pinyin order, as users of Chinese software expect; digits by their value.
QCollator SortCollator() {
    QCollator c{QLocale(QLocale::Chinese, QLocale::China)};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(true);
    return c;
}

}  // namespace

int CompareRecordTexts(const QString& a, const QString& b) {
    // Built once per thread, since a sort comes here for each comparison; no collator is shared
    // between threads.
    static thread_local const QCollator collate = SortCollator();
    return collate.compare(a, b);
}

std::vector<RecordModelColumn> RecordViewColumns() {
    std::vector<RecordModelColumn> columns;
    const std::vector<CompanyListColumn>& list = CompanyListColumns(true);
    // Captions go by position, so RecordColumnCaption has to follow the column order of
    // CompanyListColumns(true).
    for (int c = 0; c < static_cast<int>(list.size()); ++c)
        columns.push_back({list[static_cast<size_t>(c)], RecordColumnCaption(c)});
    return columns;
}

RecordPageModel::RecordPageModel(QObject* parent)
    : QAbstractTableModel(parent), columns_(RecordViewColumns()) {}

void RecordPageModel::setColumns(std::vector<RecordModelColumn> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    // The sort column is an index into the old columns and could point at a different one now.
    sortColumn_ = -1;
    endResetModel();
}

QString RecordPageModel::textOf(const RecordRow& row, int column) const {
    if (column < 0 || column >= static_cast<int>(columns_.size()))
        return {};
    return QString::fromStdString(
        ListText(row.company, columns_[static_cast<size_t>(column)].column, row.number));
}

QString RecordPageModel::cellText(int row, int column) const {
    if (row < 0 || row >= count())
        return {};
    return textOf(rows_[static_cast<size_t>(row)], column);
}

std::optional<CompanyField> RecordPageModel::editableField(int column) const {
    if (column < 0 || column >= static_cast<int>(columns_.size()))
        return std::nullopt;
    const CompanyListColumn& c = columns_[static_cast<size_t>(column)].column;
    // Only a column bound to a company field can be edited; "序号", for one, has no field to write
    // to.
    if (c.kind != CompanyListColumn::Field)
        return std::nullopt;
    return c.field;
}

void RecordPageModel::setRows(std::vector<RecordRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // A sort chosen earlier holds for the new rows too. It is done inside the reset, so views get
    // the rows already sorted.
    if (sortColumn_ >= 0)
        sortRows();
    endResetModel();
}

void RecordPageModel::clear() {
    setRows({});
}

// Ids that are not on the page are ignored. The rows that stay keep their "序号", so the numbers can
// show a gap afterwards.
void RecordPageModel::removeRecords(const std::vector<qint64>& ids) {
    // From the end, one run of neighbouring rows at a time, so that the rows before keep their numbers.
    for (int row = count() - 1; row >= 0;) {
        if (std::find(ids.begin(), ids.end(), rows_[static_cast<size_t>(row)].id()) == ids.end()) {
            --row;
            continue;
        }
        // With ids 5, 6, 7, 8 on the page and 6 and 7 to remove, row 3 is passed over, rows 1 to 2
        // go as one run, and the scan goes on at row 0.
        int first = row;
        while (first > 0 &&
               std::find(ids.begin(), ids.end(), rows_[static_cast<size_t>(first - 1)].id()) != ids.end())
            --first;
        beginRemoveRows({}, first, row);
        rows_.erase(rows_.begin() + first, rows_.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
}

void RecordPageModel::sortRows() {
    const int c = sortColumn_;
    auto less = [this, c](const RecordRow& a, const RecordRow& b) {
        return CompareRecordTexts(textOf(a, c), textOf(b, c)) < 0;
    };
    // Descending order swaps the operands instead of reversing an ascending result, so rows with
    // equal texts keep the order they had.
    if (sortOrder_ == Qt::AscendingOrder)
        std::stable_sort(rows_.begin(), rows_.end(), less);
    else
        std::stable_sort(rows_.begin(), rows_.end(),
                         [&](const RecordRow& a, const RecordRow& b) { return less(b, a); });
}

void RecordPageModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount())
        return;
    // Has to go out before the rows move: on this signal views save their selection as persistent
    // indexes. The list of these is therefore read after it, and remapped before layoutChanged.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selected and current rows follow their records.
    std::vector<qint64> oldIds(rows_.size());
    // A persistent index knows only its row, so the id each old row had is noted before the sort
    // mixes them.
    std::transform(rows_.begin(), rows_.end(), oldIds.begin(), [](const RecordRow& r) { return r.id(); });
    sortColumn_ = column;
    sortOrder_ = order;
    sortRows();
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex& index : before) {
        const qint64 id = oldIds[static_cast<size_t>(index.row())];
        int row = 0;
        while (row < count() && rows_[static_cast<size_t>(row)].id() != id)
            ++row;
        after << (row < count() ? createIndex(row, index.column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int RecordPageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int RecordPageModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant RecordPageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count() || index.column() >= columnCount())
        return {};
    const RecordRow& r = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
        // The same text serves for all three roles, so a cell's editor opens with what the cell
        // shows.
        case Qt::EditRole:
            return textOf(r, index.column());
        case kBackgroundRgbRole:
            // Rows 0, 2, 4 and so on take the colour. It goes by position, so the stripes stay
            // regular after a sort.
            if (index.row() % 2 == 0)
                return kAlternateRowRgb;
            break;
        case kRecordIdRole:
            return r.id();
    }
    return {};
}

Qt::ItemFlags RecordPageModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Without an editor the model is read-only. setData checks the editor and the field again,
    // since it can be called without asking for the flags.
    if (editor_ && index.isValid() && editableField(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool RecordPageModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!editor_ || role != Qt::EditRole || !index.isValid() || index.row() >= count())
        return false;
    const std::optional<CompanyField> field = editableField(index.column());
    if (!field)
        return false;
    return editRow(index.row(), {{*field, value.toString().toStdString()}});
}

int RecordPageModel::rowOfRecord(qint64 id) const {
    for (int row = 0; row < count(); ++row) {
        if (rows_[static_cast<size_t>(row)].id() == id)
            return row;
    }
    return -1;
}

// Passes on only the fields whose text differs, so an edit closed without a change succeeds
// without touching the store. The company as last read goes along, and the outcome can be a
// conflict instead of a write. The row itself is not changed here: after the write refreshRow
// reads it back.
bool RecordPageModel::editRow(int row, const std::vector<std::pair<CompanyField, std::string>>& changes) {
    if (!editor_ || row < 0 || row >= count())
        return false;
    RecordRow& r = rows_[static_cast<size_t>(row)];
    std::vector<std::pair<CompanyField, std::string>> changed;
    for (const auto& change : changes) {
        if (r.company[change.first] != change.second)
            changed.push_back(change);
    }
    if (changed.empty())
        return true;
    const Result<EditOutcome> edit = editor_->updateRecord(r.company, changed);
    if (!edit) {
        emit editFailed({.step = RecordEditFailure::Step::Update, .status = edit.status()});
        return false;
    }
    if (!edit->written()) {
        emit editFailed({.step = RecordEditFailure::Step::Update, .conflict = edit->conflict});
        return false;
    }
    return refreshRow(row);
}

// Needs an editor and a row that exists, as neither is checked here; editRow and appendRecord see
// to both. Reading the record back shows what the store really holds and gives the next edit a
// current copy to start from.
bool RecordPageModel::refreshRow(int row) {
    RecordRow& r = rows_[static_cast<size_t>(row)];
    const Result<std::optional<Company>> stored = ReadCompany(*editor_, r.id());
    if (!stored || !stored->has_value()) {
        // The step Reread tells the listener that the write before it went through, although the
        // row still shows its former content.
        RecordEditFailure failure{.step = RecordEditFailure::Step::Reread};
        // A read that worked but found no record is reported as a conflict; a read that failed
        // passes on its status.
        if (stored)
            failure.conflict = EditConflict{r.id(), r.company[CompanyField::Name], true};
        else
            failure.status = stored.status();
        emit editFailed(failure);
        return false;
    }
    r.company = std::move(**stored);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    return true;
}

bool RecordPageModel::appendRecord(const Company& company) {
    if (!editor_)
        return false;
    const Result<long long> id = editor_->insertRecord(company);
    if (!id) {
        emit editFailed({.step = RecordEditFailure::Step::Insert, .status = id.status()});
        return false;
    }
    const int row = count();
    RecordRow added{company, row > 0 ? rows_.back().number + 1 : 1};
    // The id comes from the store's insert, and refreshRow needs it to find the record.
    added.company.id = *id;
    beginInsertRows({}, row, row);
    rows_.push_back(std::move(added));
    endInsertRows();
    return refreshRow(row);
}

bool RecordPageModel::deleteRows(const std::vector<int>& rows) {
    if (!editor_)
        return false;
    std::vector<Company> asRead;
    std::vector<qint64> ids;
    for (int row : rows) {
        // Rows outside the page are skipped. When none is left, nothing is deleted or logged and
        // the call still succeeds.
        if (row < 0 || row >= count())
            continue;
        asRead.push_back(rows_[static_cast<size_t>(row)].company);
        ids.push_back(asRead.back().id);
    }
    if (asRead.empty())
        return true;
    // Counts the rows collected, not those asked for: rows 1, 2 and 999 on a page of 200 are
    // logged as 2. The line goes to the editor in the same call as the deletion.
    const LogEntry line{DeletionLogType(static_cast<long long>(asRead.size())), QString(),
                        QDateTime::currentDateTime()};
    const Result<EditOutcome> deleted = editor_->deleteRecords(asRead, line);
    if (!deleted) {
        emit editFailed({.step = RecordEditFailure::Step::Delete, .status = deleted.status()});
        return false;
    }
    if (!deleted->written()) {
        emit editFailed({.step = RecordEditFailure::Step::Delete, .conflict = deleted->conflict});
        return false;
    }
    // Reached only when the deletion was written; after an error or a conflict the page stays as
    // it was.
    removeRecords(ids);
    return true;
}

QVariant RecordPageModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    return columns_[static_cast<size_t>(section)].caption;
}

// --- RecordView -----------------------------------------------------------------------------------

RecordView::RecordView(CompanyStore& store, const SettingsValues& settings, QObject* parent)
    : QObject(parent),
      model_(new RecordPageModel(this)),
      pager_(MakePagerState(0, 0)),
      store_(store),
      settings_(settings) {
    // One load at a time, in the order asked; the thread (and its connection) stays between loads.
    loadPool_.setMaxThreadCount(1);
    loadPool_.setExpiryTimeout(-1);
    // Counting has a pool of its own so that a slow count doesn't hold up the next page.
    countPool_.setMaxThreadCount(1);
}

// Tasks in both pools use this object, so they have to end before its members go. Calls they have
// queued for it are dropped by Qt along with the QObject.
RecordView::~RecordView() {
    loadPool_.waitForDone();
    countPool_.waitForDone();
}

void RecordView::releaseConnections() {
    // Waiting for a pool also ends its threads, and a thread's connections close as it ends.
    loadPool_.waitForDone();
    // This blocks the caller until a count under way has finished.
    countPool_.waitForDone();
}

void RecordView::showEngine(qint64 engineId) {
    emit statusChanged(RecordViewStatus::Querying, 0);
    ShowRecords(engineId, 1, std::nullopt, 0);
}

void RecordView::showFolder(qint64 folderId) {
    emit statusChanged(RecordViewStatus::Querying, 0);
    ShowRecords(0, 1, std::nullopt, folderId);
}

void RecordView::showQuery(const RecordQuery& query) {
    // queryShown_ stays false during the signals ShowRecords sends and turns true once the load is
    // started, not when its page arrives.
    queryShown_ = false;
    ShowRecords(0, 1, query, 0);
    queryShown_ = true;
}

void RecordView::ShowRecords(qint64 engineId, int page, const std::optional<RecordQuery>& condition,
                             qint64 folderId) {
    startSet(RecordSource::Choose(engineId, condition, folderId));
    loadPage(page);
}

void RecordView::startSet(RecordSource source) {
    source_ = std::move(source);
    // Each choice gets a new set. The shared pointer keeps the old one alive for tasks that are
    // still queued or running on it.
    set_ = std::make_shared<RecordSet>(&store_, source_, settings_.maxPerPage);
    model_->resetSort();
}

// Starts a load and returns at once with the model already empty; applyLoaded completes it.
// Raising generation_ makes the results of earlier loads and counts stale. A count under way runs
// on, but its number is no longer taken.
void RecordView::loadPage(int page, bool invalidate) {
    selectedId_ = 0;
    ++generation_;
    counting_ = false;
    model_->clear();
    // With nothing to show, no task is started, yet pagerChanged and pageLoaded still go out, so
    // listeners needn't treat this case apart.
    if (!hasView()) {
        loading_ = false;
        page_ = pageCount_ = 0;
        recordCount_ = 0;
        lastLoadOk_ = true;
        pager_ = MakePagerState(0, 0);
        emit pagerChanged(pager_);
        emit pageLoaded();
        return;
    }
    loading_ = true;
    emit busyChanged(true);
    emit statusChanged(RecordViewStatus::Loading, 0);
    // The task captures the set and the generation by value, because the view can move on to
    // another set while it waits in the pool.
    loadPool_.start([this, set = set_, generation = generation_, page, invalidate] {
        Loaded loaded;
        loaded.generation = generation;
        if (invalidate)
            set->invalidate();
        // Asked before the question of counting: a set that becomes a list of ids is counted at
        // once and needs no early first page.
        set->lookUpNames();
        loaded.firstUncounted = !set->isCounted() && set->countIsSlow() && page <= 1;
        loaded.page = loaded.firstUncounted ? set->loadFirstUncounted() : set->load(page);
        loaded.counted = set->isCounted();
        loaded.error = loaded.page.ok ? Status::Ok() : set->lastError();
        loaded.lastSkipped = set->lastSkipped();
        loaded.filter = set->filter();
        // Wanted only when a count is still to come; it ties that count to the same newest id as
        // the page.
        loaded.ceiling = loaded.counted ? 0 : set->ceiling().value_or(0);
        {
            std::lock_guard lock(loadedMutex_);
            // This may overwrite a result not yet picked up. That one is older, and its generation
            // no longer fits.
            loaded_ = std::move(loaded);
        }
        loadedArrived_.notify_all();
        // Queued, so that the model and the signals are handled on the view's thread.
        QMetaObject::invokeMethod(this, &RecordView::applyLoaded, Qt::QueuedConnection);
    });
}

// Blocks the view's thread until the current load has arrived, then applies it without going
// through the event loop. The queued applyLoaded that comes later finds loaded_ empty and returns.
void RecordView::waitForPage() {
    if (!loading_)
        return;
    {
        std::unique_lock lock(loadedMutex_);
        // An earlier load can arrive first, so the wait goes on until the generation matches.
        loadedArrived_.wait(lock, [this] { return loaded_ && loaded_->generation == generation_; });
    }
    applyLoaded();
}

void RecordView::applyLoaded() {
    std::optional<Loaded> arrived;
    {
        std::lock_guard lock(loadedMutex_);
        // Taking the result out under the lock means it is applied once, and the lock isn't held
        // while signals run.
        arrived.swap(loaded_);
    }
    if (!arrived || arrived->generation != generation_)
        return;
    loading_ = false;
    Loaded& loaded = *arrived;
    lastSkipped_ = loaded.lastSkipped;
    lastLoadOk_ = loaded.page.ok;
    lastError_ = loaded.error;
    model_->setRows(std::move(loaded.page.rows));
    if (loaded.firstUncounted && !loaded.counted) {
        // The count follows from the counting thread.
        page_ = 1;
        pageCount_ = 0;
        recordCount_ = 0;
        // A page count of 0 leaves the buttons off until countTaken knows how many pages there
        // are.
        pager_ = MakePagerState(1, 0);
        if (lastLoadOk_) {
            pager_.label = QStringLiteral("第 1/? 页");
            counting_ = true;
            startCount(loaded.filter, loaded.ceiling);
        } else {
            emit statusChanged(RecordViewStatus::Blank, 0);
        }
        emit pagerChanged(pager_);
        emit busyChanged(false);
        emit pageLoaded();
        return;
    }
    // The set keeps the page within its range, so the number comes from the result and not from
    // the request.
    page_ = loaded.page.page;
    pageCount_ = loaded.page.pageCount;
    recordCount_ = loaded.page.recordCount;
    // A set without records has no page to show: "第 0/0 页", as before anything is shown (a failed
    // load keeps the page it tried).
    pager_ = MakePagerState(recordCount_ > 0 || !lastLoadOk_ ? page_ : 0, pageCount_);
    emit pagerChanged(pager_);
    emit statusChanged(lastLoadOk_ ? RecordViewStatus::Counted : RecordViewStatus::Blank, recordCount_);
    // A short first page of a text query was the whole set: it is counted as the count would be.
    if (loaded.firstUncounted)
        emit recordsCounted(recordCount_);
    emit busyChanged(false);
    emit pageLoaded();
}

// Filter and ceiling are copied into the task, so counting never reads the set, which the loader
// thread may be using.
void RecordView::startCount(const CompanyFilter& filter, qint64 ceiling) {
    const quint64 generation = generation_;
    countPool_.start([this, generation, filter, ceiling] {
        const Result<long long> count = store_.countUpTo(filter, ceiling);
        QMetaObject::invokeMethod(
            this, [this, generation, ceiling, count] { countFinished(generation, ceiling, count); },
            Qt::QueuedConnection);
    });
}

void RecordView::countFinished(quint64 generation, qint64 ceiling, const Result<long long>& count) {
    // A load started since then has raised generation_; its own results will follow, so this one
    // is dropped without a signal.
    if (generation != generation_ || !counting_)
        return;
    if (!count) {
        lastError_ = count.status();
        countFailed();
        return;
    }
    // The set takes the count on the loader thread, which alone changes it.
    loadPool_.start([this, set = set_, generation, ceiling, n = *count] {
        const bool taken = set->setCount(ceiling, n);
        QMetaObject::invokeMethod(
            this, [this, generation, taken, n] { countTaken(generation, taken, n); }, Qt::QueuedConnection);
    });
}

// Last step for a first page shown uncounted. The generation is checked again, because another
// load may have begun while the set took the count.
void RecordView::countTaken(quint64 generation, bool taken, qint64 count) {
    if (generation != generation_ || !counting_)
        return;
    if (!taken) {
        countFailed();
        return;
    }
    counting_ = false;
    recordCount_ = count;
    // For example, 450 records at 200 a page make 3 pages, which turns on "后一页" and "最后一页".
    pageCount_ = PageCountOf(recordCount_, pageSize());
    pager_ = MakePagerState(page_, pageCount_);
    emit pagerChanged(pager_);
    emit statusChanged(RecordViewStatus::Counted, recordCount_);
    emit recordsCounted(recordCount_);
}

// The rows already shown stay; only the pager and the status change. The -1 tells listeners to
// recordsCounted that there is no number.
void RecordView::countFailed() {
    counting_ = false;
    lastLoadOk_ = false;
    pager_ = MakePagerState(page_, 0);
    emit pagerChanged(pager_);
    emit statusChanged(RecordViewStatus::Blank, 0);
    emit recordsCounted(-1);
}

// While a load runs, pager_ still describes the page applied last. Asking for the next page twice
// before it arrives therefore loads the same page again instead of going two pages on.
void RecordView::goTo(bool enabled, int target) {
    if (!enabled || !hasView() || target <= 0)
        return;
    loadPage(target);
}

void RecordView::firstPage() {
    goTo(pager_.firstEnabled, pager_.firstTarget);
}

void RecordView::previousPage() {
    goTo(pager_.previousEnabled, pager_.previousTarget);
}

void RecordView::nextPage() {
    goTo(pager_.nextEnabled, pager_.nextTarget);
}

void RecordView::lastPage() {
    goTo(pager_.lastEnabled, pager_.lastTarget);
}

void RecordView::reload() {
    if (!hasView())
        return;
    // page_ can still be 0 when a set was started from an empty view and its page hasn't arrived;
    // page 1 is asked for then.
    loadPage(std::max(1, page_), true);
}

// Takes rows off the page without a load, so the pager and the record count stay as they were
// until the next one.
void RecordView::dropRows(const std::vector<qint64>& ids) {
    model_->removeRecords(ids);
    if (std::find(ids.begin(), ids.end(), selectedId_) != ids.end())
        selectedId_ = 0;
}

void RecordView::sortByColumn(int column) {
    model_->sort(column, Qt::AscendingOrder);
}

// Returns true only when the selection moves to another record. It compares ids, not rows, so the
// same record in a new row after a sort isn't a change. loadPage resets the id to 0, so the first
// row chosen on a loaded page counts as new.
bool RecordView::selectRow(int row) {
    if (row < 0 || row >= model_->count())
        return false;
    const qint64 id = model_->row(row).id();
    if (id == selectedId_)
        return false;
    selectedId_ = id;
    return true;
}

std::vector<DetailField> RecordView::detail(int row) const {
    if (row < 0 || row >= model_->count())
        return {};
    return RecordDetail(model_->row(row).company);
}

QString RecordView::sourceAddress(int row) const {
    if (row < 0 || row >= model_->count())
        return {};
    return SourceAddressToOpen(QString::fromStdString(model_->row(row).company[CompanyField::Source]));
}

}  // namespace torvane

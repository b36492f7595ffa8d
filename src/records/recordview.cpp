#include "records/recordview.h"

#include <algorithm>

#include <QCollator>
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

RecordPageModel::RecordPageModel(QObject* parent) : QAbstractTableModel(parent) {}

void RecordPageModel::setRows(std::vector<RecordRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    if (sortColumn_ >= 0)
        sortRows();
    endResetModel();
}

void RecordPageModel::clear() {
    setRows({});
}

void RecordPageModel::removeRecords(const std::vector<qint64>& ids) {
    // From the end, one run of neighbouring rows at a time, so that the rows before keep their numbers.
    for (int row = count() - 1; row >= 0;) {
        if (std::find(ids.begin(), ids.end(), rows_[static_cast<size_t>(row)].id()) == ids.end()) {
            --row;
            continue;
        }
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
    const QCollator collate = SortCollator();
    auto less = [c, &collate](const RecordRow& a, const RecordRow& b) {
        return collate.compare(a[c], b[c]) < 0;
    };
    if (sortOrder_ == Qt::AscendingOrder)
        std::stable_sort(rows_.begin(), rows_.end(), less);
    else
        std::stable_sort(rows_.begin(), rows_.end(),
                         [&](const RecordRow& a, const RecordRow& b) { return less(b, a); });
}

void RecordPageModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kRecordColumnCount)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selected and current rows follow their records.
    std::vector<qint64> oldIds(rows_.size());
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
    return parent.isValid() ? 0 : kRecordColumnCount;
}

QVariant RecordPageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count() || index.column() >= kRecordColumnCount)
        return {};
    const RecordRow& r = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return r[index.column()];
        case kBackgroundRgbRole:
            if (index.row() % 2 == 0)
                return kAlternateRowRgb;
            break;
        case kRecordIdRole:
            return r.id();
    }
    return {};
}

QVariant RecordPageModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return RecordColumnCaption(section);
}

// --- RecordView -----------------------------------------------------------------------------------

RecordView::RecordView(CompanyStore& store, const SettingsValues& settings, QObject* parent)
    : QObject(parent),
      model_(new RecordPageModel(this)),
      pager_(MakePagerState(0, 0)),
      store_(store),
      settings_(settings) {
    countPool_.setMaxThreadCount(1);
}

RecordView::~RecordView() {
    countPool_.waitForDone();
}

void RecordView::releaseConnections() {
    // Waiting for the pool also ends its threads, and a thread's connections close as it ends.
    countPool_.waitForDone();
}

void RecordView::showEngine(qint64 engineId) {
    emit statusText(QStringLiteral("正在查询公司信息"));
    ShowRecords(engineId, 1, std::nullopt, 0);
}

void RecordView::showFolder(qint64 folderId) {
    emit statusText(QStringLiteral("正在查询公司信息"));
    ShowRecords(0, 1, std::nullopt, folderId);
}

void RecordView::showQuery(const RecordQuery& query) {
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
    set_ = RecordSet(&store_, source_, settings_.maxPerPage);
    model_->resetSort();
}

void RecordView::loadPage(int page) {
    selectedId_ = 0;
    ++generation_;
    counting_ = false;
    if (!set_.isValid()) {
        model_->clear();
        page_ = pageCount_ = 0;
        recordCount_ = 0;
        lastLoadOk_ = true;
        pager_ = MakePagerState(0, 0);
        emit pagerChanged(pager_);
        emit pageLoaded();
        return;
    }
    emit busyChanged(true);
    emit statusText(QStringLiteral("导入分类公司信息"));
    set_.lookUpNames();
    const bool firstUncounted = !set_.isCounted() && set_.countIsSlow() && page <= 1;
    RecordPage loaded = firstUncounted ? set_.loadFirstUncounted() : set_.load(page);
    lastLoadOk_ = loaded.ok;
    lastError_ = loaded.ok ? Status::Ok() : set_.lastError();
    model_->setRows(std::move(loaded.rows));
    if (firstUncounted && !set_.isCounted()) {
        // The count follows from the counting thread.
        page_ = 1;
        pageCount_ = 0;
        recordCount_ = 0;
        pager_ = MakePagerState(1, 0);
        if (lastLoadOk_) {
            pager_.label = QStringLiteral("第 1/? 页");
            counting_ = true;
            startCount();
        } else {
            emit statusText(QString());
        }
        emit pagerChanged(pager_);
        emit busyChanged(false);
        emit pageLoaded();
        return;
    }
    page_ = loaded.page;
    pageCount_ = loaded.pageCount;
    recordCount_ = loaded.recordCount;
    // A set without records has no page to show: "第 0/0 页", as before anything is shown (a failed
    // load keeps the page it tried).
    pager_ = MakePagerState(recordCount_ > 0 || !lastLoadOk_ ? page_ : 0, pageCount_);
    emit pagerChanged(pager_);
    emit statusText(lastLoadOk_ ? QStringLiteral("共找到 [%1] 条记录").arg(recordCount_) : QString());
    // A short first page of a text query was the whole set: it is counted as the count would be.
    if (firstUncounted)
        emit recordsCounted(recordCount_);
    emit busyChanged(false);
    emit pageLoaded();
}

void RecordView::startCount() {
    const quint64 generation = generation_;
    const CompanyFilter filter = set_.filter();
    const qint64 ceiling = set_.ceiling().value_or(0);
    countPool_.start([this, generation, filter, ceiling] {
        const Result<long long> count = store_.countUpTo(filter, ceiling);
        QMetaObject::invokeMethod(
            this, [this, generation, ceiling, count] { countFinished(generation, ceiling, count); },
            Qt::QueuedConnection);
    });
}

void RecordView::countFinished(quint64 generation, qint64 ceiling, const Result<long long>& count) {
    if (generation != generation_ || !counting_)
        return;
    counting_ = false;
    if (count && set_.setCount(ceiling, *count)) {
        recordCount_ = *count;
        pageCount_ = PageCountOf(recordCount_, set_.pageSize());
        pager_ = MakePagerState(page_, pageCount_);
        emit pagerChanged(pager_);
        emit statusText(QStringLiteral("共找到 [%1] 条记录").arg(recordCount_));
        emit recordsCounted(recordCount_);
        return;
    }
    lastLoadOk_ = false;
    if (!count)
        lastError_ = count.status();
    pager_ = MakePagerState(page_, 0);
    emit pagerChanged(pager_);
    emit statusText(QString());
    emit recordsCounted(-1);
}

void RecordView::goTo(bool enabled, int target) {
    if (!enabled || !set_.isValid() || target <= 0)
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
    if (!set_.isValid())
        return;
    set_.invalidate();
    loadPage(std::max(1, page_));
}

void RecordView::dropRows(const std::vector<qint64>& ids) {
    model_->removeRecords(ids);
    if (std::find(ids.begin(), ids.end(), selectedId_) != ids.end())
        selectedId_ = 0;
}

void RecordView::sortByColumn(int column) {
    model_->sort(column, Qt::AscendingOrder);
}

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

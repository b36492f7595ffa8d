/*
 * Keeps the rows of an engine list in memory and serves them to Qt views. Records come from an
 * EngineStore; a row holds one behind a pointer, beside its check mark and two cached texts,
 * status and pages. Name, result count and row colour are read from the record when a view asks,
 * while a change to zt, wcpage or PAGECOUNT reaches the cached texts only through refreshTexts.
 * Changes are made first and announced afterwards with dataChanged, or wrapped in the begin and
 * end calls Qt requires when the number of rows changes.
 */
#include "crawl/enginelist.h"

#include <QStringList>

namespace torvane {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

EngineListModel::EngineListModel(bool keywordList, QObject* parent)
    : QAbstractTableModel(parent), keywordList_(keywordList) {}

Status EngineListModel::LoadEngineList(EngineStore& store, const EngineListSpec& spec, bool clearFirst) {
    Result<std::vector<TEngine>> loaded = store.loadList(spec);
    std::vector<TEngine> engines;
    if (loaded) {
        engines = std::move(*loaded);
    } else {
        // The failed load left engines empty, so forcing the reset path empties the list even when
        // the caller asked for a refresh in place.
        clearFirst = true;
    }
    ++generation_;
    // Refreshing in place needs equal counts: loaded record i goes to row i, which keeps its check
    // mark, and views are spared a reset. With 5 rows and 6 loaded engines the list is rebuilt and
    // every row is checked again.
    if (clearFirst || engines.size() != rows_.size()) {
        beginResetModel();
        rows_.clear();
        rows_.reserve(engines.size());
        for (TEngine& e : engines) {
            Row row;
            row.engine = std::make_shared<TEngine>(std::move(e));
            rows_.push_back(std::move(row));
        }
        // The texts are filled before endResetModel, so views that read the rows on the reset find
        // them complete.
        for (int i = 0; i < count(); ++i)
            refreshTexts(i);
        endResetModel();
    } else {
        for (size_t i = 0; i < engines.size(); ++i) {
            // The row gets a new object, so a reference obtained from engine() before a load must
            // not be used after it.
            rows_[i].engine = std::make_shared<TEngine>(std::move(engines[i]));
            refreshTexts(static_cast<int>(i));
        }
    }
    // Sent after a failed load too, when generation_ and the rows already have their new state.
    emit reloaded();
    return loaded.status();
}

int EngineListModel::AppendEngine(const TEngine& engine) {
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    Row r;
    r.engine = std::make_shared<TEngine>(engine);
    rows_.push_back(std::move(r));
    refreshTexts(row);
    endInsertRows();
    return row;
}

// A row outside the list and an engine the store no longer has both give Ok and change nothing;
// only a failed read is reported. The fresh record is assigned into the existing object, so
// references from engine() stay valid here, unlike after a load.
Status EngineListModel::RefreshRow(EngineStore& store, int row) {
    if (row < 0 || row >= count())
        return Status::Ok();
    Result<std::optional<TEngine>> fresh = store.loadEngine(engine(row).ID);
    if (!fresh)
        return fresh.status();
    if (!*fresh)
        return Status::Ok();
    *rows_[static_cast<size_t>(row)].engine = std::move(**fresh);
    refreshTexts(row);
    return Status::Ok();
}

void EngineListModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void EngineListModel::setChecked(int row, bool checked) {
    if (row < 0 || row >= count() || rows_[static_cast<size_t>(row)].checked == checked)
        return;
    rows_[static_cast<size_t>(row)].checked = checked;
    emitRowChanged(row, kColNumber, kColNumber);
}

void EngineListModel::setAllChecked(bool checked) {
    for (Row& r : rows_)
        r.checked = checked;
    // An empty list has no last row to name in the signal.
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(count() - 1, 0));
}

int EngineListModel::rowOfEngine(int engineId) const {
    for (int i = 0; i < count(); ++i)
        if (engine(i).ID == engineId)
            return i;
    return -1;
}

void EngineListModel::setStatusText(int row, const QString& text) {
    if (row < 0 || row >= count())
        return;
    rows_[static_cast<size_t>(row)].status = text;
    // The status goes with the record's state, which colours the whole row.
    emitRowChanged(row, kColNumber, kColumnCount - 1);
}

void EngineListModel::setConnecting(int row) {
    setStatusText(row, QStringLiteral("登录中"));
}

void EngineListModel::setSearching(int row, int urlIndex) {
    setStatusText(row, Q(SearchingText(urlIndex)));
}

// The contents trade places without a Qt row move, so a view's selection stays at its position
// instead of following the engine.
void EngineListModel::swapRows(int a, int b) {
    if (a < 0 || b < 0 || a >= count() || b >= count() || a == b)
        return;
    std::swap(rows_[static_cast<size_t>(a)], rows_[static_cast<size_t>(b)]);
    emitRowChanged(a, 0, kColumnCount - 1);
    emitRowChanged(b, 0, kColumnCount - 1);
}

void EngineListModel::removeRowAt(int row) {
    if (row < 0 || row >= count())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    // The numbers of the rows below change.
    if (row < count())
        emit dataChanged(index(row, kColNumber), index(count() - 1, kColNumber));
}

// Changes the records in memory only; storing the cleared progress is left to the caller.
// Positions outside the list are passed over.
void EngineListModel::resetRows(const std::vector<int>& rows) {
    for (int row : rows) {
        if (row < 0 || row >= count())
            continue;
        TEngine& e = engine(row);
        e.zt = kStatusWaiting;
        e.resultcount = 0;
        e.wcpage = 0;
        e.PageIndex = 0;
        e.walkStart = 0;
        // A count of 1 makes the keyword list show "0/未知" again, while a category engine of 12
        // pages keeps its count and shows "0/12".
        if (keywordList_)
            e.PAGECOUNT = 1;
        refreshTexts(row);
    }
}

void EngineListModel::setPagesText(int row, const QString& text) {
    if (row < 0 || row >= count())
        return;
    rows_[static_cast<size_t>(row)].pages = text;
    emitRowChanged(row, kColPages, kColPages);
}

// The count is not cached: data() formats it from the record, so asking the views to repaint is
// enough.
void EngineListModel::refreshResultCount(int row) {
    emitRowChanged(row, kColResults, kColResults);
}

// Overwrites what setConnecting, setSearching or setPagesText put there, because both texts are
// derived anew from the record.
void EngineListModel::refreshTexts(int row) {
    if (row < 0 || row >= count())
        return;
    Row& r = rows_[static_cast<size_t>(row)];
    r.status = Q(GetStatusText(r.engine->zt));
    r.pages = Q(PagesText(r.engine->wcpage, r.engine->PAGECOUNT, keywordList_));
    emitRowChanged(row, kColNumber, kColPages);
}

// Pass -1 to start at the first row. The search does not wrap round, and paused engines qualify
// because only kStatusDone is excluded.
int EngineListModel::GetNextEngine(int afterRow) const {
    for (int i = afterRow + 1; i < count(); ++i)
        if (isChecked(i) && engine(i).zt != kStatusDone)
            return i;
    return -1;
}

int EngineListModel::CountUnfinishedEngines() const {
    int n = 0;
    for (int i = 0; i < count(); ++i)
        if (isChecked(i) && engine(i).zt != kStatusDone)
            ++n;
    return n;
}

// Qt asks for the children of a cell through a valid parent; a table has none.
int EngineListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int EngineListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant EngineListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row& r = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case kColNumber:
                    return QStringLiteral("%1").arg(index.row() + 1, 3);
                case kColName:
                    return Q(r.engine->NAME);
                case kColStatus:
                    return r.status;
                case kColResults:
                    return QString::number(r.engine->resultcount);
                case kColPages:
                    return r.pages;
            }
            break;
        case Qt::CheckStateRole:
            if (index.column() == kColNumber)
                return r.checked ? Qt::Checked : Qt::Unchecked;
            break;
        case kBackgroundRgbRole:
            // Engines being searched are drawn light green.
            if (r.engine->zt == kStatusSearching)
                return kSearchingRowRgb;
            break;
        case Qt::UserRole:
            return r.engine->ID;
    }
    return {};
}

bool EngineListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != kColNumber || role != Qt::CheckStateRole)
        return false;
    // A partially checked value counts as unchecked.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags EngineListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == kColNumber)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant EngineListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The order must match the Column enum, whose values index this array.
    static const char* const kHeaders[kColumnCount] = {"序号", "引擎名称", "搜索状态", "信息数量",
                                                       "页面数量"};
    if (section < 0 || section >= kColumnCount)
        return {};
    return QString::fromUtf8(kHeaders[section]);
}

void EngineListModel::emitRowChanged(int row, int firstColumn, int lastColumn) {
    emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

Result<std::vector<EngineSummary>> ReadAllEngines(EngineStore& store) {
    return store.summaries(std::nullopt);
}

// Prints the number as given, so 7 becomes "  7"; data() by contrast adds 1 to its zero-based row.
QString PickerRowNumber(int row) {
    return QStringLiteral("%1").arg(row, 3);
}

}  // namespace torvane

/*
 * Pages through a set of company records by id and supplies the captions, widths, pager state and
 * detail fields that go with them. RecordSource picks what is listed and gives the filter;
 * RecordSet fixes the newest id as a ceiling, counts the rows up to it and remembers the first and
 * last id of each page it reads. A later page is reached from the nearest remembered page or end
 * of the set, so few rows are skipped. A name search may first be narrowed or answered outright by
 * ids from the name index. The cached count, ceiling, page bounds and ids describe one state of
 * the data and are dropped together by invalidate.
 */
#include "records/recordpages.h"

#include <algorithm>

namespace torvane {

namespace {

// Page numbers are ints: a larger set shows this many pages at most.
constexpr qint64 kMaxPages = 0x7fffffff;

// Ids found in the name index that bound the rows of further criteria, at most: beyond this, the
// bound list costs more to read than the records it spares.
constexpr size_t kMaxBoundIds = 50000;

const std::vector<CompanyListColumn>& Columns() {
    return CompanyListColumns(true);
}

}  // namespace

QString RecordColumnCaption(int column) {
    if (column < 0 || column >= kRecordColumnCount)
        return {};
    return QString::fromUtf8(ListCaption(Columns()[static_cast<size_t>(column)]));
}

QString RecordRow::operator[](int column) const {
    if (column < 0 || column >= kRecordColumnCount)
        return {};
    return QString::fromStdString(ListText(company, Columns()[static_cast<size_t>(column)], number));
}

int RecordColumnWidth(int column) {
    // One width for each column from the name through the profile. The range test below has to
    // match the length of this array, or the index would run past its end.
    static const int kWidths[] = {150, 100, 100, 180, 60, 100, 60, 90, 120, 100, 100, 120};
    if (column == kColNumber)
        return 60;
    if (column >= kColName && column <= RecordColumnOf(CompanyField::Profile))
        return kWidths[column - kColName];
    return 100;
}

int EffectivePageSize(int maxPerPage) {
    return maxPerPage >= 1 ? maxPerPage : 200;
}

int PageCountOf(qint64 recordCount, int pageSize) {
    if (recordCount <= 0 || pageSize <= 0)
        return 0;
    // Rounds up: with 200 per page, 400 records give 599 / 200 = 2 pages and 401 give 600 / 200 =
    // 3.
    return static_cast<int>(std::min<qint64>((recordCount + pageSize - 1) / pageSize, kMaxPages));
}

PagerState MakePagerState(int page, int pageCount) {
    PagerState s;
    s.label = QStringLiteral("第 %1/%2 页").arg(page).arg(pageCount);
    // The targets are filled in even for a disabled button: page 1 has previousTarget 0. With a
    // page count of 0, or -1 while the set is uncounted, all four buttons are off on page 1.
    s.firstEnabled = s.previousEnabled = page >= 2;
    s.nextEnabled = s.lastEnabled = page < pageCount;
    s.firstTarget = 1;
    s.previousTarget = page - 1;
    s.nextTarget = page + 1;
    s.lastTarget = pageCount;
    return s;
}

RecordSource RecordSource::Choose(qint64 engineId, const std::optional<RecordQuery>& condition,
                                  qint64 folderId) {
    RecordSource s;
    s.engineId = engineId;
    s.folderId = folderId;
    // A condition wins over a folder, and a folder over an engine. Both ids are kept in any case,
    // but filter() uses only the one that kind names.
    if (condition) {
        s.kind = Query;
        s.query = *condition;
    } else if (folderId > 0) {
        s.kind = Folder;
    } else if (engineId > 0) {
        s.kind = Engine;
    }
    return s;
}

CompanyFilter RecordSource::filter() const {
    switch (kind) {
        case Query:
            return QueryFilter(query);
        case Folder:
            return FolderFilter(folderId);
        case Engine:
            return EngineFilter(engineId);
        case None:
            break;
    }
    return {};
}

// filter_ is built from source_ after the argument has been moved there, so source_ must be
// declared before filter_ in the class.
RecordSet::RecordSet(CompanyStore* store, RecordSource source, int pageSize)
    : store_(store),
      source_(std::move(source)),
      filter_(source_.filter()),
      pageSize_(EffectivePageSize(pageSize)) {}

void RecordSet::invalidate() {
    count_.reset();
    ceiling_.reset();
    bounds_.clear();
    namesLookedUp_ = false;
    listed_.reset();
    // Rebuilt because lookUpNames may have put a list of ids into it that is now out of date.
    filter_ = source_.filter();
}

void RecordSet::lookUpNames() {
    if (namesLookedUp_ || !store_ || source_.kind != RecordSource::Query)
        return;
    // Set before the lookup, so a failed one is not repeated on every page; the plain filter then
    // does the work until invalidate.
    namesLookedUp_ = true;
    const QueryField& name = source_.query[RecordQuery::Name];
    if (!name.ticked || name.text.trimmed().isEmpty())
        return;
    const std::optional<qint64> top = ceiling();
    if (!top)
        return;
    std::optional<std::vector<long long>> ids = store_->findNames(name.text, *top);
    if (!ids)
        return;
    // Asks what is left of the query without the name. If nothing is, the ids found are the whole
    // result, and their number is the count without reading the table.
    RecordQuery others = source_.query;
    others[RecordQuery::Name].ticked = false;
    CompanyFilter rest = QueryFilter(others);
    if (rest == CompanyFilter{}) {
        count_ = static_cast<qint64>(ids->size());
        listed_ = std::move(*ids);
        bounds_.clear();
        return;
    }
    if (ids->size() > kMaxBoundIds)
        return;
    // The name criterion stays: records renamed since the index read them drop out.
    filter_.ids = std::move(*ids);
}

// Tells whether counting means searching text in the rows. snapshot then counts separately, under
// a ceiling that is already fixed.
bool RecordSet::countIsSlow() const {
    // Rows bound to a list of ids are counted by looking the ids up.
    return source_.kind == RecordSource::Query && !filter_.ids && filter_.searchesText();
}

// The newest id is read once and kept, so records added later do not shift the pages. A failure is
// not cached, and the next call tries again.
std::optional<qint64> RecordSet::ceiling() {
    if (!ceiling_) {
        const Result<long long> newest = store_->newestId();
        if (newest)
            ceiling_ = *newest;
        else
            error_ = newest.status();
    }
    return ceiling_;
}

// Takes a count made elsewhere, but only if none is known and it was made for the ceiling still in
// force. A count begun before invalidate is refused, because the ceiling is then empty or may have
// moved on.
bool RecordSet::setCount(qint64 ceiling, qint64 count) {
    if (count_ || !ceiling_ || *ceiling_ != ceiling)
        return false;
    count_ = count;
    return true;
}

bool RecordSet::snapshot() {
    if (countIsSlow()) {
        // The ceiling may already have served an uncounted first page. Keeping it makes the count
        // fit those rows and leaves their bounds valid.
        const std::optional<qint64> top = ceiling();
        if (!top)
            return false;
        const Result<long long> count = store_->countUpTo(filter_, *top);
        if (!count) {
            error_ = count.status();
            return false;
        }
        count_ = *count;
        return true;
    }
    // The newest id and the count together, so that they describe the same rows.
    const Result<std::pair<long long, long long>> both = store_->newestAndCount(filter_);
    if (!both) {
        error_ = both.status();
        return false;
    }
    ceiling_ = both->first;
    count_ = both->second;
    // The ceiling may just have moved, so page bounds recorded under the earlier one no longer fit
    // the new count.
    bounds_.clear();
    return true;
}

// Shows page 1 before the count is known; -1 stands for an unknown record or page count. If the
// name lookup or an earlier call has settled the count, the normal load takes over. A completely
// full page stays uncounted, even if the set happens to end there.
RecordPage RecordSet::loadFirstUncounted() {
    lookUpNames();
    if (isCounted())
        return load(1);
    lastSkipped_ = 0;
    RecordPage r;
    r.pageSize = pageSize_;
    r.pageCount = -1;
    r.recordCount = -1;
    const std::optional<qint64> top = isValid() ? ceiling() : std::nullopt;
    IdBounds bounds;
    bounds.upTo = top.value_or(0);
    if (!top || !readRows(bounds, false, pageSize_, &r.rows)) {
        r.ok = false;
        r.rows.clear();
        return r;
    }
    for (size_t i = 0; i < r.rows.size(); ++i)
        r.rows[i].number = static_cast<qint64>(i) + 1;
    if (!r.rows.empty())
        bounds_[1] = {r.rows.front().id(), r.rows.back().id()};
    // A short first page holds the whole set: it is counted without reading the table again.
    if (r.rows.size() < static_cast<size_t>(pageSize_)) {
        count_ = static_cast<qint64>(r.rows.size());
        r.recordCount = *count_;
        r.pageCount = PageCountOf(*count_, pageSize_);
    }
    return r;
}

// Row numbers are left at 0, because only the caller knows where the page lies in the set. Without
// a filter argument, filter_ applies.
bool RecordSet::readRows(const IdBounds& bounds, bool descending, int limit, std::vector<RecordRow>* rows,
                         const CompanyFilter* filter) {
    rows->clear();
    Result<std::vector<Company>> read =
        store_->readPage(filter ? *filter : filter_, bounds, descending, limit);
    if (!read) {
        error_ = read.status();
        return false;
    }
    rows->reserve(read->size());
    for (Company& c : *read)
        rows->push_back(RecordRow{std::move(c), 0});
    return true;
}

// Positions in listed_ stand for row numbers: page 3 of 200 rows starts at 400 and takes entries
// 400 to 599. Rows that drop out make the page shorter, while count_ stays as it was.
bool RecordSet::readListed(qint64 first, int rows, std::vector<RecordRow>* out) {
    const auto begin = static_cast<size_t>(first);
    const size_t count =
        std::min(listed_->size() - std::min(begin, listed_->size()), static_cast<size_t>(rows));
    // The name filter still applies: rows renamed since the ids were found drop out.
    CompanyFilter slice = filter_;
    slice.ids = std::vector<long long>(listed_->begin() + static_cast<std::ptrdiff_t>(begin),
                                       listed_->begin() + static_cast<std::ptrdiff_t>(begin + count));
    return readRows({}, false, rows, out, &slice);
}

// An empty result means either that the read failed or that no row lies that far in; only the
// failure sets error_.
std::optional<qint64> RecordSet::idAt(const IdBounds& bounds, bool descending, qint64 skip) {
    const Result<std::optional<long long>> id = store_->idAt(filter_, bounds, descending, skip);
    if (!id) {
        error_ = id.status();
        return std::nullopt;
    }
    return *id;
}

RecordPage RecordSet::load(int page) {
    lookUpNames();
    lastSkipped_ = 0;
    // Comes after lookUpNames on purpose: a failure there is no failure of the page, since the
    // plain filter can still load it.
    error_ = Status::Ok();
    RecordPage r;
    r.pageSize = pageSize_;
    r.page = std::max(1, page);
    if (!isValid() || (!count_ && !snapshot())) {
        r.ok = false;
        return r;
    }
    const qint64 count = *count_;
    const qint64 size = pageSize_;
    r.recordCount = count;
    r.pageCount = PageCountOf(count, pageSize_);
    // The inner max keeps the upper limit at 1 or more for an empty set, as std::clamp requires. A
    // page past the end becomes the last one.
    const int p = std::clamp(page, 1, std::max(1, r.pageCount));
    r.page = p;
    if (count == 0)
        return r;

    const qint64 rowsBefore = (p - 1) * size;
    // Only the last page can be short: 401 records at 200 per page leave 1 row on page 3, with 400
    // before it and none after.
    const int rowsOnPage = static_cast<int>(std::min(size, count - rowsBefore));
    const qint64 rowsAfter = count - rowsBefore - rowsOnPage;

    IdBounds bounds;
    bounds.upTo = ceiling_;
    bool ok = false;
    if (listed_) {
        ok = readListed(rowsBefore, rowsOnPage, &r.rows);
    } else if (auto same = bounds_.find(p); same != bounds_.end()) {
        // The same page again: from its first row.
        bounds.from = same->second.first;
        ok = readRows(bounds, false, pageSize_, &r.rows);
    } else {
        // The nearest page already read below and above (or the ends of the set), and the number
        // of rows between it and this page.
        auto above = bounds_.upper_bound(p);
        // Page p itself is not in the map here, so both searches stop at the first later page, and
        // one step back gives the nearest earlier one.
        auto below = bounds_.lower_bound(p);
        const bool haveBelow = below != bounds_.begin();
        if (haveBelow)
            --below;
        const qint64 gapBelow = haveBelow ? (p - 1 - below->first) * size : rowsBefore;
        const bool haveAbove = above != bounds_.end();
        const qint64 gapAbove = haveAbove ? (above->first - 1 - p) * size : rowsAfter;
        // Goes from the nearer side. With page 3 read, page 5 at 200 per page has a gap of (5 - 1
        // - 3) * 200 = 200 rows: idAt skips them from the last id of page 3, and a second read
        // starts at the id found. A neighbouring page has gap 0 and needs a single read.
        if (gapBelow <= gapAbove) {
            if (haveBelow)
                bounds.after = below->second.second;
            if (gapBelow == 0) {
                ok = readRows(bounds, false, pageSize_, &r.rows);
            } else if (const auto first = idAt(bounds, false, gapBelow)) {
                lastSkipped_ = gapBelow;
                IdBounds from;
                from.upTo = ceiling_;
                from.from = *first;
                ok = readRows(from, false, pageSize_, &r.rows);
            }
        } else {
            if (haveAbove)
                bounds.before = above->second.first;
            if (gapAbove == 0) {
                // Reading down from the end must stop at rowsOnPage; a full page size would pull
                // rows of the previous page into a short last page.
                ok = readRows(bounds, true, rowsOnPage, &r.rows);
            } else if (const auto last = idAt(bounds, true, gapAbove)) {
                lastSkipped_ = gapAbove;
                IdBounds through;
                through.upTo = ceiling_;
                through.through = *last;
                ok = readRows(through, true, rowsOnPage, &r.rows);
            }
        }
    }
    if (!ok) {
        r.ok = false;
        r.rows.clear();
        return r;
    }
    // Numbers and remembered bounds rely on the rows standing in ascending id order, whichever
    // side the page was reached from. An empty page is not remembered, as it has no ids to start
    // from.
    for (size_t i = 0; i < r.rows.size(); ++i)
        r.rows[i].number = rowsBefore + static_cast<qint64>(i) + 1;
    if (!r.rows.empty())
        bounds_[p] = {r.rows.front().id(), r.rows.back().id()};
    return r;
}

// Inverts RecordColumnOf by trying each field, so the mapping is kept in one place. A column that
// no field maps to gives no value.
std::optional<CompanyField> FieldOfRecordColumn(int column) {
    for (int f = 0; f < kCompanyFieldCount; ++f) {
        if (RecordColumnOf(static_cast<CompanyField>(f)) == column)
            return static_cast<CompanyField>(f);
    }
    return std::nullopt;
}

QString DeletionLogType(long long records) {
    return QStringLiteral("删除数据[%1]条").arg(records);
}

Status LogDeletion(LogStore& log, long long records, const QString& note) {
    return WriteLog(log, DeletionLogType(records), note);
}

std::vector<DetailField> RecordDetail(const Company& company) {
    using F = CompanyField;
    // The panel's order; the source is the last, shown as a link.
    static const F kOrder[] = {F::Name,     F::Contact, F::Position, F::Tel,   F::Mobile,  F::Fax,   F::Email,
                               F::Postcode, F::Url,     F::Address,  F::Scope, F::Profile, F::Source};
    std::vector<DetailField> fields;
    // Empty values are kept, so the panel has the same 13 entries for every record.
    for (const F f : kOrder)
        fields.push_back({QString::fromUtf8(FieldInfo(f).detailCaption), QString::fromStdString(company[f])});
    return fields;
}

QString SourceAddressToOpen(const QString& source, bool rowComplete) {
    // The prefix test is case-sensitive and covers https as well. An empty result means there is
    // nothing to open, as for a row that is not complete.
    if (!rowComplete || !source.startsWith(QLatin1String("http")))
        return {};
    return source;
}

}  // namespace torvane

/*
 * Works out what the query tool shows and does, apart from its widgets: it translates between
 * captions and columns, turns the search panel into a store filter, pages through the matches,
 * finds records and exports a page. Paging goes by record ids and not by row offsets: each move
 * sets a direction and a bound, and run() reads the page and refreshes the totals. The finder
 * keeps a list of matching ids and a position in it, and reads again only when the text or the
 * field changes.
 */
#include "records/querytool.h"

#include <algorithm>
#include <climits>

#include <QDateTime>

namespace torvane {

namespace {

// The load date is not looked up among the company fields, so the functions below test for it
// before they ask for a field.
constexpr char kLoadDateColumn[] = "loaddate";

}  // namespace

// Gives an empty string for a caption that names neither the load date nor a company field.
std::string ToolColumnOfCaption(const QString& caption) {
    if (caption == QString::fromUtf8(kToolLoadDateCaption))
        return kLoadDateColumn;
    if (const std::optional<CompanyField> field = FieldOfToolCaption(caption.toStdString()))
        return FieldInfo(*field).column;
    return {};
}

QString ToolCaptionOfColumn(std::string_view column) {
    if (column == kLoadDateColumn)
        return QString::fromUtf8(kToolLoadDateCaption);
    if (const std::optional<CompanyField> field = FieldOfColumn(column))
        return QString::fromUtf8(FieldInfo(*field).toolCaption);
    return {};
}

// The order of the table is the order of the columns in the grid. An entry whose column is not
// known as a company field is left out, so the result may be shorter than the table.
std::vector<RecordModelColumn> ToolGridColumns() {
    // The grid's own captions: 行业分类 shows the category's name (hyfl2), 备注 the note.
    static const std::pair<const char*, const char*> kGrid[] = {
        {"单位名称", "name"},  {"地址", "address"},      {"邮政编码", "postcode"}, {"联系人", "lxr"},
        {"电话", "tel"},       {"传真", "fax"},          {"网址", "url"},          {"电子邮件", "email"},
        {"行业分类", "hyfl2"}, {"录入时期", "loaddate"}, {"经营范围", "jyfw"},     {"数据来源", "notefrom"},
        {"手机", "mobile"},    {"职务", "zw"},           {"备注", "note"},         {"地区", "dq"},
    };
    std::vector<RecordModelColumn> columns;
    for (const auto& [caption, column] : kGrid) {
        CompanyListColumn c;
        if (std::string_view(column) == kLoadDateColumn) {
            c.kind = CompanyListColumn::LoadDate;
        } else if (const std::optional<CompanyField> field = FieldOfColumn(column)) {
            c.kind = CompanyListColumn::Field;
            c.field = *field;
        } else {
            continue;
        }
        columns.push_back({c, QString::fromUtf8(caption)});
    }
    return columns;
}

// Any kind other than LoadDate is read as a field, which fits the two kinds that ToolGridColumns
// produces.
std::string ToolColumnName(const CompanyListColumn& column) {
    if (column.kind == CompanyListColumn::LoadDate)
        return kLoadDateColumn;
    return FieldInfo(column.field).column;
}

bool ShownByShowField(const QString& caption, const QString& showField) {
    // Every string contains the empty string, so without this test a column without a caption
    // would count as shown.
    if (caption.isEmpty())
        return false;
    return caption == QString::fromUtf8(kToolNameCaption) || showField.contains(caption);
}

// Each caption is followed by a comma, the last one too: 地址 and 电话 give "地址,电话,". Nothing checked
// gives an empty value, and ShownByShowField then still shows the name column.
QString ShowFieldValue(const QStringList& checkedCaptions) {
    QString value;
    for (const QString& caption : checkedCaptions)
        value += caption + QLatin1Char(',');
    return value;
}

// --- search ---------------------------------------------------------------------------------------

QString ToolSearchCaption(ToolSearch::Text text) {
    // Indexed by the value of the enum, so the entries must stay in the order of ToolSearch::Text.
    static const char* const kCaptions[] = {"单位名称", "联系人",   "职务",    "联系电话",
                                            "经营范围", "单位地址", "数据来源"};
    return QString::fromUtf8(kCaptions[static_cast<int>(text)]);
}

// A condition counts only when it is ticked and has text; a ticked but empty one is skipped and
// does not narrow the result. With nothing ticked the filter carries no condition.
CompanyFilter ToolSearchFilter(const ToolSearch& search) {
    CompanyFilter filter;
    if (search.timeTicked)
        filter.loadedBetween = std::make_pair(LoadDateFrom(search.from), LoadDateTo(search.to));
    // The panel's order of conditions: source, name, address, contact, position, scope, telephone.
    static const std::pair<ToolSearch::Text, CompanyField> kOrder[] = {
        {ToolSearch::Source, CompanyField::Source},     {ToolSearch::Name, CompanyField::Name},
        {ToolSearch::Address, CompanyField::Address},   {ToolSearch::Contact, CompanyField::Contact},
        {ToolSearch::Position, CompanyField::Position}, {ToolSearch::Scope, CompanyField::Scope},
        {ToolSearch::Tel, CompanyField::Tel},
    };
    for (const auto& [text, field] : kOrder) {
        const QueryField& condition = search[text];
        if (condition.ticked && !condition.text.isEmpty())
            filter.contains.emplace_back(field, condition.text);
    }
    return filter;
}

// --- paging ---------------------------------------------------------------------------------------

QString SearchLogType(long long rows) {
    return QStringLiteral("查询数据[%1]条记录").arg(rows);
}

ToolPager::ToolPager(CompanyStore& store, LogStore& log) : store_(store), log_(log) {}

QString ToolPager::pageLabel() const {
    return QStringLiteral("第 %1/%2 页").arg(page_).arg(pageCount_);
}

QString ToolPager::countText() const {
    return QStringLiteral("共[%1]条记录").arg(rowCount_);
}

ToolPager::Outcome ToolPager::search(const ToolSearch& search) {
    page_ = 1;
    return run(search, false);
}

// Sets the bound to id 0, inclusive, and reads upwards, so the page starts at the lowest matching
// id wherever the pager stood before.
ToolPager::Outcome ToolPager::firstPage(const ToolSearch& search) {
    highestId_ = 0;
    inclusive_ = true;
    backward_ = false;
    page_ = 1;
    return run(search, true);
}

// Reads downwards from just below the lowest id on show. Were a page two rows long and the ids 3,
// 7, 9 and 12, going back from the page 9, 12 asks for ids before 9 and lists 7, 3. That lowest id
// 3 equals smallestId_, so a further call answers AlreadyFirst without reading.
ToolPager::Outcome ToolPager::previousPage(const ToolSearch& search) {
    if (lowestId_ == smallestId_)
        return Outcome::AlreadyFirst;
    --page_;
    inclusive_ = false;
    backward_ = true;
    return run(search, true);
}

// The mirror of previousPage: reads upwards from just above the highest id on show, and stops when
// that is the highest id of all matches.
ToolPager::Outcome ToolPager::nextPage(const ToolSearch& search) {
    if (highestId_ == largestId_)
        return Outcome::AlreadyLast;
    ++page_;
    inclusive_ = false;
    backward_ = false;
    return run(search, true);
}

// Reads downwards from the highest matching id, inclusive, so this page is filled from the end and
// is not the remainder of a forward count. With two rows a page and the ids 1 to 5 it lists 5, 4;
// previousPage then gives 3, 2 and after that 1.
ToolPager::Outcome ToolPager::lastPage(const ToolSearch& search) {
    if (highestId_ == largestId_)
        return Outcome::AlreadyLast;
    inclusive_ = true;
    page_ = pageCount_;
    lowestId_ = largestId_;
    backward_ = true;
    return run(search, true);
}

// Every move ends here: it reads the page, takes the ids at its edges for the next move, then asks
// for the totals. The moves must set backward_, inclusive_ and the edge id beforehand, because a
// bounded read depends on them.
ToolPager::Outcome ToolPager::run(const ToolSearch& search, bool bounded) {
    error_ = Status::Ok();
    logFailure_ = Status::Ok();
    const CompanyFilter filter = ToolSearchFilter(search);
    IdBounds bounds;
    if (bounded) {
        // Exactly one of the four bounds is set. A forward read starts from highestId_ and a
        // backward one from lowestId_; inclusive_ decides whether that record itself belongs to
        // the page.
        if (!backward_)
            (inclusive_ ? bounds.from : bounds.after) = highestId_;
        else
            (inclusive_ ? bounds.through : bounds.before) = lowestId_;
    }
    Result<std::vector<Company>> read = store_.readPage(filter, bounds, backward_, kToolPageSize);
    if (!read) {
        error_ = read.status();
        rows_.clear();
        return Outcome::Failed;
    }
    rows_ = std::move(*read);
    // The store gives the highest ids of a backward read in ascending order; the page lists them
    // from the highest down.
    if (backward_)
        std::reverse(rows_.begin(), rows_.end());
    lowestId_ = 0;
    if (!rows_.empty()) {
        // A backward page has been reversed by now, so its lowest id stands at the back; a forward
        // page has it at the front.
        lowestId_ = backward_ ? rows_.back().id : rows_.front().id;
        highestId_ = backward_ ? rows_.front().id : rows_.back().id;
    }

    // Asked with the filter alone, without the page's bounds, and again on each move, so the
    // totals follow records added or deleted since the last page.
    const Result<long long> count = store_.count(filter);
    const Result<std::optional<long long>> smallest = store_.idAt(filter, {}, false, 0);
    const Result<std::optional<long long>> largest = store_.idAt(filter, {}, true, 0);
    // The first of the three that failed gives the error; the values below may be read only after
    // all of them passed.
    for (const Status* s : {&count.status(), &smallest.status(), &largest.status()}) {
        if (!s->ok()) {
            error_ = *s;
            return Outcome::Failed;
        }
    }
    rowCount_ = *count;
    // Without a match there is no id at either end and 0 stands in for it.
    smallestId_ = smallest->value_or(0);
    largestId_ = largest->value_or(0);
    // Division rounded up: with 100 rows a page, 250 records give 349 / 100 = 3 pages and no
    // records give 99 / 100 = 0. The cap keeps the cast to int in range.
    pageCount_ =
        static_cast<int>(std::min<long long>((rowCount_ + kToolPageSize - 1) / kToolPageSize, INT_MAX));
    // An empty result reads as page 0 of 0, not 1 of 0.
    if (pageCount_ == 0)
        page_ = 0;
    // Logs the number of rows on this page, not the total. A log that fails leaves the outcome at
    // Shown, with the reason in logFailure_.
    logFailure_ = WriteLog(log_, SearchLogType(static_cast<long long>(rows_.size())));
    return Outcome::Shown;
}

// --- find and replace -----------------------------------------------------------------------------

QStringList FindFieldCaptions() {
    return {QStringLiteral("单位名称"), QStringLiteral("联系人"),   QStringLiteral("职务"),
            QStringLiteral("手机"),     QStringLiteral("电话"),     QStringLiteral("传真"),
            QStringLiteral("地址"),     QStringLiteral("邮政编码"), QStringLiteral("网址"),
            QStringLiteral("电子邮件"), QStringLiteral("数据来源"), QStringLiteral("简介")};
}

// Reads the matches anew and places the position before the first one. The text and field are
// remembered as the key by which findNext and findAll recognise an unchanged query.
bool RecordFinder::refresh(const QString& text, CompanyField field,
                           const std::optional<CompanyListColumn>& sortBy, Qt::SortOrder order) {
    error_ = Status::Ok();
    text_ = text;
    field_ = field;
    matches_.clear();
    current_ = -1;
    CompanyFilter filter;
    filter.contains.emplace_back(field, text);
    // The matches are counted first: a read is sized by its limit.
    const Result<long long> count = store_.count(filter);
    // The limit is an int, so the count is capped at INT_MAX; the lower end of 1 keeps the limit
    // positive when nothing matches.
    Result<std::vector<Company>> found =
        count
            ? store_.readPage(filter, {}, false, static_cast<int>(std::clamp<long long>(*count, 1, INT_MAX)))
            : Result<std::vector<Company>>(count.status());
    if (!found) {
        error_ = found.status();
        // Forgetting the query makes the next call read again; otherwise the empty list would pass
        // for a search without matches.
        text_.clear();
        field_.reset();
        return false;
    }
    std::vector<Company>& companies = *found;
    if (sortBy) {
        // Compares the texts made for display, so that the order of the matches follows the sorted
        // column.
        auto less = [&](const Company& a, const Company& b) {
            return CompareRecordTexts(QString::fromStdString(ListText(a, *sortBy, 0)),
                                      QString::fromStdString(ListText(b, *sortBy, 0))) < 0;
        };
        // Descending order swaps the arguments and does not reverse the sorted list, so equal
        // texts keep the order read in both directions: ids 4 and 9 with the same name stay 4, 9.
        if (order == Qt::AscendingOrder)
            std::stable_sort(companies.begin(), companies.end(), less);
        else
            std::stable_sort(companies.begin(), companies.end(),
                             [&](const Company& a, const Company& b) { return less(b, a); });
    }
    for (const Company& c : companies)
        matches_.push_back(c.id);
    return true;
}

// The position runs from -1 up to the number of matches. With three matches the calls give 0, 1
// and 2 as Found, then 3 as NoneLeft, and it stays at 3 for further calls. sortBy and order take
// effect only when the matches are read again.
RecordFinder::Step RecordFinder::findNext(const QString& text, CompanyField field,
                                          const std::optional<CompanyListColumn>& sortBy,
                                          Qt::SortOrder order) {
    if (text != text_ || field_ != field) {
        if (!refresh(text, field, sortBy, order))
            return Step::Failed;
    }
    if (current_ < static_cast<int>(matches_.size()))
        ++current_;
    return current_ < static_cast<int>(matches_.size()) ? Step::Found : Step::NoneLeft;
}

// Goes to the first match and leaves the position there, so a findNext with the same text and
// field continues with the second.
RecordFinder::Step RecordFinder::findAll(const QString& text, CompanyField field,
                                         const std::optional<CompanyListColumn>& sortBy,
                                         Qt::SortOrder order) {
    if (text != text_ || field_ != field) {
        if (!refresh(text, field, sortBy, order))
            return Step::Failed;
    }
    current_ = matches_.empty() ? -1 : 0;
    return matches_.empty() ? Step::NoneLeft : Step::Found;
}

QString ReplacedText(const QString& value, const QString& text, const QString& replacement) {
    // QString::replace changes the string it is called on, so it works on a copy and the caller's
    // value stays as it was.
    QString out = value;
    return out.replace(text, replacement, Qt::CaseSensitive);
}

// --- export of the page -----------------------------------------------------------------------------

namespace {

// The records of a page as the rows of a spreadsheet, every value text.
class PageSource final : public RowSource {
public:
    // Keeps a reference to the records, which must outlive the source, but copies what it needs of
    // the columns. The two column lists are filled together and match by position, which Next()
    // relies on.
    PageSource(const std::vector<Company>& records, const std::vector<RecordModelColumn>& columns)
        : records_(records) {
        for (const RecordModelColumn& c : columns) {
            listColumns_.push_back(c.column);
            columns_.push_back({ToolColumnName(c.column), ColumnKind::Text, c.caption.toStdString()});
        }
    }
    const std::vector<ExportedColumn>& columns() const override { return columns_; }
    // The caller's row is sized to the columns and every cell is set, so nothing of the previous
    // record stays in it.
    Fetch Next(ExportRow& row) override {
        if (next_ >= records_.size())
            return Fetch::End;
        const Company& company = records_[next_++];
        row.resize(columns_.size());
        for (size_t c = 0; c < listColumns_.size(); ++c)
            row[c].SetText(ListText(company, listColumns_[c], 0));
        return Fetch::Row;
    }
    // The records are already in memory, so reading them has no failure to report.
    std::string error() const override { return {}; }

private:
    const std::vector<Company>& records_;
    std::vector<CompanyListColumn> listColumns_;
    std::vector<ExportedColumn> columns_;
    size_t next_ = 0;
};

}  // namespace

ExportResult ExportToolPage(const std::vector<Company>& records,
                            const std::vector<RecordModelColumn>& columns, const QString& path) {
    PageSource source(records, columns);
    // The kind of file is taken from the path before anything is written; a path of neither kind
    // gives a failure result and no writer runs.
    switch (KindOfExportFile(path)) {
        case ExportFileKind::Xls:
            return WriteXls(source, path);
        case ExportFileKind::Xlsx:
            return WriteXlsx(source, path);
        default:
            return UnknownExportKind(path);
    }
}

}  // namespace torvane

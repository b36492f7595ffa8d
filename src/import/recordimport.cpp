/*
 * Turns the rows of an import file into company records. A caller can look at the file with
 * PreviewImport or ImportTitles, get a mapping from its titles with MappingFromTitles and find
 * rows already stored with FindDuplicateRows; ImportRecords then does the import. The duplicate
 * search and the import both check the mapping with CheckMapping and read through DataRows, so
 * they agree on row numbers and on the title row. The import replaces category and dictionary
 * names by ids, skips rows it cannot use with a reason, and works inside one RecordImport, which
 * takes effect only with its commit.
 */
#include "import/recordimport.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <optional>

#include "util/log.h"
#include "util/strings.h"

namespace torvane {
namespace {

QString U(const char* text) {
    return QString::fromUtf8(text);
}

// What a mapped column fills.
struct Target {
    enum Kind { Nothing, Field, LoadDate };
    Kind kind = Nothing;
    // Means something only when kind is Field. For the other kinds it holds the default Name, so
    // kind must be tested first.
    CompanyField field = CompanyField::Name;
};

// The load date is not a CompanyField but a member of its own in the record, so it has its own
// kind and is tested before the fields. A caption that names neither is ignored.
Target TargetOf(const QString& caption) {
    if (caption.isEmpty())
        return {};
    if (caption == U(kToolLoadDateCaption))
        return {Target::LoadDate, CompanyField::Name};
    if (const auto field = FieldOfToolCaption(caption.toStdString()))
        return {Target::Field, *field};
    return {};
}

// The targets of a mapping's columns, and whether a field is filled by a column.
struct Targets {
    // Entry i belongs to column i of the source, so ignored columns keep an entry too.
    std::vector<Target> columns;
    bool fills(CompanyField f) const {
        for (const Target& t : columns) {
            if (t.kind == Target::Field && t.field == f)
                return true;
        }
        return false;
    }
    // Counted from 0, unlike the column numbers in a MappingProblem; -1 when no column fills the
    // name.
    int nameColumn() const {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].kind == Target::Field && columns[i].field == CompanyField::Name)
                return static_cast<int>(i);
        }
        return -1;
    }
};

// Trims each caption as CheckMapping does, so that both judge the same text.
Targets TargetsOf(const ColumnMapping& mapping) {
    Targets t;
    for (const QString& caption : mapping)
        t.columns.push_back(TargetOf(caption.trimmed()));
    return t;
}

// A refused mapping, in English, for the failure of an import.
QString MappingProblemReason(const MappingProblem& p) {
    // Column numbers here count from 1, as CheckMapping sets them.
    switch (p.kind) {
        case MappingProblem::NotACaption:
            return QStringLiteral("column %1 is mapped to \"%2\", which is no field caption")
                .arg(p.column)
                .arg(p.caption);
        case MappingProblem::SameCaption:
            return QStringLiteral("columns %1 and %2 are both mapped to %3")
                .arg(p.column)
                .arg(p.otherColumn)
                .arg(p.caption);
        case MappingProblem::NoName:
            return QStringLiteral("no column is mapped to %1").arg(U(kNameCaption));
        case MappingProblem::None:
            break;
    }
    return {};
}

// Category and dictionary names to ids (the smallest id where names repeat).
class NameIds {
public:
    // Where the ids 7 and 3 share a name, 3 is kept whichever comes first, so the result does not
    // depend on the order of the rows.
    void add(const QString& name, int id) {
        const QString key = name.trimmed();
        auto it = ids_.find(key);
        if (it == ids_.end() || id < *it)
            ids_.insert(key, id);
    }
    // The key was trimmed when added, but the name asked for is not trimmed here: callers pass
    // text that has been trimmed already.
    std::optional<int> find(const QString& name) const {
        const auto it = ids_.constFind(name);
        return it == ids_.cend() ? std::nullopt : std::optional<int>(*it);
    }
    // Walks through all entries, as the table is keyed by name. It runs only for the defaults of a
    // request, not for each row.
    bool hasId(int id) const {
        for (int v : ids_) {
            if (v == id)
                return true;
        }
        return false;
    }
    QString nameOf(int id) const {
        for (auto it = ids_.cbegin(); it != ids_.cend(); ++it) {
            if (*it == id)
                return it.key();
        }
        return {};
    }

private:
    QHash<QString, int> ids_;
};

// A read failure is passed on instead of giving an empty table, with which every category name in
// the file would count as unknown and be stored as 0.
Result<NameIds> CategoryIds(EngineStore& engines, CategoryTable table) {
    const Result<std::vector<CategoryRow>> rows = engines.categoryRows(table);
    if (!rows)
        return rows.status();
    NameIds ids;
    for (const CategoryRow& row : *rows)
        ids.add(row.name, row.id);
    return ids;
}

// The same for the dictionary values of one kind, such as the enterprise sizes.
Result<NameIds> DictionaryIds(DictionaryStore& dictionary, const char* kind) {
    const Result<std::vector<DictionaryEntry>> rows = dictionary.entries(U(kind));
    if (!rows)
        return rows.status();
    NameIds ids;
    for (const DictionaryEntry& row : *rows)
        ids.add(row.name, row.id);
    return ids;
}

// Reads the rows of a source, telling which are data: a title row of a sheet is not.
class DataRows {
public:
    // A title row is skipped only where columns have no names of their own. In a database table
    // the first row is data, whatever titleRow says. The source must outlive this object, which
    // holds only a reference to it.
    DataRows(RowSource& source, bool titleRow, bool namedColumns)
        : source_(source), skipFirst_(titleRow && !namedColumns) {}
    // The next data row; End after the last; Failed with the source's error.
    RowSource::Fetch next(ExportRow& row) {
        while (true) {
            const RowSource::Fetch f = source_.Next(row);
            if (f != RowSource::Fetch::Row)
                return f;
            // The title row is counted although it is not handed out: with titles the first data
            // row is number 2, as a user sees it in the sheet.
            ++number_;
            if (!(skipFirst_ && number_ == 1))
                return f;
        }
    }
    long long number() const { return number_; }

private:
    RowSource& source_;
    const bool skipFirst_;
    long long number_ = 0;
};

// These kinds name their columns themselves; the others have only numbered columns, and their
// titles, if there are any, stand in the first row.
bool IsDatabase(ImportFileKind kind) {
    return kind == ImportFileKind::Sqlite || kind == ImportFileKind::Mdb;
}

Status Cancelled(const QString& path) {
    return Status::Error(path, QStringLiteral("cancelled"));
}

// Rows between two progress calls, so that the hook does not run for every row: it is called at
// 256, 512 and so on, and once more at the end.
constexpr long long kProgressEvery = 256;

// The view may point into scratch or into the value, so it must be used or copied before either of
// them changes.
std::string_view ValueText(const ExportValue& value, std::string& scratch) {
    return TrimBlanks(value.AsText(scratch));
}

}  // namespace

// The captions a mapping may use. CheckMapping refuses any other non-empty text, so a caption
// missing here cannot be imported. The list is built once, on the first call.
const QStringList& ImportFieldCaptions() {
    static const QStringList captions = {
        U("单位名称"), U("地址"),     U("地区"),     U("部门"),     U("手机"),
        U("职务"),     U("信息类别"), U("邮政编码"), U("负责人"),   U("电话"),
        U("传真"),     U("网址"),     U("电子邮件"), U("注册资金"), U("行业分类"),
        U("经济类别"), U("注册日期"), U("录入时期"), U("经营范围"), U("营业收入"),
        U("企业规模"), U("职工人数"), U("数据来源"), U("备注"),     U(kNotImportedCaption)};
    return captions;
}

// Gives one entry per title, so positions still match the columns. An unknown title becomes an
// empty caption, which leaves its column out. Two equal titles are both mapped, and CheckMapping
// then reports them.
ColumnMapping MappingFromTitles(const std::vector<QString>& titles) {
    ColumnMapping mapping;
    for (const QString& title : titles) {
        const QString t = title.trimmed();
        mapping.push_back(t != U(kNotImportedCaption) && ImportFieldCaptions().contains(t) ? t : QString());
    }
    return mapping;
}

// Reports one problem, looked for in a fixed order: first a text that is no caption, then a
// caption used twice, last a missing name column. A mapping without a problem comes back with the
// kind unset.
MappingProblem CheckMapping(const ColumnMapping& mapping) {
    MappingProblem p;
    const int n = static_cast<int>(mapping.size());
    bool named = false;
    for (int j = 0; j < n; ++j) {
        const QString caption = mapping[static_cast<std::size_t>(j)].trimmed();
        // Empty means that the column is not imported, so any number of columns may be empty.
        if (caption.isEmpty())
            continue;
        if (!ImportFieldCaptions().contains(caption)) {
            p.kind = MappingProblem::NotACaption;
            p.column = j + 1;
            p.caption = caption;
            return p;
        }
        named = named || caption == U(kNameCaption);
    }
    // Compares each caption with those after it. If columns 2 and 5 carry the same one, column is
    // 2 and otherColumn is 5.
    for (int j = 0; j < n; ++j) {
        const QString a = mapping[static_cast<std::size_t>(j)].trimmed();
        for (int k = j + 1; k < n && !a.isEmpty(); ++k) {
            if (a == mapping[static_cast<std::size_t>(k)].trimmed()) {
                p.kind = MappingProblem::SameCaption;
                p.column = j + 1;
                p.otherColumn = k + 1;
                p.caption = a;
                return p;
            }
        }
    }
    if (!named)
        p.kind = MappingProblem::NoName;
    return p;
}

// The wording for the user; MappingProblemReason gives the one used in errors. Without a problem
// the text is empty.
QString MappingProblemText(const MappingProblem& problem) {
    switch (problem.kind) {
        case MappingProblem::NotACaption:
            return QStringLiteral("第[%1]列未设置字段对应").arg(problem.column);
        case MappingProblem::SameCaption:
            return QStringLiteral("列表中有两个相同的字段[%1]，请重新设置").arg(problem.caption);
        case MappingProblem::NoName:
            return QStringLiteral("未找到[单位名称]字段，请重新设置");
        case MappingProblem::None:
            break;
    }
    return {};
}

// Without named columns the titles are the first row kept by the preview, so they are empty when
// the file has no rows or the preview was asked for none.
std::vector<QString> ImportPreview::titles() const {
    if (namedColumns)
        return columnNames;
    return rows.empty() ? std::vector<QString>() : rows.front();
}

// Reads the file to its end to count every row but keeps only the first ones, so a large file
// costs time and little memory. The cancel flag may be null; a cancelled preview is an error, not
// a partial result.
Result<ImportPreview> PreviewImport(const QString& path, const QString& table, int rows,
                                    const std::atomic<bool>* cancel) {
    Result<std::unique_ptr<RowSource>> source = OpenImportSource(path, table);
    if (!source)
        return source.status();
    ImportPreview preview;
    for (const ExportedColumn& c : (*source)->columns())
        preview.columnNames.push_back(QString::fromStdString(c.name));
    preview.namedColumns = IsDatabase(KindOfImportFile(path));
    ExportRow row;
    std::string scratch;
    while (true) {
        // Relaxed order is enough, as no other data is passed along with the flag.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return Cancelled(path);
        const RowSource::Fetch f = (*source)->Next(row);
        if (f == RowSource::Fetch::End)
            break;
        if (f == RowSource::Fetch::Failed)
            return Status::Error(path, QString::fromStdString((*source)->error()));
        // The counter rises for every row, kept or not. With rows at 10 the first ten are stored
        // and the eleventh is only counted.
        if (preview.rowCount++ < rows) {
            auto& out = preview.rows.emplace_back();
            for (const ExportValue& v : row) {
                const std::string_view text = v.AsText(scratch);
                out.push_back(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            }
        }
    }
    return preview;
}

// Returns one title per column. A database gives its field names without a row being read; for the
// other kinds a single row is read.
Result<std::vector<QString>> ImportTitles(const QString& path, const QString& table) {
    Result<std::unique_ptr<RowSource>> source = OpenImportSource(path, table);
    if (!source)
        return source.status();
    std::vector<QString> titles;
    for (const ExportedColumn& c : (*source)->columns())
        titles.push_back(QString::fromStdString(c.name));
    if (IsDatabase(KindOfImportFile(path)))
        return titles;
    ExportRow row;
    const RowSource::Fetch f = (*source)->Next(row);
    if (f == RowSource::Fetch::Failed)
        return Status::Error(path, QString::fromStdString((*source)->error()));
    std::string scratch;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // An empty sheet or a short first row leaves columns without a title. Their number, such
        // as "3", is cleared so that it is not taken for one.
        if (f != RowSource::Fetch::Row || i >= row.size()) {
            titles[i].clear();
            continue;
        }
        const std::string_view text = row[i].AsText(scratch);
        titles[i] = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    return titles;
}

// The reason as the user reads it in ImportDoneText; SkipReasonCode gives the English form. A new
// reason needs a case in both.
QString SkipReasonText(SkipReason reason) {
    switch (reason) {
        case SkipReason::EmptyRow:
            return QStringLiteral("空行");
        case SkipReason::NoName:
            return QStringLiteral("单位名称为空");
        case SkipReason::BadLoadDate:
            return QStringLiteral("录入时期不是日期");
        case SkipReason::Refused:
            return QStringLiteral("数据库拒绝保存");
    }
    return {};
}

const char* SkipReasonCode(SkipReason reason) {
    switch (reason) {
        case SkipReason::EmptyRow:
            return "empty row";
        case SkipReason::NoName:
            return "no company name";
        case SkipReason::BadLoadDate:
            return "load date is not a date";
        case SkipReason::Refused:
            return "refused by the database";
    }
    return "";
}

// Spreadsheets drop the leading zeros of numbers: "10000" becomes "010000" again. Empty text stays
// empty instead of turning into six zeros, and text of six or more characters or with anything but
// digits is returned as it is.
std::string PaddedPostcode(std::string_view text) {
    if (text.empty() || text.size() >= 6)
        return std::string(text);
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::string(text);
    }
    return std::string(6 - text.size(), '0') + std::string(text);
}

// Gives the date as "yyyy-MM-dd HH:mm", or an empty string when the text is no date; RunImport
// takes the empty result as the sign of a bad date.
std::string LoadDateOf(std::string_view text) {
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    if (t.isEmpty())
        return {};
    const QString out = QStringLiteral("yyyy-MM-dd HH:mm");
    bool isNumber = false;
    const double days = t.toDouble(&isNumber);
    // Numbers are tried before written dates, so a bare "2020" is day number 2020 and not a year,
    // and "20200101" is refused as out of range. The negated test below also refuses a NaN, for
    // which every comparison is false.
    if (isNumber) {
        // A spreadsheet's day number: days since 1899-12-30, up to the year 9999.
        if (!(days >= 1 && days < 2958466))
            return {};
        const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
        // Rounded to whole minutes, because a time of day is a fraction that is rarely exact:
        // 0.3333333 of a day is 479.99995 minutes and counts as 480, that is 08:00.
        const auto minutes = static_cast<qint64>(std::llround(days * 24 * 60));
        return base.addSecs(minutes * 60).toString(out).toStdString();
    }
    // Month, day and hour may have one digit and the time may be missing: "2020/1/5" gives
    // "2020-01-05 00:00". Seconds are accepted but do not appear in the result.
    static const QRegularExpression kDate(
        QStringLiteral("^(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = kDate.match(t);
    if (!m.hasMatch())
        return {};
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // A missing seconds part is an empty capture, which toInt turns into 0.
    const QTime time = m.captured(4).isEmpty()
                           ? QTime(0, 0)
                           : QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks only the number of digits; "2023-02-30" or an hour of 25 gets this far
    // and is refused here.
    if (!day.isValid() || !time.isValid())
        return {};
    return QDateTime(day, time).toString(out).toStdString();
}

// Lists the rows whose company name is already stored, in file order. Rows are compared with the
// store and not with each other: a stored name that stands in two rows is listed twice, a new name
// in two rows not at all.
Result<DuplicateSearch> FindDuplicateRows(CompanyStore& companies, const QString& path, const QString& table,
                                          const ColumnMapping& mapping, bool titleRow,
                                          const ImportHooks& hooks) {
    if (const MappingProblem problem = CheckMapping(mapping); !problem.ok())
        return Status::Error(path, MappingProblemReason(problem));
    const int nameColumn = TargetsOf(mapping).nameColumn();
    Result<std::unique_ptr<RowSource>> source = OpenImportSource(path, table);
    if (!source)
        return source.status();
    DataRows rows(**source, titleRow, IsDatabase(KindOfImportFile(path)));
    DuplicateSearch search;
    std::vector<QString> names;
    std::vector<DuplicateRow> candidates;
    ExportRow row;
    std::string scratch;
    while (true) {
        // A cancelled search is a successful result with the flag set and no rows, unlike a
        // cancelled preview, which is an error.
        if (hooks.cancelled()) {
            search.cancelled = true;
            return search;
        }
        const RowSource::Fetch f = rows.next(row);
        if (f == RowSource::Fetch::End)
            break;
        if (f == RowSource::Fetch::Failed)
            return Status::Error(path, QString::fromStdString((*source)->error()));
        if (hooks.progress && rows.number() % kProgressEvery == 0)
            hooks.progress(rows.number());
        // A row that ends before the name column has no name to compare. The import deals with
        // such rows itself.
        if (static_cast<std::size_t>(nameColumn) >= row.size())
            continue;
        const std::string_view name = ValueText(row[static_cast<std::size_t>(nameColumn)], scratch);
        if (name.empty())
            continue;
        const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        // The row number is kept beside the name, since rows without a name leave gaps and a
        // position in the list would not lead back to the file.
        candidates.push_back({rows.number(), text});
        names.push_back(text);
    }
    if (hooks.progress)
        hooks.progress(rows.number());
    // All names are asked for in one call after the file has been read, not one by one for each
    // row.
    const Result<std::vector<QString>> stored = companies.storedNames(names);
    if (!stored)
        return stored.status();
    // A set keeps the comparison below quick when both lists are long.
    const QSet<QString> found(stored->begin(), stored->end());
    for (DuplicateRow& c : candidates) {
        if (found.contains(c.name))
            search.rows.push_back(std::move(c));
    }
    return search;
}

QString ImportLogType(ImportFileKind kind) {
    return IsDatabase(kind) ? QStringLiteral("从Access文件中导入数据")
                            : QStringLiteral("从Excel文件中导入数据");
}

// Parts with a count of zero are left out, apart from the imported and skipped numbers in the
// first sentence.
QString ImportDoneText(const ImportOutcome& outcome) {
    QString text = QStringLiteral("导入数据完成!\n导入%1条记录，跳过%2条记录")
                       .arg(outcome.imported)
                       .arg(outcome.skipped);
    if (outcome.replaced > 0)
        text += QStringLiteral("，替换%1条重复记录").arg(outcome.replaced);
    // The index is turned back into a SkipReason, so the enum's values must run from 0 without
    // gaps and kSkipReasonCount must match them.
    for (std::size_t r = 0; r < kSkipReasonCount; ++r) {
        if (outcome.skippedFor[r] > 0)
            text += QStringLiteral("\n%1：%2条")
                        .arg(SkipReasonText(static_cast<SkipReason>(r)))
                        .arg(outcome.skippedFor[r]);
    }
    if (outcome.unknownCategories > 0)
        text += QStringLiteral("\n%1个分类名称未找到，记为0").arg(outcome.unknownCategories);
    return text;
}

namespace {

// Everything that can fail without touching the records comes first: mapping, names, defaults and
// opening the file. After beginImport the old records are deleted and the rows inserted; each
// return before the commit leaves the import uncommitted.
Result<ImportOutcome> RunImport(Store& store, const ImportRequest& request, const ImportHooks& hooks) {
    const QString& path = request.path;
    if (const MappingProblem problem = CheckMapping(request.mapping); !problem.ok())
        return Status::Error(path, MappingProblemReason(problem));
    const Targets targets = TargetsOf(request.mapping);

    // The names of categories and dictionary values, read before the import's transaction.
    Result<NameIds> industries = CategoryIds(store.engines(), CategoryTable::Industry);
    if (!industries)
        return industries.status();
    Result<NameIds> regions = CategoryIds(store.engines(), CategoryTable::Region);
    if (!regions)
        return regions.status();
    Result<NameIds> sizes = DictionaryIds(store.dictionary(), kEnterpriseSizeKind);
    if (!sizes)
        return sizes.status();
    Result<NameIds> economicTypes = DictionaryIds(store.dictionary(), kEconomicTypeKind);
    if (!economicTypes)
        return economicTypes.status();
    // The id 0 stands for no default and is not checked. Any other id must exist, or the import is
    // refused before a row is read.
    const std::pair<int, const NameIds*> defaults[] = {{request.industryId, &*industries},
                                                       {request.sizeId, &*sizes},
                                                       {request.economicTypeId, &*economicTypes}};
    const char* const defaultNames[] = {"industry category", "enterprise size", "economic category"};
    for (std::size_t i = 0; i < std::size(defaults); ++i) {
        if (defaults[i].first != 0 && !defaults[i].second->hasId(defaults[i].first))
            return Status::Error(path, QStringLiteral("there is no %1 %2")
                                           .arg(QString::fromLatin1(defaultNames[i]))
                                           .arg(defaults[i].first));
    }

    // The values every record takes from the request: the defaults of fields no column fills.
    Company base;
    // A default applies only when no column is mapped to the field. With a mapped column an empty
    // cell stays empty and does not take the default.
    if (!targets.fills(CompanyField::Industry) && request.industryId > 0) {
        base[CompanyField::Industry] = std::to_string(request.industryId);
        // The industry is stored twice, as an id and as the text shown, so a default has to set
        // both.
        base[CompanyField::IndustryText] = industries->nameOf(request.industryId).toStdString();
    }
    if (!targets.fills(CompanyField::Size) && request.sizeId > 0)
        base[CompanyField::Size] = std::to_string(request.sizeId);
    if (!targets.fills(CompanyField::EconomicType) && request.economicTypeId > 0)
        base[CompanyField::EconomicType] = std::to_string(request.economicTypeId);

    // Opened before the import begins, so that an unreadable file never starts one.
    Result<std::unique_ptr<RowSource>> source = OpenImportSource(path, request.table);
    if (!source)
        return source.status();
    Result<std::unique_ptr<RecordImport>> import = store.companies().beginImport();
    if (!import)
        return import.status();

    ImportOutcome outcome;
    // Must come before the first insert: deleting by name afterwards would also remove the new
    // records of these names. It belongs to the same import, so the old records are lost only if
    // the commit succeeds.
    const Result<long long> replaced = (*import)->deleteNamed(request.replacedNames);
    if (!replaced)
        return replaced.status();
    outcome.replaced = *replaced;

    // Every skip is counted and passed to the hook, but only the first kListedSkips are kept in
    // the outcome, which bounds its size for a file full of bad rows. The hook sees the entry
    // before it is moved into the list.
    auto skip = [&](long long row, SkipReason reason, QString detail) {
        ++outcome.skipped;
        ++outcome.skippedFor[static_cast<std::size_t>(reason)];
        SkippedRow skipped{row, reason, std::move(detail)};
        if (hooks.skipped)
            hooks.skipped(skipped);
        if (outcome.skippedRows.size() < ImportOutcome::kListedSkips)
            outcome.skippedRows.push_back(std::move(skipped));
    };
    // The id of a category or dictionary name; 0 (counted) for a name nothing has.
    auto idOf = [&](const NameIds& ids, std::string_view text) -> std::string {
        if (text.empty())
            return {};
        if (const auto id = ids.find(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))))
            return std::to_string(*id);
        // Counts occurrences, not different names: one unknown name in five rows adds 5.
        ++outcome.unknownCategories;
        return "0";
    };

    DataRows rows(**source, request.titleRow, IsDatabase(KindOfImportFile(path)));
    ExportRow row;
    std::string scratch;
    Company record;
    while (true) {
        // Asked before each row. The outcome still carries the counts reached so far, so a caller
        // must look at the flag before it takes them as imported.
        if (hooks.cancelled()) {
            outcome.cancelled = true;
            return outcome;  // the import's end rolls it back
        }
        const RowSource::Fetch f = rows.next(row);
        if (f == RowSource::Fetch::End)
            break;
        if (f == RowSource::Fetch::Failed)
            return Status::Error(path, QString::fromStdString((*source)->error()));
        const long long number = rows.number();
        if (hooks.progress && number % kProgressEvery == 0)
            hooks.progress(number);

        // Every row starts again from the defaults, so no value of the previous record can carry
        // over.
        record = base;
        bool any = false;
        std::optional<std::string> badDate;
        // The row and the mapping may differ in length. Columns without a mapping are ignored, and
        // mapped columns the row lacks stay as in base.
        const std::size_t n = std::min(row.size(), targets.columns.size());
        for (std::size_t j = 0; j < n; ++j) {
            const Target& target = targets.columns[j];
            if (target.kind == Target::Nothing)
                continue;
            const std::string_view text = ValueText(row[j], scratch);
            if (text.empty())
                continue;
            // Only mapped columns count: a row whose text stands entirely in ignored columns is
            // skipped as empty.
            any = true;
            // A bad date does not end the row at once. Its text is kept for the report while the
            // other cells are read, since the checks after the loop need to know whether there is
            // a name.
            if (target.kind == Target::LoadDate) {
                record.loadDate = LoadDateOf(text);
                if (record.loadDate.empty())
                    badDate = std::string(text);
                continue;
            }
            std::string& value = record[target.field];
            switch (target.field) {
                case CompanyField::Postcode:
                    value = PaddedPostcode(text);
                    break;
                case CompanyField::Industry: {
                    // An unknown industry gets the id 0, yet its text is kept in the next step and
                    // is not lost.
                    value = idOf(*industries, text);
                    // The industry shown: the category's name, or the text when none has it.
                    record[CompanyField::IndustryText] = std::string(text);
                    break;
                }
                case CompanyField::Region:
                    value = idOf(*regions, text);
                    break;
                case CompanyField::Size:
                    value = idOf(*sizes, text);
                    break;
                case CompanyField::EconomicType:
                    value = idOf(*economicTypes, text);
                    break;
                default:
                    value.assign(text);
                    break;
            }
        }
        // The order of the checks decides which reason is reported: a row with neither a name nor
        // a valid date counts as having no name.
        if (!any) {
            skip(number, SkipReason::EmptyRow, {});
            continue;
        }
        if (record[CompanyField::Name].empty()) {
            skip(number, SkipReason::NoName, {});
            continue;
        }
        if (badDate) {
            skip(number, SkipReason::BadLoadDate, QString::fromStdString(*badDate));
            continue;
        }
        // An error status ends the whole import, while a record the database merely refuses comes
        // back as not stored and costs only its own row.
        const Result<ImportInsert> inserted = (*import)->insert(record);
        if (!inserted)
            return inserted.status();
        if (inserted->stored)
            ++outcome.imported;
        else
            skip(number, SkipReason::Refused, inserted->refusal);
    }
    if (hooks.progress)
        hooks.progress(rows.number());
    // The last step, reached only after all rows have been read without an error. The log entry is
    // handed over with the commit.
    if (Status committed =
            (*import)->commit({ImportLogType(KindOfImportFile(path)), {}, QDateTime::currentDateTime()});
        !committed.ok())
        return committed;
    return outcome;
}

}  // namespace

// A failure is logged here once, whichever step of RunImport it came from. A cancelled import is a
// successful result and is not logged as a failure.
Result<ImportOutcome> ImportRecords(Store& store, const ImportRequest& request, const ImportHooks& hooks) {
    Result<ImportOutcome> outcome = RunImport(store, request, hooks);
    if (!outcome)
        qCWarning(logRecords).noquote() << "import failed, nothing imported:" << outcome.status().message();
    return outcome;
}

}  // namespace torvane

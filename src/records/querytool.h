// The rules of the query tool's main window, its find window and its record editor, apart from the
// windows: the grid's columns and their captions, the column choice kept in the setting "showfield",
// the search panel's conditions, paging by id bounds, and finding and replacing text in one field.
//
// Paging: a page is at most kToolPageSize records found by an id bound from the page shown (never
// by skipping rows), read forward (ascending ids) or backward (descending ids). The last page is
// the kToolPageSize highest ids, not the remainder of a division.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QDate>
#include <QString>
#include <QStringList>

#include "export/exportfile.h"
#include "records/recordquery.h"
#include "records/recordview.h"
#include "store/company.h"
#include "store/store.h"

namespace torvane {

// --- captions and columns ------------------------------------------------------------------------

// The caption of the company name, always shown and the key of duplicate checks.
inline constexpr char kToolNameCaption[] = "单位名称";

// The cominfo column of a caption of the query tool ("单位名称" → "name", "录入时期" → "loaddate"),
// from the one field table; empty for a caption the table does not hold.
std::string ToolColumnOfCaption(const QString& caption);
// The caption of a cominfo column; empty for a column without one.
QString ToolCaptionOfColumn(std::string_view column);

// The grid's columns in display order, each with the grid's caption. Columns the company record
// does not hold are left out.
std::vector<RecordModelColumn> ToolGridColumns();
// The cominfo column a grid column shows ("loaddate" for the load date).
std::string ToolColumnName(const CompanyListColumn& column);

// "showfield": the captions of the columns shown besides the name, each followed by a comma.
// A column is shown when it is the name or its caption occurs in the stored text.
bool ShownByShowField(const QString& caption, const QString& showField);
QString ShowFieldValue(const QStringList& checkedCaptions);

// --- the search panel "查询选项" -------------------------------------------------------------------

struct ToolSearch {
    // The text conditions in the order the panel shows them.
    enum Text { Name, Contact, Position, Tel, Scope, Address, Source, kTextCount };
    std::array<QueryField, kTextCount> texts;
    // "搜索时间": loaddate from `from` at 0:00 through the midnight that follows `to`.
    bool timeTicked = false;
    QDate from, to;

    QueryField& operator[](Text t) { return texts[static_cast<size_t>(t)]; }
    const QueryField& operator[](Text t) const { return texts[static_cast<size_t>(t)]; }
};
// The check box of a text condition: "单位名称", "联系人", "职务", "联系电话", "经营范围", "单位地址",
// "数据来源".
QString ToolSearchCaption(ToolSearch::Text text);
// The ticked conditions: loaddate within the bounds, each ticked text contained in its column
// (a ticked box with an empty text asks nothing). Values are bound, never statement text.
CompanyFilter ToolSearchFilter(const ToolSearch& search);

// --- paging ---------------------------------------------------------------------------------------

inline constexpr int kToolPageSize = 1000;

class ToolPager {
public:
    enum class Outcome {
        Shown,         // a page was read (possibly empty)
        AlreadyFirst,  // "已经是第一页了": nothing changed
        AlreadyLast,   // "已经是最后一页了": nothing changed
        Failed,        // the records could not be read: error() says why
    };

    // store and log outlive the pager.
    ToolPager(CompanyStore& store, LogStore& log);

    // "查询(&S)": page 1 with no id bound, in the direction of the last page move.
    Outcome search(const ToolSearch& search);
    // "第一页", "前一页", "后一页", "最后页" under the conditions given.
    Outcome firstPage(const ToolSearch& search);
    Outcome previousPage(const ToolSearch& search);
    Outcome nextPage(const ToolSearch& search);
    Outcome lastPage(const ToolSearch& search);

    // The rows of the page in the order read (ascending ids forward, descending backward).
    const std::vector<Company>& rows() const { return rows_; }
    int page() const { return page_; }
    int pageCount() const { return pageCount_; }
    long long rowCount() const { return rowCount_; }
    long long lowestId() const { return lowestId_; }
    long long highestId() const { return highestId_; }
    long long largestId() const { return largestId_; }
    long long smallestId() const { return smallestId_; }
    bool backward() const { return backward_; }
    // "第 " page "/" page count " 页".
    QString pageLabel() const;
    // "共[" row count "]条记录".
    QString countText() const;
    // Why the last read failed.
    const Status& error() const { return error_; }
    // The last page was read, but the operation log could not be told so (ok otherwise).
    const Status& logFailure() const { return logFailure_; }

private:
    Outcome run(const ToolSearch& search, bool bounded);

    CompanyStore& store_;
    LogStore& log_;
    std::vector<Company> rows_;
    long long lowestId_ = 0, highestId_ = 0;
    bool backward_ = false;
    bool inclusive_ = false;  // the bound operator "="
    int page_ = 0, pageCount_ = 0;
    long long rowCount_ = 0, largestId_ = 0, smallestId_ = 0;
    Status error_, logFailure_;
};

// The operation-log type of a page shown: "查询数据[" n "]条记录".
QString SearchLogType(long long rows);

// --- find and replace -----------------------------------------------------------------------------

// The fields "查找字段：" offers, by caption: 单位名称, 联系人, 职务, 手机, 电话, 传真, 地址, 邮政编码,
// 网址, 电子邮件, 数据来源, 简介.
QStringList FindFieldCaptions();

// The matches of a text in one field, in the order of the grid's rows (the column it is sorted by;
// id order when it is not sorted), and the step through them.
class RecordFinder {
public:
    explicit RecordFinder(CompanyStore& store) : store_(store) {}

    enum class Step { Found, NoneLeft, Failed };
    // "查找(&F)": a new text or field finds the matches afresh and gives the first; the same text
    // and field give the next match. sortBy is the grid's sort column (nullopt: not sorted).
    Step findNext(const QString& text, CompanyField field, const std::optional<CompanyListColumn>& sortBy,
                  Qt::SortOrder order);
    // "替换全部": the matches (found afresh when text or field changed), from the first.
    Step findAll(const QString& text, CompanyField field, const std::optional<CompanyListColumn>& sortBy,
                 Qt::SortOrder order);

    // The match found by findNext.
    long long currentId() const {
        return current_ >= 0 && current_ < static_cast<int>(matches_.size())
                   ? matches_[static_cast<size_t>(current_)]
                   : 0;
    }
    const std::vector<long long>& matches() const { return matches_; }
    const Status& error() const { return error_; }

private:
    bool refresh(const QString& text, CompanyField field, const std::optional<CompanyListColumn>& sortBy,
                 Qt::SortOrder order);

    CompanyStore& store_;
    QString text_;
    std::optional<CompanyField> field_;
    std::vector<long long> matches_;
    int current_ = -1;
    Status error_;
};

// The value with every occurrence of the text replaced, case-sensitively.
QString ReplacedText(const QString& value, const QString& text, const QString& replacement);

// --- export of the page -----------------------------------------------------------------------------

// "导出为Excel文件": the records in the order given (the page as read), one spreadsheet column per
// column given, headed by its caption; every value a text cell, written as stored. The kind of file
// (.xls, .xlsx) follows the extension. A page without records writes a header row alone.
ExportResult ExportToolPage(const std::vector<Company>& records,
                            const std::vector<RecordModelColumn>& columns, const QString& path);
// The operation-log type of that export.
inline constexpr char kToolExportLogType[] = "导出数据到Excel文件";

}  // namespace torvane

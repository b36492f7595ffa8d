// The company record: one row of table cominfo. Every place that lists a company's fields (the
// crawl, the result list, the record views and their detail panel, the query form, the exports, the
// duplicate filter, mail and the query tool) takes them from the one field table below, and carries
// a company as one Company value.
//
// Column names are the database's own and stay short; docs/glossary.md explains them. In C++ the
// fields have the names of what they hold.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/rowsource.h"

namespace torvane {

// The text fields of a company, in the order of the result list's columns.
enum class CompanyField : int {
    Name,      // name      company name
    Tel,       // tel       telephone numbers
    Fax,       // fax       fax numbers
    Address,   // address   postal address
    Postcode,  // postcode  post code
    Contact,   // lxr       contact person
    Position,  // zw        the contact person's position
    Mobile,    // mobile    mobile numbers
    Scope,     // jyfw      business scope
    Email,     // email     e-mail addresses
    Url,       // url       the company's web address
    Profile,   // jj        company profile
    Source,    // notefrom  address of the page the record was cut from
    Extra1,    // cs1 … cs8 the eight additional fields ("附加1" … "附加8")
    Extra2,
    Extra3,
    Extra4,
    Extra5,
    Extra6,
    Extra7,
    Extra8,
    // The fields of the query tool (its grid, record editor and import); no engine cuts them and
    // the result list of a search does not show them.
    Industry,      // hyfl      industry category: hyb.id of main.jdb, 0 for none
    IndustryText,  // hyfl2     the industry as shown: the category's name, or the text imported
    Note,          // note      the user's remark
    Region,        // dq        region category: dqb.id of main.jdb, 0 for none
    Size,          // qygm      enterprise size: zd.id of a "企业规模" row, 0 for none
    EconomicType,  // jjlb      economic category: zd.id of an "经济类别" row, 0 for none
};
inline constexpr int kCompanyFieldCount = static_cast<int>(CompanyField::EconomicType) + 1;

// What the programs know of a field. A caption is empty where that use has no such field.
struct CompanyFieldInfo {
    CompanyField field;
    const char* column;          // the cominfo column
    const char* listCaption;     // column heading of the result list and the record views
    const char* headingCaption;  // heading of an exported spreadsheet's header row
    const char* exportCaption;   // caption in the export's field lists ("自定义导出字段")
    const char* detailCaption;   // label of the detail panel "客户信息"
    const char* queryCaption;    // check box of the query form "数据查询"
    const char* toolCaption;     // caption in the query tool (its grid, column chooser and import)
    const char* templateColumn;  // the engine column holding the field's cutting template
    int cutWidth;                // GBK width a cut value is limited to (0: not cut from a page)
    // Text, or Integer for the columns holding an id (stored as a number, 0 for none; a Company
    // carries it as its decimal digits).
    ColumnKind kind = ColumnKind::Text;
};

// The table, in CompanyField order.
const std::array<CompanyFieldInfo, kCompanyFieldCount>& CompanyFields();
inline const CompanyFieldInfo& FieldInfo(CompanyField field) {
    return CompanyFields()[static_cast<std::size_t>(field)];
}
inline CompanyField ExtraField(int n) {  // n from 1 to 8
    return static_cast<CompanyField>(static_cast<int>(CompanyField::Extra1) + n - 1);
}

// The field of a caption of the query tool (toolCaption: its grid, column chooser, find window and
// import); nullopt for any other text. "录入时期" names loaddate, which is no field: see
// kToolLoadDateCaption.
std::optional<CompanyField> FieldOfToolCaption(std::string_view caption);
inline constexpr char kToolLoadDateCaption[] = "录入时期";

// The field of a cominfo column, compared without regard to case; nullopt for the columns that are
// not fields of a company (id, engineid, loaddate, favid, …).
std::optional<CompanyField> FieldOfColumn(std::string_view column);

// Heading of a column in an exported spreadsheet, compared without case: the field's heading
// caption; any other column (also "cs7" and "cs8", "id", "loaddate") keeps its name in lower case.
std::string HeadingCaption(std::string_view column);

// A stored company name is cut to this GBK width.
inline constexpr int kStoredNameWidth = 150;

// One company. Text is UTF-8.
struct Company {
    long long id = 0;        // assigned by the database; 0 before the company is stored
    long long engineId = 0;  // the engine that found it
    std::string loadDate;    // when it was stored, "yyyy-MM-dd HH:mm"; empty before
    std::array<std::string, kCompanyFieldCount> fields;

    std::string& operator[](CompanyField f) { return fields[static_cast<std::size_t>(f)]; }
    const std::string& operator[](CompanyField f) const { return fields[static_cast<std::size_t>(f)]; }
    bool operator==(const Company&) const = default;
};

// A column of a company list: the result list of a search and the record views.
struct CompanyListColumn {
    enum Kind { Number, Field, EngineId, Id, LoadDate };
    Kind kind = Field;
    CompanyField field = CompanyField::Name;  // for Field
};
// "序号", the text fields up to the source, "引擎ID", ("流水号ID" with withId), then the additional
// fields "附加1" … "附加8" (the fields without a list caption are not listed).
const std::vector<CompanyListColumn>& CompanyListColumns(bool withId);
// The heading of a list column ("录入时期" for the load date).
const char* ListCaption(const CompanyListColumn& column);
// The text of a company in a list column; number is the row's "序号".
std::string ListText(const Company& company, const CompanyListColumn& column, long long number);

}  // namespace torvane

/*
 * Holds the one table that describes the fields of a company, and answers questions about fields
 * and list columns from it. Two lookups search the table by column name or by caption and yield a
 * field, while code that already has a field reaches its row by position. The columns of a company
 * list are built from the same rows, and a caller then passes each column to the caption and text
 * functions to draw headings and cells. The table and both column lists are built once, on first
 * use, and are constant afterwards, so references to them stay valid.
 */
#include "store/company.h"

#include "util/strings.h"

namespace torvane {

// FieldInfo uses the enum value as an index into this array, so the rows must stand in the order
// of CompanyField; a swapped row would silently give one field the captions and column of another.
// Rows that leave out the last member get ColumnKind::Text.
const std::array<CompanyFieldInfo, kCompanyFieldCount>& CompanyFields() {
    using F = CompanyField;
    // clang-format off
    static const std::array<CompanyFieldInfo, kCompanyFieldCount> kTable = {{
        // field        column      list        heading     export      detail          query       tool        template       cut
        {F::Name,     "name",     "公司名称", "公司名称", "公司名称", "公司名称：",   "公司名称", "单位名称", "comname",     150},
        {F::Tel,      "tel",      "联系电话", "联系电话", "联系电话", "联系电话：",   "联系电话", "电话",     "comtel",      50},
        {F::Fax,      "fax",      "传真",     "传真",     "传真号码", "传真号码：",   "传真号码", "传真",     "comfax",      50},
        {F::Address,  "address",  "联系地址", "地址",     "地址",     "通信地址：",   "通信地址", "地址",     "comaddress",  255},
        {F::Postcode, "postcode", "邮政编码", "邮编",     "邮编",     "邮政编码：",   "",         "邮政编码", "compostcode", 10},
        {F::Contact,  "lxr",      "联系人",   "联系人",   "联系人",   "联 系 人：",   "联 系 人", "联系人",   "comlxr",      30},
        {F::Position, "zw",       "职务",     "职务",     "职务",     "职    务：",   "职务",     "职务",     "comzw",       50},
        {F::Mobile,   "mobile",   "手机",     "手机",     "手机号码", "手    机：",   "手机",     "手机",     "commobile",   30},
        {F::Scope,    "jyfw",     "主营业务", "经营范围", "经营范围", "经营范围：",   "经营范围", "经营范围", "comjyfw",     150},
        {F::Email,    "email",    "邮件地址", "电子邮件", "邮件地址", "电子邮件：",   "Email",    "电子邮件", "comemail",    150},
        {F::Url,      "url",      "公司主页", "网址",     "网址",     "公司主页：",   "",         "网址",     "comurl",      200},
        {F::Profile,  "jj",       "简介",     "公司简介", "公司简介", "公司简介：",   "",         "简介",     "jj",          8000},
        {F::Source,   "notefrom", "来源",     "",         "数据来源", "信息来源：",   "数据来源", "数据来源", "",            0},
        {F::Extra1,   "cs1",      "附加1",    "附加1",    "",         "",             "",         "",         "cs1",         8000},
        {F::Extra2,   "cs2",      "附加2",    "附加2",    "",         "",             "",         "",         "cs2",         8000},
        {F::Extra3,   "cs3",      "附加3",    "附加3",    "",         "",             "",         "",         "cs3",         8000},
        {F::Extra4,   "cs4",      "附加4",    "附加4",    "",         "",             "",         "",         "cs4",         8000},
        {F::Extra5,   "cs5",      "附加5",    "附加5",    "",         "",             "",         "",         "cs5",         8000},
        {F::Extra6,   "cs6",      "附加6",    "附加6",    "",         "",             "",         "",         "cs6",         8000},
        {F::Extra7,   "cs7",      "附加7",    "",         "",         "",             "",         "",         "cs7",         8000},
        {F::Extra8,   "cs8",      "附加8",    "",         "",         "",             "",         "",         "cs8",         8000},
        {F::Industry,     "hyfl",  "", "", "", "", "", "行业分类", "", 0, ColumnKind::Integer},
        {F::IndustryText, "hyfl2", "", "", "", "", "", "",         "", 0},
        {F::Note,         "note",  "", "", "", "", "", "备注",     "", 0},
        {F::Region,       "dq",    "", "", "", "", "", "地区",     "", 0, ColumnKind::Integer},
        {F::Size,         "qygm",  "", "", "", "", "", "企业规模", "", 0, ColumnKind::Integer},
        {F::EconomicType, "jjlb",  "", "", "", "", "", "经济类别", "", 0, ColumnKind::Integer},
    }};
    // clang-format on
    return kTable;
}

std::optional<CompanyField> FieldOfColumn(std::string_view column) {
    // Only the argument is lowered, so the column names in the table must be written in lower case
    // to be found.
    const std::string lower = AsciiLower(column);
    for (const CompanyFieldInfo& info : CompanyFields()) {
        if (lower == info.column)
            return info.field;
    }
    return std::nullopt;
}

std::optional<CompanyField> FieldOfToolCaption(std::string_view caption) {
    // Several rows have an empty tool caption; without this test an empty text would match the
    // first of them, Extra1.
    if (caption.empty())
        return std::nullopt;
    for (const CompanyFieldInfo& info : CompanyFields()) {
        if (caption == info.toolCaption)
            return info.field;
    }
    return std::nullopt;
}

// "TEL" gives "联系电话"; "CS7" is a field with an empty heading and "ID" is no field, so they give
// "cs7" and "id".
std::string HeadingCaption(std::string_view column) {
    const std::string lower = AsciiLower(column);
    if (auto field = FieldOfColumn(lower)) {
        const char* heading = FieldInfo(*field).headingCaption;
        if (*heading)
            return heading;
    }
    return lower;
}

// Without ids the list has 23 columns: the number, 13 fields from Name to Source, the engine id
// and the 8 additional fields. With ids it has 24.
const std::vector<CompanyListColumn>& CompanyListColumns(bool withId) {
    static const auto make = [](bool id) {
        std::vector<CompanyListColumn> columns;
        // Name is only a filler here, as for the other kinds that are not Field; the field is read
        // for Field columns alone.
        columns.push_back({CompanyListColumn::Number, CompanyField::Name});
        for (const CompanyFieldInfo& f : CompanyFields()) {
            // Tested before the row's own column is added, so the id columns land between Source
            // and Extra1. Moving Extra1 in the table moves them too.
            if (f.field == CompanyField::Extra1) {
                columns.push_back({CompanyListColumn::EngineId, CompanyField::Name});
                if (id)
                    columns.push_back({CompanyListColumn::Id, CompanyField::Name});
            }
            if (*f.listCaption)
                columns.push_back({CompanyListColumn::Field, f.field});
        }
        return columns;
    };
    // Both variants are built on the first call, whichever is asked for.
    static const std::vector<CompanyListColumn> plain = make(false);
    static const std::vector<CompanyListColumn> withIds = make(true);
    return withId ? withIds : plain;
}

const char* ListCaption(const CompanyListColumn& column) {
    switch (column.kind) {
        case CompanyListColumn::Number:
            return "序号";
        case CompanyListColumn::EngineId:
            return "引擎ID";
        case CompanyListColumn::Id:
            return "流水号ID";
        case CompanyListColumn::LoadDate:
            return "录入时期";
        case CompanyListColumn::Field:
            break;
    }
    // Reached only for Field columns, the one case that leaves the switch without returning.
    return FieldInfo(column.field).listCaption;
}

// The row number comes from the caller because a Company doesn't hold its place in a list. A
// company not yet stored shows "0" as its id and an empty load date.
std::string ListText(const Company& company, const CompanyListColumn& column, long long number) {
    switch (column.kind) {
        case CompanyListColumn::Number:
            return std::to_string(number);
        case CompanyListColumn::EngineId:
            return std::to_string(company.engineId);
        case CompanyListColumn::Id:
            return std::to_string(company.id);
        case CompanyListColumn::LoadDate:
            return company.loadDate;
        case CompanyListColumn::Field:
            break;
    }
    return company[column.field];
}

}  // namespace torvane

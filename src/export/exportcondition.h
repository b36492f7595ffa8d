// What an export writes: the record condition of the export dialog "导出数据" and of
// `torvane-cli records export` as data, turned into a record filter (values bound by the store,
// never SQL text), and the field lists of "导出字段：" turned into cominfo columns.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

#include "store/store.h"

namespace torvane {

struct ExportCondition {
    // "导出网站："
    enum class Sites {
        All,       // "全部引擎": every record
        Category,  // "当前分类": the records of the engines of the category
        Engine,    // "当前引擎": the records of one engine
        Picked,    // "指定引擎": the records of the engines picked
    };
    // "数据范围："
    enum class Range {
        All,    // "全部数据"
        New,    // "最新数据": records not exported yet
        Today,  // "当天搜索数据": records stored today
    };

    Sites sites = Sites::All;
    Range range = Range::All;
    long long engineId = 0;  // Engine
    // Category: an industry id above 0, or a region id above 0; both -1 for the keyword engines;
    // a region id of -2 for the engines of the scheduled search; both 0 when no category is
    // selected (every record).
    int industryId = 0;
    int regionId = 0;
    std::vector<long long> pickedIds;  // Picked
    // A record set given as it stands (the query result shown, or a favourites folder): sites and
    // range do not apply.
    std::optional<CompanyFilter> records;
};

// The filter of a condition. The engines of a category are read from the store (the scheduled
// search's from teskEngineId); a category without engines selects no record. today is the day
// of "当天搜索数据".
Result<CompanyFilter> ExportFilter(EngineStore& engines, const ExportCondition& condition,
                                   const QString& teskEngineId, const QDate& today);

// The entry of "导出字段：" that exports every column of cominfo.
inline constexpr char kAllFieldsEntry[] = "全部字段";
// The entries "导出字段：" starts with: "全部字段", "公司名称", "联系电话", "手机号码", "传真号码",
// "邮件地址".
QStringList DefaultFieldEntries();
// The thirteen captions of the field picker "自定义导出字段", in its order.
QStringList ExportFieldCaptions();
// The columns of a field list: "全部字段" gives none (every column of cominfo); otherwise the
// comma-separated captions of ExportFieldCaptions, each turned into its column. nullopt, with the
// caption in *unknown, when a caption is not one of them.
std::optional<std::vector<std::string>> ExportColumnsOf(const QString& fieldList, QString* unknown = nullptr);

}  // namespace torvane

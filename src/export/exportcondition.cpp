/*
 * Turns an export condition into a record filter, and a field list into column names. In
 * ExportFilter a ready record set wins outright; otherwise the site choice sets the engine part of
 * the filter and the range choice is added to it. ExportColumnsOf looks captions up in the same
 * kPickerOrder table that ExportFieldCaptions lists them from, so the captions offered and the
 * captions accepted cannot drift apart.
 */
#include "export/exportcondition.h"

namespace torvane {
namespace {

// The fields of the export's field list, in the order the field picker shows them.
constexpr CompanyField kPickerOrder[] = {
    CompanyField::Name,   CompanyField::Contact, CompanyField::Position, CompanyField::Tel,
    CompanyField::Fax,    CompanyField::Mobile,  CompanyField::Address,  CompanyField::Postcode,
    CompanyField::Scope,  CompanyField::Email,   CompanyField::Url,      CompanyField::Profile,
    CompanyField::Source,
};

QString ExportCaption(CompanyField field) {
    return QString::fromUtf8(FieldInfo(field).exportCaption);
}

}  // namespace

Result<CompanyFilter> ExportFilter(EngineStore& engines, const ExportCondition& condition,
                                   const QString& teskEngineId, const QDate& today) {
    if (condition.records)
        return *condition.records;
    CompanyFilter filter;
    switch (condition.sites) {
        case ExportCondition::Sites::All:
            break;
        case ExportCondition::Sites::Engine:
            filter.engineId = condition.engineId;
            break;
        case ExportCondition::Sites::Picked:
            filter.engineIds = condition.pickedIds;
            break;
        case ExportCondition::Sites::Category: {
            const int hy = condition.industryId;
            const int dq = condition.regionId;
            std::optional<EngineListSpec> spec;
            // The pair (-1, -1) means the keyword engines. (0, -2) goes to CategoryListSpec
            // because of the region alone, and (0, 0) matches neither test, so spec stays empty
            // and no engine limit is set.
            if (hy == -1 && dq == -1)
                spec = KeywordListSpec();
            else if (hy > 0 || dq > 0 || dq == -2)
                spec = CategoryListSpec(hy, dq, teskEngineId);
            if (!spec)
                break;  // no category selected: every record
            const Result<std::vector<int>> ids = engines.idsOf(*spec);
            if (!ids)
                return ids.status();
            // Assigned even when ids is empty: a category without engines has to select no record,
            // whereas leaving engineIds untouched, as the break above does, selects every record.
            filter.engineIds = std::vector<long long>(ids->begin(), ids->end());
            break;
        }
    }
    switch (condition.range) {
        case ExportCondition::Range::All:
            break;
        case ExportCondition::Range::New:
            filter.notExported = true;
            break;
        case ExportCondition::Range::Today:
            filter.loadedOn = today;
            break;
    }
    return filter;
}

QStringList DefaultFieldEntries() {
    QStringList entries{QString::fromUtf8(kAllFieldsEntry)};
    for (CompanyField f : {CompanyField::Name, CompanyField::Tel, CompanyField::Mobile, CompanyField::Fax,
                           CompanyField::Email})
        entries << ExportCaption(f);
    return entries;
}

QStringList ExportFieldCaptions() {
    QStringList captions;
    for (CompanyField f : kPickerOrder)
        captions << ExportCaption(f);
    return captions;
}

std::optional<std::vector<std::string>> ExportColumnsOf(const QString& fieldList, QString* unknown) {
    std::vector<std::string> columns;
    // Only the whole list is compared with this entry, and the empty result stands for every
    // column.
    if (fieldList.trimmed() == QString::fromUtf8(kAllFieldsEntry))
        return columns;
    // The split keeps empty parts, so a trailing comma adds an empty caption that is looked up
    // like the others. A caption given twice yields its column twice.
    for (const QString& part : fieldList.split(QLatin1Char(','))) {
        const QString caption = part.trimmed();
        bool found = false;
        for (CompanyField f : kPickerOrder) {
            if (caption == ExportCaption(f)) {
                columns.emplace_back(FieldInfo(f).column);
                found = true;
                break;
            }
        }
        if (!found) {
            if (unknown)
                *unknown = caption;
            return std::nullopt;
        }
    }
    return columns;
}

}  // namespace torvane

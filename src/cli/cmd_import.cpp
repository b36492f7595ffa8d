// torvane-cli records import: the query tool's import of a worksheet or table, on the same core.
#include <QSet>

#include <iostream>

#include "cli/commands.h"
#include "import/recordimport.h"

namespace torvane::cli {
namespace {

// The prefix of the messages printed in this file, and of the skipped rows and warnings that do
// not end the command.
constexpr char kCommand[] = "torvane-cli records import";

int Fail(Context& ctx, const QString& message) {
    ctx.err << kCommand << ": " << message.toStdString() << "\n";
    return 1;
}

// "--map 1=单位名称,3=电话": the caption of each source column given, by its number from 1. An
// error text when the list is not of that form.
std::optional<ColumnMapping> ParseMapping(const std::string& text, std::string* error) {
    // Indexed by column number minus 1, with empty captions for columns not named: "1=单位名称,3=电话"
    // gives three entries, the second one empty.
    ColumnMapping mapping;
    // An empty part is refused as well, so a trailing comma or an empty list is an error and not
    // ignored.
    for (const QString& part : QString::fromStdString(text).split(QLatin1Char(','))) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        // A part without "=" takes the same path as a bad number. The upper limit of 10000 also
        // bounds how far the resize below can grow the list.
        const std::optional<long long> column =
            equals < 0 ? std::nullopt : ParseWholeNumber(part.left(equals).trimmed().toStdString(), 1, 10000);
        if (!column) {
            *error = "--map: \"" + part.toStdString() + "\" is not COLUMN=CAPTION (COLUMN a number from 1)";
            return std::nullopt;
        }
        const auto index = static_cast<std::size_t>(*column - 1);
        if (mapping.size() <= index)
            mapping.resize(index + 1);
        if (!mapping[index].isEmpty()) {
            *error = "--map: column " + std::to_string(*column) + " is given twice";
            return std::nullopt;
        }
        // The split is at the first "=", so any further "=" belongs to the caption. Spaces around
        // the number and the caption are dropped.
        mapping[index] = part.mid(equals + 1).trimmed();
    }
    return mapping;
}

void ReportSkipped(Context& ctx, const SkippedRow& row) {
    ctx.err << kCommand << ": row " << row.row << ": " << SkipReasonCode(row.reason);
    if (!row.detail.isEmpty())
        ctx.err << ": " << row.detail.toStdString();
    ctx.err << "\n";
}

// Works in stages: read the options, check the file kind, open the store, settle and check the
// column mapping, collect the names to replace, then import. Each stage returns on failure, so
// ImportRecords runs only with a mapping that CheckMapping accepted.
int Import(Context& ctx, const Values& values) {
    ImportRequest request;
    request.path = QString::fromStdString(values.Text("FILE"));
    // One field serves both options, which exclude each other in the command's declaration, so
    // choosing --sheet first never hides a given --table.
    request.table =
        QString::fromStdString(values.Given("--sheet") ? values.Text("--sheet") : values.Text("--table"));
    request.titleRow = values.Given("--title-row");
    // 0 stands for "not given" in these three ids; it cannot be typed, because the options accept
    // ids from 1.
    request.industryId = static_cast<int>(values.Integer("--industry", 0));
    request.sizeId = static_cast<int>(values.Integer("--size", 0));
    request.economicTypeId = static_cast<int>(values.Integer("--economic", 0));
    if (values.Given("--map")) {
        std::string error;
        std::optional<ColumnMapping> mapping = ParseMapping(values.Text("--map"), &error);
        // A malformed --map is an error of the command line, so it is refused through the command
        // path (program, records, import) and not through Fail.
        if (!mapping)
            return RefuseCommandLine({&kProgram, &kRecords, &kRecordsImport}, error, ctx);
        request.mapping = std::move(*mapping);
    }
    if (KindOfImportFile(request.path) == ImportFileKind::None)
        return Fail(
            ctx, QStringLiteral("%1: the file must end in .xls, .xlsx, .csv, .db or .mdb").arg(request.path));

    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    // Needed even with --map, because the number of titles is the number of columns the mapping is
    // checked against.
    const Result<std::vector<QString>> titles = ImportTitles(request.path, request.table);
    if (!titles)
        return Fail(ctx, titles.status().message());
    // Titles are matched whether or not --title-row was given; that option is passed on separately
    // in request.titleRow.
    if (!values.Given("--map")) {
        request.mapping = MappingFromTitles(*titles);
    } else if (request.mapping.size() > titles->size()) {
        // The mapping's size is the highest column named: --map 1=单位名称,5=电话 on a file of 3 columns
        // has size 5 and is refused.
        return Fail(ctx, QStringLiteral("%1: --map names column %2, but the file has %3 columns")
                             .arg(request.path)
                             .arg(request.mapping.size())
                             .arg(titles->size()));
    }
    if (const MappingProblem problem = CheckMapping(request.mapping); !problem.ok()) {
        switch (problem.kind) {
            case MappingProblem::NotACaption:
                return Fail(ctx, QStringLiteral("column %1: \"%2\" is no field caption (captions: %3)")
                                     .arg(problem.column)
                                     .arg(problem.caption, ImportFieldCaptions().join(QLatin1Char(','))));
            case MappingProblem::SameCaption:
                return Fail(ctx, QStringLiteral("columns %1 and %2 are both mapped to %3")
                                     .arg(problem.column)
                                     .arg(problem.otherColumn)
                                     .arg(problem.caption));
            // The hint to give --map is added only when the titles were used, as it would not help
            // someone who already gave one.
            case MappingProblem::NoName:
            case MappingProblem::None:
                return Fail(
                    ctx, QStringLiteral("no column is mapped to %1%2")
                             .arg(QString::fromUtf8(kNameCaption),
                                  values.Given("--map")
                                      ? QString()
                                      : QStringLiteral(" (the first row holds no such title: give --map)")));
        }
    }
    Store& store = ctx.app->store();
    // The search gets the same path, table, mapping and title-row flag as the import, so both read
    // the file alike. Nothing is deleted here; the names travel in the request.
    if (values.Given("--replace-duplicates")) {
        const Result<DuplicateSearch> duplicates = FindDuplicateRows(
            store.companies(), request.path, request.table, request.mapping, request.titleRow);
        if (!duplicates)
            return Fail(ctx, duplicates.status().message());
        // A name that occurs in several rows is passed on once. The set only answers "seen
        // before", while the list keeps the order of first appearance.
        QSet<QString> names;
        for (const DuplicateRow& row : duplicates->rows) {
            if (!names.contains(row.name)) {
                names.insert(row.name);
                request.replacedNames.push_back(row.name);
            }
        }
    }
    ImportHooks hooks;
    // Captures ctx by reference, which holds because the hooks live no longer than this call.
    hooks.skipped = [&ctx](const SkippedRow& row) { ReportSkipped(ctx, row); };
    const Result<ImportOutcome> outcome = ImportRecords(store, request, hooks);
    if (!outcome)
        return Fail(ctx, outcome.status().message());
    // Unmatched names are a warning only: the command still ends with exit 0.
    if (outcome->unknownCategories > 0)
        ctx.err << kCommand << ": warning: " << outcome->unknownCategories
                << " category names matched no category or dictionary value and were stored as 0\n";
    if (outcome->replaced > 0)
        ctx.out << "replaced " << outcome->replaced << " stored records of the same names\n";
    // Printed after the line on replaced records, so that this summary stays the last line of
    // output. Skipped rows do not change the exit code.
    ctx.out << "imported " << outcome->imported << ", skipped " << outcome->skipped << "\n";
    return 0;
}

}  // namespace

// The sheet and table options exclude each other because Import stores both in one field.
const Command kRecordsImport{
    .name = "import",
    .summary = "import companies from a spreadsheet, .csv or database file",
    .description =
        "Stores one company per row of a worksheet (.xls, .xlsx), a .csv file (UTF-8 or GB18030) or a\n"
        "table of a database file (.db, .mdb), each column mapped to a record field by its caption:\n"
        "--map 1=单位名称,3=电话 maps by column number (from 1); without it, titles of the first row (the\n"
        "field names of a table) that equal captions map themselves. One column must map to 单位名称.\n"
        "--title-row leaves the first row of a sheet out of the records. 行业分类 and 地区 texts become\n"
        "their category ids, 企业规模 and 经济类别 texts their dictionary ids (0 when none has the name);\n"
        "--industry, --size and --economic give the ids for records without such a column. With\n"
        "--replace-duplicates, stored companies with a name of the file are deleted, in the same\n"
        "transaction as the import. Rows that cannot be stored are named on the error stream with their\n"
        "row number and reason; the output ends with \"imported N, skipped M\" (exit 0). When the file\n"
        "cannot be read or the mapping is refused, nothing is stored (exit 1).\n",
    .options = {TextOption("--sheet", "NAME", "the worksheet to import (default: the first)"),
                TextOption("--table", "NAME", "the table to import (default: the first)"),
                FlagOption("--title-row", "the first row holds titles, not a company"),
                TextOption("--map", "COLUMN=CAPTION,...", "map source columns to field captions"),
                IntegerOption("--industry", "ID", 1, kMaxId, "industry category for every record"),
                IntegerOption("--size", "ID", 1, kMaxId, "enterprise size (dictionary id) for every record"),
                IntegerOption("--economic", "ID", 1, kMaxId,
                              "economic category (dictionary id) for every record"),
                FlagOption("--replace-duplicates", "delete stored companies with a name the file holds")},
    .arguments = {TextArgument("FILE")},
    .exclusive = {{.options = {"--sheet", "--table"}}},
    .run = Import,
};

}  // namespace torvane::cli

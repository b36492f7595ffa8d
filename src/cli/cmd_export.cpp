// torvane-cli records export and records list-export: the exports of the export dialog and the
// list exports of the main window, on the same core.
#include <QDate>
#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <iostream>

#include "cli/commands.h"
#include "export/exportcondition.h"
#include "export/recordexport.h"
#include "records/recordquery.h"

namespace torvane::cli {
namespace {

// Prints "torvane-cli records <command>: <message>" on the error stream; returns the exit code.
int Refuse(Context& ctx, const char* command, const QString& message, int rc) {
    // The return value is rc itself, so a caller can print and leave in one statement; Export and
    // ListExport pass 2 for a wrong command line and 1 for a failure after that.
    ctx.err << "torvane-cli records " << command << ": " << message.toStdString() << "\n";
    return rc;
}

// What an export ends with: the number of records written and the files (exit 0); that there was
// none (exit 0); or the failure, with the files a split export had replaced before it and those
// it left as they were (exit 1).
int Report(Context& ctx, const char* command, const ExportResult& result) {
    // Only Written and NoRecords return from inside the switch. The other statuses break out of it
    // to the failure output below, so a new failure status belongs with those cases.
    switch (result.status) {
        case ExportResult::Status::Written:
            ctx.out << result.written << " records\n";
            for (const QString& written : result.files)
                ctx.out << written.toStdString() << "\n";
            return 0;
        case ExportResult::Status::NoRecords:
            ctx.out << "no records: no file written\n";
            return 0;
        // ListExport answers NoKeyColumn itself before it calls Report, because its message quotes
        // the line template, which the result is not asked for here.
        case ExportResult::Status::NoKeyColumn:
        case ExportResult::Status::Cancelled:
        case ExportResult::Status::Failed:
            break;
    }
    // The codes that Refuse returns are dropped here and below, since up to three lines are
    // printed for one failure; the exit code is the return at the end.
    Refuse(ctx, command, result.error, 1);
    if (!result.files.isEmpty()) {
        Refuse(ctx, command,
               QStringLiteral("written before the failure: %1").arg(result.files.join(QStringLiteral(", "))),
               1);
        // Nested on purpose: the files left as they were are named only when some others were
        // written, which is when the user has to tell old files from new ones.
        if (!result.oldFiles.isEmpty())
            Refuse(ctx, command,
                   QStringLiteral("left as they were before: %1")
                       .arg(result.oldFiles.join(QStringLiteral(", "))),
                   1);
    }
    return 1;
}

// The scope options (the records of one engine, of a category's engines, of the keyword engines
// or of engines listed), as the export dialog's "导出网站：" chooses them. None: every record.
void ScopeOf(const Values& values, ExportCondition* condition) {
    using Sites = ExportCondition::Sites;
    // The first option found in this order wins. kScopeExclusive lists the same five names as
    // excluding each other, so a new scope option needs a branch here, an entry there and one in
    // WithScopeOptions.
    if (values.Given("--engine")) {
        condition->sites = Sites::Engine;
        condition->engineId = values.Integer("--engine");
    } else if (values.Given("--region")) {
        condition->sites = Sites::Category;
        // The narrowing to int relies on kMaxId, the upper bound declared for the option, fitting
        // in an int.
        condition->regionId = static_cast<int>(values.Integer("--region"));
    } else if (values.Given("--industry")) {
        condition->sites = Sites::Category;
        condition->industryId = static_cast<int>(values.Integer("--industry"));
    } else if (values.Given("--keyword")) {
        // The keyword engines share Sites::Category with the two branches above and are told apart
        // by -1 in both ids, a value that no option can give because ids start at 1.
        condition->sites = Sites::Category;
        condition->industryId = -1;
        condition->regionId = -1;
    } else if (values.Given("--engines")) {
        condition->sites = Sites::Picked;
        condition->pickedIds = values.Numbers("--engines");
    }
}

// Takes the list by value and puts the scope options in front of the command's own. An empty list,
// as list-export passes, gives just the scope options.
std::vector<Option> WithScopeOptions(std::vector<Option> options) {
    options.insert(
        options.begin(),
        {IntegerOption("--engine", "ID", 1, kMaxId, "the records of engine ID"),
         IntegerOption("--region", "ID", 1, kMaxId, "the records of the engines of region category ID"),
         IntegerOption("--industry", "ID", 1, kMaxId, "the records of the engines of industry category ID"),
         FlagOption("--keyword", "the records of the keyword engines"),
         NumbersOption("--engines", "ID,ID,...", 1, kMaxId, "the records of these engines")});
    return options;
}

// Must stay defined above the two commands that copy it: objects of one source file that need
// run-time initialization are set up in the order of their definitions.
const Exclusive kScopeExclusive{.options = {"--engine", "--region", "--industry", "--keyword", "--engines"}};

// The filter of a condition, read with the store; an error message on failure.
std::optional<CompanyFilter> FilterOf(Context& ctx, const char* command, const ExportCondition& condition) {
    // Reads the engines and settings through ctx.app, so both callers run OpenStore first. The
    // current date is taken at this call.
    const Result<CompanyFilter> filter = ExportFilter(ctx.app->store().engines(), condition,
                                                      ctx.app->settings().teskEngineId, QDate::currentDate());
    if (!filter) {
        Refuse(ctx, command, filter.status().message(), 1);
        return std::nullopt;
    }
    return *filter;
}

// Checks the whole command line first (extension, range, fields; exit 2) and opens the store only
// then, so a mistyped option is reported without touching the data folder. The filter is then
// built from the scope and range, narrowed by name if asked, and handed to ExportRecords.
int Export(Context& ctx, const Values& values) {
    const QString file = QString::fromStdString(values.Text("FILE"));
    if (KindOfExportFile(file) == ExportFileKind::None)
        return Refuse(
            ctx, "export",
            QStringLiteral("%1: the file must end in .xls, .xlsx, .csv, .txt, .jsonl or .db").arg(file), 2);
    ExportCondition condition;
    ScopeOf(values, &condition);
    // The word "all" sets nothing and leaves the range that ExportCondition starts with. The
    // comparison is exact, so "New" is refused with exit 2.
    const std::string range = values.Given("--range") ? values.Text("--range") : "all";
    if (range == "new")
        condition.range = ExportCondition::Range::New;
    else if (range == "today")
        condition.range = ExportCondition::Range::Today;
    else if (range != "all")
        return Refuse(
            ctx, "export",
            QStringLiteral("--range: all, new or today, not \"%1\"").arg(QString::fromStdString(range)), 2);
    QString unknown;
    // Without --fields, the entry for all fields goes through the same parser as a typed list, so
    // both cases yield their columns in one way.
    const QString fields = values.Given("--fields") ? QString::fromStdString(values.Text("--fields"))
                                                    : QString::fromUtf8(kAllFieldsEntry);
    const std::optional<std::vector<std::string>> columns = ExportColumnsOf(fields, &unknown);
    // Both texts go into one arg call, which fills %1 and %2 in a single pass; a field typed as
    // "%2" is therefore shown as typed and not replaced by the caption list.
    if (!columns)
        return Refuse(ctx, "export",
                      QStringLiteral("--fields: unknown field \"%1\" (fields: %2)")
                          .arg(unknown, ExportFieldCaptions().join(QLatin1Char(','))),
                      2);

    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    std::optional<CompanyFilter> filter = FilterOf(ctx, "export", condition);
    if (!filter)
        return 1;
    if (values.Given("--query-name")) {
        // As the query form's company name: records whose name contains the text.
        RecordQuery query;
        query[RecordQuery::Name] = {true, QString::fromStdString(values.Text("--query-name"))};
        const CompanyFilter byName = QueryFilter(query);
        // Only the contains conditions of the name query are taken over, and they are appended.
        // With --engine 5 --query-name abc, the conditions made for engine 5 stay in the filter
        // and the name condition joins them.
        filter->contains.insert(filter->contains.end(), byName.contains.begin(), byName.contains.end());
    }
    const ExportResult result =
        ExportRecords(ctx.app->store().companies(), *filter, *columns, file, QDateTime::currentDateTime());
    // Report also returns 0 when there were no records, so the two checks below run in that case
    // too.
    if (const int rc = Report(ctx, "export", result); rc != 0)
        return rc;
    // Warnings about cut texts go to the error stream and leave the exit code alone, so the
    // standard output holds just the count and the file names.
    for (const QString& line : CutTextLines(result))
        ctx.err << "torvane-cli records export: warning: " << line.toStdString() << "\n";
    // By now Report has printed its outcome and any files are in place. Exit 1 here means that the
    // marking failed, not the writing.
    if (!result.markError.isEmpty())
        return Refuse(ctx, "export",
                      QStringLiteral("the records could not be marked as exported: %1").arg(result.markError),
                      1);
    return 0;
}

// Follows the order of Export: KIND is checked before the store is opened, then scope, filter and
// export. The condition's range is left at its default, as this command has no --range.
int ListExport(Context& ctx, const Values& values) {
    const std::string kind = values.Text("KIND");
    const QString file = QString::fromStdString(values.Text("FILE"));
    // The names are what the user types as KIND. The refusal below and the command's description
    // spell them out again, so all three change together.
    const std::pair<const char*, ContactList> kinds[] = {{"email", ContactList::Email},
                                                         {"tel", ContactList::Tel},
                                                         {"fax", ContactList::Fax},
                                                         {"mobile", ContactList::Mobile},
                                                         {"template", ContactList::Template}};
    // The comparison is by content, because kind is a std::string; two plain char pointers would
    // be compared by address. The end pointer stands for "not found" and must be ruled out before
    // chosen is read.
    const auto* chosen =
        std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) { return kind == k.first; });
    if (chosen == std::end(kinds))
        return Refuse(ctx, "list-export",
                      QStringLiteral("KIND: email, tel, fax, mobile or template, not \"%1\"")
                          .arg(QString::fromStdString(kind)),
                      2);
    ExportCondition condition;
    ScopeOf(values, &condition);
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    const std::optional<CompanyFilter> filter = FilterOf(ctx, "list-export", condition);
    if (!filter)
        return 1;
    // The template is passed for every KIND, not just "template", and is kept in a variable so
    // that the message below quotes the same text the export was given.
    const QString lineTemplate = ctx.app->settings().exportFormat;
    const ExportResult result =
        ExportContactList(ctx.app->store().companies(), *filter, chosen->second, lineTemplate, file);
    // Caught ahead of Report, whose failure branch would print result.error without naming the
    // template or the setting to change.
    if (result.status == ExportResult::Status::NoKeyColumn)
        return Refuse(
            ctx, "list-export",
            QStringLiteral("the line template \"%1\" (setting ExportFormat) starts with no tag of a "
                           "contact field: no file written")
                .arg(lineTemplate),
            1);
    return Report(ctx, "list-export", result);
}

}  // namespace

// The defaults described here for --fields and --range are applied in Export, and the extensions
// are repeated in its refusal, so a change to either side needs the other.
const Command kRecordsExport{
    .name = "export",
    .summary = "export stored companies to a spreadsheet, text or database file",
    .description =
        "Writes the stored companies (every one, or those of the scope) to FILE as its extension asks:\n"
        ".xls (a new file after every 60000 records: a.xls gives a1.xls, a2.xls, ...), .xlsx, .csv, .txt,\n"
        ".jsonl (one JSON object a record and line, UTF-8, keyed by column name, for scripts) or .db (a\n"
        "SQLite file with table 公司信息). Prints the number of records and the files written,\n"
        "and marks the records as exported; without a record to write, says so and writes no file.\n",
    .options = WithScopeOptions(
        {TextOption("--fields", "LIST",
                    "the comma-separated fields (公司名称,联系电话,...); default: every column"),
         TextOption("--range", "all|new|today",
                    "every record, those not exported yet, or those stored today"),
         TextOption("--query-name", "TEXT", "only companies whose name contains TEXT")}),
    .arguments = {TextArgument("FILE")},
    .exclusive = {kScopeExclusive},
    .run = Export,
};

// KIND is declared as plain text, so its permitted values are enforced in ListExport and not by
// this table.
const Command kRecordsListExport{
    .name = "list-export",
    .summary = "write the e-mail, telephone, fax or mobile list, or the template list",
    .description =
        "Writes one line per stored company (every one, or those of the scope) to the text file FILE:\n"
        "its e-mail address, telephone, fax or mobile number when not blank (KIND email, tel, fax,\n"
        "mobile), or the line template of the setting ExportFormat (KIND template). Prints the number of\n"
        "lines and the file; without a line to write, says so and writes no file.\n",
    .options = WithScopeOptions({}),
    .arguments = {TextArgument("KIND"), TextArgument("FILE")},
    .exclusive = {kScopeExclusive},
    .run = ListExport,
};

}  // namespace torvane::cli

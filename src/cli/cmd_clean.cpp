// torvane-cli records dedupe and records format: the duplicate filter and the formatting of the
// window, on the same core.
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "records/duplicates.h"
#include "records/recordformat.h"

namespace torvane::cli {
namespace {

// The scope options every command of this file declares; at most one may be given.
std::vector<Option> ScopeOptions() {
    return {IntegerOption("--engine", "ID", 1, kMaxId, "the records of engine ID"),
            IntegerOption("--region", "ID", 1, kMaxId,
                          "the records of the engines of region category ID (and those of no engine)"),
            IntegerOption("--industry", "ID", 1, kMaxId,
                          "the records of the engines of industry category ID (and those of no engine)"),
            FlagOption("--keyword", "the records of the keyword engines (and those of no engine)"),
            NumbersOption("--engines", "ID,ID,...", 1, kMaxId, "the records of these engines")};
}
// Names the same five options as ScopeOptions, and the two must stay in step: an option left out
// here could be combined with another, and ScopeOf would silently take the one it tests first.
Exclusive ScopeExclusive() {
    return {.options = {"--engine", "--region", "--industry", "--keyword", "--engines"}};
}

// The scope the options name (every record without one).
RecordScope ScopeOf(const Values& values) {
    if (values.Given("--engine"))
        return {RecordScope::Engine, values.Integer("--engine"), {}};
    if (values.Given("--region"))
        return {RecordScope::Region, values.Integer("--region"), {}};
    if (values.Given("--industry"))
        return {RecordScope::Industry, values.Integer("--industry"), {}};
    if (values.Given("--keyword"))
        return {RecordScope::KeywordEngines, 0, {}};
    // Only this scope fills the id list; its single id stays 0, as for the keyword engines.
    if (values.Given("--engines"))
        return {RecordScope::Engines, 0, values.Numbers("--engines")};
    return {};
}

// Returns the exit code 1 so that a caller can report and leave in one statement.
int Failed(Context& ctx, const char* command, const Status& status) {
    ctx.err << "torvane-cli records " << command << ": " << status.message().toStdString() << "\n";
    return 1;
}

// Checks the column before the store is opened, so a misspelt name ends with 2 and touches no
// record. Once RemoveDuplicates has succeeded, the number found is printed before the follow-up
// failures are looked at, because the deletion stands even if one of them makes the exit code 1.
int Dedupe(Context& ctx, const Values& values) {
    const std::string& column = values.Text("--field");
    const std::optional<CompanyField> field = FieldOfColumn(column);
    if (!field) {
        // The valid names are listed from CompanyFields(), so the message follows the field table
        // without a second list to maintain.
        ctx.err << "torvane-cli records dedupe: --field: no such record field: \"" << column << "\" (one of";
        for (const CompanyFieldInfo& f : CompanyFields())
            ctx.err << ' ' << f.column;
        ctx.err << ")\n";
        return 2;
    }
    const RecordScope scope = ScopeOf(values);
    // A code other than 0 is passed on unchanged. ctx.app may be used only after this point.
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    const Result<DuplicateRemoval> removal =
        RemoveDuplicates(ctx.app->store(), ctx.app->dataFolder(), *field, scope);
    if (!removal)
        return Failed(ctx, "dedupe", removal.status());
    // Standard output carries the bare number, which a script can read as it is; the breakdown
    // goes to the error stream, and only with --verbose.
    ctx.out << removal->found << "\n";
    if (ctx.verbose)
        ctx.err << removal->groups << " values repeated, " << removal->deleted << " records deleted, "
                << removal->engineCounts.size() << " engines recounted\n";
    // The records are deleted and the counts saved with them; only the engine table's copy is behind.
    if (!removal->copyFailure.ok())
        return Failed(ctx, "dedupe", removal->copyFailure);
    // Reached only when the copy succeeded: of two follow-up failures just the first is reported.
    if (!removal->logFailure.ok())
        return Failed(ctx, "dedupe", removal->logFailure);
    return 0;
}

// Turns the options into a FormatChoice and refuses an empty one before the store is opened, so a
// command line that asks for nothing changes nothing.
int Format(Context& ctx, const Values& values) {
    FormatChoice choice;
    // Layouts count from 1 on the command line and from 0 in NumberLayouts(): --tel 3 becomes
    // index 2. Without the option the default 0 becomes -1, which is no index of a layout.
    choice.telLayout = static_cast<int>(values.Integer("--tel", 0)) - 1;
    choice.faxLayout = static_cast<int>(values.Integer("--fax", 0)) - 1;
    choice.lowerEmail = values.Given("--lower-email");
    choice.lowerUrl = values.Given("--lower-url");
    if (!choice.any()) {
        ctx.err << "torvane-cli records format: nothing to format: give --tel, --fax, --lower-email or "
                   "--lower-url\n";
        return 2;
    }
    const RecordScope scope = ScopeOf(values);
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    const Result<RewriteOutcome> changed =
        FormatRecords(ctx.app->store(), ctx.app->dataFolder(), choice, scope);
    if (!changed)
        return Failed(ctx, "format", changed.status());
    // Values left as they were are reported as a count and are no failure; the exit code stays 0.
    ctx.out << changed->records << " records changed, " << changed->valuesChanged << " values changed, "
            << changed->valuesLeft << " values left as they were\n";
    return 0;
}

// Numbers the layouts for the help text as the user has to type them: index 0 is shown as 1. It
// runs during static initialisation, when kRecordsFormat is built, so what it calls must work that
// early.
std::string LayoutList() {
    std::string text;
    for (int i = 0; i < kNumberLayoutCount; ++i)
        text += "  " + std::to_string(i + 1) + "  " + NumberLayouts()[static_cast<size_t>(i)] + "\n";
    return text;
}

// The range 1 to kNumberLayoutCount is what keeps the index computed in Format inside the layout
// table.
std::vector<Option> FormatOptions() {
    std::vector<Option> options = {
        IntegerOption("--tel", "N", 1, kNumberLayoutCount, "write telephone numbers in layout N"),
        IntegerOption("--fax", "N", 1, kNumberLayoutCount, "write fax numbers in layout N"),
        FlagOption("--lower-email", "turn e-mail addresses into lower case"),
        FlagOption("--lower-url", "turn web addresses into lower case")};
    // The vector returned by ScopeOptions() lives until the loop ends and belongs to nobody else,
    // so its elements can be moved out.
    for (Option& o : ScopeOptions())
        options.push_back(std::move(o));
    return options;
}

// Because --field is required, Dedupe reads its text without asking whether it was given.
std::vector<Option> DedupeOptions() {
    std::vector<Option> options = {
        TextOption("--field", "COLUMN", "the record column compared (name, tel, email, ...)").Required()};
    for (Option& o : ScopeOptions())
        options.push_back(std::move(o));
    return options;
}

}  // namespace

const Command kRecordsDedupe{
    .name = "dedupe",
    .summary = "delete the records that repeat the value of a field",
    .description =
        "Groups the records of the scope (every record without a scope option) by the value of\n"
        "COLUMN and keeps of every value the record stored first; every later record holding that\n"
        "value is deleted, within the scope or outside it. Empty values are never compared. The\n"
        "engines that lost records, and those of the scope, get their result counts recounted.\n"
        "Prints the number of repeated records found in the scope.\n",
    .options = DedupeOptions(),
    .exclusive = {ScopeExclusive()},
    .run = Dedupe,
};

// The help lists the layouts by the same kNumberLayoutCount that bounds --tel and --fax, so the
// numbers shown and the numbers accepted agree.
const Command kRecordsFormat{
    .name = "format",
    .summary = "rewrite telephone and fax numbers into a layout, addresses into lower case",
    .description =
        "Rewrites the records of the scope (every record without a scope option): telephone\n"
        "and fax numbers into one of the layouts below (area code 10, number 99996666), e-mail\n"
        "and web addresses into lower case. A value that is not one fixed-line number (no\n"
        "recognisable area code, a mobile number, several numbers, letters) stays as it is and\n"
        "is counted as left. Prints the records changed, the values changed and the values left:\n"
        "  N records changed, N values changed, N values left as they were\n\nLayouts:\n" +
        LayoutList(),
    .options = FormatOptions(),
    .exclusive = {ScopeExclusive()},
    .run = Format,
};

}  // namespace torvane::cli

// torvane-cli's one command-line parser: both option forms, "--" ending the options, help on every
// command and group, refusals (reason line, usage, exit status 2), one reader for whole numbers, and
// usage text generated from a command's declaration.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include "cli/cli.h"
#include "cli/commands.h"
#include "fetch/fetch.h"

namespace torvane::cli {
namespace {

// Drives the command line in-process and pins what the parser accepts, refuses and prints. Most
// tests hand a line to Run and compare the Result; the declaration tests bypass the real command
// tree and give Execute a small sample command that echoes the values it received. Help,
// DeclarationFault and ParseWholeNumber are also called directly, and Help then serves as the
// expected text for what a run prints. One fixture offers an empty data folder, the other a folder
// that "init" has filled before the test body starts.
struct Result {
    int code;
    std::string out;
    std::string err;
    // Read back from the context after Run, because the context is local to RunCli and gone when
    // the test looks.
    bool verbose;
};

// Runs the program in-process; dataFolder stands for the default folder (what a line without
// "--data-dir" uses).
Result RunCli(const Args& args, const std::string& input = {}, std::optional<QString> dataFolder = {}) {
    std::ostringstream out, err;
    std::istringstream in(input);
    Context ctx{out, err, in};
    // Without a third argument this stays empty. The tests on an installed folder therefore name
    // --data-dir themselves, except for one line that is refused while it is being parsed.
    ctx.dataFolder = std::move(dataFolder);
    const int code = Run(args, ctx);
    return {code, out.str(), err.str(), ctx.verbose};
}

std::string FirstLine(const std::string& text) {
    // Without a line feed find gives npos and the whole text comes back, so empty stderr yields
    // "". The tests that compare accepted and refused lines in one loop depend on that.
    return text.substr(0, text.find('\n'));
}

// Labels a failing case. The brackets keep empty arguments and blanks visible: --ids followed by
// "2, 3" reads "[--ids] [2, 3]", which cannot be taken for three arguments.
std::string Joined(const Args& args) {
    std::string text;
    for (const std::string& a : args)
        text += (text.empty() ? "" : " ") + ("[" + a + "]");
    return text;
}

// A data folder without databases: a command line that gets past the parser to a command that opens
// the store fails there with exit status 1, so 2 can only come from the parser.
class CliParserTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with the path of a
    // folder that was not created.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    Result RunCli(const Args& args, const std::string& input = {}) {
        // The qualification is needed: this member hides the free function of the same name, and
        // an unqualified call would find only the member, which takes no folder.
        return cli::RunCli(args, input, dir_.path());
    }

    // Removes the folder when it is destroyed. GoogleTest builds a new fixture object for each
    // test, so no test sees files that another one left.
    QTemporaryDir dir_;
};

// The two values have 6 and 3 characters, so a limit of 3 shortens the first to "abc" and leaves
// "xyz" whole, while a limit of 0 empties both and only the "^" between them remains.
const char kPage[] = "<b>abcdef</b><b>xyz</b>";
const char kTemplate[] = "<b>(.*?)</b>";

TEST_F(CliParserTest, AcceptedLines) {
    struct Case {
        Args args;
        std::string out;
    };
    const Case cases[] = {
        // "--" ends the options: what follows is the expression, even when it looks like an option.
        {{"expr", "--", "--5"}, "5\n"},
        {{"expr", "--", "-h"}, "0\n"},  // "-" applied to the empty value of the unknown name h
        {{"expr", "--", "--help"}, "0\n"},
        // "-" followed by anything but a letter or "-" is positional.
        {{"expr", "-5"}, "-5\n"},
        {{"expr", "-(3)"}, "-3\n"},
        // --opt=value and --opt value; options before, between and after positional arguments.
        {{"match", "--len=3", kTemplate}, "abc^xyz\n"},
        {{"match", "--len", "3", kTemplate}, "abc^xyz\n"},
        {{"match", kTemplate, "--len", "+3"}, "abc^xyz\n"},
        {{"match", kTemplate, "--len", "0"}, "^\n"},
        {{"match", "--raw", kTemplate}, "abcdef^xyz\n"},
        {{"match", "--", kTemplate}, "abcdef^xyz\n"},
    };
    // The page is standard input for the expr lines too, which print their result regardless of
    // it. The match lines name no FILE, so that is where they find the page.
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const Result r = RunCli(c.args, kPage);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CliParserTest, RefusedLinesGiveTheReasonAndTheUsage) {
    struct Case {
        Args args;
        std::string reason;  // the first line of stderr
        std::string usage;   // the usage line that follows the blank line
    };
    const std::string expr = "Usage: torvane-cli expr TEXT\n";
    const std::string match = "Usage: torvane-cli match [--raw] [--len N] TEMPLATE [FILE]\n";
    // Stops at the command's name because the usage goes on with further options on the following
    // lines. The check below compares only as many characters as are given here, so a partial
    // usage is enough.
    const std::string crawl = "Usage: torvane-cli [--data-dir DIR] [--verbose] crawl\n";
    const std::string engines = "Usage: torvane-cli [--data-dir DIR] [--verbose] engines COMMAND [ARGS...]\n";
    const std::string clear = "Usage: torvane-cli [--data-dir DIR] [--verbose] engines clear ID\n";
    const std::string program = "Usage: torvane-cli [--data-dir DIR] [--verbose] COMMAND [ARGS...]\n";
    const Case cases[] = {
        // Unknown options, in both forms; "--5" is an option unless "--" came first.
        {{"expr", "--5"}, "torvane-cli expr: unknown option --5", expr},
        {{"expr", "-x"}, "torvane-cli expr: unknown option -x", expr},
        {{"crawl", "--schedule", "--bogus=1"}, "torvane-cli crawl: unknown option --bogus", crawl},
        {{"engines", "--region", "1", "list"}, "torvane-cli engines: unknown option --region", engines},
        // Arguments missing or left over.
        {{"expr"}, "torvane-cli expr: missing TEXT", expr},
        {{"expr", "1", "2"}, "torvane-cli expr: unexpected argument '2'", expr},
        {{"match", "--len"}, "torvane-cli match: --len needs a value", match},
        {{"--data-dir"}, "torvane-cli: --data-dir needs a value", program},
        {{"crawl", "--debug=1", "--schedule"}, "torvane-cli crawl: --debug takes no value", crawl},
        {{"crawl", "--schedule", "--schedule"},
         "torvane-cli crawl: --schedule is given more than once",
         crawl},
        // Whole numbers only: no garbage, no overflow, no blank, a sign needs digits, range checked.
        {{"match", "--len", "12x", kTemplate},
         "torvane-cli match: --len takes a whole number of 0 or more, not '12x'",
         match},
        {{"match", "--len=99999999999999999999", kTemplate},
         "torvane-cli match: --len takes a whole number of 0 or more, not '99999999999999999999'",
         match},
        {{"match", "--len=", kTemplate},
         "torvane-cli match: --len takes a whole number of 0 or more, not ''",
         match},
        {{"match", "--len", "+", kTemplate},
         "torvane-cli match: --len takes a whole number of 0 or more, not '+'",
         match},
        {{"match", "--len", " 5", kTemplate},
         "torvane-cli match: --len takes a whole number of 0 or more, not ' 5'",
         match},
        {{"match", "--len", "-1", kTemplate},
         "torvane-cli match: --len takes a whole number of 0 or more, not '-1'",
         match},
        {{"crawl", "--schedule", "--max-search", "99999999999"},
         "torvane-cli crawl: --max-search takes a whole number from 1 to 5, not '99999999999'",
         crawl},
        {{"crawl", "--schedule", "--max-search=0"},
         "torvane-cli crawl: --max-search takes a whole number from 1 to 5, not '0'",
         crawl},
        {{"crawl", "--region", "2147483648"},
         "torvane-cli crawl: --region takes a whole number from 1 to 2147483647, not '2147483648'",
         crawl},
        {{"engines", "clear", "abc"},
         "torvane-cli engines clear: ID takes a whole number from 1 to 2147483647, not 'abc'",
         clear},
        {{"engines", "clear", "0"},
         "torvane-cli engines clear: ID takes a whole number from 1 to 2147483647, not '0'",
         clear},
        // Options that exclude each other, and a list that must be named.
        {{"crawl", "--region", "1", "--keyword", "x"},
         "torvane-cli crawl: --region and --keyword exclude each other",
         crawl},
        {{"crawl", "--schedule", "--industry=2"},
         "torvane-cli crawl: --industry and --schedule exclude each other",
         crawl},
        {{"crawl"}, "torvane-cli crawl: give one of --region, --industry, --schedule, --keyword", crawl},
        {{"engines", "export", "f.cpt", "--engine", "1", "--region", "2"},
         "torvane-cli engines export: --engine and --region exclude each other",
         "Usage: torvane-cli [--data-dir DIR] [--verbose] engines export\n"},
        // Commands and subcommands.
        {{}, "torvane-cli: missing COMMAND", program},
        {{"frob"}, "torvane-cli: unknown command 'frob'", program},
        {{"engines"}, "torvane-cli engines: missing COMMAND", engines},
        {{"engines", "frob"}, "torvane-cli engines: unknown command 'frob'", engines},
        {{"records", "count", "--engine"},
         "torvane-cli records count: --engine needs a value",
         "Usage: torvane-cli [--data-dir DIR] [--verbose] records count [--engine ID]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const Result r = RunCli(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(FirstLine(r.err), c.reason);
        // Skips the reason, then expects two line feeds (the end of the reason line and the blank
        // line) directly followed by the usage. The 2 in the length accounts for those two
        // characters.
        EXPECT_EQ(r.err.substr(c.reason.size(), 2 + c.usage.size()), "\n\n" + c.usage) << r.err;
    }
    // Nothing ran: no database was created in the data folder.
    EXPECT_TRUE(QDir(dir_.path()).isEmpty());
}

// Walks the command tree: every command and group answers --help and -h with its usage on stdout, and
// refuses an unknown option with the reason and the same usage on stderr.
TEST_F(CliParserTest, HelpAndRefusalOnEveryCommandAndGroup) {
    // Starts with the program alone; the loop appends the path of each subcommand it finds, so the
    // list is both the work still to do and the record of what was visited.
    std::vector<std::vector<const Command*>> paths{{&kProgram}};
    int leaves = 0;
    // Goes by index and asks for the size on each pass because the list grows inside the loop.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // A copy, not a reference: push_back below may move the vector's storage, and a reference
        // into it would then dangle while the rest of the body still uses the path.
        const std::vector<const Command*> path = paths[i];
        const std::vector<const Command*> subcommands = Subcommands(*path.back());
        for (const Command* sub : subcommands) {
            paths.push_back(path);
            paths.back().push_back(sub);
        }
        leaves += subcommands.empty() ? 1 : 0;
        Args names;
        // Begins at 1 because the program's own name is not typed as an argument. For the program
        // itself the list stays empty and the line is just the option.
        for (std::size_t k = 1; k < path.size(); ++k)
            names.push_back(path[k]->name);
        SCOPED_TRACE(PathName(path));
        // An empty string means the declaration has no fault. Execute throws on a faulty one, so
        // this names the culprit before the runs below.
        EXPECT_EQ(DeclarationFault(*path.back()), "");
        const std::string help = Help(path);
        // rfind with position 0 can match only at the very start, which makes it a test for a
        // prefix.
        EXPECT_EQ(help.rfind("Usage: torvane-cli", 0), 0u) << help;
        EXPECT_NE(help.find("  -h, --help"), std::string::npos) << help;
        // Compares two truth values: the heading has to be there for a group and has to be absent
        // for a command without subcommands.
        EXPECT_EQ(help.find("Commands:") != std::string::npos, !subcommands.empty()) << help;
        for (const char* option : {"--help", "-h"}) {
            Args args = names;
            args.push_back(option);
            const Result r = RunCli(args);
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.out, help);
            EXPECT_EQ(r.err, "");
        }
        Args args = names;
        // Placed right after the names, so a line such as "expr --no-such-option" lacks its TEXT
        // as well. The unknown option is still the reason expected, not the missing argument.
        args.push_back("--no-such-option");
        const Result r = RunCli(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        // Compares all of stderr, so the usage has to be the complete help text with nothing after
        // it.
        EXPECT_EQ(r.err, PathName(path) + ": unknown option --no-such-option\n\n" + help);
    }
    // Guards the walk itself: if Subcommands returned too little, the loop would end early and the
    // checks in it would pass on hardly any commands.
    EXPECT_GE(leaves, 12);
    for (const Command* sub : Subcommands(kEngines))
        EXPECT_NE(Help({&kProgram, &kEngines}).find("\n  " + sub->name + " "), std::string::npos)
            << sub->name;
}

TEST_F(CliParserTest, HelpWinsOverTheRestOfTheLine) {
    const std::string exprHelp = Help({&kProgram, &kExpr});
    // The first line would be valid without --help. The second has one argument too many and would
    // be refused as "expr 1 2" is, but -h decides before the arguments are counted.
    for (const Args& args : {Args{"expr", "1", "--help"}, Args{"expr", "-h", "2", "3"}}) {
        SCOPED_TRACE(Joined(args));
        const Result r = RunCli(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, exprHelp);
    }
    // A group's help is its own; after the subcommand's name, the subcommand's.
    EXPECT_EQ(RunCli({"--data-dir", "x", "engines", "-h"}).out, Help({&kProgram, &kEngines}));
    EXPECT_EQ(RunCli({"engines", "list", "--help"}).out, Help({&kProgram, &kEngines, &kEnginesList}));
    EXPECT_EQ(FirstLine(RunCli({"engines", "list", "--help"}).out),
              "Usage: torvane-cli [--data-dir DIR] [--verbose] engines list");
    // The options of which exactly one is required stand on a line of their own, indented by eight
    // blanks. The line feed at the end of the pattern makes sure that nothing follows the group
    // there.
    EXPECT_NE(RunCli({"engines", "list", "--help"})
                  .out.find("        (--region ID | --industry ID | --keyword | --schedule)\n"),
              std::string::npos);
}

TEST_F(CliParserTest, VersionOnTheProgramOnly) {
    // Fatal, because with an empty version the comparisons below would accept a line that shows
    // only the program's name.
    ASSERT_FALSE(kProgram.version.empty());
    const std::string expected = "torvane-cli " + kProgram.version + "\n";
    // "torvane-cli " contains no digit, so any digit found here must come from the version.
    EXPECT_NE(expected.find_first_of("0123456789"), std::string::npos) << expected;
    // The version wins over the rest of the line: no command runs.
    for (const Args& args : {Args{"--version"}, Args{"--verbose", "--version"}, Args{"--version", "init"}}) {
        SCOPED_TRACE(Joined(args));
        const Result r = RunCli(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(QDir(dir_.path()).exists(QStringLiteral("main.jdb")));
    EXPECT_NE(Help({&kProgram}).find("  --version "), std::string::npos);
    // A command has no version of its own.
    const Result r = RunCli({"engines", "--version"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(FirstLine(r.err), "torvane-cli engines: unknown option --version");
    EXPECT_EQ(Help({&kProgram, &kEngines}).find("--version"), std::string::npos);
}

TEST(CliWholeNumber, OneReaderForEveryNumber) {
    // The ends of the type serve as bounds in four cases. There the range check can refuse
    // nothing, so 9223372036854775808, one more than the maximum, has to be caught as an overflow
    // while it is read. The minimum has to be accepted although its digits without the sign do not
    // fit the type.
    constexpr long long kMin = std::numeric_limits<long long>::min();
    constexpr long long kMax = std::numeric_limits<long long>::max();
    struct Case {
        const char* text;
        long long min, max;
        // Empty both for text that is no number and for a number out of range. The reader does not
        // say which it was, and the parser's refusals use the same wording for '12x' and '-1'.
        std::optional<long long> value;
    };
    const Case cases[] = {
        {"0", 0, 5, 0},
        {"5", 0, 5, 5},
        {"+5", 0, 5, 5},
        {"-5", -5, 5, -5},
        {"007", 0, 10, 7},
        {"-0", 0, 0, 0},
        {"9223372036854775807", kMin, kMax, kMax},
        {"-9223372036854775808", kMin, kMax, kMin},
        {"9223372036854775808", kMin, kMax, std::nullopt},
        {"-9223372036854775809", kMin, kMax, std::nullopt},
        {"6", 0, 5, std::nullopt},
        {"-1", 0, 5, std::nullopt},
        {"", 0, 5, std::nullopt},
        {"+", 0, 5, std::nullopt},
        {"-", 0, 5, std::nullopt},
        {"+-1", -5, 5, std::nullopt},
        {"--1", -5, 5, std::nullopt},
        {"12x", 0, 100, std::nullopt},
        {"1 ", 0, 5, std::nullopt},
        {" 1", 0, 5, std::nullopt},
        {"1.0", 0, 5, std::nullopt},
        {"1e3", 0, 5000, std::nullopt},
        {"0x10", 0, 100, std::nullopt},
        {"１", 0, 5, std::nullopt},  // a full-width digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both sides are optionals: an empty one equals only another empty one, so a wrongly
        // accepted text fails even when its value is 0.
        EXPECT_EQ(ParseWholeNumber(c.text, c.min, c.max), c.value);
    }
}

// A declaration of every value kind, read by the same parser the program uses.
int ShowValues(Context& ctx, const Values& v) {
    // Each item gets its separator after it, not between items. That way a list with one empty
    // text prints "," and differs from a list with no items, which prints nothing.
    std::string to, files;
    for (const std::string& t : v.List("--to"))
        to += t + ",";
    for (const std::string& f : v.List("FILE"))
        files += f + ",";
    std::string ids;
    for (long long id : v.Numbers("--ids"))
        ids += std::to_string(id) + ";";
    // Fields come in a fixed order: flag, name, count, receivers, files, ids. The 99 is what
    // Integer returns when --count was not given; it lies outside the option's range of -3 to 3,
    // so it cannot be confused with a value from the line. "--flag --count -3 --name '' f" prints
    // "1||-3||f,|".
    ctx.out << v.Given("--flag") << "|" << v.Text("--name") << "|" << v.Integer("--count", 99) << "|" << to
            << "|" << files << "|" << ids << "\n";
    // Asking for a name that was not declared, or for a value of another kind than declared, is a
    // mistake in the command and not in the user's line, hence an exception. These three checks
    // run again with each accepted line.
    EXPECT_THROW(v.Text("--undeclared"), std::logic_error);
    EXPECT_THROW(v.Integer("--name"), std::logic_error);
    EXPECT_THROW(v.Numbers("--count"), std::logic_error);
    return 0;
}

// --name is the only required option, and FILE takes one or more arguments, so the shortest
// accepted line has both. The initializers have to follow the order in which Command declares its
// members. Changing an entry here also changes the expected help text further down.
const Command kSample{
    .name = "sample",
    .description = "Shows what it was given.",
    .options =
        {
            FlagOption("--flag", "a flag"),
            TextOption("--name", "TEXT", "a text").Required(),
            IntegerOption("--count", "N", -3, 3, "a number"),
            ListOption("--to", "ADDRESS", "a receiver,\nas often as needed"),
            NumbersOption("--ids", "ID,ID,...", 1, 9, "some ids"),
        },
    .arguments = {ListArgument("FILE", "the files")},
    .run = ShowValues,
};

Result RunSample(const Args& args) {
    std::ostringstream out, err;
    std::istringstream in;
    Context ctx{out, err, in};
    // The path holds only the sample, without the program above it. Messages therefore begin with
    // "sample:", and --data-dir or --verbose would be unknown options here.
    const int code = Execute({&kSample}, args, ctx);
    return {code, out.str(), err.str(), false};
}

TEST(CliDeclaration, EveryValueKind) {
    struct Case {
        Args args;
        int code;
        std::string out;     // on success
        std::string reason;  // on refusal
    };
    // In the first line "--to" is given twice in different forms and collects "x,y,", while "--"
    // turns "--f2" and "-h" into files next to f1. In the third, "--name=--to" shows that text
    // after "=" is taken as it stands, even when it is the name of another option.
    const Case cases[] = {
        {{"--name=a", "--to", "x", "f1", "--to=y", "--", "--f2", "-h"}, 0, "0|a|99|x,y,|f1,--f2,-h,|\n", ""},
        {{"--flag", "--count", "-3", "--name", "", "f"}, 0, "1||-3||f,|\n", ""},
        {{"--count=+3", "--name=--to", "f"}, 0, "0|--to|3||f,|\n", ""},
        // A list of numbers: each read as a lone number is, no empty item, at least one.
        {{"--name=a", "--ids", "3,+1,3", "f"}, 0, "0|a|99||f,|3;1;3;\n", ""},
        {{"--name=a", "--ids=9", "f"}, 0, "0|a|99||f,|9;\n", ""},
        {{"f"}, 2, "", "sample: missing --name"},
        {{"--name", "a"}, 2, "", "sample: missing FILE"},
        {{"--name", "a", "--count", "-4", "f"},
         2,
         "",
         "sample: --count takes a whole number from -3 to 3, not '-4'"},
        {{"--name", "a", "--name", "b", "f"}, 2, "", "sample: --name is given more than once"},
        {{"--name", "a", "--ids", "1,,2", "f"},
         2,
         "",
         "sample: --ids takes a whole number from 1 to 9 or several separated by commas, not '1,,2'"},
        {{"--name", "a", "--ids", "", "f"},
         2,
         "",
         "sample: --ids takes a whole number from 1 to 9 or several separated by commas, not ''"},
        {{"--name", "a", "--ids", "2, 3", "f"},
         2,
         "",
         "sample: --ids takes a whole number from 1 to 9 or several separated by commas, not '2, 3'"},
        {{"--name", "a", "--ids", "2,10", "f"},
         2,
         "",
         "sample: --ids takes a whole number from 1 to 9 or several separated by commas, not '2,10'"},
        {{"--name", "a", "f", "--to"}, 2, "", "sample: --to needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const Result r = RunSample(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        // An accepted line leaves stderr empty and has an empty reason, so the same comparison
        // serves both outcomes.
        EXPECT_EQ(FirstLine(r.err), c.reason);
    }
}

TEST(CliDeclaration, FaultsAreFoundBeforeAnythingRuns) {
    struct Case {
        Command command;
        std::string fault;
    };
    // Each declaration breaks one rule, and the text has to name the option or argument at fault.
    // The last one is valid, with an optional argument at the end, and expects "".
    const Case cases[] = {
        {{.name = "t", .options = {FlagOption("-x", "")}}, "option -x is not named --name"},
        {{.name = "t", .options = {TextOption("--a=b", "V", "")}}, "option --a=b is not named --name"},
        {{.name = "t", .options = {FlagOption("--help", "")}}, "--help is every command's own"},
        {{.name = "t", .options = {TextOption("--a", "", "")}}, "--a has no value name"},
        {{.name = "t", .options = {IntegerOption("--n", "N", 2, 1, "")}}, "--n has an empty range"},
        {{.name = "t", .arguments = {TextArgument("--file")}}, "argument '--file' is named like an option"},
        {{.name = "t", .arguments = {ListArgument("A"), TextArgument("B")}},
         "argument A takes the rest but is not the last"},
        {{.name = "t", .arguments = {TextArgument("A").Optional(), TextArgument("B")}},
         "required argument B follows an optional one"},
        {{.name = "t", .options = {FlagOption("--a", "")}, .exclusive = {{.options = {"--a", "--b"}}}},
         "exclusive group names --b, which is no option of the command"},
        {{.name = "t", .options = {FlagOption("--a", "")}, .arguments = {TextArgument("A").Optional()}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(DeclarationFault(c.command), c.fault);
    }
    // It has a function to run, so the only thing that can make Execute throw is the badly named
    // option. The line is empty, which shows that the declaration is judged even when nobody uses
    // that option.
    const Command faulty{.name = "t", .options = {FlagOption("-x", "")}, .run = ShowValues};
    std::ostringstream out, err;
    std::istringstream in;
    Context ctx{out, err, in};
    EXPECT_THROW(Execute({&faulty}, {}, ctx), std::logic_error);
}

TEST(CliDeclaration, UsageIsGeneratedFromTheDeclaration) {
    // A required option stands without brackets, an optional one in brackets, and whatever may
    // repeat is followed by "...". The descriptions begin two blanks after the longest entry:
    // "--ids ID,ID,..." has 15 characters, with the indent of 2 and the gap of 2 that makes column
    // 19, which is also where the second line of the --to description starts.
    EXPECT_EQ(Help({&kSample}),
              "Usage: sample [--flag] --name TEXT [--count N] [--to ADDRESS]... [--ids ID,ID,...] FILE...\n"
              "\n"
              "Shows what it was given.\n"
              "\n"
              "Arguments:\n"
              "  FILE  the files\n"
              "\n"
              "Options:\n"
              "  --flag           a flag\n"
              "  --name TEXT      a text\n"
              "  --count N        a number\n"
              "  --to ADDRESS     a receiver,\n"
              "                   as often as needed\n"
              "  --ids ID,ID,...  some ids\n"
              "  -h, --help       show this help\n");
    // Neither --name nor FILE is given, yet help is shown instead of a refusal.
    const Result r = RunSample({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Help({&kSample}));
}

// Every option stands once on the usage line of every command, also one that belongs to two groups
// of options that exclude each other ("engines import --keyword-root").
TEST(CliDeclaration, EveryOptionStandsOnceOnAUsageLine) {
    std::vector<std::vector<const Command*>> paths;
    // Two levels are enough for the paths built here: each entry directly below the program, then
    // each entry below that one. A command without subcommands adds only itself.
    for (const Command* group : Subcommands(kProgram)) {
        paths.push_back({&kProgram, group});
        for (const Command* command : Subcommands(*group))
            paths.push_back({&kProgram, group, command});
    }
    // Fatal, since with few or no paths the loops below would pass without having checked much.
    ASSERT_GT(paths.size(), 20u);
    for (const auto& path : paths) {
        const std::string help = Help(path);
        // Cuts at the first blank line. The rest of the help lists the options again and would
        // make each count too high.
        const std::string usage = help.substr(0, help.find("\n\n"));
        SCOPED_TRACE(usage);
        // The program's options stand on the lines of the commands that work on the data folder.
        const bool programShown =
            std::any_of(path.begin(), path.end(), [](const Command* c) { return c->usesDataFolder; });
        for (const Command* c : path) {
            // Commands that do not use the data folder, such as expr, leave the program's options
            // off their usage line, where the count would be 0.
            if (c == &kProgram && !programShown)
                continue;
            for (const Option& o : c->options) {
                size_t count = 0;
                // Looks for further hits from one character after the last, until npos ends the
                // loop.
                for (size_t at = usage.find(o.name); at != std::string::npos;
                     at = usage.find(o.name, at + 1)) {
                    // The position just behind the name decides whether the hit is a whole name.
                    // In "--keyword-root" the character after "--keyword" is "-", which is not
                    // among the accepted ones, so that hit is passed over.
                    const size_t end = at + o.name.size();
                    // Whole names only: "--keyword" is not counted inside "--keyword-root".
                    if (end == usage.size() ||
                        std::string_view(" ]|)=").find(usage[end]) != std::string::npos)
                        ++count;
                }
                // 0 would mean that the usage lost the option, 2 that an option shared by two
                // groups was written once for each.
                EXPECT_EQ(count, 1u) << o.name;
            }
        }
    }
    // --keyword-root appears with the first group only; what remains of the second,
    // --keyword-page, stands alone in brackets.
    const std::string import = Help({&kProgram, &kEngines, &kEnginesImport});
    EXPECT_NE(import.find("(--region ID | --industry ID | --keyword-root) [--keyword-page] FILE"),
              std::string::npos)
        << import;
}

// A template that cannot compile, and a page that is no file or too long, are refused with the
// reason and exit status 1; nothing is printed on standard output.
TEST_F(CliParserTest, MatchRefusesBrokenTemplatesAndBoundlessPages) {
    // Serves twice: as the argument that is a folder and not a page, and as part of the messages,
    // which repeat the path as it was given.
    const std::string folder = dir_.path().toStdString();
    struct Case {
        Args args;
        std::string input;
        std::string err;  // its start
    };
    // "||" separates alternatives, and the message for "a||(b" names only "(b", the part that does
    // not compile. /dev/zero has no end, so it has to be refused for what it is and not after
    // reading. The long page exceeds the cap by a single byte.
    const Case cases[] = {
        {{"match", "(\\S+[<"},
         kPage,
         "torvane-cli match: not a valid template: (\\S+[<: missing terminating ]"},
        {{"match", "a||(b"},
         kPage,
         "torvane-cli match: not a valid template: (b: missing closing parenthesis"},
        {{"match", kTemplate, "/dev/zero"},
         "",
         "torvane-cli match: /dev/zero: not a regular file (a device)\n"},
        {{"match", kTemplate, folder},
         "",
         "torvane-cli match: " + folder + ": not a regular file (a folder)\n"},
        {{"match", kTemplate},
         std::string(kDefaultMaxPageBytes + 1, 'x'),
         "torvane-cli match: standard input: larger than 16 MB, more than a page holds\n"},
        {{"match", kTemplate, folder + "/missing"},
         "",
         "torvane-cli match: " + folder + "/missing: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const Result r = RunCli(c.args, c.input);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        // Checks only the start, so the expected text may stop before the message does, as it does
        // for the two template errors.
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
    // A page as long as the cap is read.
    std::string page(kDefaultMaxPageBytes - std::string(kPage).size(), ' ');
    // The blanks leave room for exactly these 23 characters, which brings the page to the cap.
    // With the values at the very end, a reader that stopped even one byte early would lose the
    // last one.
    page += kPage;
    EXPECT_EQ(RunCli({"match", kTemplate}, page).out, "abcdef^xyz\n");
}

// The values reach the commands, whichever form the line uses; --verbose reaches the context.
class CliInstalledTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Has to come before "init", which runs with this folder in its environment. The variable
        // belongs to the process, not to the fixture, so it stays set for tests that run later.
        // cleanPath removes the ".." from the joined path.
        qputenv("TORVANE_SHARE_DIR",
                QDir::cleanPath(QStringLiteral(TORVANE_BIN_DIR "/../share/torvane")).toLocal8Bit());
        data_ = dir_.path().toStdString();
        // Creates the databases that the tests below read and write. It runs for each test, on a
        // new folder, and a failure stops the test before its body.
        const Result r = RunCli({"--data-dir", data_, "init"});
        ASSERT_EQ(r.code, 0) << r.err;
    }

    QTemporaryDir dir_;
    std::string data_;
};

TEST_F(CliInstalledTest, BothOptionFormsReachTheCommand) {
    const Result spaced = RunCli({"--data-dir", data_, "engines", "list", "--region", "9000"});
    ASSERT_EQ(spaced.code, 0) << spaced.err;
    // The first line has to begin with the engine's number and a tab; a longer number with the
    // same beginning would not match.
    EXPECT_EQ(spaced.out.rfind("9001\t", 0), 0u) << spaced.out;
    EXPECT_EQ(std::count(spaced.out.begin(), spaced.out.end(), '\n'), 7);
    EXPECT_EQ(RunCli({"--data-dir=" + data_, "engines", "list", "--region=9000"}).out, spaced.out);
    // 9000 is used as a region above and as an industry here. The empty result shows that the two
    // options are not mixed up on their way to the command.
    EXPECT_EQ(RunCli({"--data-dir=" + data_, "engines", "list", "--industry=9000"}).out, "");

    for (const Args& args : {Args{"records", "count"}, Args{"records", "count", "--engine=9001"},
                             Args{"records", "count", "--engine", "9001"}}) {
        Args line{"--data-dir=" + data_};
        // The program's option comes first and the command with its own options after it, because
        // --data-dir belongs to the program and would be unknown behind "count".
        line.insert(line.end(), args.begin(), args.end());
        SCOPED_TRACE(Joined(line));
        const Result r = RunCli(line);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "0\n");
    }
    // The plus sign is gone from the message because the command receives a number and not the
    // text. The line itself is valid, so the status is 1 from the command, not 2 from the parser.
    const Result missing = RunCli({"--data-dir", data_, "engines", "clear", "+999999"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "torvane-cli engines clear: no engine 999999\n");

    // A value that starts with "-" follows "--" or the "=" form.
    EXPECT_EQ(RunCli({"--data-dir", data_, "settings", "set", "--", "lastKey", "--x"}).code, 0);
    // A separate run reads the value back, so it must have been stored in the data folder and not
    // just accepted.
    EXPECT_EQ(RunCli({"--data-dir", data_, "settings", "get", "lastKey"}).out, "--x\n");
}

TEST_F(CliInstalledTest, VerboseReachesTheContext) {
    EXPECT_FALSE(RunCli({"--data-dir", data_, "records", "count"}).verbose);
    const Result r = RunCli({"--verbose", "--data-dir", data_, "records", "count"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The same output as without the option: --verbose adds nothing to stdout here.
    EXPECT_EQ(r.out, "0\n");
    EXPECT_TRUE(r.verbose);
    // Needs no --data-dir, since the line is refused before a command runs. The reason starts with
    // "torvane-cli:" and no command name because the option is the program's.
    EXPECT_EQ(FirstLine(RunCli({"--verbose=1", "records", "count"}).err),
              "torvane-cli: --verbose takes no value");
}

}  // namespace
}  // namespace torvane::cli

// A command of torvane-cli as data: its options and arguments, the options that exclude each other,
// and the function that does its work. One parser (Execute) reads every command line against such a
// declaration and generates the usage text from it, so all commands accept the same forms:
//
//   --name value, --name=value   an option with a value (the next argument, even one that starts
//                                with "-"); a flag takes none; only a List option may come twice
//   --                           ends the options: every argument after it is positional
//   -h, --help                   prints the usage (exit status 0), on every command and group
//   --version                    prints the name and version (exit status 0), on a command that
//                                declares a version (the program itself)
//   -x                           an option (unknown, since only -h exists); "-", "-5", "-(1)" and
//                                anything else that starts with "-" but not with "--" or "-<letter>"
//                                is a positional argument
//
// A refused command line (unknown option, missing or bad value, options that exclude each other,
// unknown command) prints one line "<path>: <reason>", a blank line and the usage to the error stream
// and gives exit status 2; the command itself does not run.
//
// A group (engines, records, ...) is a command with subcommands: its own options come before the name
// of the subcommand, which reads the rest of the line. The program itself is the top group; its
// options are the global options. Subcommands are registered in commands.def.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"

namespace torvane::cli {

enum class ValueKind {
    Flag,     // an option without value
    Text,     // any text, empty included
    Integer,  // a whole number in [min, max]
    List,     // an option given any number of times, or the positional arguments that are left
    Numbers,  // whole numbers in [min, max] separated by commas ("3,5,8"), at least one
};

// One option ("--name") or positional argument ("NAME") of a command.
struct Option {
    std::string name;
    ValueKind kind = ValueKind::Flag;
    std::string valueName;  // shown after an option's name ("--region ID"); for arguments the name
    std::string help;
    bool required = false;
    long long min = 0;  // Integer, Numbers: the accepted range
    long long max = 0;

    Option Required() const;
    Option Optional() const;
};

// Options: optional unless made Required().
Option FlagOption(std::string name, std::string help);
Option TextOption(std::string name, std::string valueName, std::string help);
Option IntegerOption(std::string name, std::string valueName, long long min, long long max, std::string help);
Option ListOption(std::string name, std::string valueName, std::string help);
Option NumbersOption(std::string name, std::string valueName, long long min, long long max, std::string help);
// Positional arguments, in the order they are declared: required unless made Optional(). A List
// argument takes all positional arguments left and comes last.
Option TextArgument(std::string name, std::string help = {});
Option IntegerArgument(std::string name, long long min, long long max, std::string help = {});
Option ListArgument(std::string name, std::string help = {});

// Options of which at most one may be given; with `required`, exactly one.
struct Exclusive {
    std::vector<std::string> options;
    bool required = false;
};

struct Command;

// The values of a command line that the parser accepted. Asking for a name the command does not
// declare is a programming error (std::logic_error).
class Values {
public:
    explicit Values(const Command& command) : command_(&command) {}

    const Command& command() const { return *command_; }

    // True when the option or argument was given (a flag: set).
    bool Given(std::string_view name) const;
    // The value given, or "" when none was.
    const std::string& Text(std::string_view name) const;
    // The value of an Integer option or argument, or fallback when none was given.
    long long Integer(std::string_view name, long long fallback = 0) const;
    // Every value of a List option or argument, in the order given.
    const std::vector<std::string>& List(std::string_view name) const;
    // The numbers of a Numbers option, in the order given; empty when none was given.
    const std::vector<long long>& Numbers(std::string_view name) const;

    // For the parser: records one value (already checked against the declaration); numbers holds
    // an Integer's number or a Numbers option's list.
    void Add(const Option& option, std::string text, std::vector<long long> numbers = {});

private:
    const Option& Declared(std::string_view name) const;

    const Command* command_;
    std::map<std::string, std::vector<std::string>, std::less<>> texts_;
    std::map<std::string, std::vector<long long>, std::less<>> numbers_;
};

// Does the work of a command once its line was accepted; returns the exit code. A group's function
// (if any) applies the group's options to the context before its subcommand runs (0 to go on); a group
// takes no arguments besides the name of its subcommand.
using RunFn = int (*)(Context& ctx, const Values& values);

struct Command {
    std::string name;
    std::string summary;      // one line, in the command list of its group
    std::string description;  // below the usage line of its help
    std::vector<Option> options;
    std::vector<Option> arguments;
    std::vector<Exclusive> exclusive;
    RunFn run = nullptr;
    // Whether the command (a group: each of its subcommands) works on the data folder: its usage then
    // shows the program's options.
    bool usesDataFolder = false;
    // When set, "--version" prints the command's name and this text.
    std::string version;

    // The option or argument of that name, or null.
    const Option* Find(std::string_view optionName) const;
};

// The subcommands of a command in the order its help lists them; empty for a command that is no group.
std::vector<const Command*> Subcommands(const Command& command);

// What is wrong with a declaration ("" when nothing is): an option not named "--name", an argument
// named like one, a value without a name, an empty or inverted range, a List argument that is not the
// last, an exclusive group naming an option the command lacks. Execute refuses to run such a command.
std::string DeclarationFault(const Command& command);

// Reads args against path.back() (path runs from the program down to the command) and runs the
// command, or the subcommand that args name; returns the exit code.
int Execute(std::vector<const Command*> path, const std::vector<std::string>& args, Context& ctx);

// Refuses the command line of path.back() as the parser does: "<path>: <reason>", a blank line and the
// usage on ctx.err; returns the exit code 2. For a command whose options need each other in ways its
// declaration cannot say.
int RefuseCommandLine(const std::vector<const Command*>& path, const std::string& reason, Context& ctx);

// The names along path joined by blanks ("torvane-cli engines list"): the prefix of its messages.
std::string PathName(const std::vector<const Command*>& path);

// The help text of path.back(): usage line, description, arguments, options and subcommands.
std::string Help(const std::vector<const Command*>& path);

// Reads a whole decimal number with an optional sign ("+5", "-5", "5"); nothing else may surround it.
// Empty when text is anything else or the number lies outside [min, max].
std::optional<long long> ParseWholeNumber(std::string_view text, long long min, long long max);

}  // namespace torvane::cli

// The one parser of torvane-cli's command lines (the forms it accepts are listed in command.h).
#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "cli/command.h"

namespace torvane::cli {
namespace {

// "--name", "--name=value" and "-<letter>..." are options; "-", "-5" or "-(1)" are not.
bool IsOption(const std::string& arg) {
    // A bare "--" passes this test too, so Read handles it beforehand. The cast is needed because
    // isalpha is undefined for negative char values.
    return arg.size() >= 2 && arg[0] == '-' &&
           (arg[1] == '-' || std::isalpha(static_cast<unsigned char>(arg[1])) != 0);
}

std::string NumberRange(const Option& o) {
    // The largest long long stands for "no upper limit", so a minimum of 1 reads "a whole number
    // of 1 or more".
    if (o.max == std::numeric_limits<long long>::max())
        return "a whole number of " + std::to_string(o.min) + " or more";
    return "a whole number from " + std::to_string(o.min) + " to " + std::to_string(o.max);
}

// Checks one value against its declaration and records it; the reason when it is refused, else "".
std::string Accept(const Option& o, std::string text, Values* values) {
    // Stays empty for Text and List, whose values are taken as they are.
    std::vector<long long> numbers;
    if (o.kind == ValueKind::Integer) {
        const std::optional<long long> n = ParseWholeNumber(text, o.min, o.max);
        if (!n)
            return o.name + " takes " + NumberRange(o) + ", not '" + text + "'";
        numbers.push_back(*n);
    } else if (o.kind == ValueKind::Numbers) {
        // Each number read as a lone one is; an empty item ("1,,2", "3,") is refused.
        for (std::size_t start = 0;;) {
            // min turns "no comma found" into the end of the text. In "3,5,8" the items end at 1,
            // 3 and 5, and 5 is the size, so the loop stops. In "3," the second item starts at 2,
            // the size, and is empty.
            const std::size_t comma = std::min(text.find(',', start), text.size());
            const std::optional<long long> n =
                ParseWholeNumber(std::string_view(text).substr(start, comma - start), o.min, o.max);
            if (!n)
                return o.name + " takes " + NumberRange(o) + " or several separated by commas, not '" + text +
                       "'";
            // Order and duplicates are kept: "3,3" gives two numbers.
            numbers.push_back(*n);
            if (comma == text.size())
                break;
            start = comma + 1;
        }
    }
    // Reached only when the whole value passed, so a refused one leaves no trace in values.
    values->Add(o, std::move(text), std::move(numbers));
    return {};
}

// Reads args into *values; returns the reason when the line is refused, else "". Stops at "--help"
// ("-h") with *help set, and at "--version" of a command that has a version with *version set. A group stops
// at its first positional argument, the name of the subcommand, and sets *subcommand to its index.
std::string Read(const Command& c, bool group, const Args& args, Values* values, bool* help, bool* version,
                 std::size_t* subcommand) {
    // Collected first and matched to the declared arguments after the loop, so options may stand
    // before, between or after them.
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first "--" is swallowed; a second one is positional. In a group it ends the
        // group's own options only, as the subcommand reads its line afresh.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !IsOption(arg)) {
            if (group) {
                *subcommand = i;
                // Leaves the loop rather than the function, so the group's required and exclusive
                // options are still checked below.
                break;
            }
            positional.push_back(arg);
            continue;
        }
        // Returns before the checks for missing values, so help works on an incomplete line. A
        // mistake further left is still reported first.
        if (arg == "--help" || arg == "-h") {
            *help = true;
            return {};
        }
        if (arg == "--version" && !c.version.empty()) {
            *version = true;
            return {};
        }
        // Cuts at the first "=", so "--name=a=b" has the value "a=b". An argument with a single
        // dash is not cut and is looked up whole.
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const Option* o = c.Find(name);
        // Find searches the arguments as well, so a match counts only when its name starts with
        // "--".
        if (!o || o->name.rfind("--", 0) != 0)
            return "unknown option " + name;
        // Tested before the value is read, so a repeated option is reported as such even if its
        // second value is bad or absent.
        if (o->kind != ValueKind::List && values->Given(name))
            return name + " is given more than once";
        if (o->kind == ValueKind::Flag) {
            // Refuses "--name=" too, since the "=" alone decides.
            if (equals != std::string::npos)
                return name + " takes no value";
            values->Add(*o, {});
            continue;
        }
        std::string value;
        // "--name=" gives an empty value. Otherwise the next argument is taken whatever it looks
        // like, even "--", and ++i keeps the loop from reading it again.
        if (equals != std::string::npos)
            value = arg.substr(equals + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return name + " needs a value";
        if (std::string reason = Accept(*o, std::move(value), values); !reason.empty())
            return reason;
    }

    std::size_t next = 0;
    for (const Option& a : c.arguments) {
        // A plain argument takes one text, after which Given is true and ends the loop; a List
        // goes on until none is left. With KEY and VALUE declared, "a b" gives KEY a and VALUE b.
        while (next < positional.size() && (a.kind == ValueKind::List || !values->Given(a.name))) {
            if (std::string reason = Accept(a, positional[next++], values); !reason.empty())
                return reason;
        }
        if (a.required && !values->Given(a.name))
            return "missing " + a.name;
    }
    // Only texts that no declared argument took are left here.
    if (next < positional.size())
        return "unexpected argument '" + positional[next] + "'";
    for (const Option& o : c.options) {
        if (o.required && !values->Given(o.name))
            return "missing " + o.name;
    }
    // Runs last, when everything on the line is recorded. If three options of a set are given, the
    // message names the first two in the order of the declaration, not of the command line.
    for (const Exclusive& e : c.exclusive) {
        std::vector<std::string> given;
        std::copy_if(e.options.begin(), e.options.end(), std::back_inserter(given),
                     [&](const std::string& name) { return values->Given(name); });
        if (given.size() > 1)
            return given[0] + " and " + given[1] + " exclude each other";
        if (e.required && given.empty()) {
            std::string names;
            for (const std::string& name : e.options)
                names += (names.empty() ? "" : ", ") + name;
            return "give one of " + names;
        }
    }
    return {};
}

}  // namespace

int RefuseCommandLine(const std::vector<const Command*>& path, const std::string& reason, Context& ctx) {
    ctx.err << PathName(path) << ": " << reason << "\n\n" << Help(path);
    return 2;
}

std::string DeclarationFault(const Command& command) {
    // Returns the first fault found. Read and the message texts depend on these rules, so Execute
    // checks them before it reads any argument.
    for (const Option& o : command.options) {
        // The size rules out a bare "--", which ends the options. A name with "=" could never
        // match, because Read cuts the argument there.
        if (o.name.size() < 3 || o.name.rfind("--", 0) != 0 || o.name.find('=') != std::string::npos)
            return "option " + o.name + " is not named --name";
        // Read answers --help before it looks up any option, so a declared one would never be
        // reached.
        if (o.name == "--help")
            return "--help is every command's own";
        if (o.name == "--version" && !command.version.empty())
            return "--version is the version's own";
    }
    for (std::size_t i = 0; i < command.arguments.size(); ++i) {
        const Option& a = command.arguments[i];
        if (a.name.empty() || a.name.front() == '-')
            return "argument '" + a.name + "' is named like an option";
        if (a.kind == ValueKind::Flag)
            return "argument " + a.name + " is a flag";
        // A List uses up all positional texts, so an argument after it could never get one.
        if (a.kind == ValueKind::List && i + 1 != command.arguments.size())
            return "argument " + a.name + " takes the rest but is not the last";
        // Texts are handed out in order, so an optional argument would take the one meant for a
        // required argument after it. Comparing neighbours is enough, as the first required one
        // after an optional one shows up there.
        if (i > 0 && a.required && !command.arguments[i - 1].required)
            return "required argument " + a.name + " follows an optional one";
    }
    for (const std::vector<Option>* list : {&command.options, &command.arguments}) {
        for (const Option& o : *list) {
            if (o.kind != ValueKind::Flag && o.valueName.empty())
                return o.name + " has no value name";
            if ((o.kind == ValueKind::Integer || o.kind == ValueKind::Numbers) && o.min > o.max)
                return o.name + " has an empty range";
        }
    }
    // Arguments are refused here as well, since only names starting with "--" may exclude each
    // other.
    for (const Exclusive& e : command.exclusive) {
        for (const std::string& name : e.options) {
            const Option* o = command.Find(name);
            if (!o || o->name.rfind("--", 0) != 0)
                return "exclusive group names " + name + ", which is no option of the command";
        }
    }
    return {};
}

// Handles one level of the command tree per call: it checks the declaration, reads this level's
// options, then runs the command or calls itself for the subcommand. The path is taken by value,
// so the push_back below does not reach the caller's copy.
int Execute(std::vector<const Command*> path, const Args& args, Context& ctx) {
    const Command& command = *path.back();
    const std::vector<const Command*> subcommands = Subcommands(command);
    const bool group = !subcommands.empty();
    // A faulty declaration is a programming error and throws, unlike a bad command line, which
    // gives exit status 2.
    if (!group && !command.run)
        throw std::logic_error(PathName(path) + " has neither a function nor subcommands");
    if (const std::string fault = DeclarationFault(command); !fault.empty())
        throw std::logic_error(PathName(path) + ": " + fault);
    Values values(command);
    bool help = false;
    bool version = false;
    // Starts past the end, so a group line that names no subcommand is recognised below by next
    // still being there.
    std::size_t next = args.size();
    if (const std::string reason = Read(command, group, args, &values, &help, &version, &next);
        !reason.empty())
        return RefuseCommandLine(path, reason, ctx);
    // Answered before any run function is called, so asking for help does not apply the group's
    // options.
    if (help) {
        ctx.out << Help(path);
        return 0;
    }
    if (version) {
        ctx.out << command.name << " " << command.version << "\n";
        return 0;
    }
    if (!group)
        return command.run(ctx, values);
    if (next >= args.size())
        return RefuseCommandLine(path, "missing COMMAND", ctx);
    const auto sub = std::find_if(subcommands.begin(), subcommands.end(),
                                  [&](const Command* c) { return c->name == args[next]; });
    if (sub == subcommands.end())
        return RefuseCommandLine(path, "unknown command '" + args[next] + "'", ctx);
    // The subcommand's name is already known to be valid, but its own arguments are not yet read:
    // a mistake in them is reported only after the group's function has run.
    if (command.run) {
        if (const int rc = command.run(ctx, values); rc != 0)
            return rc;
    }
    path.push_back(*sub);
    // Passes on what follows the subcommand's name. With "--x v list --y", where --x takes a
    // value, next is 2 and the subcommand gets only "--y".
    return Execute(std::move(path), Args(args.begin() + static_cast<long>(next) + 1, args.end()), ctx);
}

}  // namespace torvane::cli

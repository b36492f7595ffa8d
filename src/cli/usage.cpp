// The help text of a command, generated from its declaration.
#include <algorithm>
#include <set>
#include <utility>

#include "cli/command.h"

namespace torvane::cli {
namespace {

// Longest usage line in characters, including the "Usage:" or the indent in front.
constexpr std::size_t kUsageWidth = 100;
// Eight spaces; UsageLine() compares against that length to recognize a line that holds no word
// yet.
const char kUsageIndent[] = "        ";

std::string OptionWithValue(const Option& o) {
    return o.kind == ValueKind::Flag ? o.name : o.name + " " + o.valueName;
}

// The first declared group that contains the name, or null if there is none. The pointer leads
// into the command and lives as long as it does.
const Exclusive* ExclusiveOf(const Command& c, const std::string& name) {
    for (const Exclusive& e : c.exclusive) {
        if (std::find(e.options.begin(), e.options.end(), name) != e.options.end())
            return &e;
    }
    return nullptr;
}

// The words a command adds to a usage line: its options in declaration order (a group of options that
// exclude each other where its first member is declared), then its arguments. Each option is shown
// once: an option in several groups stands in the first of them, and the later ones list the rest.
void AppendSynopsis(const Command& c, std::vector<std::string>* words) {
    // Filled by the exclusive groups alone; a plain option is met just once in the loop.
    std::set<std::string> shownOptions;
    for (const Option& o : c.options) {
        if (shownOptions.count(o.name))
            continue;
        // With the groups {--a, --b} and {--b, --c}, --a yields "[--a | --b]", --b is then
        // skipped, and --c yields "[--c]". The list is never empty, since the current option has
        // not been shown yet.
        if (const Exclusive* e = ExclusiveOf(c, o.name)) {
            std::vector<std::string> alternatives;
            for (const std::string& name : e->options) {
                if (!shownOptions.insert(name).second)
                    continue;
                // A group member that the command does not declare is shown by its bare name.
                const Option* member = c.Find(name);
                alternatives.push_back(member ? OptionWithValue(*member) : name);
            }
            std::string text;
            for (const std::string& a : alternatives)
                text += (text.empty() ? "" : " | ") + a;
            // Parentheses mean that one of these must be given. If a member already stands in an
            // earlier group, the rest alone is not compulsory, so it gets brackets even in a
            // required group.
            words->push_back(e->required && alternatives.size() == e->options.size() ? "(" + text + ")"
                                                                                     : "[" + text + "]");
            continue;
        }
        const std::string word = OptionWithValue(o);
        // The dots stand outside the brackets because the option is repeated together with its
        // value: "[--x V]...". A list argument repeats only its value and becomes "[NAME...]".
        if (o.kind == ValueKind::List)
            words->push_back(o.required ? word + "..." : "[" + word + "]...");
        else
            words->push_back(o.required ? word : "[" + word + "]");
    }
    for (const Option& a : c.arguments) {
        const std::string word = a.name + (a.kind == ValueKind::List ? "..." : "");
        words->push_back(a.required ? word : "[" + word + "]");
    }
}

std::string UsageLine(const std::vector<const Command*>& path) {
    const Command& command = *path.back();
    std::vector<std::string> words{path.front()->name};
    const bool dataFolder =
        std::any_of(path.begin(), path.end(), [](const Command* c) { return c->usesDataFolder; });
    // The program's own options appear in its own usage and in that of a path where some command
    // uses the data folder; elsewhere they are left out.
    if (path.size() == 1 || dataFolder)
        AppendSynopsis(*path.front(), &words);
    for (std::size_t i = 1; i < path.size(); ++i) {
        words.push_back(path[i]->name);
        AppendSynopsis(*path[i], &words);
    }
    if (!Subcommands(command).empty()) {
        words.emplace_back("COMMAND");
        words.emplace_back("[ARGS...]");
    }
    std::string text = "Usage:";
    std::size_t lineStart = 0;
    for (const std::string& w : words) {
        // The 1 is the space before the word: at 95 characters a word of 4 still fits, one of 5
        // starts a new line. The second test keeps the first word beside "Usage:" however long it
        // is, which Synopsis() needs to find its prefix.
        if (text.size() - lineStart + 1 + w.size() > kUsageWidth && text.size() - lineStart > 8) {
            text += "\n";
            lineStart = text.size();
            text += kUsageIndent + w;
        } else {
            text += " " + w;
        }
    }
    return text + "\n";
}

// Two aligned columns; a right cell of several lines continues under its first line.
std::string Table(const std::vector<std::pair<std::string, std::string>>& rows) {
    // The right column starts two spaces of margin and two of gap beyond the widest left cell:
    // with "-h, --help" (10) as the widest, after 14 characters. Widths are counted in bytes.
    std::size_t width = 0;
    for (const auto& [left, right] : rows)
        width = std::max(width, left.size());
    std::string text;
    for (const auto& [left, right] : rows) {
        std::string line = "  " + left;
        line.resize(width + 4, ' ');
        for (char c : right) {
            line += c;
            if (c == '\n')
                line += std::string(width + 4, ' ');
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace

// Includes the program's name. The completion script builds the same space-separated string word
// by word to look up its tables, so the separator must stay a single space.
std::string PathName(const std::vector<const Command*>& path) {
    std::string name;
    for (const Command* c : path)
        name += (name.empty() ? "" : " ") + c->name;
    return name;
}

// The path must hold at least one command and start with the program. Each section begins with an
// empty line, and Synopsis() cuts the usage off at the first of them.
std::string Help(const std::vector<const Command*>& path) {
    const Command& command = *path.back();
    std::string text = UsageLine(path);
    if (!command.description.empty()) {
        text += "\n" + command.description;
        if (command.description.back() != '\n')
            text += "\n";
    }
    std::vector<std::pair<std::string, std::string>> arguments;
    // Arguments without a help text show up in the usage line only.
    for (const Option& a : command.arguments) {
        if (!a.help.empty())
            arguments.emplace_back(a.name, a.help);
    }
    if (!arguments.empty())
        text += "\nArguments:\n" + Table(arguments);
    std::vector<std::pair<std::string, std::string>> options;
    for (const Option& o : command.options)
        options.emplace_back(OptionWithValue(o), o.help);
    // Added for every command, so the options section is never empty.
    options.emplace_back("-h, --help", "show this help");
    if (!command.version.empty())
        options.emplace_back("--version", "show the version");
    text += "\nOptions:\n" + Table(options);
    const std::vector<const Command*> subcommands = Subcommands(command);
    if (!subcommands.empty()) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const Command* sub : subcommands)
            rows.emplace_back(sub->name, sub->summary);
        text += "\nCommands:\n" + Table(rows) + "\nRun '" + PathName(path) +
                " COMMAND --help' for the options of a command.\n";
    }
    return text;
}

}  // namespace torvane::cli

/*
 * Turns the declared command tree into two texts, a roff manual page and a bash completion script,
 * each returned as a string. CommandPaths() walks the tree from kProgram; ManualPage() makes a
 * section from each path below the program, and BashCompletion() makes table rows from each path,
 * the program's included. Synopsis() takes a command's usage from Help() instead of building it
 * again, so it depends on how that text is laid out. Text from the declarations is escaped on its
 * way out, by Roff() for the page and by Quoted() for the script, while the fixed literals are
 * already written in the target's syntax.
 */
#include "cli/reference.h"

#include <algorithm>

#include "cli/commands.h"

namespace torvane::cli {
namespace {

// What an option's or argument's value is, for completion: a folder, a file, one of a few words
// ("all|new|today") or anything else.
enum class ValueShape { Folder, File, Choice, Other };

// DIR and FILE must match exactly; a value name such as "DIRS" ends up as Other, for which the
// completion script offers nothing.
ValueShape ShapeOf(const std::string& valueName) {
    if (valueName == "DIR")
        return ValueShape::Folder;
    if (valueName == "FILE")
        return ValueShape::File;
    // A choice needs at least one bar and otherwise only lower-case letters and hyphens, since its
    // parts are offered literally. "all|new|today" qualifies; "N|all" does not, because the
    // capital marks a placeholder, and a digit rules it out as well.
    const bool words = valueName.find('|') != std::string::npos &&
                       std::all_of(valueName.begin(), valueName.end(),
                                   [](char c) { return c == '|' || c == '-' || (c >= 'a' && c <= 'z'); });
    return words ? ValueShape::Choice : ValueShape::Other;
}

// The search resumes behind the inserted text, so a replacement may contain the character it
// replaces: '-' becomes "\-" once, where searching from the same place again would never end.
std::string Replaced(std::string text, char from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, 1, to);
    return text;
}

// Text for roff: backslashes and minus signs escaped; a line that starts with a control character
// is guarded.
std::string Roff(const std::string& text) {
    // Backslashes go first. The other way round, the backslash that guards a minus sign would
    // itself be escaped. "a-b\c" becomes "a\-b\ec".
    std::string escaped = Replaced(Replaced(text, '\\', "\\e"), '-', "\\-");
    std::string out;
    std::size_t start = 0;
    // The bound includes size() so that a text ending in a newline gets a last, empty round and
    // keeps that newline; an empty text passes once and stays empty.
    while (start <= escaped.size()) {
        const std::size_t end = std::min(escaped.find('\n', start), escaped.size());
        const std::string line = escaped.substr(start, end - start);
        // roff reads a line starting with '.' or an apostrophe as a request and would not print
        // it. The zero-width "\&" in front makes it ordinary text.
        if (!line.empty() && (line[0] == '.' || line[0] == '\''))
            out += "\\&";
        out += line;
        if (end == escaped.size())
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

// The usage line of a command as its help prints it, without "Usage: ", joined into one line.
std::string Synopsis(const std::vector<const Command*>& path) {
    const std::string help = Help(path);
    // Help() puts an empty line after the usage, whichever section follows, so the first double
    // newline ends it even when the usage is wrapped over several lines.
    std::string usage = help.substr(0, help.find("\n\n"));
    if (usage.rfind("Usage: ", 0) == 0)
        usage.erase(0, 7);
    std::string joined;
    bool blank = false;
    for (char c : usage) {
        const bool space = c == ' ' || c == '\n';
        // Runs of blanks shrink to one space, which turns the newline and the eight-space indent
        // of a wrapped usage back into a single separator.
        if (space && blank)
            continue;
        joined += space ? ' ' : c;
        blank = space;
    }
    while (!joined.empty() && joined.back() == ' ')
        joined.pop_back();
    return joined;
}

// The name in bold and the value's name in italics; a flag takes no value and ends after its name.
std::string OptionTerm(const Option& o) {
    std::string term = "\\fB" + Roff(o.name) + "\\fR";
    if (o.kind != ValueKind::Flag)
        term += " \\fI" + Roff(o.valueName) + "\\fR";
    return term;
}

void AppendOptionList(const std::vector<Option>& options, std::string* page) {
    // .TP takes the next line as the hanging tag and what follows as its body, so the term has to
    // stay on one line of its own.
    for (const Option& o : options)
        *page += ".TP\n" + OptionTerm(o) + "\n" + Roff(o.help) + "\n";
}

// The words after the program's name that lead to path.back() ("engines list"); "" for the program.
std::string CommandWords(const std::vector<const Command*>& path) {
    std::string words;
    // Starts at 1 to leave out the program, unlike PathName(), which includes it.
    for (std::size_t i = 1; i < path.size(); ++i)
        words += (words.empty() ? "" : " ") + path[i]->name;
    return words;
}

// A bash word in single quotes.
std::string Quoted(const std::string& text) {
    // Nothing can be escaped inside single quotes, so each quote in the text closes the word, adds
    // an escaped quote and opens the word again: "it's" becomes 'it'\''s'.
    return "'" + Replaced(text, '\'', "'\\''") + "'";
}

}  // namespace

std::vector<std::vector<const Command*>> CommandPaths() {
    std::vector<std::vector<const Command*>> paths;
    // A stack of paths still to be visited, used in place of recursion. The paths hold plain
    // pointers to the commands and own none of them.
    std::vector<std::vector<const Command*>> pending{{&kProgram}};
    while (!pending.empty()) {
        // The path is moved out before pop_back() destroys its slot; the pushes below may also
        // reallocate the stack, so a reference into it would not do.
        std::vector<const Command*> path = std::move(pending.back());
        pending.pop_back();
        const std::vector<const Command*> subcommands = Subcommands(*path.back());
        // Pushed in reverse because the last one pushed is taken first. With subcommands A (having
        // A1) and B, the stack holds B, A; A is taken and pushes A1, and the result is program, A,
        // A1, B.
        for (auto sub = subcommands.rbegin(); sub != subcommands.rend(); ++sub) {
            pending.push_back(path);
            pending.back().push_back(*sub);
        }
        // Moved only after the loop, which copies the path for each subcommand.
        paths.push_back(std::move(path));
    }
    return paths;
}

std::string ManualPage() {
    std::string page;
    page += ".TH TORVANE\\-CLI 1 \"\" \"torvane " + Roff(kProgram.version) + "\" \"User Commands\"\n";
    // "Headless front end of Torvane." reads "headless front end of Torvane" in the NAME line.
    std::string summary = kProgram.description;
    // The checks for an empty text guard back() and [0]; a description consisting of just "." is
    // empty after the first step.
    if (!summary.empty() && summary.back() == '.')
        summary.pop_back();
    if (!summary.empty() && summary[0] >= 'A' && summary[0] <= 'Z')
        summary[0] = static_cast<char>(summary[0] - 'A' + 'a');
    // The name, an escaped minus and a one-line summary are the form that whatis and apropos
    // index, so this line has to keep its shape.
    page += ".SH NAME\ntorvane\\-cli \\- " + Roff(summary) + "\n";
    page += ".SH SYNOPSIS\n.B torvane\\-cli\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR...]\n";
    page +=
        ".SH DESCRIPTION\n"
        "\\fBtorvane\\-cli\\fR does what the main program \\fBtorvane\\fR does, without windows: it "
        "installs and checks the data folder, tests templates and expressions, fetches pages, "
        "maintains and proposes search engines, crawls, counts, cleans and exports the company "
        "records and sends mail. Its messages are in English, for scripts.\n"
        ".PP\nEvery command answers \\fB\\-\\-help\\fR (\\fB\\-h\\fR) with its usage. An option "
        "takes its value as the next argument or after \"=\" (\\fB\\-\\-data\\-dir=DIR\\fR); "
        "\\fB\\-\\-\\fR ends the options.\n";
    page += ".SH OPTIONS\n";
    AppendOptionList(kProgram.options, &page);
    // Help() likewise adds these two itself instead of taking them from the declared options, so
    // they are written out by hand here.
    page += ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nshow the usage of the program or of a command\n";
    page += ".TP\n\\fB\\-\\-version\\fR\nshow the program's name and version\n";
    page += ".SH COMMANDS\n";
    for (const std::vector<const Command*>& path : CommandPaths()) {
        // The program itself is already covered by the synopsis and the options above.
        if (path.size() == 1)
            continue;
        const Command& command = *path.back();
        page += ".SS \"" + Roff(CommandWords(path)) + "\"\n";
        if (!command.summary.empty())
            page += Roff(command.summary) + ".\n";
        // Between .nf and .fi roff does not refill lines, so the joined usage is printed as the
        // one line that Synopsis() returns.
        page += ".PP\n.nf\n" + Roff(Synopsis(path)) + "\n.fi\n";
        if (!command.description.empty()) {
            std::string description = command.description;
            // Trailing newlines would leave empty lines in the source, which roff prints as extra
            // vertical space.
            while (!description.empty() && description.back() == '\n')
                description.pop_back();
            page += ".PP\n" + Roff(description) + "\n";
        }
        // Arguments the help explains; the synopsis shows the others.
        std::string arguments;
        for (const Option& a : command.arguments) {
            if (!a.help.empty())
                arguments += ".TP\n\\fI" + Roff(a.name) + "\\fR\n" + Roff(a.help) + "\n";
        }
        // Collected first so that the heading appears only when some argument has a help text.
        // Each .RS needs its .RE, or the sections after it stay indented.
        if (!arguments.empty())
            page += ".PP\nArguments:\n.RS\n" + arguments + ".RE\n";
        if (!command.options.empty()) {
            page += ".PP\nOptions:\n.RS\n";
            AppendOptionList(command.options, &page);
            page += ".RE\n";
        }
        const std::vector<const Command*> subcommands = Subcommands(command);
        if (!subcommands.empty()) {
            // Names the direct subcommands only; each has its own section further on, as
            // CommandPaths() visits them all.
            page += ".PP\nCommands:";
            for (const Command* sub : subcommands)
                page += " \\fB" + Roff(sub->name) + "\\fR";
            page += "\n";
        }
    }
    // From here to the end the page is fixed text that no declaration feeds, so a change to the
    // variables, files or exit codes has to be made here by hand.
    page +=
        ".SH ENVIRONMENT\n"
        ".TP\n\\fBTORVANE_HOME\\fR\nthe data folder when \\fB\\-\\-data\\-dir\\fR is not given "
        "(default: \\fI~/.local/share/torvane\\fR)\n"
        ".TP\n\\fBTORVANE_SHARE_DIR\\fR\nthe folder of the shipped databases that \\fBinit\\fR "
        "installs (default: \\fI../share/torvane\\fR beside the program's folder)\n";
    page +=
        ".SH FILES\n"
        ".TP\n\\fImain.jdb\\fR, \\fIcominfo.jdb\\fR\nthe engines and categories, the company records "
        "and the settings, in the data folder\n"
        ".TP\n\\fIdeployment.ini\\fR\nthe installation's values (addresses, title, mail accounts)\n"
        ".TP\n\\fItorvane.log\\fR\nwarnings and errors of every program (\\fB\\-\\-verbose\\fR echoes "
        "them)\n";
    page +=
        ".SH EXIT STATUS\n"
        ".TP\n0\nthe command did its work\n"
        ".TP\n1\nthe command failed; the reason is on the error stream\n"
        ".TP\n2\nthe command line was refused; the reason and the usage are on the error stream\n";
    page += ".SH SEE ALSO\n\\fBtorvane\\fR(1)\n";
    return page;
}

std::string BashCompletion() {
    // One table per kind, keyed by the command's path ("torvane-cli", "torvane-cli engines list", ...).
    std::string subcommands, options, valuedOptions, folders, files, choices, argumentFiles;
    for (const std::vector<const Command*>& path : CommandPaths()) {
        const Command& command = *path.back();
        const std::string key = Quoted(PathName(path));
        std::string subs;
        for (const Command* sub : Subcommands(command))
            subs += (subs.empty() ? "" : " ") + sub->name;
        // Groups alone get a row: the script tests whether the key is set to tell a group from a
        // command without subcommands.
        if (!subs.empty())
            subcommands += "        [" + key + "]=" + Quoted(subs) + "\n";
        std::string words = "--help";
        if (!command.version.empty())
            words += " --version";
        // Each name is added with a space before it and the row gets one at its end, as in " --a
        // --b ". The script looks for the name with a space on both sides, so "--a" cannot match
        // inside "--all".
        std::string folderOptions, fileOptions, valued;
        for (const Option& o : command.options) {
            words += " " + o.name;
            if (o.kind == ValueKind::Flag)
                continue;
            valued += " " + o.name;
            switch (ShapeOf(o.valueName)) {
                case ValueShape::Folder:
                    folderOptions += " " + o.name;
                    break;
                case ValueShape::File:
                    fileOptions += " " + o.name;
                    break;
                case ValueShape::Choice:
                    // Keyed by path and option together, because the same option name may have
                    // other words under another command. The value "all|new|today" is stored as
                    // "all new today", the list compgen -W splits.
                    choices += "        [" + Quoted(PathName(path) + " " + o.name) +
                               "]=" + Quoted(Replaced(o.valueName, '|', " ")) + "\n";
                    break;
                case ValueShape::Other:
                    break;
            }
        }
        options += "        [" + key + "]=" + Quoted(words) + "\n";
        folders += "        [" + key + "]=" + Quoted(folderOptions + " ") + "\n";
        files += "        [" + key + "]=" + Quoted(fileOptions + " ") + "\n";
        // Every option with a value, so that the value is not taken for a command word.
        valuedOptions += "        [" + key + "]=" + Quoted(valued + " ") + "\n";
        // An argument counts as a file only when its name is exactly FILE; the other shapes get no
        // completion as arguments.
        const bool fileArgument =
            std::any_of(command.arguments.begin(), command.arguments.end(),
                        [](const Option& a) { return ShapeOf(a.name) == ValueShape::File; });
        // The script only tests whether the key exists; the 1 has no meaning of its own.
        if (fileArgument)
            argumentFiles += "        [" + key + "]=1\n";
    }
    std::string script;
    script += "# bash completion for torvane-cli, generated from its command table.\n";
    script += "_torvane_cli() {\n";
    // The rows end in newlines and are already quoted, so they go between the parentheses as they
    // are. Associative arrays, like mapfile below, need bash 4.
    script += "    local -A subcommands=(\n" + subcommands + "    )\n";
    script += "    local -A options=(\n" + options + "    )\n";
    script += "    local -A valued=(\n" + valuedOptions + "    )\n";
    script += "    local -A folders=(\n" + folders + "    )\n";
    script += "    local -A files=(\n" + files + "    )\n";
    script += "    local -A choices=(\n" + choices + "    )\n";
    script += "    local -A argument_files=(\n" + argumentFiles + "    )\n";
    // Bash normally splits "--data-dir=DIR" into three words at the "=", hence the "pending"
    // state, which keeps the word after "=" as the option's value, and the step back over "=" when
    // looking for prev. The raw string ends at the first closing parenthesis directly followed by
    // a double quote, so a line added to the script must not contain that pair.
    script += R"(    local cur=${COMP_WORDS[COMP_CWORD]}
    local path=torvane-cli word i=1 option="" ended=0
    # Walks the words before the cursor: options (and their values) stay with the command they
    # follow, the first plain word after a group's options names its subcommand.
    while [ "$i" -lt "$COMP_CWORD" ]; do
        word=${COMP_WORDS[i]}
        if [ -n "$option" ]; then
            option=""
            [ "$word" = "=" ] && option=pending
        elif [ "$ended" = 0 ] && [ "$word" = "--" ]; then
            ended=1
        elif [ "$ended" = 0 ] && [[ $word == -* ]]; then
            [[ ${valued[$path]} == *" $word "* ]] && option=$word
        elif [ -n "${subcommands[$path]+set}" ] && [[ " ${subcommands[$path]} " == *" $word "* ]]; then
            path="$path $word"
            ended=0
        fi
        i=$((i + 1))
    done
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    [ "$prev" = "=" ] && [ "$COMP_CWORD" -ge 2 ] && prev=${COMP_WORDS[COMP_CWORD - 2]}
    [ "$cur" = "=" ] && cur=""
    if [ -n "$option" ]; then
        if [[ ${folders[$path]} == *" $prev "* ]]; then
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        elif [[ ${files[$path]} == *" $prev "* ]]; then
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        elif [ -n "${choices["$path $prev"]+set}" ]; then
            mapfile -t COMPREPLY < <(compgen -W "${choices["$path $prev"]}" -- "$cur")
        else
            COMPREPLY=()
        fi
        return 0
    fi
    if [ "$ended" = 0 ] && [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${options[$path]}" -- "$cur")
    elif [ -n "${subcommands[$path]+set}" ]; then
        mapfile -t COMPREPLY < <(compgen -W "${subcommands[$path]}" -- "$cur")
    elif [ -n "${argument_files[$path]+set}" ]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    else
        COMPREPLY=()
    fi
    return 0
}
complete -o filenames -F _torvane_cli torvane-cli
)";
    return script;
}

}  // namespace torvane::cli

/*
 * Builds the declarations of options and arguments and keeps the values of a command line once the
 * parser has accepted them. The parser fills a Values through Add, and a command's function then
 * reads it by name. Each lookup goes through Declared first, which finds the name in the command's
 * declaration. Values keeps only a pointer to its Command, so the Command must outlive it.
 */
#include "cli/command.h"

#include <charconv>
#include <stdexcept>
#include <utility>

#include "util/numbers.h"

namespace torvane::cli {

Option Option::Required() const {
    // Changes a copy, so the call can be chained onto a factory function inside a declaration.
    Option o = *this;
    o.required = true;
    return o;
}

Option Option::Optional() const {
    Option o = *this;
    o.required = false;
    return o;
}

Option FlagOption(std::string name, std::string help) {
    return {.name = std::move(name), .kind = ValueKind::Flag, .help = std::move(help)};
}

Option TextOption(std::string name, std::string valueName, std::string help) {
    return {.name = std::move(name),
            .kind = ValueKind::Text,
            .valueName = std::move(valueName),
            .help = std::move(help)};
}

Option IntegerOption(std::string name, std::string valueName, long long min, long long max,
                     std::string help) {
    return {.name = std::move(name),
            .kind = ValueKind::Integer,
            .valueName = std::move(valueName),
            .help = std::move(help),
            .min = min,
            .max = max};
}

Option ListOption(std::string name, std::string valueName, std::string help) {
    return {.name = std::move(name),
            .kind = ValueKind::List,
            .valueName = std::move(valueName),
            .help = std::move(help)};
}

Option NumbersOption(std::string name, std::string valueName, long long min, long long max,
                     std::string help) {
    // A list of numbers is declared just like a single one, with the range applying to each item;
    // only the kind differs.
    Option o = IntegerOption(std::move(name), std::move(valueName), min, max, std::move(help));
    o.kind = ValueKind::Numbers;
    return o;
}

Option TextArgument(std::string name, std::string help) {
    // The name serves as the value name too, which DeclarationFault demands of anything but a
    // flag. It is copied twice because moving it into one parameter could empty it for the other.
    Option o = TextOption(name, name, std::move(help));
    o.required = true;
    return o;
}

Option IntegerArgument(std::string name, long long min, long long max, std::string help) {
    Option o = IntegerOption(name, name, min, max, std::move(help));
    o.required = true;
    return o;
}

Option ListArgument(std::string name, std::string help) {
    Option o = ListOption(name, name, std::move(help));
    o.required = true;
    return o;
}

const Option* Command::Find(std::string_view optionName) const {
    // The result points into the command's own vectors, so it holds only while they stay
    // unchanged.
    for (const std::vector<Option>* list : {&options, &arguments}) {
        for (const Option& o : *list) {
            if (o.name == optionName)
                return &o;
        }
    }
    return nullptr;
}

// Turns a misspelt name into an exception instead of letting it pass for an option that was not
// given.
const Option& Values::Declared(std::string_view name) const {
    if (const Option* o = command_->Find(name))
        return *o;
    throw std::logic_error("torvane-cli " + command_->name + " declares no " + std::string(name));
}

bool Values::Given(std::string_view name) const {
    Declared(name);
    // Presence of the entry counts, not its text: a flag is recorded with an empty text.
    return texts_.find(name) != texts_.end();
}

const std::string& Values::Text(std::string_view name) const {
    // Static, because the function returns a reference that must outlive the call.
    static const std::string kNone;
    Declared(name);
    auto it = texts_.find(name);
    // front() is there because Add creates an entry only to push a text into it. For a List this
    // is the first value given.
    return it == texts_.end() ? kNone : it->second.front();
}

long long Values::Integer(std::string_view name, long long fallback) const {
    // Without this check a flag would quietly give the fallback, and a Numbers option only its
    // first number.
    if (Declared(name).kind != ValueKind::Integer)
        throw std::logic_error(std::string(name) + " is no whole number");
    auto it = numbers_.find(name);
    // Relies on the parser passing one number with each Integer; an Add with the default empty
    // list would leave front() nothing to return.
    return it == numbers_.end() ? fallback : it->second.front();
}

const std::vector<long long>& Values::Numbers(std::string_view name) const {
    static const std::vector<long long> kNone;
    if (Declared(name).kind != ValueKind::Numbers)
        throw std::logic_error(std::string(name) + " is no list of numbers");
    auto it = numbers_.find(name);
    return it == numbers_.end() ? kNone : it->second;
}

const std::vector<std::string>& Values::List(std::string_view name) const {
    static const std::vector<std::string> kNone;
    Declared(name);
    auto it = texts_.find(name);
    return it == texts_.end() ? kNone : it->second;
}

void Values::Add(const Option& option, std::string text, std::vector<long long> numbers) {
    // Texts pile up, numbers are replaced. For "3,5,8" the texts gain one entry and the numbers
    // become 3, 5 and 8.
    texts_[option.name].push_back(std::move(text));
    if (option.kind == ValueKind::Integer || option.kind == ValueKind::Numbers)
        numbers_[option.name] = std::move(numbers);
}

std::optional<long long> ParseWholeNumber(std::string_view text, long long min, long long max) {
    const bool plus = !text.empty() && text.front() == '+';
    const bool minus = !text.empty() && text.front() == '-';
    // Drops one sign at most, so a lone "+" or "-" leaves nothing and is refused.
    const std::string_view digits = text.substr(plus || minus ? 1 : 0);
    if (digits.empty() || !IsDigits(digits))
        return std::nullopt;
    // from_chars reads the "-" itself, so that the lowest value fits; it takes no "+".
    const std::string_view number = plus ? digits : text;
    long long value = 0;
    const char* end = number.data() + number.size();
    auto [ptr, ec] = std::from_chars(number.data(), end, value);
    // On overflow from_chars leaves value at 0, which could lie inside the range, so the error
    // code has to be tested as well.
    if (ec != std::errc() || ptr != end || value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace torvane::cli

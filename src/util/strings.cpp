/*
 * Cuts, joins back and rewrites byte strings without any shared state, so each result depends on
 * the arguments alone. SplitText and ReplaceAll do the searching: item lookup runs on the first,
 * and the template and line-break escapes start from the second. The engine escapes come in
 * opposing pairs, one side writing control bytes and the other turning them back.
 */
#include "util/strings.h"

namespace torvane {

void AsciiLowerInPlace(std::string& text) {
    for (char& c : text)
        c = AsciiLower(c);
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    AsciiLowerInPlace(out);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Lower-casing ASCII never changes a length, so unequal sizes settle it, and b[i] below stays
    // in range.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    // An empty separator would be found at 0 and remove nothing, so the loop below would never
    // end.
    if (separator.empty()) {
        if (!text.empty())
            pieces.emplace_back(text);
        return pieces;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t hit = rest.find(separator);
        if (hit == std::string_view::npos) {
            pieces.emplace_back(rest);
            break;
        }
        pieces.emplace_back(rest.substr(0, hit));
        // When the separator ends the text, rest is now empty and the loop stops without a last
        // piece: "^" cut at "^" gives one empty piece, not two.
        rest.remove_prefix(hit + separator.size());
    }
    return pieces;
}

// UTF-8 is self-synchronising: a separator that is itself whole characters never matches inside
// another character, so a byte search cuts the same pieces as a search by characters.
std::string SplitTextItem(std::string_view text, std::string_view separator, int index) {
    if (index < 0)
        return {};
    // Every call cuts the whole text; to read several items, split once and use ListItemOrEmpty.
    return ListItemOrEmpty(SplitText(text, separator), index);
}

std::string ListItemOrEmpty(const std::vector<std::string>& list, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return {};
    return list[static_cast<std::size_t>(index)];
}

std::string DecodeTemplateText(std::string_view text) {
    return ReplaceAll(ReplaceAll(text, "#10", "\n"), "#13", "\r");
}

std::string EscapeLineBreaks(std::string_view text) {
    // Pairs go first, so the loop meets only line feeds without a carriage return before them; a
    // lone carriage return stays as it is.
    std::string out = ReplaceAll(text, "\r\n", "\x1e");
    for (char& c : out) {
        if (c == '\n')
            c = '\x1f';
        else if (c == ' ')
            c = '\x14';
    }
    return out;
}

std::string UnescapeLineBreaks(std::string_view text) {
    std::string out;
    // Only a starting size: each byte 30 grows to two characters.
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\x1e')
            out += "\r\n";
        else if (c == '\x1f')
            out += '\n';
        else if (c == '\x14')
            out += ' ';
        else
            out += c;
    }
    return out;
}

std::string UnescapeEngineText(std::string_view text) {
    std::string out = UnescapeLineBreaks(text);
    for (char& c : out)
        if (c == '\x0c')
            c = '^';
    return out;
}

std::string CaretToFormFeed(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '^')
            c = '\x0c';
    return out;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
        out.append(text, pos, hit - pos);
        out.append(to);
        // Searching resumes behind the hit, so hits never overlap: "aaa" with "aa" replaced by "b"
        // gives "ba".
        pos = hit + from.size();
    }
    out.append(text, pos);
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    // Without the unsigned cast, UTF-8 bytes from 0x80 up could count as negative and be trimmed.
    // The result points into the caller's text and must not outlive it.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

std::pair<std::string, std::string> SplitAtFirst(std::string_view text, std::string_view separator) {
    // An empty separator counts as absent, since find would report it at 0. Later separators stay
    // in second: "a=b=c" at "=" gives "a" and "b=c".
    const std::size_t p = separator.empty() ? std::string_view::npos : text.find(separator);
    if (p == std::string_view::npos)
        return {std::string(text), std::string()};
    return {std::string(text.substr(0, p)), std::string(text.substr(p + separator.size()))};
}

}  // namespace torvane

#include "util/strings.h"

namespace torvane {

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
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
        rest.remove_prefix(hit + separator.size());
    }
    return pieces;
}

// UTF-8 is self-synchronising: a separator that is itself whole characters never matches inside
// another character, so a byte search cuts the same pieces as a search by characters.
std::string SplitTextItem(std::string_view text, std::string_view separator, int index) {
    if (index < 0)
        return {};
    return ListItemOrEmpty(SplitText(text, separator), index);
}

std::string ListItemOrEmpty(const std::vector<std::string>& list, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return {};
    return list[static_cast<std::size_t>(index)];
}

std::string FieldCaption(std::string_view fieldName) {
    std::string name(fieldName);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    static const std::pair<std::string_view, std::string_view> kCaptions[] = {
        {"name", "公司名称"}, {"lxr", "联系人"},     {"zw", "职务"},  {"jyfw", "经营范围"},
        {"tel", "联系电话"},  {"mobile", "手机"},    {"fax", "传真"}, {"address", "地址"},
        {"postcode", "邮编"}, {"email", "电子邮件"}, {"url", "网址"}, {"jj", "公司简介"},
    };
    for (const auto& [field, caption] : kCaptions)
        if (name == field)
            return std::string(caption);
    // The additional fields cs1 to cs8 are captioned "附加" and their number.
    if (name.size() == 3 && name.compare(0, 2, "cs") == 0 && name[2] >= '1' && name[2] <= '8')
        return "附加" + name.substr(2);
    return name;
}

std::string DecodeTemplateText(std::string_view text) {
    return ReplaceAll(ReplaceAll(text, "#10", "\n"), "#13", "\r");
}

std::string EscapeLineBreaks(std::string_view text) {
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
        pos = hit + from.size();
    }
    out.append(text, pos);
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

std::pair<std::string, std::string> SplitAtFirst(std::string_view text, std::string_view separator) {
    const std::size_t p = separator.empty() ? std::string_view::npos : text.find(separator);
    if (p == std::string_view::npos)
        return {std::string(text), std::string()};
    return {std::string(text.substr(0, p)), std::string(text.substr(p + separator.size()))};
}

}  // namespace torvane

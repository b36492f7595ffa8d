// The HTML item scanner of the template wizard: cuts a page into tags, texts, comments and server
// scripts in document order, without building a tree. It reads page structure the way the wizard
// needs it (link texts, label and value texts), not the way a browser renders it, and it is never
// wrong on purpose about where an item starts and ends: the items lie end to end from the start of
// the page, each item's text is a piece of the page, and a scan that meets a broken item stops there
// and reports it, keeping the items found before.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// A piece of the scanned page: byte position and length.
struct HtmlSpan {
    std::size_t pos = 0;
    std::size_t len = 0;
    std::size_t end() const { return pos + len; }
};

// One attribute of a tag. An attribute written without "=" has an empty value placed at its end.
struct HtmlParam {
    HtmlSpan name;   // blanks at its end removed, blanks inside kept
    HtmlSpan value;  // without one enclosing quote at each end
    HtmlSpan whole;  // name, "=" and value as written
};

enum class HtmlItemKind {
    Text,          // text between items
    Tag,           // "<" … ">"
    Comment,       // "<!--" … "-->"
    ServerScript,  // "<%" … "%>"
};

struct HtmlItem {
    HtmlItemKind kind = HtmlItemKind::Text;
    HtmlSpan whole;  // the part of the page the item covers, markers included
    // The item's text: a text item itself, the inside of a tag (between "<" and ">"), the text between
    // "<!--" and "-->" or between "<%" and "%>".
    HtmlSpan text;
    HtmlSpan name;                  // tag name: the tag's text up to its first blank outside quotes
    std::vector<HtmlParam> params;  // a tag's attributes in order
};

// Messages handed to the error callback, each with the page text concerned.
inline constexpr char kHtmlNoTagEnd[] = "> not found";                    // the rest of the page
inline constexpr char kHtmlNoScriptEnd[] = "</script> not match";         // the text after the tag
inline constexpr char kHtmlNoStyleEnd[] = "</style> not match";           // the text after the tag
inline constexpr char kHtmlNoAttributeName[] = "Key not defined in tag";  // the whole tag

// Scans a page once, on construction.
//
// A page that contains none of "<html", "<script", "<body" (letters in any case) is one text item.
// Otherwise every "<" starts an item: "<%" runs to the next "%>"; "<!--" to the next "-->" (to the
// end of the page when there is none, as browsers read it: a comment holds any quote or ">"); any
// other "<" to the first ">" outside double or single quotes. The content of a "script" or "style"
// element is one text item up to its closing tag. Text between items is a text item when it is not
// empty.
//
// Errors: an item without its end, or a script or style element without its closing tag, is reported
// and ends the scan (the items so far stay; the rest of the page is not covered). An attribute "="
// with no name before it is reported and ends the reading of that tag's attributes; the scan goes on.
class HtmlScanner {
public:
    using ErrorCallback = std::function<void(std::string_view message, std::string_view text)>;

    explicit HtmlScanner(std::string page, const ErrorCallback& onError = {});

    const std::string& page() const { return page_; }
    const std::vector<HtmlItem>& items() const { return items_; }

    std::string_view Text(HtmlSpan span) const { return std::string_view(page_).substr(span.pos, span.len); }
    std::string_view Text(const HtmlItem& item) const { return Text(item.text); }
    // A tag's name as written (case kept).
    std::string_view Name(const HtmlItem& item) const { return Text(item.name); }

private:
    void Scan(const ErrorCallback& onError);
    void AddText(std::size_t from, std::size_t to);
    void ReadTagInside(HtmlItem& tag, const ErrorCallback& onError) const;

    std::string page_;
    std::vector<HtmlItem> items_;
};

}  // namespace torvane

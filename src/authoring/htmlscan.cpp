/*
 * Cuts a page into a flat list of items in one forward pass, run by the constructor. Scan finds
 * the next "<", files the text before it, picks the item's end by the characters after "<" and
 * goes on right behind it; ReadTagInside splits a tag into its name and attributes. Items hold
 * byte offsets into page_, not copies, so page_ must not change once it is scanned. The error
 * callback is used during construction and not kept.
 */
#include "authoring/htmlscan.h"

#include "util/strings.h"

namespace torvane {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// First position of needle (lower-case ASCII) in text at or after from, letters compared without case.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
    if (needle.size() > text.size())
        return npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        // Lowers the text side alone, so a needle with an upper-case letter would never match.
        while (k < needle.size() && AsciiLower(text[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
    return npos;
}

// First position in [from, to) where stop(c) holds for a character outside double or single quotes;
// `to` when there is none.
template <typename Stop>
std::size_t FindOutsideQuotes(std::string_view text, std::size_t from, std::size_t to, Stop stop) {
    char quote = 0;
    for (std::size_t i = from; i < to; ++i) {
        const char c = text[i];
        // Inside quotes only the same quote character closes them: in <a title="it's > 1"> neither
        // the apostrophe nor the first ">" counts. A quote left open hides everything up to `to`.
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (stop(c)) {
            return i;
        }
    }
    return to;
}

HtmlSpan Span(std::size_t from, std::size_t to) {
    return {from, to - from};
}

}  // namespace

HtmlScanner::HtmlScanner(std::string page, const ErrorCallback& onError) : page_(std::move(page)) {
    Scan(onError);
}

void HtmlScanner::AddText(std::size_t from, std::size_t to) {
    // Adjacent items such as "<b><i>" leave an empty range between them, which must not become an
    // item.
    if (to <= from)
        return;
    HtmlItem item;
    item.kind = HtmlItemKind::Text;
    item.whole = item.text = Span(from, to);
    items_.push_back(std::move(item));
}

void HtmlScanner::Scan(const ErrorCallback& onError) {
    const std::string_view p = page_;
    auto report = [&](std::string_view message, std::string_view text) {
        if (onError)
            onError(message, text);
    };
    if (FindNoCase(p, "<html") == npos && FindNoCase(p, "<script") == npos &&
        FindNoCase(p, "<body") == npos) {
        AddText(0, p.size());
        return;
    }
    std::size_t pos = 0;
    while (pos < p.size()) {
        const std::size_t lt = p.find('<', pos);
        if (lt == npos) {
            AddText(pos, p.size());
            return;
        }
        AddText(pos, lt);
        HtmlItem item;
        // lt + 1 is at most p.size(), so compare does not throw when "<" is the last character;
        // that case falls through to the tag branch and is reported there.
        if (p.compare(lt + 1, 1, "%") == 0) {
            const std::size_t end = p.find("%>", lt + 2);
            if (end == npos) {
                report(kHtmlNoTagEnd, p.substr(lt));
                return;
            }
            item.kind = HtmlItemKind::ServerScript;
            item.whole = Span(lt, end + 2);
            item.text = Span(lt + 2, end);
            pos = end + 2;
        } else if (p.compare(lt + 1, 3, "!--") == 0) {
            const std::size_t end = p.find("-->", lt + 4);
            item.kind = HtmlItemKind::Comment;
            // A comment without an end takes the rest of the page, which sets pos to p.size() and
            // ends the loop without a report.
            item.whole = Span(lt, end == npos ? p.size() : end + 3);
            item.text = Span(lt + 4, end == npos ? p.size() : end);
            pos = item.whole.end();
        } else {
            const std::size_t end = FindOutsideQuotes(p, lt + 1, p.size(), [](char c) { return c == '>'; });
            if (end == p.size()) {
                report(kHtmlNoTagEnd, p.substr(lt));
                return;
            }
            item.kind = HtmlItemKind::Tag;
            item.whole = Span(lt, end + 1);
            item.text = Span(lt + 1, end);
            ReadTagInside(item, onError);
            pos = end + 1;
        }
        // Both are taken before the item is moved away. The name stays valid afterwards because it
        // views page_, not the item.
        const HtmlItemKind kind = item.kind;
        const std::string_view name = Text(item.name);
        items_.push_back(std::move(item));
        if (kind != HtmlItemKind::Tag)
            continue;
        // The content of a script or style element is text, whatever "<" it holds.
        const bool script = EqualsNoCase(name, "script");
        if (!script && !EqualsNoCase(name, "style"))
            continue;
        const std::size_t close = FindNoCase(p, script ? "</script" : "</style", pos);
        if (close == npos) {
            report(script ? kHtmlNoScriptEnd : kHtmlNoStyleEnd, p.substr(pos));
            return;
        }
        AddText(pos, close);
        // Resumes at the closing tag, not behind it, so the next round files it as a tag of its
        // own. Its name starts with "/" and so does not open another element here.
        pos = close;
    }
}

// Needs tag.text and tag.whole to be set already. For the inside a href="x y" b, the name is [0,
// 1), "=" is at 6, the value ends at 12 and loses its quotes to become [8, 11); b then becomes an
// attribute without a value.
void HtmlScanner::ReadTagInside(HtmlItem& tag, const ErrorCallback& onError) const {
    const std::string_view p = page_;
    const std::size_t end = tag.text.end();
    std::size_t i = FindOutsideQuotes(p, tag.text.pos, end, IsBlank);
    tag.name = Span(tag.text.pos, i);
    while (true) {
        while (i < end && IsBlank(p[i]))
            ++i;
        if (i >= end)
            return;
        // The name runs up to the next "=", whatever blanks lie between, so disabled value=1 gives
        // one attribute named "disabled value".
        const std::size_t eq = FindOutsideQuotes(p, i, end, [](char c) { return c == '='; });
        HtmlParam param;
        if (eq == end) {
            // The rest is one attribute without a value.
            std::size_t last = end;
            while (last > i && IsBlank(p[last - 1]))
                --last;
            param.name = param.whole = Span(i, last);
            param.value = Span(last, last);
            tag.params.push_back(param);
            return;
        }
        std::size_t nameEnd = eq;
        while (nameEnd > i && IsBlank(p[nameEnd - 1]))
            --nameEnd;
        // Position i is not a blank, so this holds only when "=" stands at i itself. Attributes
        // read before it are kept.
        if (nameEnd == i) {
            if (onError)
                onError(kHtmlNoAttributeName, Text(tag.whole));
            return;
        }
        std::size_t v = eq + 1;
        while (v < end && IsBlank(p[v]))
            ++v;
        const std::size_t valueEnd = FindOutsideQuotes(p, v, end, IsBlank);
        std::size_t from = v;
        std::size_t to = valueEnd;
        // The from < to tests keep an empty value, as in x= at the end of a tag, from reading past
        // its range and to - from from wrapping around.
        if (from < to && (p[from] == '"' || p[from] == '\''))
            ++from;
        if (from < to && (p[to - 1] == '"' || p[to - 1] == '\''))
            --to;
        param.name = Span(i, nameEnd);
        param.value = Span(from, to);
        param.whole = Span(i, valueEnd);
        tag.params.push_back(param);
        // valueEnd lies behind the "=", so each round moves forward and the loop ends.
        i = valueEnd;
    }
}

}  // namespace torvane

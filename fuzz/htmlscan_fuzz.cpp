// Fuzzes the template wizard's HTML item scanner and what the wizard reads from its items: the input
// is a page. Besides crashes it checks what must hold for every page: the items lie end to end from
// the start of the page, each one's parts lie inside it, a scan stops only at a reported error (and
// then exactly the rest of the page is reported), and the link and page texts are pieces of the page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "authoring/htmlscan.h"
#include "authoring/wizardfields.h"
#include "authoring/wizardlinks.h"
#include "util/expr.h"
#include "util/url.h"

#include "fuzz.h"

namespace {

using torvane::HtmlItem;
using torvane::HtmlItemKind;
using torvane::HtmlSpan;

bool Inside(HtmlSpan inner, HtmlSpan outer) {
    return inner.pos >= outer.pos && inner.end() <= outer.end();
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// name equals lower (lower-case ASCII) without regard to case.
bool IsNamed(std::string_view name, std::string_view lower) {
    if (name.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

void CheckTag(std::string_view page, const HtmlItem& tag) {
    FUZZ_CHECK(page[tag.whole.pos] == '<' && page[tag.whole.end() - 1] == '>');
    FUZZ_CHECK(tag.text.pos == tag.whole.pos + 1 && tag.text.end() == tag.whole.end() - 1);
    FUZZ_CHECK(tag.name.pos == tag.text.pos && Inside(tag.name, tag.text));
    std::size_t last = tag.name.end();
    for (const torvane::HtmlParam& p : tag.params) {
        FUZZ_CHECK(p.whole.pos >= last && Inside(p.whole, tag.text));
        FUZZ_CHECK(p.name.len > 0 && p.name.pos == p.whole.pos && Inside(p.name, p.whole));
        FUZZ_CHECK(Inside(p.value, p.whole));
        FUZZ_CHECK(!IsBlank(page[p.name.pos]) && !IsBlank(page[p.name.end() - 1]));
        last = p.whole.end();
    }
}

}  // namespace

FUZZ_TARGET(htmlscan) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    std::size_t stops = 0;
    std::string_view stopText;
    const torvane::HtmlScanner scanner(page, [&](std::string_view message, std::string_view text) {
        if (message == torvane::kHtmlNoAttributeName) {
            FUZZ_CHECK(text.size() >= 2 && text.front() == '<' && text.back() == '>');
            return;
        }
        ++stops;
        stopText = text;
    });
    FUZZ_CHECK(stops <= 1);

    // Items end to end from the start.
    std::size_t covered = 0;
    bool afterRawTextTag = false;  // script or style: its content may hold "<"
    const bool plainText = scanner.items().size() == 1 && scanner.items()[0].whole.len == page.size() &&
                           scanner.items()[0].kind == HtmlItemKind::Text;
    for (const HtmlItem& item : scanner.items()) {
        FUZZ_CHECK(item.whole.pos == covered && item.whole.len > 0 && item.whole.end() <= page.size());
        FUZZ_CHECK(Inside(item.text, item.whole));
        const std::string_view whole = std::string_view(page).substr(item.whole.pos, item.whole.len);
        switch (item.kind) {
            case HtmlItemKind::Text:
                FUZZ_CHECK(item.text.pos == item.whole.pos && item.text.len == item.whole.len);
                FUZZ_CHECK(plainText || afterRawTextTag || whole.find('<') == std::string_view::npos);
                break;
            case HtmlItemKind::Tag:
                CheckTag(page, item);
                break;
            case HtmlItemKind::Comment:
                FUZZ_CHECK(whole.starts_with("<!--") && item.text.pos == item.whole.pos + 4);
                // Closed by a "-->" after the opening "<!--" (in "<!-->" the two overlap: that one
                // runs to the end of the page), else unclosed to the end of the page.
                FUZZ_CHECK(whole.substr(4).ends_with("-->") ? item.text.end() + 3 == item.whole.end()
                                                            : item.whole.end() == page.size());
                break;
            case HtmlItemKind::ServerScript:
                FUZZ_CHECK(whole.starts_with("<%") && whole.ends_with("%>") && whole.size() >= 4);
                break;
        }
        const std::string_view name = scanner.Name(item);
        afterRawTextTag =
            item.kind == HtmlItemKind::Tag && (IsNamed(name, "script") || IsNamed(name, "style"));
        covered = item.whole.end();
    }
    // A scan stops only at a reported error, which carries the rest of the page.
    if (stops == 0)
        FUZZ_CHECK(covered == page.size());
    else
        FUZZ_CHECK(stopText == std::string_view(page).substr(covered));

    // What the wizard reads from the items.
    const torvane::PageLinks links = torvane::CollectLinks(scanner, {"b", "font", "img"});
    FUZZ_CHECK(links.texts.size() == links.addresses.size());
    for (std::size_t i = 0; i < links.texts.size(); ++i)
        FUZZ_CHECK(!links.texts[i].empty() && !links.addresses[i].empty());
    for (const std::string& address : links.all)
        FUZZ_CHECK(!address.empty());
    const torvane::CompanyPageTexts texts = torvane::ReadCompanyPage(page);
    for (const std::string& text : texts.texts)
        FUZZ_CHECK(!text.empty() && page.find(text) != std::string::npos);

    // A list-page URL template proposed from these links numbers its pages or fails cleanly.
    const std::string tmpl = torvane::DeriveListUrlTemplate("http://h/d/list.asp?p=1", links, {});
    try {
        (void)torvane::ExpandPageUrl(tmpl, 3);
    } catch (const torvane::ExprError&) {
    }
    return 0;
}

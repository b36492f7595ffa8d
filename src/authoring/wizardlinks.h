// The template wizard's work on a list page: the links it shows, the list template that finds the
// company links, the list-page URL template with its page number, and the check of both on list
// pages 1 and 3. Pure functions; downloads and the question for a next-page address are handed in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/htmlscan.h"
#include "authoring/wizardkeywords.h"

namespace torvane {

struct PageLinks {
    std::vector<std::string> all;        // every link address met, in document order, repeats included
    std::vector<std::string> texts;      // the text of each link that has one …
    std::vector<std::string> addresses;  // … and its address, in the same order
};

// The links of a scanned page. A tag whose lower-cased name is one of linkInnerTags (such as "b" or
// "font" inside a link) leaves the current tag as it is. "href" sets the current address; "onClick"
// on an "#" link sets it to the first single-quoted text holding "." or "?". A text read while the
// current tag is "a" and an address is set becomes the link's text; a short link text (GBK width 5 or
// less) takes the text after a closing inner tag as well ("<a><b>Co</b>Ltd</a>"). With debugLog each
// text is logged with the current address and tag name.
PageLinks CollectLinks(const HtmlScanner& page, const std::vector<std::string>& linkInnerTags,
                       const WizardLog& debugLog = {});

// Compares two addresses cut into tokens at "&", ".", "/", "=", "?" and "_" (each one a token, the
// text between two of them another, possibly empty, token). Equal tokens are copied; a differing pair
// becomes "(\d+)" when both are digits only (empty counts as digits), else "(\S+)". Equal addresses,
// different token counts or a third differing pair give an empty text.
std::string CompareAddresses(std::string_view x, std::string_view y);

// The list template: the first two links whose text names a company (holds one of companyName and
// has a GBK width above 5) and whose addresses compare to a pattern, with its first "?" escaped.
struct ListTemplate {
    std::string pattern;     // empty when no pair compares
    std::string firstLink;   // the link the pattern was derived from first
    std::string secondLink;  // the other link of the pair
};
ListTemplate DeriveListTemplate(const PageLinks& links, const std::vector<std::string>& companyName);

// Every list template the links offer, in the order the wizard tries them: DeriveListTemplate's
// first, then the pattern of every other pair of company links whose addresses compare (each link
// against the company links before it, the nearest first), each pattern once.
std::vector<ListTemplate> ListTemplateCandidates(const PageLinks& links,
                                                 const std::vector<std::string>& companyName);

// The part of a differing token that stays and where the page number sits, as a pattern ending or
// starting with "(\d+)": "list1"/"list2" give "list(\d+)". Empty when no such place is found.
std::string NumberPattern(std::string_view b, std::string_view a);

// The list-page URL template from pattern (an address comparison of base and page2 with its first "?"
// escaped): group 1 of the pattern's matches in base and page2 gives the numbers c and n of list
// pages 1 and 2, and page P of the template is c + (P - 1) * (n - c): "(PAGENUM)" for 1, 2, 3 …,
// else "<((PAGENUM)-1)*s+c>" without "*1" and "+0". Page 1 of the template is base itself. When the
// matches do not pair up, or no pair holds different numbers, the template is page2 itself. A group
// that is not a whole number gives an empty text.
std::string PageNumberTemplate(std::string_view base, std::string_view page2, std::string_view pattern);

// The absolute address of a link of the list page at base as a list-page address is read: trimmed, and
// "?…" taken as the base's last path segment with that query.
std::string ListPageLinkAddress(std::string_view base, std::string_view link);

// Tries address (a link of the page at base, "?…" taken as the base's last path segment with that
// query) as list page 2: the list-page URL template, or empty when it does not compare with base.
std::string TryListPageAddress(std::string_view base, std::string_view address);

// Asks the user for the address of list page 2 ("手工输入"); nullopt when the user cancels.
using AskNextPageUrl = std::function<std::optional<std::string>()>;

// The list-page URL template of the list page at base: tried first with the links whose text holds
// "下页", "2", "3" or "下一页", then with the links that extend the base's last path segment, then
// with the address the user gives (or, on cancel, the last of those links). Empty when none works.
std::string DeriveListUrlTemplate(std::string_view base, const PageLinks& links, const AskNextPageUrl& ask);

// Downloads a page and returns its text in UTF-8; empty when nothing came.
using PageDownload = std::function<std::string(const std::string& url)>;

// The check of both templates: list pages 1 and 3 of listUrlTemplate, downloaded, must be non-empty
// and different, and listTemplate must find more than 3 links on each.
struct ListCheck {
    bool passed = false;
    std::string page3Url;
    std::string lastLinkOnPage3;  // the last link found on page 3 (cleaned), when passed
};
ListCheck CheckListTemplates(std::string_view listUrlTemplate, std::string_view listTemplate,
                             const PageDownload& download);

}  // namespace torvane

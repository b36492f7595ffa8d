#include "authoring/wizardengine.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <utility>

#include "authoring/templateproposal.h"
#include "crawl/match.h"
#include "util/expr.h"
#include "util/url.h"

namespace torvane {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The page number in the address of a page under a template, as a linear map: page P is the address
// prefix + (first + (P - 1) * step) + suffix.
struct PageAddressForm {
    std::string prefix;
    std::string suffix;
    long long first = 0;
    long long step = 0;
};

std::optional<long long> WholeNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), IsDigit))
        return std::nullopt;
    long long n = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return n;
}

std::optional<std::string> Expand(std::string_view listUrlTemplate, int page) {
    try {
        return ExpandPageUrl(listUrlTemplate, page);
    } catch (const ExprError&) {
        return std::nullopt;
    }
}

// Where pages 1 and 2 of the template differ, read as one number; nullopt when they do not differ in
// one growing number.
std::optional<PageAddressForm> FormOf(std::string_view listUrlTemplate) {
    const std::optional<std::string> one = Expand(listUrlTemplate, 1);
    const std::optional<std::string> two = Expand(listUrlTemplate, 2);
    if (!one || !two || *one == *two)
        return std::nullopt;
    const std::string& a = *one;
    const std::string& b = *two;
    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t head = 0;
    while (head < shorter && a[head] == b[head])
        ++head;
    // The number starts after the last equal character that is no digit ("p=1", "p=11").
    while (head > 0 && IsDigit(a[head - 1]))
        --head;
    std::size_t tail = 0;
    while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    while (tail > 0 && IsDigit(a[a.size() - tail]))
        --tail;
    const std::optional<long long> first =
        WholeNumber(std::string_view(a).substr(head, a.size() - head - tail));
    const std::optional<long long> second =
        WholeNumber(std::string_view(b).substr(head, b.size() - head - tail));
    if (!first || !second || *second <= *first)
        return std::nullopt;
    return PageAddressForm{a.substr(0, head), a.substr(a.size() - tail), *first, *second - *first};
}

// The page whose address under the template is address; nullopt when it is none of them. Every
// candidate is expanded again, so a page counts only when the template gives exactly that address.
std::optional<int> PageOfAddress(std::string_view listUrlTemplate, const PageAddressForm& form,
                                 std::string_view address) {
    if (address.size() <= form.prefix.size() + form.suffix.size() || !address.starts_with(form.prefix) ||
        !address.ends_with(form.suffix))
        return std::nullopt;
    const std::optional<long long> value = WholeNumber(
        address.substr(form.prefix.size(), address.size() - form.prefix.size() - form.suffix.size()));
    if (!value || (*value - form.first) % form.step != 0)
        return std::nullopt;
    const long long page = (*value - form.first) / form.step + 1;
    if (page < INT_MIN / 2 || page > INT_MAX)
        return std::nullopt;
    const std::optional<std::string> expanded = Expand(listUrlTemplate, static_cast<int>(page));
    if (!expanded || *expanded != address)
        return std::nullopt;
    return static_cast<int>(page);
}

}  // namespace

int ProposedPageCount(std::string_view listUrlTemplate, std::string_view typedUrl, const PageLinks& links,
                      const std::string& typedPage, const std::string& maxPageRules) {
    const std::optional<PageAddressForm> form = FormOf(listUrlTemplate);
    if (!form)
        return 1;
    int highest = 1;
    int lowest = 1;
    for (const std::string& link : links.all) {
        if (const std::optional<int> page =
                PageOfAddress(listUrlTemplate, *form, ListPageLinkAddress(typedUrl, CleanLink(link)))) {
            highest = std::max(highest, *page);
            lowest = std::min(lowest, *page);
        }
    }
    int count = highest;
    if (const std::optional<int> shown = PageCountOnPage(typedPage, maxPageRules))
        count = std::max(count, *shown - (1 - lowest));
    return count;
}

EngineForm ProposedEngineForm(const WizardProposal& proposal, const QString& name,
                              std::vector<TemplateRow> rows) {
    EngineForm form = NewEngineForm(EnginePage::Category, std::move(rows));
    form.name = name;
    form.listUrl = QString::fromStdString(proposal.listUrlTemplate);
    form.listTemplate = QString::fromStdString(proposal.listTemplate);
    form.pageCount = QString::number(proposal.pageCount);
    for (TemplateRow& row : form.templates) {
        for (std::size_t i = 0; i < proposal.fieldRows.size() && i < proposal.fieldTemplates.size(); ++i) {
            if (proposal.fieldRows[i].field == row.field) {
                row.text = QString::fromStdString(proposal.fieldTemplates[i]);
                break;
            }
        }
    }
    return form;
}

}  // namespace torvane

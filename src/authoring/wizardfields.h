// The template wizard's work on two company pages of one site: the texts each page shows, and one
// cutting template per field, found where a label is followed by a value that differs between the
// two pages. Pure functions over texts handed in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/wizardkeywords.h"

namespace torvane {

// A company page: its text and the text items it shows, as they stand (untrimmed), without the bare
// line breaks between tags and without script code (texts holding "function").
struct CompanyPageTexts {
    std::string html;
    std::vector<std::string> texts;
};

// Reads a company page; with debugLog each text is logged.
CompanyPageTexts ReadCompanyPage(std::string html, const WizardLog& debugLog = {});

// The index of the first field row one of whose keywords occurs in text (after CleanLink and with
// every space and full-width space "　" removed); nullopt when none does.
std::optional<std::size_t> FieldOfText(std::string_view text, const std::vector<WizardFieldRow>& rows);

// The capture for a value by its space runs (a blank, line breaks included, after a non-blank, from
// the second character): "(\S+)", "(\S+\s*\S*)", "(\S+\s*\S*\s*\S*)", and the cut marker "(:SP:)"
// for three or more.
std::string ValueCapture(std::string_view value);

// Derives a template for each field row that has none yet in templates (one entry per row, same
// order; rows that have one are left alone) from two company pages of one site. A text labels the
// field of its row; its value is the next text, or the rest of the text after a colon ("电话：0731-…",
// label and value in one); blank texts between label and value are skipped on both pages. A value
// equal on both pages is a fixed caption and gives nothing. The template is the text of page A from
// the label to the value (both without their outer blanks), the capture and the four characters
// after the value; in a regular-expression template that page text is escaped. Then the rows of company name,
// contact and position that are still empty go through RepairTemplate with the company-name, contact and
// position keywords. Logs "模板" n "匹配成功!" for each template found (n the row index), then
// "模板匹配完成!" and the lines of the repair passes.
void DeriveFieldTemplates(const CompanyPageTexts& pageA, const CompanyPageTexts& pageB,
                          const WizardKeywords& keywords, std::vector<std::string>& templates,
                          const WizardLog& log = {});

// Whether templates (one per row) cut companies out of the two pages, as the crawl cuts them: the
// company-name row's template cuts a name from each page and the two names differ. Without a
// company-name row, any row's template that cuts two different values will do.
bool TemplatesCutCompanies(const std::vector<std::string>& templates, const std::vector<WizardFieldRow>& rows,
                           const CompanyPageTexts& pageA, const CompanyPageTexts& pageB);

// The repair pass for row n: a text of page A (from the third on) that holds one of the keywords, is
// wider than GBK width 5, has fewer than two space runs and is not among the texts of page B is
// taken as the value; each of its places in page A gives the template "six characters before,
// capture, six characters after" (the page text escaped), and the first one that finds exactly one value on
// page B is the result. Logs "正在修补匹配模板" n "!" and then "模板" n "匹配成功!" or "模板" n "匹配失败!".
// Empty when none fits.
std::string RepairTemplate(std::size_t n, const std::vector<std::string>& keywords,
                           const CompanyPageTexts& pageA, const CompanyPageTexts& pageB,
                           const WizardLog& log = {});

}  // namespace torvane

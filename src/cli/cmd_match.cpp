/*
 * Applies one field template to one page and prints the values found. The template is checked
 * before the page is read, so a faulty one is refused without waiting for input. The page is then
 * made valid UTF-8, the template text is decoded, and both are matched under one shared budget.
 */
#include <limits>

#include "cli/commands.h"
#include "crawl/match.h"
#include "fetch/fetch.h"
#include "util/boundedfile.h"
#include "util/strings.h"
#include "util/text.h"

namespace torvane::cli {
namespace {

int CmdMatch(Context& ctx, const Values& values) {
    const bool raw = values.Given("--raw");
    const long long len = values.Integer("--len", 8000);
    const std::string& file = values.Text("FILE");
    const std::string tmpl = values.Text("TEMPLATE");
    if (const auto fault = FindTemplateFault(TemplateKind::Field, tmpl)) {
        ctx.err << "torvane-cli match: not a valid template: " << fault->expression << ": " << fault->reason
                << "\n";
        return 1;
    }
    // No fetched page is longer than the page cap, so no saved one is either.
    const BoundedRead page =
        values.Given("FILE") ? ReadBoundedFile(file, kDefaultMaxPageBytes, "a page")
                             : ReadBoundedStream(ctx.in, kDefaultMaxPageBytes, "standard input", "a page");
    if (!page.ok()) {
        ctx.err << "torvane-cli match: " << page.error << "\n";
        return 1;
    }
    // Invalid bytes are repaired here, not refused, so a page with a few bad ones can still be
    // tried.
    const std::string text = SanitizeUtf8(page.bytes);
    const std::string decoded = DecodeTemplateText(tmpl);
    regex::MatchBudget budget;
    // The length applies only without --raw. Its declared minimum of 0 keeps the cast from turning
    // a negative number into a huge one.
    const std::string found = raw ? MatchTest(text, decoded, budget)
                                  : GetMatch(text, decoded, static_cast<std::size_t>(len), budget);
    // Tested before printing, because what was found up to that point may be incomplete. Finding
    // nothing is no error: it prints an empty line and exits with 0.
    if (budget.ranOut()) {
        ctx.err << "torvane-cli match: the template timed out (it needed more than "
                << regex::MatchLimits::kDefaultAllowance.count()
                << " ms, or more than the matching limits at one position of the page)\n";
        return 1;
    }
    ctx.out << found << "\n";
    return 0;
}

}  // namespace

// The 8000 in the help of --len repeats the fallback in CmdMatch, so change both together.
const Command kMatch{
    .name = "match",
    .summary = "apply a field template to a page",
    .description =
        "Applies the field template TEMPLATE to the page in FILE (standard input when FILE is\n"
        "missing, read as UTF-8; at most " +
        std::to_string(kDefaultMaxPageMB) +
        " MB, the page cap of fetching) and prints the values found,\n"
        "joined by \"^\". A regular expression of TEMPLATE that does not compile is refused (exit 1).\n"
        "\"#13\" and \"#10\" in TEMPLATE stand for carriage return and line feed.\n"
        "A template that takes longer than the crawl allows it prints nothing and fails.\n",
    .options =
        {
            FlagOption("--raw",
                       "print the values uncleaned and uncut, as the engine editor's test shows them"),
            IntegerOption("--len", "N", 0, std::numeric_limits<long long>::max(),
                          "cut each value to N (GBK width; default 8000)"),
        },
    .arguments = {TextArgument("TEMPLATE"), TextArgument("FILE").Optional()},
    .run = CmdMatch,
};

}  // namespace torvane::cli

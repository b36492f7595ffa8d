#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>

#include "cli/commands.h"
#include "crawl/match.h"
#include "util/strings.h"
#include "util/text.h"

namespace torvane::cli {
namespace {

int CmdMatch(Context& ctx, const Values& values) {
    const bool raw = values.Given("--raw");
    const long long len = values.Integer("--len", 8000);
    const std::string& file = values.Text("FILE");
    std::string page;
    if (values.Given("FILE")) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            ctx.err << "torvane-cli match: cannot read " << file << "\n";
            return 1;
        }
        page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        page.assign(std::istreambuf_iterator<char>(ctx.in), std::istreambuf_iterator<char>());
    }
    page = SanitizeUtf8(page);
    const std::string tmpl = DecodeTemplateText(values.Text("TEMPLATE"));
    regex::MatchBudget budget;
    const std::string found =
        raw ? MatchTest(page, tmpl, budget) : GetMatch(page, tmpl, static_cast<std::size_t>(len), budget);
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

const Command kMatch{
    .name = "match",
    .summary = "apply a field template to a page",
    .description =
        "Applies the field template TEMPLATE to the page in FILE (standard input when FILE is\n"
        "missing, read as UTF-8) and prints the values found, joined by \"^\".\n"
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

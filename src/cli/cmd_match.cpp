#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli/commands.h"
#include "crawl/match.h"
#include "util/strings.h"
#include "util/text.h"

namespace torvane::cli {

int CmdMatch(Context& ctx, const Args& args) {
    static const char kUsage[] =
        "Usage: torvane-cli match [--raw] [--len N] TEMPLATE [FILE]\n\n"
        "Applies the field template TEMPLATE to the page in FILE (standard input when FILE is\n"
        "missing, read as UTF-8) and prints the values found, joined by \"^\".\n"
        "\"#13\" and \"#10\" in TEMPLATE stand for carriage return and line feed.\n\n"
        "Options:\n"
        "  --raw    print the values uncleaned and uncut, as the engine editor's test shows them\n"
        "  --len N  cut each value to N (GBK width; default 8000)\n";
    if (WantsHelp(args, ctx, kUsage))
        return 0;
    bool raw = false;
    long len = 8000;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--raw") {
            raw = true;
        } else if (a == "--len") {
            if (i + 1 >= args.size()) {
                ctx.err << "torvane-cli match: --len needs a number\n";
                return 2;
            }
            try {
                len = std::stol(args[++i]);
            } catch (const std::exception&) {
                len = -1;
            }
            if (len < 0) {
                ctx.err << "torvane-cli match: --len needs a number of 0 or more\n";
                return 2;
            }
        } else if (a == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else {
            rest.push_back(a);
        }
    }
    if (rest.empty() || rest.size() > 2) {
        ctx.err << kUsage;
        return 2;
    }
    std::string page;
    if (rest.size() == 2) {
        std::ifstream file(rest[1], std::ios::binary);
        if (!file) {
            ctx.err << "torvane-cli match: cannot read " << rest[1] << "\n";
            return 1;
        }
        page.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } else {
        page.assign(std::istreambuf_iterator<char>(ctx.in), std::istreambuf_iterator<char>());
    }
    page = SanitizeUtf8(page);
    const std::string tmpl = DecodeTemplateText(rest[0]);
    ctx.out << (raw ? MatchTest(page, tmpl) : GetMatch(page, tmpl, static_cast<std::size_t>(len))) << "\n";
    return 0;
}

}  // namespace torvane::cli

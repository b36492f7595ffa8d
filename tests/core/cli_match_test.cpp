// torvane-cli match: the values on stdout; a template that times out prints none and fails.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"

namespace torvane::cli {
namespace {

struct Result {
    int code;
    std::string out;
    std::string err;
};

Result RunCli(const Args& args, const std::string& input) {
    std::ostringstream out, err;
    std::istringstream in(input);
    Context ctx{out, err, in};
    int code = Run(args, ctx);
    return {code, out.str(), err.str()};
}

// A 31 KB page of runs of "a", each ended by a "b", with two values around them.
std::string BacktrackingPage() {
    std::string page = "<b>甲</b>";
    while (page.size() < 31 * 1024)
        page += std::string(28, 'a') + "b";
    return page + "<b>乙</b>";
}

TEST(CliMatch, ATemplateThatTimesOutFailsWithoutValues) {
    // "(a|aa)+$" splits every run in every way at each of its positions: some 20 s of work.
    for (const Args& args : {Args{"match", "(a|aa)+$"}, Args{"match", "--raw", "(a|aa)+$"}}) {
        SCOPED_TRACE(args.back());
        const Result r = RunCli(args, BacktrackingPage());
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("torvane-cli match: the template timed out"), std::string::npos) << r.err;
    }
}

TEST(CliMatch, OtherTemplatesOnThatPagePrintTheirValues) {
    const Result r = RunCli({"match", "<i>(.*?)</i>||<b>(.*?)</b>"}, BacktrackingPage());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "甲^乙\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace torvane::cli

// torvane-cli expr: value on stdout, errors on stderr with exit status 1.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"

namespace torvane::cli {
namespace {

// Runs "expr" lines in-process through Run, with string streams in place of the terminal, and
// checks exit status, stdout and stderr apart from each other. A Result holds what one run wrote
// and outlives the streams it came from. An expression that cannot be worked out is expected to
// end with 1, a line without its expression with 2.
struct Result {
    int code;
    std::string out;
    std::string err;
};

Result RunCli(const Args& args) {
    std::ostringstream out, err;
    std::istringstream in;
    Context ctx{out, err, in};
    int code = Run(args, ctx);
    return {code, out.str(), err.str()};
}

TEST(CliExpr, PrintsTheValue) {
    Result r = RunCli({"expr", "((3)-1)*20"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "40\n");
    EXPECT_EQ(r.err, "");

    // #13 and #10 join the quoted parts as carriage return and line feed; the last line feed is
    // the one printed after the value.
    r = RunCli({"expr", "'a'#13#10'b'"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "a\r\nb\n");

    r = RunCli({"expr", "unknown"});  // the empty value prints as an empty line
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "\n");
}

TEST(CliExpr, ErrorsGoToStderrWithExitOne) {
    for (const char* expr : {"1/0", "'a'*2", "(1"}) {
        SCOPED_TRACE(expr);
        Result r = RunCli({"expr", expr});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    Result r = RunCli({"expr", "1/0"});
    EXPECT_NE(r.err.find("division by zero"), std::string::npos) << r.err;
}

TEST(CliExpr, Help) {
    Result r = RunCli({"expr", "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Usage: torvane-cli expr"), std::string::npos) << r.out;
}

TEST(CliExpr, WrongArgumentCount) {
    Result r = RunCli({"expr"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("Usage"), std::string::npos);
}

}  // namespace
}  // namespace torvane::cli

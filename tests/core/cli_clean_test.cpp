// torvane-cli records dedupe and records format, run in-process through the command table.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <sstream>

#include <QStringList>

#include "cli/cli.h"
#include "support/test_context.h"

namespace torvane {
namespace {

// Runs the dedupe and format subcommands on six known records and checks exit code, printed text
// and what is left in the tables. SetUp inserts the records, Run passes a command line to the
// command table and collects its output, Column reads the company file back, and L builds the list
// to compare with. Expected ids and counts follow from the seeded rows, so a change there shifts
// them.
QStringList L(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* t : texts)
        list << QString::fromUtf8(t);
    return list;
}

struct Output {
    int rc;
    std::string out;
    std::string err;
};

class CliCleanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.installed());
        // ids 1 … 6: three 甲 of engine 9001, one 甲 of 9002, two 乙 of 9002.
        ASSERT_TRUE(folder_.execCominfo(
            QStringLiteral("INSERT INTO cominfo (name, tel, email, engineid) VALUES "
                           "('甲', '0755 12345678', 'A@B.CN', 9001), ('甲', '(021)6234567', 'c@d.cn', 9001), "
                           "('甲', '8888888', '', 9001), ('甲', '', 'E@F.CN', 9002), ('乙', '', '', 9002), "
                           "('乙', '0571-8888888转801', '', 9002)")));
    }

    Output Run(const cli::Args& rest) {
        cli::Args args{"--data-dir", folder_.path().toStdString(), "records"};
        args.insert(args.end(), rest.begin(), rest.end());
        std::ostringstream out, err;
        std::istringstream in;
        // Fresh streams on every call keep one command's output out of the next one's; the empty
        // input gives end of file at the first read.
        cli::Context ctx{out, err, in, false};
        const int rc = cli::Run(args, ctx);
        return {rc, out.str(), err.str()};
    }
    QStringList Column(const char* sql) {
        return testing::ColumnOn(folder_.companyFile(), QString::fromUtf8(sql));
    }

    testing::TestFolder folder_;
};

TEST_F(CliCleanTest, DedupePrintsTheNumberFoundInTheScope) {
    // Engine 9002 holds ids 4, 5 and 6; 6 repeats the name of 5, so the lower id survives.
    Output r = Run({"dedupe", "--field", "name", "--engine", "9002"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    // The 乙 of 9002 repeat; the 甲 of 9002 is alone within the engine and stays.
    EXPECT_EQ(Column("SELECT id FROM cominfo ORDER BY id"), (L({"1", "2", "3", "4", "5"})));
    // Without --engine the scope is the whole table: ids 2, 3 and 4 repeat the name of 1, giving
    // 3. Id 6 went in the first run, otherwise this would be 4. The field name is also accepted in
    // capitals.
    r = Run({"dedupe", "--field", "NAME"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "3\n");
    EXPECT_EQ(Column("SELECT id FROM cominfo ORDER BY id"), (L({"1", "5"})));
    // The engines' stored counts must follow the deletions: id 1 remains for 9001, id 5 for 9002.
    EXPECT_EQ(
        testing::ColumnOn(folder_.mainFile(), QStringLiteral("SELECT resultcount FROM engine WHERE id IN "
                                                             "(9001, 9002) ORDER BY id")),
        (L({"1", "1"})));
}

TEST_F(CliCleanTest, FormatRewritesTheScopeAndPrintsWhatItChangedAndLeft) {
    Output r = Run({"format", "--tel", "2", "--lower-email", "--engines", "9001,9002"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Three numbers and two addresses changed; the seven digits without an area code are left.
    EXPECT_EQ(r.out, "4 records changed, 5 values changed, 1 values left as they were\n");
    EXPECT_EQ(
        Column("SELECT tel || '|' || email FROM cominfo ORDER BY id"),
        (L({"0755-12345678|a@b.cn", "021-6234567|c@d.cn", "8888888|", "|e@f.cn", "|", "0571-8888888|"})));
}

TEST_F(CliCleanTest, RefusedCommandLines) {
    struct Case {
        cli::Args args;
        const char* message;
    };
    const Case cases[] = {
        {{"dedupe", "--field", "favid"}, "no such record field"},
        {{"dedupe"}, "--field"},
        {{"dedupe", "--field", "name", "--engine", "1", "--region", "2"}, "--region"},
        {{"format"}, "nothing to format"},
        {{"format", "--tel", "11"}, "--tel"},
        {{"format", "--lower-url", "--engines", "1,x"}, "--engines takes a whole number"},
        {{"format", "--lower-url", "--engines", "1,"}, "not '1,'"},
    };
    for (const Case& c : cases) {
        const Output r = Run(c.args);
        EXPECT_EQ(r.rc, 2) << c.args.front() << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // English for scripts, and only English on a line.
        EXPECT_TRUE(std::all_of(r.err.begin(), r.err.end(), [](char ch) { return (ch & 0x80) == 0; }))
            << r.err;
    }
    // A refused command must leave the six records in place.
    EXPECT_EQ(Column("SELECT COUNT(*) FROM cominfo"), L({"6"}));
}

}  // namespace
}  // namespace torvane

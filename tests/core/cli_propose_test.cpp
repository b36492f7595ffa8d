// torvane-cli engines propose: the template wizard from the command line, against the demo site's
// directory and small sites of its own; the stored proposal crawled by torvane-cli crawl.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "cli/cli.h"
#include "support/ascii_text.h"
#include "support/demo_site_suite.h"
#include "support/raw_http_server.h"
#include "support/test_context.h"

namespace torvane {
namespace {

// A category no shipped engine is filed under.
constexpr int kRegion = 9100;

// What one in-process run leaves behind. The two streams are kept apart, so that a test can demand
// an exact stderr and at the same time an empty stdout.
struct Output {
    int rc;
    std::string out;
    std::string err;
};

// Splits with getline, so a final newline adds no empty element: "a\nb\n" gives two lines, and
// back() is the last line printed. An empty text gives an empty vector, which is why tests assert
// on the size before they use front() or back().
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CliProposeTest : public testing::DemoSiteSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("TORVANE_SHARE_DIR",
                QDir::cleanPath(QStringLiteral(TORVANE_BIN_DIR "/../share/torvane")).toLocal8Bit());
        data_ = dir_.filePath(QStringLiteral("data")).toStdString();
        // A failed assertion in SetUp keeps the test body from running, so the tests can rely on
        // an installed main.jdb.
        ASSERT_EQ(Run({"--data-dir", data_, "init"}).rc, 0);
    }
    // torvane-cli in-process; input is what the terminal (or the pipe) gives.
    static Output Run(const cli::Args& args, const std::string& input = {}, bool inIsTerminal = false) {
        std::ostringstream out, err;
        std::istringstream in(input);
        // String streams cannot be copied: the context refers to these locals, and they must live
        // until the command has returned and its output has been taken.
        cli::Context ctx{out, err, in, false, inIsTerminal};
        const int rc = cli::Run(args, ctx);
        return {rc, out.str(), err.str()};
    }
    Output Propose(const std::vector<std::string>& rest, const std::string& input = {},
                   bool terminal = false) {
        // The folder option comes before the command words and the caller's arguments after them,
        // so a test spells out just what follows "engines propose".
        cli::Args args{"--data-dir", data_, "engines", "propose"};
        args.insert(args.end(), rest.begin(), rest.end());
        return Run(args, input, terminal);
    }
    QString MainFile() const { return QString::fromStdString(data_) + QStringLiteral("/main.jdb"); }
    // Since no shipped engine is filed under kRegion, 0 means that the command stored nothing
    // there, whatever init has installed elsewhere. An engine filed by --industry would not show
    // up in this count.
    int EnginesInRegion() const {
        return testing::ScalarOn(MainFile(),
                                 QStringLiteral("SELECT COUNT(*) FROM engine WHERE dq=%1").arg(kRegion))
            .toInt();
    }
    // Returns the first category of that kind, as a reference into the site's directory. It throws
    // when there is none, so callers have no null case to handle.
    static const demo::Category& RealDirectory() {
        for (const demo::Category& c : site_->directory().categories())
            if (c.kind == demo::CategoryKind::RealDirectory)
                return c;
        throw std::logic_error("the demo site has no real directory");
    }

    // Removed with its contents when the fixture is destroyed; gtest builds a new fixture for each
    // test, so no test sees another's engines.
    QTemporaryDir dir_;
    std::string data_;
};

TEST_F(CliProposeTest, SavedProposalCrawlsTheDemoDirectory) {
    const demo::Category& category = RealDirectory();
    // With three or more list pages the crawl further down has to apply the URL template beyond
    // the page that was typed.
    ASSERT_GE(category.PageCount(), 3);
    const std::string typed = Url(category.ListPath(1));
    const Output r = Propose({typed, "--save", "--region", std::to_string(kRegion), "--name", "汽配向导"});
    ASSERT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    // The log, then the list-page URL template whose page 1 is the typed page, the list template, one
    // line per template row and the new engine's id.
    const std::vector<std::string> lines = Lines(r.out);
    // The pager counts companies, not pages, in steps of 20: PAGENUM 1 gives start=0, 2 gives
    // start=20 and 3 gives start=40.
    const std::string listUrl = Url("/yp/list.asp?cat=" + category.slug + "&start=<((PAGENUM)-1)*20>");
    // Compares whole lines, so the log line that ends in the same URL is passed over and the bare
    // URL is found. That position divides the log from the proposal.
    const auto at = std::find(lines.begin(), lines.end(), listUrl);
    ASSERT_NE(at, lines.end()) << r.out;
    EXPECT_EQ(lines.front(), "downloading the page...");
    // The search ends at the bare URL, so the announcement has to stand in the log before it.
    EXPECT_NE(std::find(lines.begin(), at, "list-page URL template found: " + listUrl), at);
    for (auto line = lines.begin(); line != at; ++line)
        EXPECT_TRUE(testing::IsAsciiText(*line)) << *line;  // the log is English
    // The text is show.asp\?id=(\d+): the question mark is escaped to stand for itself and the
    // group captures the company's id.
    EXPECT_EQ(*(at + 1), "show.asp\\?id=(\\d+)");
    // Skips the URL template and the list template at the front and the engine id at the back.
    // What is left must be the 20 template rows, each a field name, a tab and its template.
    const std::vector<std::string> rows(at + 2, lines.end() - 1);
    ASSERT_EQ(rows.size(), 20u) << r.out;
    EXPECT_EQ(rows[0], "comname\t公司名称：</td><td>(\\S+)</td");
    for (const std::string& row : rows)
        EXPECT_NE(row.find('\t'), std::string::npos) << row;
    const std::string id = lines.back();
    ASSERT_FALSE(id.empty());
    // Checked before the id is pasted into the SQL below: anything but digits ends the test here.
    ASSERT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) << id;

    // Stored as the editor stores a new category engine, with the page count the pager shows.
    EXPECT_EQ(
        testing::RowsOn(MainFile(),
                        QStringLiteral("SELECT name, hy, dq, bz, pagecount, wcpage, tableurl, tabletemplate "
                                       "FROM engine WHERE id=%1")
                            .arg(QString::fromStdString(id))),
        QStringList{QStringLiteral("汽配向导|0|%1|0|%2|0|%3|show.asp\\?id=(\\d+)")
                        .arg(kRegion)
                        .arg(category.PageCount())
                        .arg(QString::fromStdString(listUrl))});

    // Crawled unchanged, it stores every company of the category, the first list page's included.
    QProcess crawl;
    // Runs the built program as a process of its own, on the folder the in-process command wrote.
    // The region selects the new engine alone, because nothing else is filed under kRegion.
    crawl.start(QStringLiteral(TORVANE_BIN_DIR "/torvane-cli"),
                {QStringLiteral("--data-dir"), QString::fromStdString(data_), QStringLiteral("crawl"),
                 QStringLiteral("--region"), QString::number(kRegion)});
    // Waits up to two minutes instead of Qt's default of 30 seconds, since a whole category is
    // downloaded.
    ASSERT_TRUE(crawl.waitForFinished(120000));
    ASSERT_EQ(crawl.exitCode(), 0) << crawl.readAllStandardError().toStdString();
    // A multiset ignores the order in which the crawl stored the companies but still counts them:
    // one stored twice, or one left out, makes the comparison fail.
    std::multiset<std::string> stored;
    for (const QString& row :
         testing::RowsOn(QString::fromStdString(data_) + QStringLiteral("/cominfo.jdb"),
                         QStringLiteral("SELECT name, tel, address FROM cominfo WHERE engineid=%1")
                             .arg(QString::fromStdString(id))))
        stored.insert(row.toStdString());
    std::multiset<std::string> expected;
    for (int companyId : category.companyIds) {
        const demo::Company& c = *site_->directory().Find(companyId);
        // Joined with "|" because that is how RowsOn separates the columns of a row.
        expected.insert(c.name + "|" + c.tel + "|" + c.address);
    }
    EXPECT_EQ(stored, expected);
}

// Mistakes in the command line end with status 2 and leave stdout empty, unlike a run that starts
// and then fails, which ends with 1.
TEST_F(CliProposeTest, CommandLinesThatCannotStoreAreRefused) {
    const std::string url = Url(RealDirectory().ListPath(1));
    const std::string region = std::to_string(kRegion);
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // Each line breaks one rule. A single space counts as an empty name or URL, and the 31-letter
    // name is one over the limit of 30.
    const Case cases[] = {
        {{url, "--save", "--name", "x"}, "--save needs --region or --industry"},
        {{url, "--save", "--region", region, "--industry", "3", "--name", "x"},
         "--region and --industry exclude each other"},
        {{url, "--save", "--region", region}, "--save needs --name"},
        {{url, "--save", "--region", region, "--name", " "}, "--name: the engine name is empty"},
        {{url, "--save", "--region", region, "--name", std::string(31, 'n')},
         "--name is longer than 30 characters"},
        {{url, "--region", region, "--name", "x"}, "--region, --industry and --name need --save"},
        {{url, "--next-page", " "}, "--next-page: the URL is empty; type it again"},
        {{" "}, "URL is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const Output r = Propose(c.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.out, "");
        // rfind with position 0 can match only at the start, so it returns 0 for the right prefix
        // and npos otherwise. What follows the blank line is not compared.
        EXPECT_EQ(r.err.rfind("torvane-cli engines propose: " + c.reason + "\n\n", 0), 0u) << r.err;
    }
    // The cases share one data folder, so a single count at the end covers the ones that name the
    // region.
    EXPECT_EQ(EnginesInRegion(), 0);
}

TEST_F(CliProposeTest, AFailedAnalysisStoresNothing) {
    // The directory's index: category links, no company link.
    const Output r = Propose({Url("/yp/"), "--save", "--region", std::to_string(kRegion), "--name", "x"});
    EXPECT_EQ(r.rc, 1);
    // The same reason is expected twice: as the last line of the log on stdout, and behind the
    // command's name on stderr.
    const std::string reason = "no list template found: the page holds no pair of company links";
    EXPECT_EQ(r.err, "torvane-cli engines propose: " + reason + "\n");
    EXPECT_TRUE(testing::IsAsciiText(r.out)) << r.out;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "downloading the page...");
    EXPECT_EQ(lines.back(), reason);
    EXPECT_EQ(EnginesInRegion(), 0);
}

TEST_F(CliProposeTest, AnEngineTheStoreRefusesFailsTheCommand) {
    QString error;
    // The trigger aborts inserts into engine, so downloading and analysis succeed and the saving
    // step alone fails. It lives in this test's own database and goes away with it.
    ASSERT_TRUE(testing::ExecOn(MainFile(),
                                QStringLiteral("CREATE TRIGGER no_engine BEFORE INSERT ON engine "
                                               "BEGIN SELECT RAISE(ABORT, 'engines are read-only'); END"),
                                {}, &error))
        << error.toStdString();
    const Output r =
        Propose({Url(RealDirectory().ListPath(1)), "--save", "--industry", "7", "--name", "汽配向导"});
    EXPECT_EQ(r.rc, 1) << r.out;
    EXPECT_EQ(r.err.rfind("torvane-cli engines propose: ", 0), 0u) << r.err;
    // The database's own message has to reach the user, not just the fact that saving failed.
    EXPECT_NE(r.err.find("engines are read-only"), std::string::npos) << r.err;
    // The proposal is printed, no id after it.
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    // The row for cs8 ends the proposal. Had an id been printed, it would be the last line
    // instead.
    EXPECT_EQ(lines.back().rfind("cs8\t", 0), 0u) << lines.back();
}

// A site whose list pages show no next-page link: five companies on each of pages 1 and 3.
std::string Page(const std::string& body) {
    // size() counts bytes, as Content-Length requires; the Chinese text takes three bytes a
    // character in UTF-8.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Names repeat after six ids, since id % 6 also settles id % 3: ids 4 and 10 are both 岳阳丙丁汽配有限公司.
// Five consecutive ids, as on one list page, have five different names.
std::string CompanyName(int id) {
    static const char* const kPlaces[] = {"长沙", "株洲", "湘潭", "衡阳", "岳阳", "常德"};
    static const char* const kTrades[] = {"甲乙机械", "丙丁汽配", "戊己轮胎"};
    return std::string(kPlaces[id % 6]) + kTrades[id % 3] + "有限公司";
}

// Page 2 is deliberately absent and gets the 404 at the end, like other unknown targets. A
// proposal that succeeds when given l.asp?p=2 therefore needs that address but not the page behind
// it.
void ServeListSite(testing::RawHttpServer::Exchange& ex) {
    const std::string target = ex.target();
    auto list = [](int first) {
        std::string t = "<html><body><table>\r\n";
        for (int id = first; id < first + 5; ++id)
            t += "<tr><td><a href=\"show.asp?id=" + std::to_string(id) + "\">" + CompanyName(id) +
                 "</a></td></tr>\r\n";
        return t + "</table></body></html>";
    };
    if (target == "/l.asp?p=1")
        ex.Send(Page(list(0)));
    else if (target == "/l.asp?p=3")
        ex.Send(Page(list(10)));
    else if (target.rfind("/show.asp?id=", 0) == 0) {
        // "/show.asp?id=" is 13 characters long, so "/show.asp?id=12" leaves "12".
        const int id = std::stoi(target.substr(13));
        ex.Send(Page("<html><head><title>企业详情</title></head><body><table><tr><td>公司名称：</td><td>" +
                     CompanyName(id) + "</td></tr></table>\r\n<p>电话：0731-" + std::to_string(1000 + id) +
                     "<br>\r\n</p></body></html>"));
    } else {
        ex.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
}

TEST_F(CliProposeTest, ListPage2WithoutANextPageLink) {
    testing::RawHttpServer server(ServeListSite);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string typed = base + "/l.asp?p=1";
    // Expected on stderr and without a newline, so in the exact texts below the next message
    // follows on the same line.
    const std::string question = "URL of the category's next list page: ";
    const std::string noListUrl = "no list-page URL template found: no address of list page 2";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        bool terminal;
        int rc;
        std::string err;  // stderr exactly
    };
    // The relative answer is resolved against the typed page, and the blanks around it are
    // dropped. An address given on a pipe is not read: without a terminal the question is not even
    // asked.
    const Case cases[] = {
        {"GivenOnTheCommandLine", {typed, "--next-page", "l.asp?p=2"}, "", false, 0, ""},
        // The terminal asks again after an empty answer, as "手工输入" refuses one.
        {"AskedOnTheTerminal",
         {typed},
         "\n  l.asp?p=2 \n",
         true,
         0,
         question + "the URL is empty; type it again\n" + question},
        // No terminal, or none answering: cancelled, so no list page 2.
        {"NoTerminal", {typed}, "l.asp?p=2\n", false, 1, "torvane-cli engines propose: " + noListUrl + "\n"},
        {"TerminalClosed",
         {typed},
         "",
         true,
         1,
         question + "torvane-cli engines propose: " + noListUrl + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Output r = Propose(c.args, c.input, c.terminal);
        EXPECT_EQ(r.rc, c.rc) << r.out;
        EXPECT_EQ(r.err, c.err);
        const std::vector<std::string> lines = Lines(r.out);
        if (c.rc == 0) {
            // Without --save no id is printed, so the results are the last 22 lines: the URL
            // template, the list template and 20 rows. The size check keeps end() - 22 inside the
            // vector.
            ASSERT_GE(lines.size(), 22u) << r.out;
            const std::vector<std::string> results(lines.end() - 22, lines.end());
            // The addresses differ in p=1 and p=2, which are the page numbers themselves, so
            // PAGENUM stands without arithmetic.
            EXPECT_EQ(results[0], base + "/l.asp?p=(PAGENUM)");
            EXPECT_EQ(results[1], "show.asp\\?id=(\\d+)");
            EXPECT_EQ(results[2], "comname\t公司名称：</td><td>(\\S+)</td");
        } else {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), noListUrl);
        }
    }
}

}  // namespace
}  // namespace torvane

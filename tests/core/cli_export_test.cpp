// torvane-cli records export and records list-export, run in-process through the command table on
// a data folder of their own; every file written is read back by a reader of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/export_readers.h"
#include "support/test_context.h"
#include "util/text.h"

namespace torvane {
namespace {

using namespace torvane::testing;

// Exports seeded records to a temporary folder and checks exit code, both output streams, the
// files left there and their contents. A test fills engines through Seed, starts the command
// through Run, then reads the files back by format and asks Marked which records now carry
// LastExport. That mark outlives a single run and decides what "--range new" selects, so the order
// of exports within a test matters.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

struct Output {
    int rc;
    std::string out;
    std::string err;
};

class CliExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.installed());
        // QTemporaryDir reports a failed creation only through isValid, and every output path
        // depends on it.
        ASSERT_TRUE(out_.isValid());
        // Industry 31 holds 501 and 502, region 77 holds 503.
        ASSERT_TRUE(
            folder_.execMain(Q("INSERT INTO engine (id, name, hy, dq, bz) VALUES (501, 'a', 31, 0, 0), "
                               "(502, 'b', 31, 0, 0), (503, 'c', 0, 77, 0)")));
    }

    // n records of an engine: 名称<engine>-<n>, with a telephone number and an e-mail address on
    // the odd ones.
    void Seed(int n, int engineId, const char* loadDate = "2024-05-01 10:30") {
        ASSERT_TRUE(folder_.execCominfo(
            Q("WITH RECURSIVE k(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM k WHERE x < :n) "
              "INSERT INTO cominfo (name, tel, email, jj, engineid, loaddate) SELECT "
              "'名称' || :engine || '-' || x, '0571-' || x, CASE x % 2 WHEN 1 THEN 'c' || x || '@example.cn' "
              "END, "
              "'第一行' || char(13) || char(10) || '第二行, \"引号\"', :engine, :loaddate FROM k"),
            {{Q(":n"), n}, {Q(":engine"), engineId}, {Q(":loaddate"), Q(loadDate)}}));
    }

    // Takes the arguments by value because the data folder option goes in front of them. The
    // command group is left to the caller, since tests here also run "settings set".
    Output Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data-dir", folder_.path().toStdString()});
        std::ostringstream out, err;
        std::istringstream in;
        cli::Context ctx{out, err, in, false};
        const int rc = cli::Run(args, ctx);
        return {rc, out.str(), err.str()};
    }

    // Joins the names without looking at the disk, so a path such as missing/a.xls in a folder
    // that does not exist can be built too.
    std::string Out(const char* name) const { return QDir(out_.path()).filePath(Q(name)).toStdString(); }
    QStringList OutEntries() const {
        // Folders are not listed, even one named like an export file. Hidden files are, so a
        // leftover of that kind would fail the comparison, and sorting by name makes the list
        // comparable.
        return QDir(out_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Gives one "engine:count" entry for each engine with exported records, and an empty list when
    // no record is marked.
    QStringList Marked() {
        return ColumnOn(folder_.companyFile(),
                        Q("SELECT engineid || ':' || COUNT(*) FROM cominfo WHERE LastExport "
                          "IS NOT NULL GROUP BY engineid ORDER BY engineid"));
    }
    // The first cell of each line of a .csv written by the export, the header line left out.
    std::vector<std::string> CsvNames(const char* name) {
        const QByteArray bytes = ReadAll(QString::fromStdString(Out(name)));
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << name;
        // The view starts after the three bytes of the byte order mark and points into bytes,
        // which therefore has to stay alive while it is parsed.
        const auto rows =
            ParseCsv(std::string_view(bytes.constData() + 3, static_cast<std::size_t>(bytes.size() - 3)));
        // ASSERT cannot be used in a function that returns a value, so the loop tests rows itself
        // and a failed parse yields an empty list.
        EXPECT_TRUE(rows) << name;
        std::vector<std::string> names;
        for (std::size_t i = 1; rows && i < rows->size(); ++i)
            names.push_back((*rows)[i].at(0));
        return names;
    }

    TestFolder folder_;
    // Exports go here and not into the data folder, so OutEntries sees nothing but what the
    // commands and the test wrote. The folder is removed with the fixture.
    QTemporaryDir out_;
};

// 120 001 records to a.xls: a1.xls and a2.xls with 60000 records each, a3.xls with one, each
// with its header row; no question is asked.
TEST_F(CliExportTest, XlsIsSplitAfterEvery60000RecordsWithoutAQuestion) {
    Seed(120001, 501);
    const Output r = Run({"records", "export", Out("a.xls")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "120001 records\n" + Out("a1.xls") + "\n" + Out("a2.xls") + "\n" + Out("a3.xls") + "\n");
    EXPECT_EQ(OutEntries(), (QStringList{Q("a1.xls"), Q("a2.xls"), Q("a3.xls")}));
    // The row counts include the header: 60000 + 1 for a full file and 1 + 1 for the last. The
    // last names show that numbering runs on across files, with 2 × 60000 = 120000 ending the
    // second.
    const struct {
        const char* file;
        std::size_t rows;
        const char* last;
    } files[] = {{"a1.xls", 60001, "名称501-60000"},
                 {"a2.xls", 60001, "名称501-120000"},
                 {"a3.xls", 2, "名称501-120001"}};
    for (const auto& f : files) {
        const std::optional<Grid> grid = ReadXls(QString::fromStdString(Out(f.file)));
        ASSERT_TRUE(grid) << f.file;
        ASSERT_EQ(grid->size(), f.rows) << f.file;
        EXPECT_EQ((*grid)[0][1], TextCell("公司名称")) << f.file;
        EXPECT_EQ(grid->back()[1], TextCell(f.last)) << f.file;
        // Column 9 holds the jj text, whose line break and quotes must come back unchanged.
        EXPECT_EQ(grid->back()[9], TextCell("第一行\r\n第二行, \"引号\"")) << f.file;
    }
    // The records of all three files are marked, not just those of the last one.
    EXPECT_EQ(Marked(), QStringList{Q("501:120001")});

    // Again, with a folder where a3.xls was: the export fails before it replaces a1.xls or
    // a2.xls, and names the folder.
    for (const char* file : {"a1.xls", "a2.xls"}) {
        // The QFile closes at the end of each turn, so the marker text is on disk before the
        // export runs. Finding it again later proves the file was not replaced.
        QFile old(QString::fromStdString(Out(file)));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // The first export left a file of this name, which has to go before a folder can take its
    // place.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(Out("a3.xls"))));
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(Out("a3.xls"))));
    // No --range is given, so the records marked by the first run are exported again. With "new"
    // there would be nothing to write and the folder would never be met.
    const Output again = Run({"records", "export", Out("a.xls")});
    EXPECT_EQ(again.rc, 1);
    EXPECT_EQ(again.err, "torvane-cli records export: " + Out("a3.xls") + ": is a folder\n");
    EXPECT_EQ(again.out, "");
    // The folder a3.xls is filtered out by OutEntries; any further name would be a partial file
    // left behind.
    EXPECT_EQ(OutEntries(), (QStringList{Q("a1.xls"), Q("a2.xls")}));
    EXPECT_EQ(ReadAll(QString::fromStdString(Out("a1.xls"))), QByteArray("old"));
    EXPECT_EQ(ReadAll(QString::fromStdString(Out("a2.xls"))), QByteArray("old"));
}

// A text longer than a cell holds is written cut, and the command says where on stderr; the
// export itself succeeds.
TEST_F(CliExportTest, ATextCutToFitACellIsNamedOnStderr) {
    Seed(3, 501);
    // U+4E2D takes one UTF-16 unit, so the text is 40000 characters long, 7233 more than a cell
    // holds. Only the second record gets it, which fixes the record number in the warning.
    ASSERT_TRUE(folder_.execCominfo(Q("UPDATE cominfo SET jj=:jj WHERE name='名称501-2'"),
                                    {{Q(":jj"), QString(40000, QChar(0x4E2D))}}));
    const Output r = Run({"records", "export", Out("long.xls")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "3 records\n" + Out("long.xls") + "\n");
    EXPECT_EQ(r.err, "torvane-cli records export: warning: " + Out("long.xls") +
                         ": record 2, column jj: text cut to the 32767 characters a cell holds\n");
    EXPECT_EQ(OutEntries(), QStringList{Q("long.xls")});
}

TEST_F(CliExportTest, ScopeFieldsAndRangeChooseTheRecords) {
    Seed(2, 501);
    Seed(1, 502);
    Seed(2, 503);
    Seed(1, 9008);  // the shipped keyword engine
    Seed(1, 0, "2000-01-01 00:00");
    // The engine is needed in the condition because 501 also has a record with 0571-2.
    ASSERT_TRUE(
        folder_.execCominfo(Q("UPDATE cominfo SET name='小名称' WHERE engineid=503 AND tel='0571-2'")));
    // The other records keep dates in the past, so "today" can match only the one of engine 502.
    // The digits of 09:00 are no format letters and are copied as they stand.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd 09:00"));
    ASSERT_TRUE(
        folder_.execCominfo(Q("UPDATE cominfo SET loaddate=:d WHERE engineid=502"), {{Q(":d"), today}}));
    // Names are expected in the order the records were inserted: "503,502" still lists 502 first.
    // With no options all 7 records come out, including the one of engine 0.
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> names;
    } cases[] = {
        {{}, {"名称501-1", "名称501-2", "名称502-1", "名称503-1", "小名称", "名称9008-1", "名称0-1"}},
        {{"--engine", "501"}, {"名称501-1", "名称501-2"}},
        {{"--industry", "31"}, {"名称501-1", "名称501-2", "名称502-1"}},
        {{"--region", "77"}, {"名称503-1", "小名称"}},
        {{"--keyword"}, {"名称9008-1"}},
        {{"--engines", "503,502"}, {"名称502-1", "名称503-1", "小名称"}},
        {{"--range", "today"}, {"名称502-1"}},
        {{"--region", "77", "--query-name", "小"}, {"小名称"}},
        {{"--industry", "31", "--range", "new"}, {"名称501-1", "名称501-2", "名称502-1"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = "s" + std::to_string(n++) + ".csv";
        // The name has to be the first field, as CsvNames reads the first cell of a line.
        std::vector<std::string> args{"records", "export", "--fields", "公司名称,联系电话"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(Out(file.c_str()));
        // Each export marks its records, so without this reset the last case, which asks for
        // "new", would find nothing.
        ASSERT_TRUE(folder_.execCominfo(Q("UPDATE cominfo SET LastExport=NULL")));
        const Output r = Run(args);
        SCOPED_TRACE(::testing::PrintToString(c.options));
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.out, std::to_string(c.names.size()) + " records\n" + Out(file.c_str()) + "\n");
        EXPECT_EQ(CsvNames(file.c_str()), c.names);
    }

    // "new": what no export has written yet.
    ASSERT_TRUE(folder_.execCominfo(Q("UPDATE cominfo SET LastExport=NULL")));
    // Marks the two records of 501, which leaves 5 of the 7 for the next export. It also shows
    // that a .txt export sets the mark.
    ASSERT_EQ(Run({"records", "export", "--engine", "501", Out("first.txt")}).rc, 0);
    Output r = Run({"records", "export", "--range", "new", "--fields", "公司名称", Out("rest.csv")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(CsvNames("rest.csv"),
              (std::vector<std::string>{"名称502-1", "名称503-1", "小名称", "名称9008-1", "名称0-1"}));
    // Nothing is new now: the export says so and writes no file (not a header row alone).
    r = Run({"records", "export", "--range", "new", Out("none.xlsx")});
    // Having nothing to export counts as success, not as a failure.
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "no records: no file written\n");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Out("none.xlsx"))));
}

TEST_F(CliExportTest, DatabaseAndTextFilesHoldTheRecords) {
    Seed(3, 503);
    // The extension is recognised in capitals, and the file keeps the name as it was typed.
    Output r = Run({"records", "export", "--region", "77", "--fields", "公司名称,公司简介", Out("r.DB")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "3 records\n" + Out("r.DB") + "\n");
    // The .db file is a database whose table has a Chinese name but the short column names.
    // Ordering by rowid checks the order in which the records were written.
    EXPECT_EQ(
        RowsOn(QString::fromStdString(Out("r.DB")), Q("SELECT name, jj FROM \"公司信息\" ORDER BY rowid")),
        (QStringList{Q("名称503-1|第一行\r\n第二行, \"引号\""), Q("名称503-2|第一行\r\n第二行, \"引号\""),
                     Q("名称503-3|第一行\r\n第二行, \"引号\"")}));

    r = Run({"records", "export", "--engine", "503", "--fields", "联系电话,公司名称", Out("r.txt")});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The text file is GBK without a header line. Fields follow the order of --fields, not that of
    // the table, and a tab follows each one, the last included, before the line break.
    EXPECT_EQ(GbkToUtf8(ReadAll(QString::fromStdString(Out("r.txt"))).toStdString()),
              "0571-1\t名称503-1\t\r\n0571-2\t名称503-2\t\r\n0571-3\t名称503-3\t\r\n");
}

TEST_F(CliExportTest, RefusalsAndFailuresWriteNoFile) {
    Seed(2, 501);
    // Exit code 2 stands for a command line that is refused, 1 for a well-formed one whose file
    // cannot be written.
    const struct {
        std::vector<std::string> args;
        int rc;
        std::string message;
    } cases[] = {
        {{"records", "export", Out("a.doc")},
         2,
         "torvane-cli records export: " + Out("a.doc") +
             ": the file must end in .xls, .xlsx, .csv, .txt, .jsonl or .db\n"},
        {{"records", "export", Out("a")},
         2,
         "torvane-cli records export: " + Out("a") +
             ": the file must end in .xls, .xlsx, .csv, .txt, .jsonl or .db\n"},
        {{"records", "export", "--fields", "公司名称,电话", Out("a.xls")},
         2,
         "torvane-cli records export: --fields: unknown field \"电话\""},
        {{"records", "export", "--range", "week", Out("a.xls")},
         2,
         "torvane-cli records export: --range: all, new or today, not \"week\"\n"},
        {{"records", "export", "--engines", "501,x", Out("a.xls")},
         2,
         "torvane-cli records export: --engines takes a whole number from 1 to 2147483647 or several "
         "separated by commas, not '501,x'\n"},
        {{"records", "export", "--engine", "501", "--keyword", Out("a.xls")},
         2,
         "torvane-cli records export: --engine and --keyword exclude each other\n"},
        {{"records", "export", Out("missing/a.xls")},
         1,
         "torvane-cli records export: " + Out("missing/a.xls") + ": "},
        {{"records", "export", Out("missing/a.db")},
         1,
         "torvane-cli records export: " + Out("missing/a.db") + ": "},
        {{"records", "list-export", "phone", Out("a.txt")},
         2,
         "torvane-cli records list-export: KIND: email, tel, fax, mobile or template, not \"phone\"\n"},
        {{"records", "list-export", "email", Out("missing/a.txt")},
         1,
         "torvane-cli records list-export: " + Out("missing/a.txt") + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Output r = Run(c.args);
        EXPECT_EQ(r.rc, c.rc);
        // Only the beginning is compared: some messages stop at the colon before the reason, or
        // before further text, and what follows is left open.
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(OutEntries(), QStringList());
    // A failed export must not mark its records, or a later "--range new" would pass over them.
    EXPECT_EQ(Marked(), QStringList());
}

TEST_F(CliExportTest, ListExportsWriteOneLinePerRecord) {
    Seed(3, 501);
    Seed(2, 503);
    // Of the three records the second has no address and gives no line, so 2 is printed, not 3.
    Output r = Run({"records", "list-export", "email", "--engine", "501", Out("mail.txt")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "2 records\n" + Out("mail.txt") + "\n");  // the lines written
    EXPECT_EQ(ReadAll(QString::fromStdString(Out("mail.txt"))),
              QByteArray("c1@example.cn\r\nc3@example.cn\r\n"));

    r = Run({"records", "list-export", "tel", "--region", "77", Out("tel.txt")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(ReadAll(QString::fromStdString(Out("tel.txt"))), QByteArray("0571-1\r\n0571-2\r\n"));

    // The line template of the setting ExportFormat; its key column is the first tag's.
    ASSERT_EQ(Run({"settings", "set", "ExportFormat", "<公司名称>: <邮件地址> <电话>"}).rc, 0);
    r = Run({"records", "list-export", "template", "--engines", "503", Out("custom.txt")});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The key column is the name, so the second record gets its line although its address is
    // empty, which leaves two spaces. <电话> matches no field and stays in the line as plain text.
    EXPECT_EQ(GbkToUtf8(ReadAll(QString::fromStdString(Out("custom.txt"))).toStdString()),
              "名称503-1: c1@example.cn <电话>\r\n名称503-2:  <电话>\r\n");
    // A template whose first tag names no contact field writes nothing and says why.
    ASSERT_EQ(Run({"settings", "set", "ExportFormat", "<电话><联系电话>"}).rc, 0);
    r = Run({"records", "list-export", "template", Out("none.txt")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("<电话><联系电话>"), std::string::npos) << r.err;
    // An empty record set writes no file, nor does one whose records have no value.
    r = Run({"records", "list-export", "fax", "--keyword", Out("fax.txt")});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "no records: no file written\n");
    // Here the scope holds three records, but Seed never fills the fax column.
    r = Run({"records", "list-export", "fax", "--engine", "501", Out("fax.txt")});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "no records: no file written\n");
    // Neither none.txt nor fax.txt may appear, not even as an empty file.
    EXPECT_EQ(OutEntries(), (QStringList{Q("custom.txt"), Q("mail.txt"), Q("tel.txt")}));
    // List exports leave LastExport alone.
    EXPECT_EQ(Marked(), QStringList());
}

}  // namespace
}  // namespace torvane

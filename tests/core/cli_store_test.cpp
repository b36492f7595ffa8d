// torvane-cli init, settings, engines and fetch, run in-process through the command table.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "authoring/enginefile.h"
#include "cli/cli.h"
#include "store/folderlock.h"
#include "support/ascii_text.h"
#include "support/raw_http_server.h"
#include "support/test_context.h"

namespace torvane {
namespace {

// The result of one run, with stdout and stderr apart, because many tests demand that one of them
// is empty while the other carries the message.
struct Output {
    int rc;
    std::string out;
    std::string err;
};

// Calls the command table directly, with string streams for the terminal. Standard input is an
// empty stream, so a command that tried to read would meet its end at once instead of waiting for
// the person running the tests.
Output RunCli(const cli::Args& args) {
    std::ostringstream out, err;
    std::istringstream in;
    cli::Context ctx{out, err, in, false};
    const int rc = cli::Run(args, ctx);
    return {rc, out.str(), err.str()};
}

// The data folder is named here but not created. Tests that need an installed one run init
// themselves, which lets others see what a command does before installation or check that a
// refused command leaves no folder behind.
class CliStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The variable belongs to the whole process and stays set after the test; it is set again
        // to the same value for the next one.
        qputenv("TORVANE_SHARE_DIR",
                QDir::cleanPath(QStringLiteral(TORVANE_BIN_DIR "/../share/torvane")).toLocal8Bit());
        data_ = dir_.filePath(QStringLiteral("data")).toStdString();
    }
    // Names go through QLatin1String, so this suits the plain ASCII file names of the data folder,
    // not Chinese ones.
    QString File(const char* name) const {
        return QString::fromStdString(data_) + QLatin1Char('/') + QLatin1String(name);
    }
    // Runs one settings command on the test's folder. Each call is a complete run of the program's
    // command, so a value set by one call and read by the next has gone through the stored file.
    Output Settings(const cli::Args& rest) {
        cli::Args args{"--data-dir", data_, "settings"};
        args.insert(args.end(), rest.begin(), rest.end());
        return RunCli(args);
    }

    QTemporaryDir dir_;
    std::string data_;
};

TEST_F(CliStoreTest, InitInstallsOnceAndSettingsReadAndWrite) {
    Output r = RunCli({"--data-dir", data_, "init"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Each file must both exist and be reported with its full path, so the output cannot claim a
    // file that was not installed or pass over one that was.
    for (const char* f : {"main.jdb", "cominfo.jdb", "deployment.ini", "hint.txt", "rpt.rmf", "cover.rmf"}) {
        EXPECT_TRUE(QFileInfo::exists(File(f))) << f;
        EXPECT_NE(r.out.find(std::string("installed ") + File(f).toStdString()), std::string::npos) << r.out;
    }
    struct stat st {};
    ASSERT_EQ(::stat(data_.c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries. What remains must be 0700: the
    // owner may do everything, group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The values of a fresh installation. The later checks for 10 and 12 depend on MaxThread
    // starting at 10.
    EXPECT_EQ(Settings({"get", "MaxThread"}).out, "10\n");
    EXPECT_EQ(Settings({"get", "SoftVer"}).out, "3.7\n");
    // An unknown name is answered with an empty line rather than an error message.
    EXPECT_EQ(Settings({"get", "NotASetting"}).out, "\n");
    r = Settings({"set", "MaxThread", "12"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Settings({"get", "MaxThread"}).out, "12\n");
    // Keys of other programs are stored and read like any other.
    EXPECT_EQ(Settings({"set", "showfield", "公司名称,电话,"}).rc, 0);
    // The value comes back unchanged, with its Chinese text and its trailing comma.
    EXPECT_EQ(Settings({"get", "showfield"}).out, "公司名称,电话,\n");

    // A second init keeps what is there.
    r = RunCli({"--data-dir", data_, "init"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("kept "), std::string::npos);
    // Still the 12 set above: a second init that copied the databases again would bring back the
    // 10.
    EXPECT_EQ(Settings({"get", "MaxThread"}).out, "12\n");
}

TEST_F(CliStoreTest, CommandsRunTheStartUpSequence) {
    // No databases: the connection message on stderr, a failing exit code, and no file created.
    Output r = Settings({"get", "MaxThread"});
    EXPECT_NE(r.rc, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("数据库连接失败，请重新安装本软件!"), std::string::npos) << r.err;
    // SQLite can create a missing database while opening it, so a failed start must be shown not
    // to have left an empty cominfo.jdb behind.
    EXPECT_FALSE(QFileInfo::exists(File("cominfo.jdb")));

    ASSERT_EQ(RunCli({"--data-dir", data_, "init"}).rc, 0);
    // An older file is brought up to date by whatever command opens it.
    {
        // Uses a connection name of its own, apart from those of the program. The block ends the
        // lives of db and q before removeDatabase, as Qt requires: a connection still in use there
        // draws a warning.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cli-old"));
        db.setDatabaseName(File("cominfo.jdb"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Makes the new file look old: a table is taken away and the version is set back from 3.7
        // to 3.5.
        ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE MsgMod")));
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE XTCS SET ZFCS='3.5' WHERE CSMC='SoftVer'")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cli-old"));
    // The get itself triggers the update and then reads its result. The version expected is 3.6,
    // the step after 3.5, not the 3.7 of a fresh installation.
    EXPECT_EQ(Settings({"get", "SoftVer"}).out, "3.6\n");
    EXPECT_EQ(testing::ScalarOn(File("cominfo.jdb"),
                                QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='MsgMod'"))
                  .toInt(),
              1);

    // The old-data marker ends every command.
    QFile(File("olddata.jdb")).open(QIODevice::WriteOnly);
    // The marker is an empty file, so its presence alone stops the command. The value 3 must not
    // be stored, which the last line of this test confirms by reading 10.
    r = Settings({"set", "MaxThread", "3"});
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.err.find("系统检测到升级程序包，请先运行数据升级程序升级"), std::string::npos) << r.err;
    // With the marker gone the commands work again; nothing about the refusal is remembered.
    QFile::remove(File("olddata.jdb"));
    EXPECT_EQ(Settings({"get", "MaxThread"}).out, "10\n");
}

// A folder named by bytes that are not UTF-8 text would become another folder when read as text (an
// invalid byte turns into a replacement character): the line is refused and nothing is created.
TEST_F(CliStoreTest, DataDirThatIsNotUtf8IsRefused) {
    // A two-byte spelling of "/" that UTF-8 forbids. A lenient decoder would turn it into a path
    // separator and so into a different folder.
    const std::string overlongSlash = "\xc0\xaf";
    // Three ways to be invalid: a byte that UTF-8 never uses, a three-byte character cut off after
    // two bytes, and the overlong slash in the middle of a name.
    for (const std::string& bad : {data_ + "\xff", data_ + "\xe4\xb8", data_ + overlongSlash + "data"}) {
        SCOPED_TRACE(bad);
        // One command that creates the folder and one that only reads from it: the refusal does
        // not depend on which command follows.
        for (const cli::Args& command : {cli::Args{"init"}, cli::Args{"settings", "get", "MaxThread"}}) {
            cli::Args args{"--data-dir", bad};
            args.insert(args.end(), command.begin(), command.end());
            const Output r = RunCli(args);
            EXPECT_EQ(r.rc, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind("torvane-cli: 数据文件夹的路径不是有效的 UTF-8 文本: ", 0), 0u) << r.err;
            // The message shows the path percent-encoded, so 0xff appears as %FF instead of an
            // unprintable byte. Slashes are exempt from the encoding, which keeps the path
            // readable.
            EXPECT_NE(r.err.find(QByteArray::fromStdString(bad).toPercentEncoding("/").toStdString()),
                      std::string::npos)
                << r.err;
        }
    }
    // Looks at the parent folder, so a folder created under a garbled name would be noticed too.
    EXPECT_TRUE(QDir(dir_.path()).isEmpty());
    // The same folder named in UTF-8 text is taken as it is.
    const std::string good = data_ + "-数据";
    ASSERT_EQ(RunCli({"--data-dir", good, "init"}).rc, 0);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(good) + QStringLiteral("/main.jdb")));
}

TEST_F(CliStoreTest, EnginesImportReportsLinesThatCannotBeEngines) {
    ASSERT_EQ(RunCli({"--data-dir", data_, "init"}).rc, 0);
    QFile demo(QStringLiteral(TORVANE_SOURCE_DIR "/data/demo/demo.cpt"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    // Takes the first line of the demo engine file as a line known to be importable. split()
    // removes the newline, so it is put back.
    const QByteArray good = demo.readAll().split('\n')[0] + '\n';
    // The length is given because the bytes include a zero, at which a plain C string would end.
    // The six bytes hold one newline and so count as one line.
    const QByteArray garbage("\x01\x02\x00x\r\n", 6);
    // The file is closed when f goes out of scope, so its bytes are on disk before the import
    // opens it. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir_.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return f.fileName().toStdString();
    };
    auto import = [&](const std::string& file) {
        return RunCli({"--data-dir", data_, "engines", "import", file, "--region", "9000"});
    };
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };

    Output r = import(write("good.cpt", good));
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out.rfind("1 engines imported\n", 0), 0u) << r.out;
    EXPECT_EQ(lines(r.out), 2);  // the message and the new engine's id
    EXPECT_EQ(r.err, "");

    const std::string mixed = write("mixed.cpt", good + garbage + good);
    r = import(mixed);
    EXPECT_EQ(r.rc, 0);
    // With refused lines the summary moves to stderr and stdout holds nothing but ids, in contrast
    // to the faultless import above, where the summary comes first on stdout.
    EXPECT_EQ(lines(r.out), 2);  // the two ids
    EXPECT_EQ(r.err, "torvane-cli engines import: 2 engines imported, 1 lines refused\n" + mixed +
                         ":2: binary data (control character 0x01)\n");
    EXPECT_TRUE(testing::IsAsciiText(r.err)) << r.err;

    // When no line can be an engine the import fails with status 1, whereas the mixed file still
    // counted as a success.
    r = import(write("garbage.cpt", garbage + garbage));
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err.rfind("torvane-cli engines import: not an engine file: 2 of its 2 lines cannot be engines; "
                    "nothing imported\n",
                    0),
        0u)
        << r.err;
    EXPECT_TRUE(testing::IsAsciiText(r.err)) << r.err;

    const std::string missing = dir_.filePath(QStringLiteral("missing.cpt")).toStdString();
    r = import(missing);
    EXPECT_EQ(r.rc, 1);
    // A file that cannot be opened is reported with the system's own reason, and stderr holds
    // nothing else.
    EXPECT_EQ(r.err,
              "torvane-cli engines import: nothing imported: " + missing + ": No such file or directory\n");
}

// A file of junk lines is counted, not echoed line by line; a file that is mostly junk (here one good
// line among thousands of refused ones) stores nothing; what is no regular file, or larger than an
// engine file ever is, is refused before it is read.
TEST_F(CliStoreTest, EnginesImportOfJunkIsBoundedAndStoresNothing) {
    ASSERT_EQ(RunCli({"--data-dir", data_, "init"}).rc, 0);
    QFile demo(QStringLiteral(TORVANE_SOURCE_DIR "/data/demo/demo.cpt"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QByteArray good = demo.readAll().split('\n')[0] + '\n';
    const auto engines = [&] {
        return testing::ScalarOn(File("main.jdb"), QStringLiteral("SELECT COUNT(*) FROM engine")).toInt();
    };
    // Whatever engines init has installed are counted first; the later checks ask for no change,
    // not for an empty table.
    const int before = engines();
    const auto import = [&](const QString& file) {
        return RunCli({"--data-dir", data_, "engines", "import", file.toStdString(), "--region", "9000"});
    };
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };

    const QString junk = dir_.filePath(QStringLiteral("junk.cpt"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(good), good.size());
        const QByteArray x("x\n");
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(f.write(x), x.size());
    }
    Output r = import(junk);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("not an engine file: 3000 of its 3001 lines cannot be engines; nothing imported"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(junk.toStdString() + ":2: neither a list template nor a list-page address\n"),
              std::string::npos)
        << r.err;
    // Five refused lines are listed one by one and the rest are summed up: 3000 - 5 = 2995.
    EXPECT_NE(r.err.find(junk.toStdString() + ": 2995 more lines refused\n"), std::string::npos) << r.err;
    // A loose upper limit, so the wording may gain a line or two, but an echo of each refused line
    // would far exceed it.
    EXPECT_LT(lines(r.err), 20) << r.err;
    // The one good line was not stored either: the decision about the file as a whole comes before
    // anything is written.
    EXPECT_EQ(engines(), before);

    // /dev/zero never ends, so an import that read first and judged later would not return. The
    // folder is the other kind of path that is no regular file.
    for (const QString& notAFile : {QStringLiteral("/dev/zero"), dir_.path()}) {
        SCOPED_TRACE(notAFile.toStdString());
        r = import(notAFile);
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find(notAFile.toStdString() + ": not a regular file"), std::string::npos) << r.err;
    }
    const QString huge = dir_.filePath(QStringLiteral("huge.cpt"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Begins with a valid engine line, so that the size is what the refusal has to rest on.
        ASSERT_EQ(f.write(good), good.size());
        // One byte over the limit is the smallest size that must be refused.
        ASSERT_TRUE(f.resize(static_cast<qint64>(kMaxEngineFileBytes) + 1));  // sparse: costs no disk
    }
    r = import(huge);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(huge.toStdString() + ": larger than 32 MB, more than an engine file holds"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(engines(), before);
}

// An empty data folder would be the current folder, and a file cannot be one: both are refused,
// nothing is installed; a folder that does not exist yet is created by init.
TEST_F(CliStoreTest, DataDirMustNameAFolder) {
    const QString file = dir_.filePath(QStringLiteral("a-file"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString cwd = QDir::currentPath();
    // Makes the temporary folder the current one. If the empty path were taken for the current
    // folder, init would install here, where the listing below shows it, and not in the folder the
    // tests were started from.
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    const Output empty = RunCli({"--data-dir", "", "init"});
    const Output notAFolder = RunCli({"--data-dir", file.toStdString(), "init"});
    // The current folder belongs to the whole process, so it is put back before the results are
    // examined and before the temporary folder is deleted.
    ASSERT_TRUE(QDir::setCurrent(cwd));
    EXPECT_EQ(empty.rc, 2);
    EXPECT_EQ(empty.err, "torvane-cli: 数据文件夹的路径为空\n");
    EXPECT_EQ(notAFolder.rc, 2);
    EXPECT_EQ(notAFolder.err, "torvane-cli: 数据文件夹的路径指向的不是文件夹: " + file.toStdString() + "\n");
    // The listing must hold the file made by the test and nothing else, which covers both refused
    // runs at once.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("a-file")});

    // Neither data_ nor "new" exists yet, so init has to create the whole chain of folders.
    const std::string fresh = data_ + "/new/folder";
    ASSERT_EQ(RunCli({"--data-dir", fresh, "init"}).rc, 0);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(fresh) + QStringLiteral("/main.jdb")));
}

TEST_F(CliStoreTest, RecordsCompactShrinksTheFileAndIsRefusedWhileASearchRuns) {
    ASSERT_EQ(RunCli({"--data-dir", data_, "init"}).rc, 0);
    const QString cominfo = File("cominfo.jdb");
    QString error;
    // Writes 3000 rows of which each holds 300 times "x": in SQLite's printf the precision of %c
    // is a repeat count. That makes the file large enough for the shrinking to be measured.
    ASSERT_TRUE(
        testing::ExecOn(cominfo,
                        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                       "WHERE i < 3000) INSERT INTO cominfo (name, jj, engineid) "
                                       "SELECT '公司' || i, printf('%.300c', 'x'), i % 7 FROM n"),
                        {}, &error))
        << error.toStdString();
    // Keeps each third row. SQLite does not give the space of deleted rows back to the file system
    // by itself, so the file stays large until it is compacted.
    ASSERT_TRUE(testing::ExecOn(cominfo, QStringLiteral("DELETE FROM cominfo WHERE id % 3 <> 0")));
    // Moves the write-ahead log into the main file and empties the log, so the size before
    // compacting is that of the database itself.
    ASSERT_TRUE(testing::ExecOn(cominfo, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));

    // While a search holds the folder, nothing is compacted and the searching process is named.
    {
        // The test process plays the search, so the process id expected in the refusal is its own.
        // The lock is held until the block ends, and must be released before the compacting that
        // is to succeed.
        FolderLock search;
        ASSERT_TRUE(search.acquire(QString::fromStdString(data_)).ok());
        const Output refused = RunCli({"--data-dir", data_, "records", "compact"});
        EXPECT_EQ(refused.rc, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find(std::to_string(QCoreApplication::applicationPid())), std::string::npos)
            << refused.err;
    }

    const Output r = RunCli({"--data-dir", data_, "records", "compact"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Empty parts are skipped because the output ends in a newline, which would otherwise give a
    // fourth, empty line.
    const QStringList lines = QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.out;
    EXPECT_EQ(lines[0], cominfo);
    const QRegularExpressionMatch before =
        QRegularExpression(QStringLiteral("^before: (\\d+) bytes$")).match(lines[1]);
    const QRegularExpressionMatch after =
        QRegularExpression(QStringLiteral("^after:  (\\d+) bytes$")).match(lines[2]);
    ASSERT_TRUE(before.hasMatch() && after.hasMatch()) << r.out;
    // One row in three is left, so about a third of the size is expected; half leaves room for the
    // tables and indexes that do not shrink.
    EXPECT_LT(after.captured(1).toLongLong(), before.captured(1).toLongLong() / 2);
    // The reported size includes the write-ahead log. QFileInfo gives 0 for a file that does not
    // exist, so the sum also holds when there is no log.
    EXPECT_EQ(after.captured(1).toLongLong(),
              QFileInfo(cominfo).size() + QFileInfo(cominfo + QStringLiteral("-wal")).size());
    // Ids 3, 6, ... 3000 survived the DELETE, which makes 1000 rows, and compacting must not lose
    // one.
    EXPECT_EQ(testing::ScalarOn(cominfo, QStringLiteral("SELECT COUNT(*) FROM cominfo")).toInt(), 1000);
}

// torvane-cli fetch prints the page; a page that is missing, incomplete or over the folder's page cap
// gives its status and reason on stderr and exit status 1.
TEST_F(CliStoreTest, FetchReportsFailedAndRefusedPagesOnStderr) {
    ASSERT_EQ(RunCli({"--data-dir", data_, "init"}).rc, 0);
    // The page cap of the data folder applies to the command as to a crawl.
    ASSERT_EQ(Settings({"set", "MaxPageMB", "1"}).rc, 0);

    // /half announces 10 bytes but sends 4, so the page ends early. /big is 3145728 bytes, which
    // is 3 << 20 and three times the cap of 1 MB set above.
    testing::RawHttpServer server([](testing::RawHttpServer::Exchange& ex) {
        const std::string target = ex.target();
        if (target == "/whole")
            ex.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
        else if (target == "/missing")
            ex.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing");
        else if (target == "/half")
            ex.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf");
        else if (target == "/big")
            ex.Send("HTTP/1.1 200 OK\r\nContent-Length: 3145728\r\n\r\n" + std::string(3 << 20, 'x'));
    });
    int closedPort = 0;
    {
        // Takes a port and gives it up again when the block ends. Nothing listens there
        // afterwards, so a connection to it is refused at once instead of running into a timeout.
        testing::RawHttpServer gone([](testing::RawHttpServer::Exchange&) {});
        closedPort = gone.port();
    }
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/page";

    struct Case {
        const char* name;
        std::string url;
        bool socket;
        int rc;
        std::string out;  // the page printed
        std::string err;  // what stderr starts with after the command's prefix; empty: nothing
    };
    // Most pages are fetched both ways, with and without --socket. The ways differ for a page
    // broken off in the body: the socket prints the four bytes that came, the other prints
    // nothing. Both count it as a failure.
    const std::vector<Case> cases = {
        {"whole page", server.Url("/whole"), false, 0, "hello", ""},
        {"whole page, socket", server.Url("/whole"), true, 0, "hello", ""},
        // An error page is a page like any other.
        {"error page", server.Url("/missing"), false, 0, "missing", ""},
        {"closed in the body, socket", server.Url("/half"), true, 1, "half",
         server.Url("/half") + ": HTTP 200, connection closed in the body"},
        {"closed in the body", server.Url("/half"), false, 1, "", server.Url("/half") + ": HTTP 200, "},
        {"refused", refused, false, 1, "", refused + ": connection refused"},
        {"refused, socket", refused, true, 1, "", refused + ": connection refused"},
        // A page over the cap is printed up to the cap, and said to be cut.
        {"over the cap", server.Url("/big"), false, 1, std::string(1 << 20, 'x'),
         server.Url("/big") + ": HTTP 200, page cut at the page cap of 1048576 bytes\n"},
        {"over the cap, socket", server.Url("/big"), true, 1, std::string(1 << 20, 'x'),
         server.Url("/big") + ": HTTP 200, page cut at the page cap of 1048576 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cli::Args args{"--data-dir", data_, "fetch", "--bm", "1"};
        if (c.socket)
            args.push_back("--socket");
        // The URL goes last, after the options.
        args.push_back(c.url);
        const Output r = RunCli(args);
        EXPECT_EQ(r.rc, c.rc) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            const std::string prefix = "torvane-cli fetch: ";
            // Only the beginning is compared, because some reasons go on with text the case leaves
            // open. substr shortens its count when stderr is shorter, so a missing message fails
            // the check without throwing.
            EXPECT_EQ(r.err.substr(0, prefix.size() + c.err.size()), prefix + c.err);
            EXPECT_TRUE(!r.err.empty() && r.err.back() == '\n') << r.err;
        }
    }

    // A folder whose settings cannot be read fetches nothing rather than fetch without its cap.
    QFile(File("olddata.jdb")).open(QIODevice::WriteOnly);
    // Counted beforehand, since the cases above have already made requests. An equal count
    // afterwards proves that the refused command did not reach the server, which an empty stdout
    // alone would not.
    const size_t requests = server.Arrivals().size();
    const Output r = RunCli({"--data-dir", data_, "fetch", server.Url("/big")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("系统检测到升级程序包，请先运行数据升级程序升级"), std::string::npos) << r.err;
    EXPECT_EQ(server.Arrivals().size(), requests);
}

// Help that was asked for goes to stdout with status 0; the same usage text after a wrong command
// line goes to stderr with status 2.
TEST_F(CliStoreTest, UsageAndHelp) {
    struct Case {
        cli::Args args;
        int rc;
        bool usageOnOut;
    };
    // The wrong lines cover a missing subcommand, a missing name, a missing value, an unknown
    // subcommand and an argument too many.
    for (const Case& c : {Case{{"init", "--help"}, 0, true}, Case{{"settings", "--help"}, 0, true},
                          Case{{"settings"}, 2, false}, Case{{"settings", "get"}, 2, false},
                          Case{{"settings", "set", "k"}, 2, false},
                          Case{{"settings", "put", "k", "v"}, 2, false}, Case{{"init", "extra"}, 2, false}}) {
        cli::Args args{"--data-dir", data_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Output r = RunCli(args);
        EXPECT_EQ(r.rc, c.rc) << c.args[0] << " " << c.args.size();
        EXPECT_NE((c.usageOnOut ? r.out : r.err).find("Usage: torvane-cli"), std::string::npos);
    }
    // Holds for init as well: neither its help nor its refused line may create the data folder.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data_)));
}

}  // namespace
}  // namespace torvane

// Data store: connections, start-up sequence, schema upgrade of older files, identifiers,
// compaction, region codes, company rows, and two processes writing cominfo.jdb at once.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <optional>

#include "store/checkpoint.h"
#include "store/compact.h"
#include "store/companies.h"
#include "store/database.h"
#include "store/install.h"
#include "store/regions.h"
#include "store/settings.h"
#include "store/startup.h"
#include "util/datafolder.h"

namespace torvane {
namespace {

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// Runs statements on a file of the test's own (created when missing), outside the store.
void RunSql(const QString& path, const QStringList& statements) {
    static int counter = 0;
    const QString name = QStringLiteral("fixture-%1").arg(++counter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& s : statements)
            ASSERT_TRUE(q.exec(s)) << s.toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// One query's rows, each as its columns joined by "|".
QStringList Rows(const QString& path, const QString& query) {
    static int counter = 0;
    const QString name = QStringLiteral("reader-%1").arg(++counter);
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(query)) {
                while (q.next()) {
                    QStringList cols;
                    for (int i = 0; i < q.record().count(); ++i)
                        cols << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
                    rows << cols.join(QLatin1Char('|'));
                }
            } else {
                rows << QStringLiteral("ERROR ") + query;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

QString Scalar(const QString& path, const QString& query) {
    const QStringList r = Rows(path, query);
    return r.isEmpty() ? QString() : r.first();
}

QSet<QString> Columns(const QString& path, const QString& table) {
    QSet<QString> names;
    for (const QString& row :
         Rows(path, QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table)))
        names.insert(row.toLower());
    return names;
}

// Every table's definition and rows: what "nothing changed" compares.
QStringList Dump(const QString& path) {
    QStringList out = Rows(path, QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name"));
    for (const QString& t : Rows(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                                                      "AND name NOT LIKE 'sqlite_%' ORDER BY name"))) {
        out << QStringLiteral("== ") + t;
        out << Rows(path, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(t));
    }
    return out;
}

QString ShareDir() {
    return QDir::cleanPath(QStringLiteral(TORVANE_BIN_DIR "/../share"));
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("TORVANE_SHARE_DIR", ShareDir().toLocal8Bit());
        SetDataFolder(dir_.path());
        SetCompactFailureForTest(CompactStep::None);
        SetProgramStarterForTest({});
    }
    void TearDown() override {
        CloseThreadConnections();
        SetDataFolder(QString());
        SetCompactFailureForTest(CompactStep::None);
        SetProgramStarterForTest({});
    }
    void Install() {
        const InstallResult r = InstallShippedFiles(dir_.path());
        ASSERT_TRUE(r.ok) << r.error.toStdString();
    }
    QString MainPath() const { return dir_.filePath(QStringLiteral("main.jdb")); }
    QString CominfoPath() const { return dir_.filePath(QStringLiteral("cominfo.jdb")); }

    QTemporaryDir dir_;
};

// ---------------------------------------------------------------------------------------------
// Files of older versions, made from SQL.

struct OldSchema {
    const char* label;
    std::optional<const char*> softVer;  // nullopt: no SoftVer row
    bool engineUpdateDate;               // engine has updateDate and engineid
    bool enginePageNoreferer;
    int engineCs;   // 0, 6 or 8 extra template columns
    int cominfoCs;  // 0, 6 or 8 extra company columns
    int captions;   // 0, 6 or 8 "附加" rows in fieldcaption
    bool msgMod;    // MsgMod and LinkLog exist
    bool sortid;    // hyb and dqb have sortid
};

void WriteOldFiles(const QString& dir, const OldSchema& s) {
    auto cs = [](int n) {
        QString cols;
        for (int i = 1; i <= n; ++i)
            cols += QStringLiteral(", cs%1 TEXT").arg(i);
        return cols;
    };
    QStringList main;
    main << QStringLiteral(
                "CREATE TABLE engine (id INTEGER PRIMARY KEY, name VARCHAR(50), hy INTEGER, dq INTEGER, "
                "bz INTEGER, sort INTEGER, bm INTEGER, pagecount INTEGER, pageindex INTEGER, "
                "wcpage INTEGER, zt INTEGER, resultcount INTEGER, wxresult INTEGER, plid INTEGER, "
                "tableurl TEXT, tabletemplate TEXT, indexurl TEXT, pagecs TEXT, cookie TEXT, "
                "plurl TEXT, plvalue TEXT, note TEXT, comname TEXT, comlxr TEXT, comzw TEXT, "
                "comjyfw TEXT, comtel TEXT, comfax TEXT, comaddress TEXT, compostcode TEXT, "
                "comemail TEXT, comurl TEXT, commobile TEXT, jj TEXT, refererbz SMALLINT, "
                "zdy SMALLINT%1%2%3)")
                .arg(s.engineUpdateDate ? QStringLiteral(", updateDate TIMESTAMP, engineid VARCHAR(50)")
                                        : QString(),
                     s.enginePageNoreferer ? QStringLiteral(", PageNorefererbz SMALLINT") : QString(),
                     cs(s.engineCs));
    main << QStringLiteral("INSERT INTO engine (id, name) VALUES (7, 'old engine')");
    if (s.engineUpdateDate)
        main << QStringLiteral("UPDATE engine SET engineid='shared-7'");
    const QString sortid = s.sortid ? QStringLiteral(", sortid INTEGER") : QString();
    main << QStringLiteral("CREATE TABLE hyb (id INTEGER PRIMARY KEY, name VARCHAR(50), parentid INTEGER%1)")
                .arg(sortid);
    main << QStringLiteral("CREATE TABLE dqb (id INTEGER PRIMARY KEY, name VARCHAR(50), parentid INTEGER%1)")
                .arg(sortid);
    main << QStringLiteral("INSERT INTO dqb (id, name, parentid) VALUES (1, '广东省', 0)");
    main << QStringLiteral("CREATE TABLE dqlist (name VARCHAR(50), sortid INTEGER)");
    main << QStringLiteral("CREATE TABLE dqdyb (engineid INTEGER, dqname VARCHAR(50), dycode VARCHAR(100))");
    main << QStringLiteral(
        "CREATE TABLE fieldcaption (id INTEGER PRIMARY KEY, tablename VARCHAR(50), fieldname "
        "VARCHAR(50), fieldcaption VARCHAR(50), comname VARCHAR(50), keyword TEXT)");
    main << QStringLiteral(
        "INSERT INTO fieldcaption VALUES (1, 'cominfo', 'comname', '公司名称', 'name', '公司名称')");
    for (int n = 1; n <= s.captions; ++n)
        main << QStringLiteral(
                    "INSERT INTO fieldcaption VALUES (%1, 'cominfo', 'cs%2', '附加%2', 'cs%2', 'kept')")
                    .arg(13 + n)
                    .arg(n);
    RunSql(dir + QStringLiteral("/main.jdb"), main);

    QStringList com;
    com << QStringLiteral(
               "CREATE TABLE cominfo (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(50), lxr "
               "VARCHAR(16), tel VARCHAR(26), fax VARCHAR(26), address VARCHAR(100), postcode VARCHAR(10), "
               "email VARCHAR(30), url VARCHAR(200), jj TEXT, notefrom VARCHAR(200), engineid INTEGER, "
               "mobile VARCHAR(30), zw VARCHAR(16), jyfw VARCHAR(150), loaddate TIMESTAMP, favid INTEGER%1)")
               .arg(cs(s.cominfoCs));
    com << QStringLiteral("INSERT INTO cominfo (name, engineid) VALUES ('甲公司', 7)");
    if (s.cominfoCs > 0)
        com << QStringLiteral("UPDATE cominfo SET cs1='extra'");
    com << QStringLiteral("CREATE TABLE XTCS (CSMC VARCHAR(50), ZFCS TEXT)");
    if (s.softVer)
        com << QStringLiteral("INSERT INTO XTCS VALUES ('SoftVer', '%1')").arg(Q(*s.softVer));
    com << QStringLiteral(
        "CREATE TABLE fav (id INTEGER, name VARCHAR(100), parentid INTEGER, imageindex INTEGER)");
    com << QStringLiteral("CREATE TABLE mailmb (title VARCHAR(255), body TEXT)");
    if (s.msgMod) {
        com << QStringLiteral("CREATE TABLE MsgMod (modCode INTEGER PRIMARY KEY AUTOINCREMENT, tag INTEGER)");
        com << QStringLiteral(
            "CREATE TABLE LinkLog (code INTEGER PRIMARY KEY AUTOINCREMENT, LDate TIMESTAMP)");
    }
    RunSql(dir + QStringLiteral("/cominfo.jdb"), com);
}

struct UpgradeCase {
    OldSchema schema;
    const char* softVerAfter;
    bool updateDateAfter;       // engine has updateDate after start-up
    const char* engineIdAfter;  // engine 7's engineid after start-up ("" when there is no column)
};

class UpgradeTest : public StoreTest, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(UpgradeTest, StartUpBringsOldFilesUpToDate) {
    const UpgradeCase& c = GetParam();
    WriteOldFiles(dir_.path(), c.schema);
    ASSERT_TRUE(RunStartup().ok());

    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT ZFCS FROM XTCS WHERE CSMC='SoftVer'")),
              Q(c.softVerAfter));
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT count(*) FROM XTCS WHERE CSMC='SoftVer'")),
              QStringLiteral("1"));

    const QSet<QString> engine = Columns(MainPath(), QStringLiteral("engine"));
    EXPECT_EQ(engine.contains(QStringLiteral("updatedate")), c.updateDateAfter);
    EXPECT_TRUE(engine.contains(QStringLiteral("pagenorefererbz")));
    for (int i = 1; i <= 8; ++i) {
        EXPECT_TRUE(engine.contains(QStringLiteral("cs%1").arg(i))) << i;
        EXPECT_TRUE(Columns(CominfoPath(), QStringLiteral("cominfo")).contains(QStringLiteral("cs%1").arg(i)))
            << i;
    }
    if (c.updateDateAfter) {
        EXPECT_EQ(Scalar(MainPath(), QStringLiteral("SELECT engineid FROM engine WHERE id=7")),
                  Q(c.engineIdAfter));
    }
    EXPECT_TRUE(Columns(MainPath(), QStringLiteral("hyb")).contains(QStringLiteral("sortid")));
    EXPECT_TRUE(Columns(MainPath(), QStringLiteral("dqb")).contains(QStringLiteral("sortid")));
    EXPECT_FALSE(Columns(CominfoPath(), QStringLiteral("MsgMod")).isEmpty());
    EXPECT_FALSE(Columns(CominfoPath(), QStringLiteral("LinkLog")).isEmpty());

    // The eight extra captions, each once, with ids 14 … 21; rows that were there stay as they were.
    QStringList expected;
    for (int n = 1; n <= 8; ++n)
        expected << QStringLiteral("%1|cs%2|附加%2|cs%2|%3")
                        .arg(13 + n)
                        .arg(n)
                        .arg(n <= c.schema.captions ? QStringLiteral("kept") : QStringLiteral("NULL"));
    EXPECT_EQ(Rows(MainPath(),
                   QStringLiteral("SELECT id, fieldname, fieldcaption, comname, keyword FROM fieldcaption "
                                  "WHERE fieldcaption LIKE '附加%' ORDER BY id")),
              expected);
    // Data survives.
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT name FROM cominfo")), Q("甲公司"));
    if (c.schema.cominfoCs > 0) {
        EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT cs1 FROM cominfo")), Q("extra"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Store, UpgradeTest,
    ::testing::Values(
        // The oldest file: every step runs; the 3.5 step gives existing engines their own id.
        UpgradeCase{{"oldest", std::nullopt, false, false, 0, 0, 0, false, false}, "3.7", true, "7"},
        // Company file with cs1 … cs6 only gains cs7 and cs8.
        UpgradeCase{{"cs1to6", "3.6", true, true, 6, 6, 6, true, true}, "3.6", true, "shared-7"},
        // 3.5 without MsgMod: the table comes, SoftVer becomes 3.6, the 3.5 step does not run
        // again (updateDate stays missing).
        UpgradeCase{{"v35", "3.5", false, true, 8, 8, 8, false, true}, "3.6", false, ""},
        // No SoftVer, columns present: only the 3.6 step writes (engineid is not overwritten).
        UpgradeCase{{"noversion", std::nullopt, true, true, 8, 8, 8, true, true}, "3.6", true, "shared-7"},
        // A version that is not a number counts as 2.6.
        UpgradeCase{{"garbage", "3.x", true, true, 8, 8, 8, true, true}, "3.6", true, "shared-7"},
        // 3.6 without PageNorefererbz: only the 3.7 step runs; captions 7 and 8 are added alone.
        UpgradeCase{{"v36", "3.6", true, false, 8, 8, 6, true, true}, "3.7", true, "shared-7"}),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) { return std::string(info.param.schema.label); });

TEST_F(StoreTest, UpgradedOldFileHasEveryColumnOfTheShippedFile) {
    WriteOldFiles(dir_.path(), {"oldest", std::nullopt, false, false, 0, 0, 0, false, false});
    ASSERT_TRUE(RunStartup().ok());
    const QString shipped = ShareDir();
    for (const char* table : {"engine", "hyb", "dqb", "dqlist", "dqdyb", "fieldcaption"})
        EXPECT_EQ(Columns(MainPath(), Q(table)), Columns(shipped + QStringLiteral("/main.jdb"), Q(table)))
            << table;
    for (const char* table : {"cominfo", "XTCS", "fav", "mailmb", "namechanges"})
        EXPECT_EQ(Columns(CominfoPath(), Q(table)),
                  Columns(shipped + QStringLiteral("/cominfo.jdb"), Q(table)))
            << table;
    // The rename count starts at 0 and its trigger counts a changed name.
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT n FROM namechanges")), QStringLiteral("0"));
    ExecCominfo(QStringLiteral("UPDATE cominfo SET name='乙公司'"));
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT n FROM namechanges")), QStringLiteral("1"));
}

TEST_F(StoreTest, SecondStartUpChangesNothing) {
    // Shipped files, and an old file after its first upgrade.
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        QTemporaryDir dir;
        SetDataFolder(dir.path());
        if (variant == 0) {
            ASSERT_TRUE(InstallShippedFiles(dir.path()).ok);
        } else {
            WriteOldFiles(dir.path(), {"oldest", std::nullopt, false, false, 0, 0, 0, false, false});
        }
        ASSERT_TRUE(RunStartup().ok());
        CloseThreadConnections();
        const QStringList mainBefore = Dump(dir.filePath(QStringLiteral("main.jdb")));
        const QStringList cominfoBefore = Dump(dir.filePath(QStringLiteral("cominfo.jdb")));
        ASSERT_TRUE(RunStartup().ok());
        CloseThreadConnections();
        EXPECT_EQ(Dump(dir.filePath(QStringLiteral("main.jdb"))), mainBefore);
        EXPECT_EQ(Dump(dir.filePath(QStringLiteral("cominfo.jdb"))), cominfoBefore);
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up and connections.

TEST_F(StoreTest, OldDataMarkerEndsStartUpBeforeAnythingIsOpened) {
    Install();
    QFile(dir_.filePath(QStringLiteral("olddata.jdb"))).open(QIODevice::WriteOnly);
    // The converter leaves a trace in its working folder.
    const QString converter = dir_.filePath(QStringLiteral("solvane"));
    {
        QFile f(converter);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\ntouch \"$PWD/converter-ran\"\n");
    }
    ::chmod(QFile::encodeName(converter).constData(), 0700);
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();

    QStringList shown;
    const StartupResult r = RunStartup([&](const QString& m) { shown << m; });
    EXPECT_EQ(r.outcome, StartupOutcome::OldData);
    EXPECT_EQ(r.message, Q("系统检测到升级程序包，请先运行数据升级程序升级"));
    EXPECT_EQ(shown, QStringList{r.message});
    EXPECT_TRUE(r.converterStarted);
    const QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(dir_.filePath(QStringLiteral("converter-ran"))) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(QFileInfo::exists(dir_.filePath(QStringLiteral("converter-ran"))));
    // Nothing was opened: no connection, and SQLite made no -wal/-shm file beside the databases.
    EXPECT_EQ(QSqlDatabase::connectionNames(), connectionsBefore);
    EXPECT_FALSE(QFileInfo::exists(MainPath() + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(CominfoPath() + QStringLiteral("-shm")));
}

TEST_F(StoreTest, OldDataMarkerWithoutConverterStillEnds) {
    Install();
    QFile(dir_.filePath(QStringLiteral("olddata.jdb"))).open(QIODevice::WriteOnly);
    bool started = false;
    SetProgramStarterForTest([&](const QString&, const QString&) { return started = true; });
    const StartupResult r = RunStartup();
    EXPECT_EQ(r.outcome, StartupOutcome::OldData);
    EXPECT_FALSE(r.converterStarted);
    EXPECT_FALSE(started);
}

TEST_F(StoreTest, MissingOrBrokenDatabaseIsAConnectFailureAndCreatesNothing) {
    struct Case {
        const char* label;
        const char* remove;
        const char* garble;
    };
    for (const Case& c : {Case{"no main", "main.jdb", nullptr}, Case{"no cominfo", "cominfo.jdb", nullptr},
                          Case{"not a database", nullptr, "cominfo.jdb"}}) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        SetDataFolder(dir.path());
        ASSERT_TRUE(InstallShippedFiles(dir.path()).ok);
        if (c.remove)
            QFile::remove(dir.filePath(Q(c.remove)));
        if (c.garble) {
            QFile f(dir.filePath(Q(c.garble)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(8192, 'x'));
        }
        QStringList shown;
        const StartupResult r = RunStartup([&](const QString& m) { shown << m; });
        EXPECT_EQ(r.outcome, StartupOutcome::ConnectFailed);
        EXPECT_EQ(r.message, Q("数据库连接失败，请重新安装本软件!"));
        EXPECT_EQ(shown.size(), 1);
        if (c.remove) {
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(Q(c.remove))));
        }
        CloseThreadConnections();
    }
}

TEST_F(StoreTest, InstallCopiesMissingFilesPrivatelyAndNeverOverwrites) {
    const QString folder = dir_.filePath(QStringLiteral("a/b"));
    InstallResult r = InstallShippedFiles(folder);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.installed.size(), 3);
    struct stat dirStat {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &dirStat), 0);
    EXPECT_EQ(dirStat.st_mode & 0777, 0700u);
    for (const QString& f : r.installed) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder + QLatin1Char('/') + f).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f.toStdString();
    }
    // A user's file stays; only the missing one comes again.
    QFile::remove(folder + QStringLiteral("/deployment.ini"));
    RunSql(folder + QStringLiteral("/main.jdb"), {QStringLiteral("INSERT INTO dqlist VALUES ('mine', 99)")});
    r = InstallShippedFiles(folder);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.installed, QStringList{QStringLiteral("deployment.ini")});
    EXPECT_EQ(Scalar(folder + QStringLiteral("/main.jdb"),
                     QStringLiteral("SELECT count(*) FROM dqlist WHERE name='mine'")),
              QStringLiteral("1"));
    // Without the shipped files nothing is half installed.
    qputenv("TORVANE_SHARE_DIR", dir_.filePath(QStringLiteral("nowhere")).toLocal8Bit());
    r = InstallShippedFiles(dir_.filePath(QStringLiteral("c")));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("c/main.jdb"))));
}

TEST_F(StoreTest, ConnectionsAreSharedFilesInWalModeWithPrivateSideFiles) {
    Install();
    ASSERT_TRUE(ConnectDatabases());
    QSqlQuery q(Database(DbFile::Cominfo));
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
    q.finish();
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO fav (id, name) VALUES (1, 'x')")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(CominfoPath() + QStringLiteral("-wal")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, LongLogIsFoldedBackOnTheCheckpointThreadAndStartsOver) {
    Install();
    ASSERT_TRUE(ConnectDatabases());
    const long before = CheckpointsRun();
    // About a page per row: well past the log size that asks for a checkpoint.
    const int rows = kCheckpointPages + kCheckpointPages / 4;
    std::vector<CompanyRecord> batch(500);
    for (CompanyRecord& r : batch) {
        r.jj = QString(3800, QLatin1Char('x'));
        r.engineId = 1;
    }
    int stored = 0;
    for (int done = 0; done < rows; done += static_cast<int>(batch.size()))
        stored += InsertCompanies(batch);
    WaitForCheckpoints();
    EXPECT_GT(CheckpointsRun(), before);
    // The next write starts the log over and cuts its file back.
    ASSERT_EQ(InsertCompanies(batch), 500);
    stored += 500;
    EXPECT_LE(QFileInfo(CominfoPath() + QStringLiteral("-wal")).size(), qint64(kCheckpointPages) * 4096);
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT count(*) FROM cominfo WHERE length(jj)=3800")),
              QString::number(stored));
}

TEST_F(StoreTest, WorkerThreadGetsItsOwnConnectionReleasedWhenItEnds) {
    Install();
    ASSERT_TRUE(ConnectDatabases());
    const QString mine = Database(DbFile::Main).connectionName();
    QString theirs;
    int regions = 0;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QSqlDatabase db = Database(DbFile::Main);
        theirs = db.connectionName();
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT count(*) FROM dqb")) && q.next())
            regions = q.value(0).toInt();
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_GT(regions, 300);
    EXPECT_NE(theirs, mine);
    EXPECT_FALSE(theirs.isEmpty());
    EXPECT_FALSE(QSqlDatabase::connectionNames().contains(theirs));
    EXPECT_TRUE(QSqlDatabase::connectionNames().contains(mine));
}

// ---------------------------------------------------------------------------------------------
// Helpers of the data store.

TEST_F(StoreTest, ProbesAndStatementsSwallowErrors) {
    Install();
    ASSERT_TRUE(ConnectDatabases());
    EXPECT_TRUE(FieldExists(QStringLiteral("engine"), QStringLiteral("cs8")));
    EXPECT_FALSE(FieldExists(QStringLiteral("engine"), QStringLiteral("nosuch")));
    EXPECT_FALSE(FieldExists(QStringLiteral("engine"), QStringLiteral("id from engine; --")));
    EXPECT_TRUE(FieldExists(QStringLiteral("cominfo"), QStringLiteral("favid"), DbFile::Cominfo));
    EXPECT_FALSE(FieldExists(QStringLiteral("cominfo"), QStringLiteral("favid"), DbFile::Main));
    EXPECT_TRUE(TableExists(QStringLiteral("XTCS"), DbFile::Cominfo));
    EXPECT_FALSE(TableExists(QStringLiteral("XTCS"), DbFile::Main));

    ExecMain(QStringLiteral("this is not SQL"));
    ExecCominfo(QStringLiteral("INSERT INTO nosuch VALUES (1)"));
    ExecMain(QStringLiteral("INSERT INTO dqlist (name, sortid) VALUES (:name, 500)"),
             {{QStringLiteral(":name"), Q("O'Neil; DROP TABLE dqlist")}});
    EXPECT_EQ(Scalar(MainPath(), QStringLiteral("SELECT name FROM dqlist WHERE sortid=500")),
              Q("O'Neil; DROP TABLE dqlist"));
}

TEST_F(StoreTest, NextIdIsLargestPlusOneOrOne) {
    Install();
    ASSERT_TRUE(ConnectDatabases());
    EXPECT_EQ(NextID(QStringLiteral("fav"), QStringLiteral("id"), DbFile::Cominfo), QStringLiteral("1"));
    ExecCominfo(QStringLiteral("INSERT INTO fav (id, name) VALUES (3, 'a'), (41, 'b'), (7, 'c')"));
    EXPECT_EQ(NextID(QStringLiteral("fav"), QStringLiteral("id"), DbFile::Cominfo), QStringLiteral("42"));
    ExecMain(QStringLiteral("DELETE FROM engine"));
    EXPECT_EQ(NextID(QStringLiteral("engine"), QStringLiteral("id"), DbFile::Main), QStringLiteral("1"));
    EXPECT_EQ(NextID(QStringLiteral("dqb"), QStringLiteral("id"), DbFile::Main),
              QString::number(Scalar(MainPath(), QStringLiteral("SELECT max(id) FROM dqb")).toInt() + 1));
    EXPECT_EQ(NextID(QStringLiteral("nosuch"), QStringLiteral("id"), DbFile::Main), QStringLiteral("1"));
}

TEST_F(StoreTest, RegionCodeIsLookedUpByEngineAndBoundName) {
    Install();
    ASSERT_TRUE(ConnectDatabases());
    RunSql(MainPath(), {QStringLiteral("INSERT INTO dqdyb VALUES (1, '北京', 'bj'), (2, '北京', 'beijing'), "
                                       "(1, 'O''Brien', 'ob'), (1, '北京', 'second')")});
    struct Case {
        const char* region;
        qint64 engine;
        const char* code;
    };
    for (const Case& c : {Case{"北京", 1, "bj"}, Case{"北京", 2, "beijing"}, Case{"O'Brien", 1, "ob"},
                          Case{"' OR '1'='1", 1, ""}, Case{"上海", 1, ""}, Case{"北京", 3, ""}})
        EXPECT_EQ(GetRegionCode(Q(c.region), c.engine), Q(c.code)) << c.region << " " << c.engine;
}

TEST_F(StoreTest, SavingCompaniesSkipsARefusedRowAndCutsLongNames) {
    // The SQLite path and the Qt SQL path that other engines take store the same rows.
    const std::function<int(const std::vector<CompanyRecord>&)> paths[] = {
        [](const std::vector<CompanyRecord>& rows) { return InsertCompanies(rows); },
        [](const std::vector<CompanyRecord>& rows) {
            QSqlDatabase db = Database(DbFile::Cominfo);
            return InsertCompaniesPortable(db, rows);
        }};
    for (const auto& insert : paths) {
        QTemporaryDir dir;
        SetDataFolder(dir.path());
        ASSERT_TRUE(InstallShippedFiles(dir.path()).ok);
        ASSERT_TRUE(ConnectDatabases());
        const QString path = dir.filePath(QStringLiteral("cominfo.jdb"));
        RunSql(path, {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON cominfo WHEN NEW.name='bad' "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END")});
        // A value longer than the connection takes refuses its row alone.
        sqlite3_limit(NativeSqliteHandle(Database(DbFile::Cominfo)), SQLITE_LIMIT_LENGTH, 1000);
        std::vector<CompanyRecord> rows(4);
        rows[3] = rows[2];
        rows[0].name = Q("甲公司");
        rows[0].jj = QStringLiteral("short profile");
        rows[0].engineId = 5;
        rows[0].cs[7] = QStringLiteral("eighth");
        rows[1].name = QStringLiteral("bad");
        rows[2].name = QString(200, QChar(0x4E59));  // 200 × "乙": GBK width 400
        rows[2].tel = Q("电话 0755-1");
        rows[2].engineId = 6;
        rows[2].loadDate = LoadDateText(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 59)));
        rows[3].name = QStringLiteral("too long");
        rows[3].jj = QString(1001, QLatin1Char('y'));
        EXPECT_EQ(insert(rows), 2);
        // Empty fields are empty text, a missing date is NULL.
        EXPECT_EQ(
            Rows(path, QStringLiteral("SELECT engineid, length(name), tel, cs8, cs1 IS NULL, loaddate "
                                      "FROM cominfo ORDER BY id")),
            (QStringList{QStringLiteral("5|3||eighth|0|NULL"), Q("6|75|电话 0755-1||0|2024-03-05 09:07")}));
        EXPECT_EQ(Scalar(path, QStringLiteral("SELECT name FROM cominfo WHERE engineid=6")),
                  QString(75, QChar(0x4E59)));
        EXPECT_EQ(CountCompaniesByEngine(), (std::vector<std::pair<qint64, qint64>>{{5, 1}, {6, 1}}));
        CloseThreadConnections();
    }
}

// ---------------------------------------------------------------------------------------------
// Compaction.

void FillAndThin(const QString& path) {
    QStringList s{QStringLiteral("BEGIN")};
    for (int i = 0; i < 3000; ++i)
        s << QStringLiteral("INSERT INTO cominfo (name, jj, engineid) VALUES ('公司%1', '%2', %3)")
                 .arg(i)
                 .arg(QString(300, QLatin1Char('x')))
                 .arg(i % 7);
    s << QStringLiteral("COMMIT") << QStringLiteral("DELETE FROM cominfo WHERE id % 3 = 0");
    RunSql(path, s);
}

TEST_F(StoreTest, CompactionKeepsEveryRowAndShrinksTheFile) {
    Install();
    ASSERT_TRUE(ConnectDatabases());
    FillAndThin(CominfoPath());
    CloseThreadConnections();
    RunSql(CominfoPath(), {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")});
    const QStringList before = Dump(CominfoPath());
    const qint64 sizeBefore = QFileInfo(CominfoPath()).size();

    ASSERT_TRUE(ConnectDatabases());
    ASSERT_TRUE(CompactCominfo());
    EXPECT_LT(QFileInfo(CominfoPath()).size(), sizeBefore);
    EXPECT_EQ(Dump(CominfoPath()), before);
    EXPECT_TRUE(QDir(dir_.path()).entryList({QStringLiteral("~SM*")}, QDir::Files | QDir::Hidden).isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(CominfoPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The connection works again, in WAL mode.
    WriteXTCS(QStringLiteral("after"), QStringLiteral("compaction"));
    EXPECT_EQ(ReadXTCS(QStringLiteral("after"), QString()), QStringLiteral("compaction"));
    QSqlQuery q(Database(DbFile::Cominfo));
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
}

TEST_F(StoreTest, CompactionFailureAtAnyStepLeavesTheFileWholeAndUsable) {
    for (CompactStep step : {CompactStep::Exclusive, CompactStep::Copy, CompactStep::Lock, CompactStep::Sync,
                             CompactStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        QTemporaryDir dir;
        SetDataFolder(dir.path());
        ASSERT_TRUE(InstallShippedFiles(dir.path()).ok);
        const QString path = dir.filePath(QStringLiteral("cominfo.jdb"));
        FillAndThin(path);
        const QStringList before = Dump(path);
        ASSERT_TRUE(ConnectDatabases());

        SetCompactFailureForTest(step);
        EXPECT_FALSE(CompactCominfo());
        SetCompactFailureForTest(CompactStep::None);

        EXPECT_EQ(Dump(path), before);
        EXPECT_EQ(Scalar(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_TRUE(
            QDir(dir.path()).entryList({QStringLiteral("~SM*")}, QDir::Files | QDir::Hidden).isEmpty());
        WriteXTCS(QStringLiteral("after"), QStringLiteral("failure"));
        EXPECT_EQ(ReadXTCS(QStringLiteral("after"), QString()), QStringLiteral("failure"));
        // And a compaction without failure works afterwards.
        EXPECT_TRUE(CompactCominfo());
        CloseThreadConnections();
    }
}

TEST_F(StoreTest, CompactionRefusesWhileAnotherConnectionIsOpen) {
    Install();
    ASSERT_TRUE(ConnectDatabases());
    FillAndThin(CominfoPath());
    const QStringList before = Dump(CominfoPath());
    QSqlDatabase other = OpenFreshConnection(DbFile::Cominfo);
    ASSERT_TRUE(other.isOpen());
    {
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM cominfo")) && q.next());
    }
    EXPECT_FALSE(CompactCominfo());
    // The other connection still writes into the file that is in use.
    {
        QSqlQuery q(other);
        EXPECT_TRUE(q.exec(QStringLiteral("INSERT INTO fav (id, name) VALUES (1, 'still here')")));
    }
    CloseConnection(other);
    EXPECT_EQ(Scalar(CominfoPath(), QStringLiteral("SELECT name FROM fav")), QStringLiteral("still here"));
    QStringList after = Dump(CominfoPath());
    EXPECT_EQ(after.removeAll(QStringLiteral("1|still here|0|0")), 1);
    EXPECT_EQ(after, before);
}

// ---------------------------------------------------------------------------------------------
// Two processes write cominfo.jdb at once: this test program, started twice in a helper mode.

constexpr int kChildBatches = 60;
constexpr int kChildBatchSize = 25;

TEST(StoreChild, DISABLED_Writer) {
    const QString dir = qEnvironmentVariable("TORVANE_CHILD_DIR");
    const QString tag = qEnvironmentVariable("TORVANE_CHILD_TAG");
    if (dir.isEmpty())
        GTEST_SKIP() << "helper of TwoProcessesWriteCominfoAtOnce";
    SetDataFolder(dir);
    ASSERT_TRUE(RunStartup().ok());
    int stored = 0;
    for (int b = 0; b < kChildBatches; ++b) {
        std::vector<CompanyRecord> rows(kChildBatchSize);
        for (int i = 0; i < kChildBatchSize; ++i) {
            rows[i].name = QStringLiteral("%1-%2").arg(tag).arg(b * kChildBatchSize + i);
            rows[i].notefrom = tag;
            rows[i].engineId = tag == QLatin1String("A") ? 1 : 2;
        }
        stored += InsertCompanies(rows);
        WriteXTCS(QStringLiteral("last-") + tag, QString::number(b));
    }
    EXPECT_EQ(stored, kChildBatches * kChildBatchSize);
}

TEST_F(StoreTest, TwoProcessesWriteCominfoAtOnce) {
    Install();
    QProcess children[2];
    const char* tags[2] = {"A", "B"};
    for (int i = 0; i < 2; ++i) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TORVANE_CHILD_DIR"), dir_.path());
        env.insert(QStringLiteral("TORVANE_CHILD_TAG"), Q(tags[i]));
        children[i].setProcessEnvironment(env);
        children[i].setProcessChannelMode(QProcess::MergedChannels);
        children[i].start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--gtest_also_run_disabled_tests"),
                           QStringLiteral("--gtest_filter=StoreChild.DISABLED_Writer")});
    }
    for (QProcess& c : children) {
        ASSERT_TRUE(c.waitForFinished(120000));
        EXPECT_EQ(c.exitCode(), 0) << c.readAll().toStdString();
    }
    const QString n = QString::number(kChildBatches * kChildBatchSize);
    EXPECT_EQ(
        Rows(CominfoPath(), QStringLiteral("SELECT notefrom, count(*), count(DISTINCT name) FROM cominfo "
                                           "GROUP BY notefrom ORDER BY notefrom")),
        (QStringList{QStringLiteral("A|%1|%1").arg(n), QStringLiteral("B|%1|%1").arg(n)}));
    EXPECT_EQ(
        Scalar(CominfoPath(), QStringLiteral("SELECT group_concat(ZFCS) FROM XTCS WHERE CSMC LIKE 'last-%'")),
        QStringLiteral("%1,%1").arg(kChildBatches - 1));
}

}  // namespace
}  // namespace torvane

// The engine update run: the list and record files of the update server (served here from a
// folder by a download function that copies them), the threshold "LastDataUpdate", the merge into
// table engine with everything that refers to an engine's id following it, engines that failed
// tried again at the next run, signatures, and the wait for a search holding the data folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <set>

#include "authoring/engineio.h"
#include "store/folderlock.h"
#include "support/signed_files.h"
#include "support/test_context.h"
#include "update-server/updateserver.h"
#include "update/engineupdate.h"
#include "update/inifile.h"
#include "update/signing.h"
#include "update/versioncheck.h"
#include "util/deployment.h"

namespace torvane::update {
namespace {

using testing::TestFolder;

// RecordFileUrl appends "Update/Velmora/…" straight to this base, so it has to end in a slash for
// the URLs it builds to equal the ones server_.requested() holds.
const QString kServer = testing::SignedFiles::Base();
// The clock of the runs started through RunUpdate. It lies after the dates that
// FailedDownloadsAreCountedAndTriedAgainAtTheNextRun lists, so once the first run has stored it as
// LastDataUpdate, the engines that succeeded count as old at the second.
const QDateTime kNow(QDate(2026, 3, 4), QTime(5, 6, 7));

// Replaces the file's bytes and nothing else. The tampering tests depend on that: the signature
// made by serve() stays behind and no longer fits the content. The flush belongs to the result
// because QFile buffers, so a failed write may show up only there.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// An unreadable file and an empty one both give an empty array.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A listed engine: its record file's name and the time of its last change on the server.
struct Listed {
    // The section header of the list, with its ".xml" extension. The same text is the name under
    // which ServeRecord serves the record.
    QString section;
    // Kept as text and not as a date, so that a test can list a value that is no date at all.
    QString lastUpdate;
};

class EngineUpdate : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so the tests can use the open
    // folder and the served folder without checking them again.
    void SetUp() override {
        ASSERT_TRUE(folder_.installed());
        ASSERT_NE(folder_.open(), nullptr) << folder_.lastStartup().message.toStdString();
        ASSERT_TRUE(server_.ready());
        ASSERT_TRUE(QDir().mkpath(engineDir()));
    }

    // The same relative path is spelled out in Serve and in RecordFileUrl. The three have to
    // change together.
    QString engineDir() const { return server_.file(QStringLiteral("Update/Velmora/EngineXML")); }
    // Where the run puts what it downloads: a merged record file is gone from here afterwards, a
    // refused one is still here.
    QString localFile(const QString& name) const { return folder_.file(QStringLiteral("update/") + name); }

    // Writes a served file and its signature.
    void Serve(const QString& name, const QByteArray& bytes) {
        // An ASSERT that fails in this helper leaves the helper, not the test that called it. The
        // test goes on and is marked as failed.
        const Status served = server_.serve(QStringLiteral("Update/Velmora/EngineXML/") + name, bytes);
        ASSERT_TRUE(served.ok()) << served.message().toStdString();
    }

    // Gives one section per engine, for example "[a1.xml]", "LastUpdate=2008-6-13" and "Note=x",
    // each ended by CR LF. The Note line is a key besides the one the tests set. With no engines
    // the file is empty but still signed, which is a valid list and not a missing one.
    void ServeList(const std::vector<Listed>& engines) {
        QByteArray text;
        for (const Listed& e : engines)
            text += "[" + e.section.toUtf8() + "]\r\nLastUpdate=" + e.lastUpdate.toUtf8() + "\r\nNote=x\r\n";
        Serve(QStringLiteral("VelmoraUpdate.txt"), text);
    }

    // The record file of an engine row: the columns of the stored engine `like`, with the values
    // of `changes` in place of its own.
    void ServeRecord(const QString& section, int like, const std::map<QString, QString>& changes) {
        // The columns come from the test's own database, so a record always has the table's real
        // set of columns, and the store must be open when this is called.
        const auto columns = folder_.app().store().engines().engineColumns(like);
        ASSERT_TRUE(columns.ok() && columns->has_value());
        EngineRecordRow row;
        for (const auto& [name, value] : **columns) {
            // The column name is lowered before the lookup, so the keys of `changes` must be
            // written in lower case. A key that matches no column is ignored without a message.
            const auto changed = changes.find(name.toLower());
            if (changed != changes.end())
                row.push_back({name, changed->second});
            else
                row.push_back(
                    {name, value.isNull() ? std::nullopt : std::optional<QString>(value.toString())});
        }
        Serve(section, EngineRecordXml({row}));
    }

    void SetUpdateIni(const QString& key, const QString& value) {
        Result<IniFile> ini = IniFile::Read(folder_.file(QStringLiteral("Update.ini")));
        ASSERT_TRUE(ini.ok());
        ini->setValue(QStringLiteral("main"), key, value);
        ASSERT_TRUE(ini->Write(folder_.file(QStringLiteral("Update.ini"))).ok());
    }
    // The two markers keep three states apart: "<unreadable>" when the file can't be read,
    // "<missing>" when the key isn't there, and an empty string when the key is there without a
    // value. The check that RetryEngines has been emptied relies on the last.
    QString UpdateIni(const QString& key) {
        const Result<IniFile> ini = IniFile::Read(folder_.file(QStringLiteral("Update.ini")));
        return ini.ok() ? ini->value(QStringLiteral("main"), key, QStringLiteral("<missing>"))
                        : QStringLiteral("<unreadable>");
    }

    // Runs one update to its end on the calling thread. `texts_`, `pauses_` and the server's list
    // of requests keep growing from run to run, so a test that runs twice clears what it wants to
    // see for the second run alone.
    EngineUpdateOutcome RunUpdate() {
        EngineUpdateHooks hooks;
        hooks.download = server_.download();
        hooks.status = [this](const QString& text) { texts_ << text; };
        hooks.stopRequested = [] { return false; };
        // The count goes up before the callback runs, so `onPause_` sees 1 at the first pause and
        // 2 at the second.
        hooks.pause = [this] {
            ++pauses_;
            if (onPause_)
                onPause_();
        };
        hooks.now = [] { return kNow; };
        return RunEngineUpdate(folder_.app().store().engines(),
                               {folder_.path(), kServer, server_.publicKey()}, hooks);
    }

    QString RecordFileUrl(const QString& section) const {
        return kServer + QStringLiteral("Update/Velmora/EngineXML/") + section;
    }
    // Ids are handed out above this value, so tests read it before the run and expect the new rows
    // at MaxId() + 1, + 2 and so on.
    int MaxId() { return folder_.scalarMain(QStringLiteral("SELECT MAX(id) FROM engine")).toInt(); }
    int EngineCount() { return folder_.scalarMain(QStringLiteral("SELECT COUNT(*) FROM engine")).toInt(); }
    // One text per row, its values joined by "|". Because the rows are in id order and new engines
    // get higher ids, a snapshot taken before a run must be a prefix of one taken after an append.
    QStringList EngineRows() {
        return testing::RowsOn(folder_.mainFile(), QStringLiteral("SELECT * FROM engine ORDER BY id"));
    }

    TestFolder folder_;
    testing::SignedFiles server_;
    QStringList texts_;
    int pauses_ = 0;
    // Empty unless a test sets it. It runs inside RunUpdate, between two attempts of the run to
    // get the data folder.
    std::function<void()> onPause_;
};

TEST_F(EngineUpdate, WithoutLastDataUpdateEveryEngineAfterTheFirstDayIsFetched) {
    ASSERT_EQ(UpdateIni(QStringLiteral("LastDataUpdate")), QStringLiteral("<missing>"));
    // With no stored threshold the run counts from 2008-06-13 00:00:00, exclusive. a1 has a date
    // without a time, which stands for midnight, and so lies on the threshold; a2 is one second
    // past it; a3 can't be parsed and is passed over without being a failure. Hence three listed
    // and one processed.
    ServeList({{QStringLiteral("a1.xml"), QStringLiteral("2008-6-13")},
               {QStringLiteral("a2.xml"), QStringLiteral("2008-6-13 00:00:01")},
               {QStringLiteral("a3.xml"), QStringLiteral("not a date")}});
    // a1 and a3 have no record on the server, so an attempt to fetch either would also show as a
    // failure in complete().
    ServeRecord(QStringLiteral("a2.xml"), 9001, {{QStringLiteral("engineid"), QStringLiteral("a2")}});
    const int before = EngineCount();

    const EngineUpdateOutcome outcome = RunUpdate();

    EXPECT_TRUE(outcome.complete()) << outcome.failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(outcome.listed, 3);
    EXPECT_EQ(outcome.processed, 1);
    EXPECT_EQ(outcome.merged, QStringList{QStringLiteral("a2.xml")});
    EXPECT_FALSE(server_.requested().contains(RecordFileUrl(QStringLiteral("a1.xml"))));
    EXPECT_FALSE(server_.requested().contains(RecordFileUrl(QStringLiteral("a3.xml"))));
    EXPECT_EQ(EngineCount(), before + 1);
    EXPECT_EQ(UpdateIni(QStringLiteral("LastDataUpdate")), QStringLiteral("2026-03-04 05:06:07"));
    // The stored text has to parse back to the same moment, since the next run reads it as its
    // threshold.
    EXPECT_EQ(*ParseDateTime(UpdateIni(QStringLiteral("LastDataUpdate"))), kNow);
}

TEST_F(EngineUpdate, AnEngineChangedAtTheThresholdIsSkipped) {
    SetUpdateIni(QStringLiteral("LastDataUpdate"), QStringLiteral("2024-05-01 10:30:00"));
    ServeList({{QStringLiteral("b1.xml"), QStringLiteral("2024-05-01 10:30:00")},
               {QStringLiteral("b2.xml"), QStringLiteral("2024-05-01 10:30:01")}});
    // b1 is served as well, so that its absence from the table comes from the threshold and not
    // from a failed download.
    ServeRecord(QStringLiteral("b1.xml"), 9001, {{QStringLiteral("engineid"), QStringLiteral("b1")}});
    ServeRecord(QStringLiteral("b2.xml"), 9001, {{QStringLiteral("engineid"), QStringLiteral("b2")}});

    const EngineUpdateOutcome outcome = RunUpdate();

    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(outcome.merged, QStringList{QStringLiteral("b2.xml")});
    EXPECT_FALSE(server_.requested().contains(RecordFileUrl(QStringLiteral("b1.xml"))));
    EXPECT_EQ(folder_.scalarMain(QStringLiteral("SELECT COUNT(*) FROM engine WHERE engineid='b1'")).toInt(),
              0);
}

TEST_F(EngineUpdate, AnEngineUpdatedInPlaceKeepsItsStateTakesTheHighestIdAndItsCompaniesFollow) {
    // Engine 9002 has searched: its state, its saved progress, its companies, a region code and a
    // place in the scheduled search all refer to its id.
    ASSERT_TRUE(
        folder_.execMain(QStringLiteral("UPDATE engine SET zt=2, wxresult=7, wcpage=5, resultcount=40, "
                                        "pageindex=1, walkstart=3 WHERE id=9002")));
    ASSERT_TRUE(folder_.execMain(
        QStringLiteral("INSERT INTO dqdyb (engineid, dqname, dycode) VALUES (9002, '北京', 'bj')")));
    ASSERT_TRUE(folder_.execCominfo(QStringLiteral(
        "INSERT INTO cominfo (name, engineid) VALUES ('甲公司', 9002), ('乙公司', 9002), ('丙公司', 9001)")));
    ASSERT_TRUE(folder_.execCominfo(QStringLiteral(
        "INSERT INTO crawlprogress (engineid, zt, resultcount, wcpage, pageindex, walkstart, pagecount) "
        "VALUES (9002, 2, 40, 5, 1, 3, 9)")));
    // The scheduled search keeps its engines as one comma-separated text, so the id has to be
    // exchanged inside the list while 9001 beside it stays.
    ASSERT_TRUE(folder_.app()
                    .store()
                    .settings()
                    .write(QStringLiteral("TeskEngineId"), QStringLiteral("9001,9002"))
                    .ok());
    // Name and identity are read before the run, because afterwards no row has the id 9002 any
    // more.
    const QString name =
        folder_.scalarMain(QStringLiteral("SELECT name FROM engine WHERE id=9002")).toString();
    const QString identity =
        folder_.scalarMain(QStringLiteral("SELECT engineid FROM engine WHERE id=9002")).toString();
    const int count = EngineCount();
    const int highest = MaxId();
    ServeList({{identity + QStringLiteral(".xml"), QStringLiteral("2026-01-01 08:00")}});
    // The new tabletemplate must arrive. The zeros for zt, wxresult and wcpage and the id 1 must
    // not: the state belongs to this installation, and the id is given out by the merge.
    ServeRecord(identity + QStringLiteral(".xml"), 9002,
                {{QStringLiteral("tabletemplate"), QStringLiteral("<li>(.*?)</li>")},
                 {QStringLiteral("zt"), QStringLiteral("0")},
                 {QStringLiteral("wxresult"), QStringLiteral("0")},
                 {QStringLiteral("wcpage"), QStringLiteral("0")},
                 {QStringLiteral("id"), QStringLiteral("1")}});

    const EngineUpdateOutcome outcome = RunUpdate();

    ASSERT_TRUE(outcome.complete()) << outcome.failures.join(QLatin1Char('\n')).toStdString();
    // An update in place moves the row to a fresh id above all others. The count stays the same,
    // 9002 disappears, and the new highest id is the old one plus 1.
    const int newId = highest + 1;
    EXPECT_EQ(EngineCount(), count);
    EXPECT_EQ(MaxId(), newId);
    EXPECT_EQ(folder_.scalarMain(QStringLiteral("SELECT COUNT(*) FROM engine WHERE id=9002")).toInt(), 0);
    // The template comes from the record; 2, 7, 5, 40, 1 and 3 are the values set on engine 9002
    // at the start of the test.
    EXPECT_EQ(
        testing::RowsOn(folder_.mainFile(),
                        QStringLiteral("SELECT name, engineid, tabletemplate, zt, wxresult, wcpage, "
                                       "resultcount, pageindex, walkstart FROM engine WHERE id=%1")
                            .arg(newId)),
        QStringList{name + QLatin1Char('|') + identity + QStringLiteral("|<li>(.*?)</li>|2|7|5|40|1|3")});
    // The first two companies belonged to 9002 and follow it; the third belongs to 9001 and must
    // keep its id.
    EXPECT_EQ(
        testing::ColumnOn(folder_.companyFile(), QStringLiteral("SELECT engineid FROM cominfo ORDER BY id")),
        (QStringList{QString::number(newId), QString::number(newId), QStringLiteral("9001")}));
    EXPECT_EQ(testing::ColumnOn(folder_.companyFile(), QStringLiteral("SELECT engineid FROM crawlprogress")),
              QStringList{QString::number(newId)});
    EXPECT_EQ(
        testing::ColumnOn(folder_.mainFile(), QStringLiteral("SELECT engineid FROM dqdyb WHERE dycode='bj'")),
        QStringList{QString::number(newId)});
    EXPECT_EQ(
        folder_.scalarCominfo(QStringLiteral("SELECT ZFCS FROM XTCS WHERE CSMC='TeskEngineId'")).toString(),
        QStringLiteral("9001,%1").arg(newId));
    // The search sees the engine under its new id with its progress.
    const auto progress = folder_.app().store().engines().readProgress(newId);
    ASSERT_TRUE(progress.ok() && progress->has_value());
    EXPECT_EQ((*progress)->pagesDone, 5);
    EXPECT_EQ((*progress)->status, 2);
    // The record file goes after a merge.
    EXPECT_FALSE(QFile::exists(localFile(identity + QStringLiteral(".xml"))));
}

TEST_F(EngineUpdate, AnEngineOfANewIdentityOrNameIsAppended) {
    const QString identity =
        folder_.scalarMain(QStringLiteral("SELECT engineid FROM engine WHERE id=9003")).toString();
    const QStringList before = EngineRows();
    const int highest = MaxId();
    // A record updates a stored engine when identity and name both match. n1 has a new identity
    // with the name of 9003, the other has the identity of 9003 with a new name, so both are
    // appended and 9003 itself stays.
    ServeList({{QStringLiteral("n1.xml"), QStringLiteral("2026-01-01")},
               {identity + QStringLiteral(".xml"), QStringLiteral("2026-01-01")}});
    // An appended engine takes zt from the record but starts its walk from the beginning: zt 3
    // arrives as 3, while walkstart 99 arrives as 0.
    ServeRecord(QStringLiteral("n1.xml"), 9003,
                {{QStringLiteral("engineid"), QStringLiteral("n1")},
                 {QStringLiteral("zt"), QStringLiteral("3")},
                 {QStringLiteral("walkstart"), QStringLiteral("99")}});
    ServeRecord(identity + QStringLiteral(".xml"), 9003,
                {{QStringLiteral("name"), QStringLiteral("改名的引擎")}});

    const EngineUpdateOutcome outcome = RunUpdate();

    ASSERT_TRUE(outcome.complete()) << outcome.failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(EngineCount(), before.size() + 2);
    // Every engine that was there is as it was.
    const QStringList after = EngineRows();
    EXPECT_EQ(after.mid(0, before.size()), before);
    EXPECT_EQ(
        testing::RowsOn(
            folder_.mainFile(),
            QStringLiteral("SELECT id, engineid, name, zt, walkstart FROM engine WHERE id>%1 ORDER BY id")
                .arg(highest)),
        (QStringList{
            QStringLiteral("%1|n1|").arg(highest + 1) +
                folder_.scalarMain(QStringLiteral("SELECT name FROM engine WHERE id=9003")).toString() +
                QStringLiteral("|3|0"),
            QStringLiteral("%1|%2|改名的引擎|0|0").arg(highest + 2).arg(identity)}));
}

TEST_F(EngineUpdate, FailedDownloadsAreCountedAndTriedAgainAtTheNextRun) {
    std::vector<Listed> listed;
    // The dates run from 2026-02-01 to 2026-02-05: past the default threshold at the first run,
    // before kNow at the second.
    for (int i = 1; i <= 5; ++i)
        listed.push_back({QStringLiteral("f%1.xml").arg(i), QStringLiteral("2026-02-0%1").arg(i)});
    ServeList(listed);
    // f2 and f4 are listed but not on the server.
    for (int i : {1, 3, 5})
        ServeRecord(QStringLiteral("f%1.xml").arg(i), 9001,
                    {{QStringLiteral("engineid"), QStringLiteral("f%1").arg(i)}});
    const int count = EngineCount();

    const EngineUpdateOutcome first = RunUpdate();

    EXPECT_TRUE(first.listRead);
    EXPECT_TRUE(first.finished);
    EXPECT_FALSE(first.complete());
    // An engine that fails counts as processed too, so the total is 5 with 2 failures among them.
    EXPECT_EQ(first.processed, 5);
    ASSERT_EQ(first.failures.size(), 2);
    EXPECT_TRUE(first.failures[0].contains(QStringLiteral("f2.xml")));
    EXPECT_TRUE(first.failures[1].contains(QStringLiteral("f4.xml")));
    ASSERT_GE(texts_.size(), 3);
    // The last three texts are the progress of the last engine and two closing ones. The closing
    // total counts the processed engines, so it says 5 although 3 were merged.
    EXPECT_EQ(texts_[texts_.size() - 3], QStringLiteral("正在自动更新 f5.xml，已完成 5/5-失败:2"));
    EXPECT_EQ(texts_[texts_.size() - 2], QStringLiteral("引擎数据自动更新完成"));
    EXPECT_EQ(texts_.last(), QStringLiteral("引擎数据自动更新完成，共更新了 5 个引擎"));
    EXPECT_EQ(EngineCount(), count + 3);
    // LastDataUpdate moves on in spite of the failures. Without the names kept in RetryEngines, f2
    // and f4 would be older than the threshold at the next run and never fetched.
    EXPECT_EQ(UpdateIni(QStringLiteral("LastDataUpdate")), QStringLiteral("2026-03-04 05:06:07"));
    EXPECT_EQ(UpdateIni(QStringLiteral("RetryEngines")), QStringLiteral("f2.xml,f4.xml"));

    // At the next run the list is older than LastDataUpdate: only the two that failed are fetched.
    for (int i : {2, 4})
        ServeRecord(QStringLiteral("f%1.xml").arg(i), 9001,
                    {{QStringLiteral("engineid"), QStringLiteral("f%1").arg(i)}});
    // Without this the request for f1 from the first run would still be in the list, and the check
    // below would fail.
    server_.clearRequested();
    texts_.clear();
    const EngineUpdateOutcome second = RunUpdate();

    EXPECT_TRUE(second.complete()) << second.failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(second.merged, (QStringList{QStringLiteral("f2.xml"), QStringLiteral("f4.xml")}));
    EXPECT_FALSE(server_.requested().contains(RecordFileUrl(QStringLiteral("f1.xml"))));
    EXPECT_EQ(EngineCount(), count + 5);
    EXPECT_EQ(UpdateIni(QStringLiteral("RetryEngines")), QString());
    EXPECT_EQ(texts_.last(), QStringLiteral("引擎数据自动更新完成，共更新了 2 个引擎"));
}

TEST_F(EngineUpdate, AnEmptyListEndsAtOnceWithANewLastDataUpdate) {
    ServeList({});
    const QStringList before = EngineRows();

    const EngineUpdateOutcome outcome = RunUpdate();

    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(outcome.listed, 0);
    // The whole list is compared: no progress text may appear between the opening and the closing
    // ones.
    EXPECT_EQ(texts_, (QStringList{QStringLiteral("检测到有更新引擎信息，正在自动更新"),
                                   QStringLiteral("引擎数据自动更新完成"),
                                   QStringLiteral("引擎数据自动更新完成，共更新了 0 个引擎")}));
    EXPECT_EQ(UpdateIni(QStringLiteral("LastDataUpdate")), QStringLiteral("2026-03-04 05:06:07"));
    EXPECT_EQ(EngineRows(), before);
}

TEST_F(EngineUpdate, ATamperedRecordFileIsRefusedAndKept) {
    ServeList({{QStringLiteral("t1.xml"), QStringLiteral("2026-01-01")}});
    ServeRecord(QStringLiteral("t1.xml"), 9001, {{QStringLiteral("engineid"), QStringLiteral("t1")}});
    const QString served = QDir(engineDir()).filePath(QStringLiteral("t1.xml"));
    QByteArray bytes = ReadAll(served);
    // The change keeps the length and the XML intact, so nothing but the signature gives it away.
    bytes.replace("t1", "t9");
    ASSERT_TRUE(WriteFile(served, bytes));
    const QStringList before = EngineRows();

    const EngineUpdateOutcome outcome = RunUpdate();

    EXPECT_FALSE(outcome.complete());
    ASSERT_EQ(outcome.failures.size(), 1);
    EXPECT_TRUE(outcome.failures[0].contains(QStringLiteral("t1.xml")));
    EXPECT_EQ(EngineRows(), before);
    // A merged record file is deleted; a refused one stays in the update folder, and its name goes
    // into RetryEngines.
    EXPECT_TRUE(QFile::exists(localFile(QStringLiteral("t1.xml"))));
    EXPECT_EQ(UpdateIni(QStringLiteral("RetryEngines")), QStringLiteral("t1.xml"));
}

TEST_F(EngineUpdate, AListThatCannotBeHadOrTrustedChangesNothing) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"no list on the server", [] {}},
        {"a tampered list",
         [this] {
             ServeList({{QStringLiteral("x1.xml"), QStringLiteral("2026-01-01")}});
             const QString list = QDir(engineDir()).filePath(QStringLiteral("VelmoraUpdate.txt"));
             ASSERT_TRUE(WriteFile(list, ReadAll(list).replace("2026", "2027")));
         }},
        {"a list signed by another key",
         [this] {
             ServeList({{QStringLiteral("x1.xml"), QStringLiteral("2026-01-01")}});
             // This key folder exists until the lambda returns, which is long enough: signing is
             // done by then, and the run checks against server_.publicKey().
             QTemporaryDir other;
             ASSERT_TRUE(GenerateSigningKey(other.path()).ok());
             ASSERT_TRUE(SignFile(QDir(engineDir()).filePath(QStringLiteral("VelmoraUpdate.txt")),
                                  other.filePath(QString::fromLatin1(kSigningKeyFile)))
                             .ok());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one served folder. Clearing it keeps the list and signature of one case
        // from being found by the next, above all by a case that expects none.
        QDir(engineDir()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(engineDir()));
        c.arrange();
        // A good record is served in each case, so a run that went on without a valid list would
        // have something to merge.
        ServeRecord(QStringLiteral("x1.xml"), 9001, {{QStringLiteral("engineid"), QStringLiteral("x1")}});
        const QStringList before = EngineRows();

        const EngineUpdateOutcome outcome = RunUpdate();

        EXPECT_FALSE(outcome.listRead);
        EXPECT_FALSE(outcome.complete());
        EXPECT_EQ(outcome.failures.size(), 1);
        EXPECT_EQ(EngineRows(), before);
        // The threshold stays unset, so a later run with a good list still considers the same
        // engines. It also means the cases need no reset of Update.ini between them.
        EXPECT_EQ(UpdateIni(QStringLiteral("LastDataUpdate")), QStringLiteral("<missing>"));
    }
}

TEST_F(EngineUpdate, ASectionThatNamesNoRecordFileFailsWithoutADownload) {
    ServeList({{QStringLiteral("../../main.jdb"), QStringLiteral("2026-01-01")},
               {QStringLiteral("ok.xml"), QStringLiteral("2026-01-01")}});
    ServeRecord(QStringLiteral("ok.xml"), 9001, {{QStringLiteral("engineid"), QStringLiteral("ok")}});

    const EngineUpdateOutcome outcome = RunUpdate();

    // The refused section counts as processed and as a failure, and it doesn't keep the engine
    // after it from being merged.
    EXPECT_EQ(outcome.processed, 2);
    EXPECT_EQ(outcome.merged, QStringList{QStringLiteral("ok.xml")});
    ASSERT_EQ(outcome.failures.size(), 1);
    EXPECT_TRUE(outcome.failures[0].startsWith(QStringLiteral("../../main.jdb")));
    for (const QString& url : server_.requested())
        EXPECT_FALSE(url.contains(QStringLiteral(".."))) << url.toStdString();
}

TEST_F(EngineUpdate, ARecordFileOfAnotherEngineIsRefused) {
    const QString identity =
        folder_.scalarMain(QStringLiteral("SELECT engineid FROM engine WHERE id=9002")).toString();
    ServeList({{QStringLiteral("k1.xml"), QStringLiteral("2026-01-01")}});
    // Signed and whole, but it would replace engine 9002.
    ServeRecord(QStringLiteral("k1.xml"), 9002, {{QStringLiteral("tabletemplate"), QStringLiteral("x")}});
    // Were the identity of 9002 "k1" by chance, the file name would fit the record and the test
    // would check nothing.
    ASSERT_NE(identity, QStringLiteral("k1"));
    const QStringList before = EngineRows();

    const EngineUpdateOutcome outcome = RunUpdate();

    ASSERT_EQ(outcome.failures.size(), 1);
    EXPECT_TRUE(outcome.failures[0].contains(QStringLiteral("k1.xml")));
    EXPECT_EQ(EngineRows(), before);
}

TEST_F(EngineUpdate, TheMergeWaitsWhileASearchHoldsTheDataFolder) {
    ServeList({{QStringLiteral("w1.xml"), QStringLiteral("2026-01-01")}});
    ServeRecord(QStringLiteral("w1.xml"), 9001, {{QStringLiteral("engineid"), QStringLiteral("w1")}});
    // Held by pointer so that the callback can destroy it in the middle of the run; its
    // destruction is what releases the folder.
    auto search = std::make_unique<FolderLock>();
    ASSERT_TRUE(search->acquire(folder_.path()).ok());
    const int count = EngineCount();
    onPause_ = [&] {
        // Nothing is merged while the search runs.
        EXPECT_EQ(EngineCount(), count);
        // Released during the second pause: the next attempt gets the folder, so there is no third
        // pause and `pauses_` ends at 2.
        if (pauses_ == 2)
            search.reset();
    };

    const EngineUpdateOutcome outcome = RunUpdate();

    EXPECT_TRUE(outcome.complete()) << outcome.failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(pauses_, 2);
    // The lock is taken by this very process, so the process number in the message is the test's
    // own.
    EXPECT_TRUE(texts_.contains(
        QStringLiteral("另一个程序（进程号 %1）正在此数据文件夹中搜索，搜索结束后继续升级搜索引擎")
            .arg(QCoreApplication::applicationPid())));
    EXPECT_EQ(EngineCount(), count + 1);
    // The run let the folder go again.
    EXPECT_EQ(FolderLock::Holder(folder_.path()), 0);
}

// morlet --unattended against the local update server, as a script runs it: a tampered record file
// is refused, named on the error stream and fails the run; once the server holds it whole, the
// next run brings it in and succeeds.
TEST(MorletUnattended, AgainstTheUpdateServer) {
    TestFolder folder;
    ASSERT_TRUE(folder.installed());
    testing::SignedFiles files;
    ASSERT_TRUE(files.ready());
    updateserver::UpdateServer server(files.root().toStdString());
    ASSERT_GT(server.Start(), 0);
    QString error;
    // The callback is asked about each value: a returned text replaces it, nullopt leaves it as it
    // is. The server must have been started before, since its address goes into the deployment
    // here.
    ASSERT_TRUE(RewriteDeploymentValues(
        folder.path(),
        [&](const QString& key, const QString&) -> std::optional<QString> {
            if (key == QStringLiteral("UpdateServer"))
                return QString::fromStdString(server.BaseUrl());
            if (key == QStringLiteral("UpdatePublicKey"))
                return files.publicKey();
            return std::nullopt;
        },
        &error))
        << error.toStdString();
    // Two engines copied from engine 9001 under new identities.
    ASSERT_NE(folder.open(), nullptr);
    const auto columns = folder.app().store().engines().engineColumns(9001);
    ASSERT_TRUE(columns.ok() && columns->has_value());
    // The store was opened just to read the columns. It's closed before morlet starts, so that the
    // program finds the data folder free.
    folder.close();
    const auto record = [&](const QString& identity) {
        EngineRecordRow row;
        for (const auto& [name, value] : **columns) {
            if (name.compare(QStringLiteral("engineid"), Qt::CaseInsensitive) == 0)
                row.push_back({name, identity});
            else
                row.push_back(
                    {name, value.isNull() ? std::nullopt : std::optional<QString>(value.toString())});
        }
        return EngineRecordXml({row});
    };
    const QString dir = QStringLiteral("Update/Velmora/EngineXML/");
    // The lines end in LF alone here, while ServeList writes CR LF: the reader has to take both.
    ASSERT_TRUE(files
                    .serve(dir + QStringLiteral("VelmoraUpdate.txt"),
                           "[u1.xml]\nLastUpdate=2026-01-01\n[u2.xml]\nLastUpdate=2026-01-02\n")
                    .ok());
    ASSERT_TRUE(files.serve(dir + QStringLiteral("u1.xml"), record(QStringLiteral("u1"))).ok());
    ASSERT_TRUE(files.serve(dir + QStringLiteral("u2.xml"), record(QStringLiteral("u2"))).ok());
    // Overwrites the record after it was signed: the file now describes u3 under the signature
    // made for u2.
    ASSERT_TRUE(WriteFile(files.file(dir + QStringLiteral("u2.xml")), record(QStringLiteral("u3"))));

    // Gives the program's exit code, or -1 if it crashed, which neither expected code (0 or 1) can
    // be mistaken for.
    const auto runMorlet = [&](QString* out, QString* err) {
        QProcess morlet;
        morlet.start(QStringLiteral(TORVANE_BIN_DIR "/morlet"),
                     {QStringLiteral("--unattended"), QStringLiteral("--data-dir"), folder.path()});
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void and
        // this lambda returns a number.
        EXPECT_TRUE(morlet.waitForFinished(120000));
        *out = QString::fromUtf8(morlet.readAllStandardOutput());
        *err = QString::fromUtf8(morlet.readAllStandardError());
        return morlet.exitStatus() == QProcess::NormalExit ? morlet.exitCode() : -1;
    };
    const auto engines = [&](const char* identity) {
        return folder
            .scalarMain(QStringLiteral("SELECT COUNT(*) FROM engine WHERE engineid=:e"),
                        {{QStringLiteral(":e"), QString::fromLatin1(identity)}})
            .toInt();
    };
    QString out, err;
    EXPECT_EQ(runMorlet(&out, &err), 1) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("正在自动更新 u2.xml，已完成 2/2-失败:1"))) << out.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("u2.xml"))) << err.toStdString();
    EXPECT_EQ(engines("u1"), 1);
    // Neither the listed identity nor the one in the altered file may have reached the table.
    EXPECT_EQ(engines("u2") + engines("u3"), 0);

    // Serving again writes the record together with a fitting signature.
    ASSERT_TRUE(files.serve(dir + QStringLiteral("u2.xml"), record(QStringLiteral("u2"))).ok());
    EXPECT_EQ(runMorlet(&out, &err), 0) << out.toStdString() << err.toStdString();
    // The total of 1 shows that the second run took up u2 alone and didn't process u1 again.
    EXPECT_TRUE(out.contains(QStringLiteral("引擎数据自动更新完成，共更新了 1 个引擎"))) << out.toStdString();
    EXPECT_EQ(engines("u1"), 1);
    EXPECT_EQ(engines("u2"), 1);
}

TEST(EngineUpdateNames, SectionsAndProgressTexts) {
    // The extension is accepted in either case and cut off, while the id keeps its own letters:
    // "a-b_C.XML" gives "a-b_C". Another extension, a path, an empty name or a blank gives an
    // empty id, which is how a section that names no record file is recognised.
    const std::vector<std::pair<QString, QString>> sections = {
        {QStringLiteral("12.xml"), QStringLiteral("12")},
        {QStringLiteral("a-b_C.XML"), QStringLiteral("a-b_C")},
        {QStringLiteral("12.txt"), QString()},
        {QStringLiteral("../12.xml"), QString()},
        {QStringLiteral(".xml"), QString()},
        {QStringLiteral("a b.xml"), QString()},
    };
    for (const auto& [section, id] : sections)
        EXPECT_EQ(EngineIdOfSection(section), id) << section.toStdString();
    // The numbers are, in order, engines done, engines in all and failures: 3 of 9 with 1 failed.
    EXPECT_EQ(EngineProgressText(QStringLiteral("7.xml"), 3, 9, 1),
              QStringLiteral("正在自动更新 7.xml，已完成 3/9-失败:1"));
}

}  // namespace
}  // namespace torvane::update

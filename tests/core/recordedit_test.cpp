// Editing single records in the store: update, insert and delete, each in one transaction, each
// refusing a record that another program changed or deleted since it was read; and the operation
// log, written with deletions and read back by whole days.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/recordexport.h"
#include "records/duplicates.h"
#include "records/favourites.h"
#include "records/recordview.h"
#include "store/appcontext.h"
#include "support/test_context.h"

namespace torvane {
namespace {

// Qt strings become UTF-8 std::string here, both for gtest's failure messages and for comparing
// with Company fields, which hold std::string.
std::string U(const QString& s) {
    return s.toStdString();
}

// Expected rows in the shape Rows gives them: one string per row, its columns joined by a bar. An
// empty column leaves two bars together, as in the log line "删除数据[2]条||2024-03-05 09:30:15".
QStringList L(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* t : texts)
        list << QString::fromUtf8(t);
    return list;
}

// Tel and Source are derived from the name, so a value that ends up on the wrong record shows in a
// comparison. The load date is fixed, which lets a test change it to a date known to differ.
// Fields not set here keep the defaults of Company.
Company MakeCompany(const char* name, qint64 engineId) {
    Company c;
    c[CompanyField::Name] = name;
    c[CompanyField::Tel] = std::string("tel ") + name;
    c[CompanyField::Source] = std::string("http://example.test/") + name;
    c.engineId = engineId;
    c.loadDate = "2024-03-05 10:00";
    return c;
}

class RecordEditTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can index ids_ without
    // checking its size again.
    void SetUp() override {
        ASSERT_TRUE(folder_.installed());
        ASSERT_NE(folder_.open(), nullptr) << U(folder_.lastStartup().message);
        const Result<SaveOutcome> saved = companies().save(
            {MakeCompany("甲公司", 1), MakeCompany("乙公司", 1), MakeCompany("丙公司", 2)}, {});
        ASSERT_TRUE(saved.ok()) << U(saved.status().message());
        ASSERT_EQ(saved->stored, 3);
        // The tests take positions 0, 1 and 2 of this list to be 甲公司, 乙公司 and 丙公司, the order in
        // which they were saved. The ids are read from the file because save reports a count and
        // the tests need the ids themselves.
        ids_ = folder_.scalarCominfo(QStringLiteral("SELECT group_concat(id) FROM cominfo"))
                   .toString()
                   .split(QLatin1Char(','));
        ASSERT_EQ(ids_.size(), 3);
    }

    // Fetched from the running app at each call, not kept in a member, because a test may close
    // the folder and open it again, which starts another app.
    CompanyStore& companies() { return folder_.app().store().companies(); }
    long long Id(int i) const { return ids_[i].toLongLong(); }

    // Reads through the store, so the result is what an editor would hold and later hand back as
    // the record read. The checks are non-fatal: after a failed read or a missing id the test goes
    // on with an empty Company. The first star unwraps the Result and the second the optional,
    // hence both conditions before them.
    Company Read(long long id) {
        const Result<std::optional<Company>> c = ReadCompany(companies(), id);
        EXPECT_TRUE(c.ok()) << U(c.status().message());
        EXPECT_TRUE(c.ok() && c->has_value()) << id;
        return c.ok() && c->has_value() ? **c : Company{};
    }

    // Another program on the same data folder, with connections of its own.
    std::unique_ptr<AppContext> OtherProgram() {
        // Start reports its failure through result, whose message is shown if no context comes
        // back. The caller gets null then and has to assert before using it.
        StartupResult result;
        auto other = AppContext::Start(folder_.path(), &result);
        EXPECT_TRUE(other) << U(result.message);
        return other;
    }

    // Reads the database file by its path and not through the store under test, so a wrong answer
    // from the store cannot hide a wrong row.
    QStringList Rows(const QString& sql) { return testing::RowsOn(folder_.companyFile(), sql); }

    testing::TestFolder folder_;
    QStringList ids_;
};

TEST_F(RecordEditTest, UpdateWritesTheChangedFieldsAndLeavesTheRestAsTheyWere) {
    const Company before = Read(Id(0));
    // Two fields are sent: one that already had text and one of the extra columns, which was
    // empty.
    const Result<EditOutcome> edit =
        companies().updateRecord(before, {{CompanyField::Tel, "0571-1"}, {CompanyField::Extra8, "附加八"}});
    ASSERT_TRUE(edit.ok()) << U(edit.status().message());
    EXPECT_TRUE(edit->written());
    // Built from the whole record as read, so the comparison also fails if the update touches a
    // field that was not sent, the engine id or the load date. The check on the second record
    // shows that the update is limited to one id.
    Company expected = before;
    expected[CompanyField::Tel] = "0571-1";
    expected[CompanyField::Extra8] = "附加八";
    EXPECT_EQ(Read(Id(0)), expected);
    EXPECT_EQ(Read(Id(1))[CompanyField::Tel], "tel 乙公司");
}

TEST_F(RecordEditTest, AnUpdatedNameIsCutAsSavedNamesAre) {
    const Company before = Read(Id(0));
    // The character takes three bytes in UTF-8 and two in GBK. A hundred of them are 200 GBK
    // bytes; the limit of 150 leaves 75 characters, which are 75 * 3 = 225 bytes of the UTF-8 text
    // compared below.
    std::string longName;
    for (int i = 0; i < 100; ++i)
        longName += "名";
    const Result<EditOutcome> edit = companies().updateRecord(before, {{CompanyField::Name, longName}});
    ASSERT_TRUE(edit.ok() && edit->written());
    EXPECT_EQ(Read(Id(0))[CompanyField::Name], longName.substr(0, 75 * 3));  // 150 GBK bytes
}

// What another program does to the record between the read and the write, and whether the edit
// is then refused (and as what).
struct Interference {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters, digits or underscores.
    const char* label;
    const char* sql;  // on the record read (bound :id); empty: nothing
    bool refused;
    // Checked when refused is true; it is the flag expected in the conflict, telling a record that
    // is gone from one that was changed.
    bool deleted;
};

class UpdateConflictTest : public RecordEditTest, public ::testing::WithParamInterface<Interference> {};

TEST_P(UpdateConflictTest, AnEditOfARecordChangedSinceItWasReadIsRefusedAndNamesIt) {
    const Interference& c = GetParam();
    // Has to come before the interference: this copy holds the values the update compares with the
    // stored row. Read afterwards, it would match and no case would be refused.
    const Company read = Read(Id(0));
    if (*c.sql) {
        ASSERT_TRUE(folder_.execCominfo(QString::fromUtf8(c.sql), {{QStringLiteral(":id"), Id(0)}}));
    }
    // Taken after the interference and before the edit. The other program's change is therefore
    // part of the snapshot, and any difference found later comes from the refused edit.
    const QStringList stored = Rows(QStringLiteral("SELECT * FROM cominfo ORDER BY id"));
    const Result<EditOutcome> edit = companies().updateRecord(read, {{CompanyField::Fax, "0571-2"}});
    ASSERT_TRUE(edit.ok()) << U(edit.status().message());
    // A conflict is not an error: the Result is ok in both outcomes, and written() tells them
    // apart. The conflict may be dereferenced in the refused branch alone.
    EXPECT_EQ(!edit->written(), c.refused);
    if (c.refused) {
        // The name is the one that was read, not the one stored now. In the "renamed" case the row
        // already says 丁公司 and in the "deleted" case there is no row, yet the user is told of 甲公司,
        // the name on the screen.
        EXPECT_EQ(*edit->conflict, (EditConflict{Id(0), "甲公司", c.deleted}));
        EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM cominfo ORDER BY id")), stored);  // nothing written
        const QString reason = ConflictReason(*edit->conflict);
        EXPECT_TRUE(reason.contains(ids_[0]) && reason.contains(QStringLiteral("甲公司"))) << U(reason);
    } else {
        EXPECT_EQ(Read(Id(0))[CompanyField::Fax], "0571-2");
    }
}

// Each case changes a single column or removes the row, so a column dropped from the comparison
// fails the case named after it. The engine id and load date are covered as well as text fields,
// although the edit itself sends nothing but the fax number.
INSTANTIATE_TEST_SUITE_P(
    Store, UpdateConflictTest,
    ::testing::Values(Interference{"nothing", "", false, false},
                      // Columns the editor does not read (the folder) are no conflict.
                      Interference{"filed", "UPDATE cominfo SET favid=3 WHERE id=:id", false, false},
                      Interference{"renamed", "UPDATE cominfo SET name='丁公司' WHERE id=:id", true, false},
                      Interference{"extraField", "UPDATE cominfo SET cs3='x' WHERE id=:id", true, false},
                      // NULL where empty text was read.
                      Interference{"nulled", "UPDATE cominfo SET tel=NULL WHERE id=:id", true, false},
                      Interference{"moved", "UPDATE cominfo SET engineid=9 WHERE id=:id", true, false},
                      Interference{"redated", "UPDATE cominfo SET loaddate='2024-03-06 10:00' WHERE id=:id",
                                   true, false},
                      Interference{"deleted", "DELETE FROM cominfo WHERE id=:id", true, true}),
    [](const ::testing::TestParamInfo<Interference>& info) { return std::string(info.param.label); });

TEST_F(RecordEditTest, TwoProgramsEditingOneRecordCannotLoseEachOthersChange) {
    std::unique_ptr<AppContext> other = OtherProgram();
    ASSERT_TRUE(other);
    CompanyStore& theirs = other->store().companies();
    // Both copies are taken before either side writes, which makes the second write the stale one.
    // Its copy still has the empty contact while the row already says 王先生.
    const Company mine = Read(Id(1));
    const Result<std::optional<Company>> theirRead = ReadCompany(theirs, Id(1));
    ASSERT_TRUE(theirRead.ok() && theirRead->has_value());

    // Both read the record; the other program writes first.
    const Result<EditOutcome> first = theirs.updateRecord(**theirRead, {{CompanyField::Contact, "王先生"}});
    ASSERT_TRUE(first.ok() && first->written());
    const Result<EditOutcome> second = companies().updateRecord(mine, {{CompanyField::Contact, "李女士"}});
    ASSERT_TRUE(second.ok());
    ASSERT_FALSE(second->written());
    EXPECT_EQ(second->conflict->id, Id(1));
    // The first writer's text has survived. An update that matched the row by id alone would have
    // put 李女士 here and lost it.
    EXPECT_EQ(Read(Id(1))[CompanyField::Contact], "王先生");

    // Read again, the edit goes through.
    const Result<EditOutcome> again =
        companies().updateRecord(Read(Id(1)), {{CompanyField::Contact, "李女士"}});
    ASSERT_TRUE(again.ok() && again->written());
    // The other program reads through its own connection, so this shows that the change was
    // committed and not just visible to the connection that wrote it.
    const Result<std::optional<Company>> seen = ReadCompany(theirs, Id(1));
    ASSERT_TRUE(seen.ok() && seen->has_value());
    EXPECT_EQ((**seen)[CompanyField::Contact], "李女士");

    // A deletion by the other program of a record read here refuses its deletion here too.
    const Company third = Read(Id(2));
    // Passing nullopt instead of a LogEntry deletes without writing a log line.
    const Result<EditOutcome> gone = theirs.deleteRecords({third}, std::nullopt);
    ASSERT_TRUE(gone.ok() && gone->written());
    // The first record of this pair is unchanged and could be deleted; the second is gone. The
    // conflict on the second must hold back the first too, which is why 甲公司 is still among the
    // names below.
    const Result<EditOutcome> late = companies().deleteRecords({Read(Id(0)), third}, std::nullopt);
    ASSERT_TRUE(late.ok());
    ASSERT_FALSE(late->written());
    EXPECT_EQ(*late->conflict, (EditConflict{Id(2), "丙公司", true}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT name FROM cominfo ORDER BY id")), L({"甲公司", "乙公司"}));
}

TEST_F(RecordEditTest, InsertStoresOneRecordAndReturnsItsId) {
    Company added = MakeCompany("新公司", 0);
    // An empty load date is what asks the store to stamp the record. With the date from
    // MakeCompany left in, the test could not tell a stamp from a copied value.
    added.loadDate.clear();
    // The stamp has minutes but no seconds. If the minute turns during the insert, say from 10:00
    // to 10:01, either text may be stored, so the time is taken on both sides of the call and both
    // are accepted.
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const Result<long long> id = companies().insertRecord(added);
    const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    ASSERT_TRUE(id.ok()) << U(id.status().message());
    EXPECT_GT(*id, Id(2));
    const Company stored = Read(*id);
    EXPECT_EQ(stored[CompanyField::Name], "新公司");
    EXPECT_EQ(stored[CompanyField::Tel], "tel 新公司");
    // Stamped now; empty fields are empty text, as the crawl stores them.
    EXPECT_TRUE(stored.loadDate == U(before) || stored.loadDate == U(after)) << stored.loadDate;
    // Asks SQL instead of the read record because NULL and empty text could look alike once read.
    // In SQL, NULL compared with '' is not true, so a NULL fax would give a count of 0.
    EXPECT_EQ(folder_
                  .scalarCominfo(QStringLiteral("SELECT count(*) FROM cominfo WHERE id=:id AND fax=''"),
                                 {{QStringLiteral(":id"), *id}})
                  .toInt(),
              1);
}

TEST_F(RecordEditTest, DeleteRemovesTheRecordsAsReadAndLogsItInTheSameTransaction) {
    // A fixed time with seconds, so that the logged text can be compared exactly and is seen to
    // come from the entry, not from the clock.
    const QDateTime when(QDate(2024, 3, 5), QTime(9, 30, 15));
    // The first and third records go and the one between them stays, so a deletion by range of ids
    // would be noticed.
    const Result<EditOutcome> deleted = companies().deleteRecords(
        {Read(Id(0)), Read(Id(2))}, LogEntry{QStringLiteral("删除数据[2]条"), QString(), when});
    ASSERT_TRUE(deleted.ok()) << U(deleted.status().message());
    EXPECT_TRUE(deleted->written());
    EXPECT_EQ(Rows(QStringLiteral("SELECT name FROM cominfo ORDER BY id")), L({"乙公司"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT type, note, logdate FROM log")),
              L({"删除数据[2]条||2024-03-05 09:30:15"}));
}

TEST_F(RecordEditTest, ADeletionWithOneRecordChangedDeletesNothingAndLogsNothing) {
    // The copies are taken before the change below, which leaves the middle one stale with a good
    // record on either side. Whatever order the deletion works in, it meets a deletable record as
    // well as the conflict.
    const std::vector<Company> read = {Read(Id(0)), Read(Id(1)), Read(Id(2))};
    ASSERT_TRUE(folder_.execCominfo(QStringLiteral("UPDATE cominfo SET email='a@b.c' WHERE id=:id"),
                                    {{QStringLiteral(":id"), Id(1)}}));
    const Result<EditOutcome> deleted = companies().deleteRecords(
        read, LogEntry{QStringLiteral("删除数据[3]条"), QString(), QDateTime::currentDateTime()});
    ASSERT_TRUE(deleted.ok());
    ASSERT_FALSE(deleted->written());
    EXPECT_EQ(*deleted->conflict, (EditConflict{Id(1), "乙公司", false}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM cominfo")), L({"3"}));
    // The log line belongs to the same transaction as the deletion, so a refused deletion must not
    // claim three deleted records.
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM log")), L({"0"}));
}

// A statement that fails part-way (a trigger refusing one row after others were written) leaves
// every record and the log as they were, and the failure names the file and the reason.
struct HalfWay {
    const char* label;
    // SQL that makes the deletion fail at the stage the case is about. The marker has to be
    // present even where no id is needed, as in the "logLine" case with its %1>0, because the test
    // passes the id to arg() for both.
    const char* deleteTrigger;  // %1: the id of the last record
};

class EditFailureTest : public RecordEditTest, public ::testing::WithParamInterface<HalfWay> {};

TEST_P(EditFailureTest, AFailureLeavesNothingHalfDone) {
    const std::vector<Company> read = {Read(Id(0)), Read(Id(1)), Read(Id(2))};
    // RAISE(ABORT) undoes the failing statement but leaves the transaction open with what earlier
    // statements did. The store has to roll that back itself, and this is what the checks after
    // each call look for.
    for (const QString& trigger :
         {QString::fromUtf8(GetParam().deleteTrigger).arg(Id(2)),
          // The row is in before the refusal, and the first column of an update is changed.
          QStringLiteral("CREATE TRIGGER refuse_insert AFTER INSERT ON cominfo BEGIN SELECT RAISE(ABORT, "
                         "'refused'); END"),
          QStringLiteral("CREATE TRIGGER refuse_update AFTER UPDATE OF tel ON cominfo WHEN new.id=%1 BEGIN "
                         "SELECT RAISE(ABORT, 'refused'); END")
              .arg(Id(2))})
        ASSERT_TRUE(folder_.execCominfo(trigger)) << U(trigger);
    const QStringList records = Rows(QStringLiteral("SELECT * FROM cominfo ORDER BY id"));
    // Run after each of the three operations against the same snapshot, so a leftover of one
    // operation would also show in the next. The reason must carry the trigger's own text, which
    // proves that the trigger caused the failure and not something else.
    const auto expectRefused = [&](const Status& status) {
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(status.file(), folder_.companyFile());
        EXPECT_TRUE(status.reason().contains(QStringLiteral("refused"))) << U(status.reason());
        EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM cominfo ORDER BY id")), records);
        EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM log")), L({"0"}));
    };

    expectRefused(companies()
                      .deleteRecords(read, LogEntry{QStringLiteral("删除数据[3]条"), QString(),
                                                    QDateTime::currentDateTime()})
                      .status());
    expectRefused(companies().insertRecord(MakeCompany("新公司", 2)).status());
    // Uses the third record because the update trigger looks for its id, and sends Tel because the
    // trigger watches that column. Fax goes along as the field that must not stay changed.
    expectRefused(
        companies().updateRecord(read[2], {{CompanyField::Fax, "1"}, {CompanyField::Tel, "2"}}).status());
}

INSTANTIATE_TEST_SUITE_P(
    Store, EditFailureTest,
    ::testing::Values(
        // The last record's deletion fails after the first two went.
        HalfWay{"lastRecord",
                "CREATE TRIGGER refuse BEFORE DELETE ON cominfo WHEN old.id=%1 BEGIN SELECT RAISE(ABORT, "
                "'refused'); END"},
        // The log line fails after every record went.
        HalfWay{"logLine",
                "CREATE TRIGGER refuse BEFORE INSERT ON log WHEN %1>0 BEGIN SELECT RAISE(ABORT, "
                "'refused'); END"}),
    [](const ::testing::TestParamInfo<HalfWay>& info) { return std::string(info.param.label); });

// ---- the operation log ---------------------------------------------------------------------------

TEST_F(RecordEditTest, LogLinesAreReadByWholeDaysAndByTheirType) {
    LogStore& log = folder_.app().store().log();
    // The times are chosen at the edges of days: the last second of the 4th, the first and last of
    // the 5th, and the first of the 6th. A bound that is off by one second moves a line into the
    // wrong day.
    const auto at = [](int day, int h, int m, int s) {
        return QDateTime(QDate(2024, 3, day), QTime(h, m, s));
    };
    const std::vector<LogEntry> lines = {
        {QStringLiteral("查询数据[5]条记录"), QString(), at(4, 23, 59, 59)},
        {QStringLiteral("删除数据[3]条"), QStringLiteral("过滤重复数据"), at(5, 0, 0, 0)},
        {QStringLiteral("导出数据[10]条"), QStringLiteral("/tmp/a.xls"), at(5, 12, 0, 0)},
        {QStringLiteral("删除数据[1]条"), QString(), at(5, 23, 59, 59)},
        {QStringLiteral("100%_done"), QString(), at(6, 0, 0, 0)},
    };
    for (const LogEntry& e : lines)
        ASSERT_TRUE(log.write(e).ok());
    // Returns the types in the order the store gives them, so the comparisons check the order too.
    // A failed read is reported and then counts as no lines.
    const auto read = [&](QDate from, QDate through, const QString& type) {
        const Result<std::vector<LogEntry>> r = log.entries(from, through, type);
        EXPECT_TRUE(r.ok()) << U(r.status().message());
        QStringList types;
        for (const LogEntry& e : r.valueOr({}))
            types << e.type;
        return types;
    };
    const QDate d4(2024, 3, 4), d5(2024, 3, 5), d6(2024, 3, 6);
    // A day is the whole day: from its midnight to the next, the last second included.
    EXPECT_EQ(read(d5, d5, {}), L({"删除数据[3]条", "导出数据[10]条", "删除数据[1]条"}));
    EXPECT_EQ(read(d4, d4, {}), L({"查询数据[5]条记录"}));
    EXPECT_EQ(read(d4, d6, {}).size(), 5);
    // A range that ends before it starts gives no lines and no error.
    EXPECT_EQ(read(d6, d4, {}), QStringList());
    // The text is found anywhere in the type, as the next check shows by matching in the middle of
    // "100%_done".
    EXPECT_EQ(read(d4, d6, QStringLiteral("删除")), L({"删除数据[3]条", "删除数据[1]条"}));
    // The type text is text, not a pattern.
    EXPECT_EQ(read(d4, d6, QStringLiteral("0%_")), L({"100%_done"}));
    // As a LIKE pattern this would match all five lines. Likewise "0%_" would also have matched
    // "导出数据[10]条", where a 0 is followed by more text.
    EXPECT_EQ(read(d4, d6, QStringLiteral("%")), L({"100%_done"}));
    // A line comes back as written, to the second.
    const Result<std::vector<LogEntry>> one = log.entries(d5, d5, QStringLiteral("导出"));
    ASSERT_TRUE(one.ok() && one->size() == 1);
    EXPECT_EQ(one->front(), lines[2]);
}

TEST_F(RecordEditTest, WriteLogStampsTheLineWithTheTimeItWasWritten) {
    // The stored time has whole seconds. A line written at 10:00:00.700 comes back as 10:00:00,
    // earlier than the moment the test began, so the lower bound is moved back by one second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(WriteLog(folder_.app().store().log(), QStringLiteral("导出数据[1]条")).ok());
    const QDateTime after = QDateTime::currentDateTime();
    // Asks from the day before the write to the day after it by the two clock readings, which are
    // normally the same day but differ if midnight passes in between.
    const Result<std::vector<LogEntry>> lines =
        folder_.app().store().log().entries(before.date(), after.date(), QString());
    ASSERT_TRUE(lines.ok() && lines->size() == 1);
    EXPECT_GE(lines->front().when, before);
    EXPECT_LE(lines->front().when, after);
    EXPECT_EQ(lines->front().note, QString());
}

TEST_F(RecordEditTest, AFileWithoutTheLogGetsItAtStartUp) {
    // The table is created on start-up, so the app has to be closed before the drop and opened
    // again after it.
    folder_.close();
    ASSERT_TRUE(folder_.execCominfo(QStringLiteral("DROP TABLE log")));
    ASSERT_NE(folder_.open(), nullptr) << U(folder_.lastStartup().message);
    EXPECT_TRUE(WriteLog(folder_.app().store().log(), QStringLiteral("删除数据[1]条")).ok());
    // Dropping a table in SQLite drops its indexes too, so finding both names shows that start-up
    // made the table and its index again.
    EXPECT_EQ(Rows(QStringLiteral("SELECT name FROM sqlite_master WHERE tbl_name='log' ORDER BY name")),
              L({"log", "log_logdate"}));
}

// ---- deletions and exports of the programs write the log -----------------------------------------

TEST_F(RecordEditTest, RowsDeletedFromTheListGoFromTheStoreAndTheLog) {
    folder_.app().settings().maxPerPage = 200;
    RecordView view(companies(), folder_.app().settings());
    view.model()->enableEditing(&companies());
    // Engine 1 has 甲公司 and 乙公司; 丙公司 belongs to engine 2 and must outlive both deletions below.
    view.showEngine(1);
    view.waitForPage();
    ASSERT_EQ(view.model()->count(), 2);
    std::vector<RecordEditFailure> failures;
    QObject::connect(view.model(), &RecordPageModel::editFailed,
                     [&](const RecordEditFailure& f) { failures.push_back(f); });

    // One of the rows changed since: nothing goes.
    ASSERT_TRUE(folder_.execCominfo(QStringLiteral("UPDATE cominfo SET zw='经理' WHERE id=:id"),
                                    {{QStringLiteral(":id"), Id(1)}}));
    EXPECT_FALSE(view.model()->deleteRows({0, 1}));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].step, RecordEditFailure::Step::Delete);
    // Status and conflict are separate: nothing went wrong in the database, so the status is ok,
    // and the conflict alone gives the reason for the refusal.
    EXPECT_TRUE(failures[0].status.ok());
    EXPECT_EQ(failures[0].conflict, (EditConflict{Id(1), "乙公司", false}));
    // The rows stay in the list when the store refuses, so the list and the file still agree.
    EXPECT_EQ(view.model()->count(), 2);
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM cominfo")), L({"3"}));

    // Read again, both go, and the log says so.
    view.reload();
    view.waitForPage();
    EXPECT_TRUE(view.model()->deleteRows({0, 1}));
    EXPECT_EQ(view.model()->count(), 0);
    EXPECT_EQ(Rows(QStringLiteral("SELECT name FROM cominfo")), L({"丙公司"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT type, note FROM log")), L({"删除数据[2]条|"}));
}

TEST_F(RecordEditTest, TheDuplicateFilterAndAFolderDeletionLogTheRecordsTheyDeleted) {
    Store& store = folder_.app().store();
    // Two more records repeating names: the filter deletes them.
    ASSERT_TRUE(companies().save({MakeCompany("甲公司", 2), MakeCompany("乙公司", 2)}, {}).ok());
    // Of each repeated name the record saved first is kept. The rest of the test needs this,
    // because it files the records by the ids taken in SetUp.
    const Result<DuplicateRemoval> removal =
        RemoveDuplicates(store, folder_.path(), CompanyField::Name, RecordScope{});
    ASSERT_TRUE(removal.ok()) << U(removal.status().message());
    EXPECT_EQ(removal->deleted, 2);
    EXPECT_TRUE(removal->logFailure.ok());

    const Result<int> folder = store.favourites().insertFolder(QStringLiteral("客户"), 0, kFolderIconOwn);
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(store.favourites().fileRecords({Id(0), Id(1)}, *folder).ok());
    // Starts as an error on purpose: it is ok after the call only if DeleteFolder has set it, so a
    // forgotten assignment cannot pass.
    Status logFailure = Status::Error(QString(), QStringLiteral("not set"));
    ASSERT_TRUE(DeleteFolder(store, *folder, QStringLiteral("客户"), &logFailure).ok());
    EXPECT_TRUE(logFailure.ok()) << U(logFailure.message());
    EXPECT_EQ(Rows(QStringLiteral("SELECT name FROM cominfo")), L({"丙公司"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT type, note FROM log ORDER BY id")),
              L({"删除数据[2]条|过滤重复数据", "删除数据[2]条|删除收藏分类“客户”"}));

    // When the log cannot be written, the deletion stands and the failure is told.
    ASSERT_TRUE(folder_.execCominfo(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON log BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const Result<int> other = store.favourites().insertFolder(QStringLiteral("其他"), 0, kFolderIconOwn);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(store.favourites().fileRecords({Id(2)}, *other).ok());
    // The result covers the deletion, and the log's failure comes back through the last argument.
    // A caller that looks at the result alone will not learn that the line is missing.
    ASSERT_TRUE(DeleteFolder(store, *other, QStringLiteral("其他"), &logFailure).ok());
    EXPECT_FALSE(logFailure.ok());
    EXPECT_TRUE(logFailure.reason().contains(QStringLiteral("refused")));
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM cominfo")), L({"0"}));
}

TEST_F(RecordEditTest, AWrittenExportIsLoggedWithItsFiles) {
    const QString file = folder_.file(QStringLiteral("list.csv"));
    ExportResult written =
        ExportRecords(companies(), CompanyFilter{}, {}, file, QDateTime::currentDateTime());
    ASSERT_TRUE(written.ok()) << U(written.error);
    // Takes the result of the export and puts a failure of its own into logError of the same
    // object, so the export's outcome stays as it was.
    LogExport(folder_.app().store().log(), written);
    EXPECT_TRUE(written.logError.isEmpty()) << U(written.logError);
    EXPECT_EQ(Rows(QStringLiteral("SELECT type, note FROM log")),
              QStringList({QStringLiteral("导出数据[3]条|") + file}));

    // Nothing written, nothing logged; a log that cannot be written is told.
    ExportResult failed;
    failed.status = ExportResult::Status::Failed;
    LogExport(folder_.app().store().log(), failed);
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM log")), L({"1"}));
    ASSERT_TRUE(folder_.execCominfo(QStringLiteral("DROP TABLE log")));
    // The same successful result is logged a second time, now without the table. It has to be a
    // written export, since a failed one is skipped before the log is touched.
    LogExport(folder_.app().store().log(), written);
    EXPECT_TRUE(written.logError.startsWith(folder_.companyFile())) << U(written.logError);
}

}  // namespace
}  // namespace torvane

// Settings store: ReadXTCS/WriteXTCS, the defaults of a fresh store, the parse rules of the keys,
// and the deployment settings file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "store/settings.h"
#include "support/test_context.h"
#include "util/deployment.h"

namespace torvane {
namespace {

// Checks the settings kept as name and value rows in the XTCS table, and the deployment.ini beside
// them, against a real data folder that is set up anew for each test. Text goes in through Write
// or raw SQL and comes back two ways: Read gives the text of one key, while Load parses the whole
// set into SettingsValues. A new folder already holds shipped rows, so a test of the defaults has
// to delete them first. The deployment file is read at start, so a test that edits it must open
// the folder again before it looks at deployment().
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

class SettingsTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests use store() and
    // deployment() without checking that the app started.
    void SetUp() override {
        ASSERT_TRUE(folder_.installed());
        ASSERT_NE(folder_.open(), nullptr) << folder_.lastStartup().message.toStdString();
    }

    // Both accessors go through folder_ at each call, so after another folder_.open() they should
    // be called again rather than using a reference taken earlier.
    Store& store() { return folder_.app().store(); }
    const DeploymentSettings& deployment() { return folder_.app().deployment(); }

    // The value read, or the failure as "<failed: message>".
    QString Read(const QString& name, const QString& defaultValue) {
        // The failure comes back as text instead of being asserted here, so a comparison in the
        // calling test fails and shows the reason in its output.
        const Result<QString> value = ReadXTCS(store().settings(), name, defaultValue);
        return value ? *value : QStringLiteral("<failed: %1>").arg(value.status().message());
    }
    // ASSERT needs a void function and leaves only this helper: after a failed write the test is
    // marked as failed, but its body goes on.
    void Write(const QString& name, const QString& value) {
        const Status written = WriteXTCS(store().settings(), name, value);
        ASSERT_TRUE(written.ok()) << written.message().toStdString();
    }
    SettingsValues Load() {
        // EXPECT is used because a function that returns a value cannot use ASSERT. After a failed
        // load the caller goes on with a default-built SettingsValues, so the first reported
        // failure is the one to look at.
        const Result<SettingsValues> loaded = LoadSettings(store(), deployment());
        EXPECT_TRUE(loaded.ok()) << loaded.status().message().toStdString();
        return loaded.valueOr(SettingsValues{});
    }
    // A store without any of the settings keys.
    void ClearStore() { ASSERT_TRUE(folder_.execCominfo(QStringLiteral("DELETE FROM XTCS"))); }
    // Gives -1 when the query yields no value, so that a failed query is not taken for a count of
    // zero.
    int RowsNamed(const QString& name) {
        const QVariant n = folder_.scalarCominfo(QStringLiteral("SELECT count(*) FROM XTCS WHERE CSMC=:n"),
                                                 {{QStringLiteral(":n"), name}});
        return n.isValid() ? n.toInt() : -1;
    }

    // GoogleTest builds a new fixture object for each test, so rows changed or tables dropped in
    // one test do not reach the next.
    testing::TestFolder folder_;
};

TEST_F(SettingsTest, ReadAndWriteByName) {
    EXPECT_EQ(Read(QStringLiteral("nosuch"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    // Spaces and the tab at both ends go, while the space inside the text stays. The test does not
    // care whether the write or the read trims.
    Write(QStringLiteral("k"), QStringLiteral("  padded value \t"));
    EXPECT_EQ(Read(QStringLiteral("k"), QStringLiteral("dflt")), QStringLiteral("padded value"));
    // The quote and the SQL text must come back unchanged, which shows that the value is handled
    // as data and not as part of a statement.
    Write(QStringLiteral("k"), Q("it's 中文; DROP TABLE XTCS"));
    EXPECT_EQ(Read(QStringLiteral("k"), QString()), Q("it's 中文; DROP TABLE XTCS"));
    // The key has been written twice by now, so one row means that the second write replaced the
    // first.
    EXPECT_EQ(RowsNamed(QStringLiteral("k")), 1);
    // Names are compared exactly.
    EXPECT_EQ(Read(QStringLiteral("K"), QStringLiteral("other")), QStringLiteral("other"));
    // A stored empty value is a value, not a missing key.
    Write(QStringLiteral("empty"), QString());
    EXPECT_EQ(Read(QStringLiteral("empty"), QStringLiteral("dflt")), QString());
}

TEST_F(SettingsTest, UnreadableStoreSaysWhyAndNeverGivesTheDefault) {
    // A folder without the databases does not start, and nothing is created in it.
    QTemporaryDir empty;
    // Start returns just a null pointer on failure; the cause arrives through this out parameter.
    StartupResult startup;
    EXPECT_EQ(AppContext::Start(empty.path(), &startup), nullptr);
    EXPECT_EQ(startup.outcome, StartupOutcome::ConnectFailed);
    EXPECT_FALSE(QFile::exists(empty.filePath(QStringLiteral("cominfo.jdb"))));
    EXPECT_FALSE(QFile::exists(empty.filePath(QStringLiteral("main.jdb"))));

    // A settings table that cannot be read: reads, writes and the start-up read fail with the
    // file and the reason; no default stands in for the value.
    ASSERT_TRUE(folder_.execCominfo(QStringLiteral("DROP TABLE XTCS")));
    // The fallback "10" is a plausible value, so a read that hid the error would look like a
    // success. The test therefore checks the status and not the text.
    const Result<QString> read =
        ReadXTCS(store().settings(), QStringLiteral("MaxThread"), QStringLiteral("10"));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.status().file(), store().companyFile());
    EXPECT_TRUE(read.status().reason().contains(QStringLiteral("XTCS")))
        << read.status().message().toStdString();
    const Status written = WriteXTCS(store().settings(), QStringLiteral("MaxThread"), QStringLiteral("3"));
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(written.file(), store().companyFile());
    // Loading after the failed write also shows that the write did not bring the table back.
    const Result<SettingsValues> loaded = LoadSettings(store(), deployment());
    EXPECT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.status().file(), store().companyFile());
}

TEST_F(SettingsTest, FreshStoreGivesTheDefaults) {
    // Shipped rows would hide the defaults: AutoGJTX ships as "0", yet its default, checked below,
    // is on.
    ClearStore();
    const SettingsValues s = Load();
    EXPECT_EQ(s.maxThread, 10);
    EXPECT_EQ(s.maxSearch, 5);
    EXPECT_EQ(s.searchTimeOut, 30);
    EXPECT_FALSE(s.qyslxz);
    EXPECT_EQ(s.searchSLXZ, 100);
    EXPECT_EQ(s.searchTopSecond, 20);
    // The stored setting is an index that selects the count on the next line: index 2 gives 200.
    EXPECT_EQ(s.autoSaveIndex, 2);
    EXPECT_EQ(s.autoSaveCount, 200);
    EXPECT_EQ(s.maxPerPage, 200);
    EXPECT_FALSE(s.pory);
    EXPECT_TRUE(s.autoGJTX);
    EXPECT_EQ(s.autoGJIndex, 0);
    EXPECT_FALSE(s.teskAuto);
    EXPECT_FALSE(s.teskAutoEnd);
    EXPECT_EQ(s.teskStartTime, QTime(5, 0, 0));
    EXPECT_EQ(s.teskEndTime, QTime(5, 0, 0));
    EXPECT_EQ(s.teskAutoZone, QStringLiteral("1,2,3,4,5,6,7,"));
    EXPECT_EQ(s.teskEngineId, QString());
    EXPECT_EQ(s.exportFormat, Q("<邮件地址>"));
    EXPECT_EQ(s.lastKey, QString());
    EXPECT_EQ(s.maxPageMB, 16);
    EXPECT_EQ(s.hostConnections, 0);  // no limit
    EXPECT_EQ(s.hostPauseMs, 0);
    EXPECT_EQ(Read(QStringLiteral("AutoStart"), SettingDefault(QStringLiteral("AutoStart"), deployment())),
              QStringLiteral("0"));
}

// A new data folder does nothing to the computer after a search; a folder made before the shipped
// row existed (no row) keeps reading the key's default, and a stored choice stays.
TEST_F(SettingsTest, ANewInstallationShipsThePowerActionOff) {
    EXPECT_EQ(Read(QStringLiteral("AutoGJTX"), QStringLiteral("<none>")), QStringLiteral("0"));
    EXPECT_FALSE(Load().autoGJTX);

    ASSERT_TRUE(folder_.execCominfo(QStringLiteral("DELETE FROM XTCS WHERE CSMC='AutoGJTX'")));
    EXPECT_TRUE(Load().autoGJTX);

    Write(QStringLiteral("AutoGJTX"), QStringLiteral("1"));
    // Installing over an existing folder must keep its database. Had the shipped one replaced it,
    // AutoGJTX would be "0" again and the last check would fail.
    const InstallResult again = InstallShippedFiles(folder_.path());
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_TRUE(again.kept.contains(QStringLiteral("cominfo.jdb")));
    EXPECT_TRUE(Load().autoGJTX);
}

// One stored text and the check of the field it ends up in. The label becomes part of the test
// name, so it must be unique within the suite and made of letters and digits.
struct ParseCase {
    const char* key;
    const char* stored;
    std::function<void(const SettingsValues&)> check;
    const char* label;
};

class SettingsParseTest : public SettingsTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(SettingsParseTest, StoredTextReadsByTheKeysRule) {
    const ParseCase& c = GetParam();
    // Only this key is written; the other settings keep what the new folder gives them.
    Write(Q(c.key), Q(c.stored));
    c.check(Load());
}

// Number keys follow two rules. AutoGJIndex, SearchTimeOut and SearchSLXZ collect the digits and
// skip the rest, so "1,000" gives 1000; no digits, or a number too large, gives 1. The others need
// the whole trimmed text to be a number, so "7x" falls back to 10. A flag is on only for "1" after
// trimming. A stored empty text is not a missing key: it turns AutoGJTX off although its default
// is on.
INSTANTIATE_TEST_SUITE_P(
    Store, SettingsParseTest,
    ::testing::Values(
        ParseCase{"AutoGJIndex", "x", [](auto& s) { EXPECT_EQ(s.autoGJIndex, 1); }, "DigitsNoneIsOne"},
        ParseCase{"AutoGJIndex", "3", [](auto& s) { EXPECT_EQ(s.autoGJIndex, 3); }, "DigitsPlain"},
        ParseCase{"MaxThread", "abc", [](auto& s) { EXPECT_EQ(s.maxThread, 10); }, "IntegerFallsBack"},
        ParseCase{"MaxThread", " 7 ", [](auto& s) { EXPECT_EQ(s.maxThread, 7); }, "IntegerTrimmed"},
        ParseCase{"MaxThread", "7x", [](auto& s) { EXPECT_EQ(s.maxThread, 10); }, "IntegerWithTail"},
        ParseCase{"MaxPerPage", "", [](auto& s) { EXPECT_EQ(s.maxPerPage, 200); }, "IntegerEmpty"},
        ParseCase{"SearchTimeOut", "30s", [](auto& s) { EXPECT_EQ(s.searchTimeOut, 30); }, "DigitsWithUnit"},
        ParseCase{"SearchTimeOut", "", [](auto& s) { EXPECT_EQ(s.searchTimeOut, 1); }, "DigitsEmptyIsOne"},
        ParseCase{"SearchSLXZ", "1,000", [](auto& s) { EXPECT_EQ(s.searchSLXZ, 1000); }, "DigitsSkipComma"},
        ParseCase{"SearchSLXZ", "99999999999", [](auto& s) { EXPECT_EQ(s.searchSLXZ, 1); }, "DigitsOverflow"},
        ParseCase{"AutoSave", "5", [](auto& s) { EXPECT_EQ(s.autoSaveCount, 800); }, "AutoSaveIndex"},
        ParseCase{"AutoSave", "0", [](auto& s) { EXPECT_EQ(s.autoSaveCount, 0); }, "AutoSaveNoLimit"},
        ParseCase{"AutoSave", "9", [](auto& s) { EXPECT_EQ(s.autoSaveCount, 200); }, "AutoSaveOutOfRange"},
        ParseCase{"AutoSave", "x", [](auto& s) { EXPECT_EQ(s.autoSaveCount, 200); }, "AutoSaveNotANumber"},
        ParseCase{"Pory", "yes", [](auto& s) { EXPECT_FALSE(s.pory); }, "FlagOnlyOne"},
        ParseCase{"Pory", "1", [](auto& s) { EXPECT_TRUE(s.pory); }, "FlagOne"},
        ParseCase{"AutoGJTX", "", [](auto& s) { EXPECT_FALSE(s.autoGJTX); }, "StoredEmptyFlagIsOff"},
        ParseCase{"QYSLXZ", " 1 ", [](auto& s) { EXPECT_TRUE(s.qyslxz); }, "FlagTrimmed"},
        ParseCase{"TeskStartTime", "23:30:15", [](auto& s) { EXPECT_EQ(s.teskStartTime, QTime(23, 30, 15)); },
                  "Time"},
        ParseCase{"TeskEndTime", "7:05", [](auto& s) { EXPECT_EQ(s.teskEndTime, QTime(7, 5)); },
                  "TimeNoSeconds"},
        ParseCase{"TeskEndTime", "25:00:00", [](auto& s) { EXPECT_EQ(s.teskEndTime, QTime(5, 0)); },
                  "TimeInvalid"},
        ParseCase{"TeskAutoZone", "", [](auto& s) { EXPECT_EQ(s.teskAutoZone, QString()); }, "NoWeekday"},
        ParseCase{"lastKey", "  五金  ", [](auto& s) { EXPECT_EQ(s.lastKey, Q("五金")); }, "TextTrimmed"},
        ParseCase{"MaxPageMB", "64", [](auto& s) { EXPECT_EQ(s.maxPageMB, 64); }, "PageCap"},
        ParseCase{"MaxPageMB", "lots", [](auto& s) { EXPECT_EQ(s.maxPageMB, 16); }, "PageCapFallsBack"},
        ParseCase{"HostConnections", "2", [](auto& s) { EXPECT_EQ(s.hostConnections, 2); },
                  "HostConnections"},
        ParseCase{"HostPauseMs", "1500", [](auto& s) { EXPECT_EQ(s.hostPauseMs, 1500); }, "HostPause"},
        ParseCase{"HostPauseMs", "1.5s", [](auto& s) { EXPECT_EQ(s.hostPauseMs, 0); }, "HostPauseFallsBack"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.label); });

TEST_F(SettingsTest, EveryKeyHasItsDefault) {
    struct Case {
        const char* key;
        const char* value;
        // Needed because an empty default is ambiguous: maxpagecs is a key whose default is empty,
        // while Nope is no key at all. The entry "maxthread" shows that case matters.
        bool known;
    };
    for (const Case& c :
         {Case{"MaxThread", "10", true}, Case{"MaxSearch", "5", true}, Case{"SearchTimeOut", "30", true},
          Case{"AutoSave", "2", true}, Case{"TeskStartTime", "5:00:00", true}, Case{"SoftVer", "3.4", true},
          Case{"tipTop", "10", true}, Case{"fontcolor", "white", true}, Case{"yhSMailType", "0", true},
          Case{"maxpagecs", "", true}, Case{"showfield", "", true}, Case{"MaxPageMB", "16", true},
          Case{"HostConnections", "0", true}, Case{"HostPauseMs", "0", true}, Case{"maxthread", "", false},
          Case{"Nope", "", false}}) {
        // Starts as the opposite of the expected answer, so the check fails if SettingDefault
        // leaves the flag untouched.
        bool known = !c.known;
        EXPECT_EQ(SettingDefault(Q(c.key), deployment(), &known), Q(c.value)) << c.key;
        EXPECT_EQ(known, c.known) << c.key;
    }
}

// ---------------------------------------------------------------------------------------------
// Deployment settings.

TEST_F(SettingsTest, ShippedDeploymentFileIsComplete) {
    const DeploymentSettings& d = deployment();
    ASSERT_EQ(d.engineTemplateKey.size(), 16u);
    // The cast matters because isxdigit is undefined for negative values, which a plain char can
    // hold.
    for (char c : d.engineTemplateKey)
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << c;
    EXPECT_EQ(d.productTitle, QStringLiteral("Torvane"));
    EXPECT_FALSE(d.updateServer.endsWith(QLatin1Char('/')));
    // With a single server configured, the list holds just that one.
    EXPECT_EQ(d.updateServers, QStringList{d.updateServer});
    EXPECT_EQ(d.probeUrls.size(), 2);
    EXPECT_FALSE(d.homePage.isEmpty());
}

TEST_F(SettingsTest, DeploymentValuesAndTheMailPreset) {
    QFile f(folder_.file(QStringLiteral("deployment.ini")));
    // Truncate drops the shipped content, so a key not written below is really absent from the
    // file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(
        "[deployment]\nProductTitle=Own Title\nUpdateServer=http://u.example/up/, http://v.example:81\n"
        "ProbeUrls=http://a.example/, http://b.example/, http://c.example/\n"
        "OwnMailHost=smtp.example\nOwnMailUser=me@example\nPublisherMail=a@b, c@d\n");
    // Closing flushes the buffered text to disk before the next start reads it.
    f.close();
    // The deployment is read at start.
    ASSERT_NE(folder_.open(), nullptr) << folder_.lastStartup().message.toStdString();
    const DeploymentSettings& d = deployment();
    EXPECT_EQ(d.productTitle, QStringLiteral("Own Title"));
    // The first entry of the list becomes updateServer, with its trailing slash cut; the blank
    // after the comma is dropped from the second entry.
    EXPECT_EQ(d.updateServer, QStringLiteral("http://u.example/up"));
    EXPECT_EQ(d.updateServers,
              (QStringList{QStringLiteral("http://u.example/up"), QStringLiteral("http://v.example:81")}));
    EXPECT_EQ(d.probeUrls.size(), 3);
    // Unlike the server and probe lists, this value stays one text with its comma.
    EXPECT_EQ(d.publisherMail, QStringLiteral("a@b, c@d"));
    // The rewritten file has no such key, and no default fills it in.
    EXPECT_TRUE(d.engineTemplateKey.empty());
    // The second preset fills the own-account settings while they are missing.
    EXPECT_EQ(Read(QStringLiteral("yhSMailHost"), SettingDefault(QStringLiteral("yhSMailHost"), d)),
              QStringLiteral("smtp.example"));
    // The preset is just the fallback passed to Read, so a stored row wins over it.
    Write(QStringLiteral("yhSMailHost"), QStringLiteral("mine.example"));
    EXPECT_EQ(Read(QStringLiteral("yhSMailHost"), SettingDefault(QStringLiteral("yhSMailHost"), d)),
              QStringLiteral("mine.example"));
    // Without the file: local defaults.
    ASSERT_TRUE(QFile::remove(folder_.file(QStringLiteral("deployment.ini"))));
    // A missing deployment file does not stop the start, whereas missing databases do.
    ASSERT_NE(folder_.open(), nullptr) << folder_.lastStartup().message.toStdString();
    EXPECT_EQ(deployment().productTitle, QStringLiteral("Torvane"));
    EXPECT_FALSE(deployment().probeUrls.isEmpty());
    EXPECT_EQ(ReadDeploymentSettings(folder_.path()).productTitle, QStringLiteral("Torvane"));
}

}  // namespace
}  // namespace torvane

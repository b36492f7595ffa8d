// Settings store: ReadXTCS/WriteXTCS, the defaults of a fresh store, the parse rules of the keys,
// and the deployment settings file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <functional>

#include "store/database.h"
#include "store/install.h"
#include "store/settings.h"
#include "store/startup.h"
#include "util/datafolder.h"
#include "util/deployment.h"

namespace torvane {
namespace {

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("TORVANE_SHARE_DIR",
                QDir::cleanPath(QStringLiteral(TORVANE_BIN_DIR "/../share")).toLocal8Bit());
        SetDataFolder(dir_.path());
        ASSERT_TRUE(InstallShippedFiles(dir_.path()).ok);
        ReloadDeployment();
        ASSERT_TRUE(ConnectDatabases());
        Settings() = SettingsValues{};
    }
    void TearDown() override {
        CloseThreadConnections();
        SetDataFolder(QString());
        ReloadDeployment();
    }
    // A store without any of the settings keys.
    void ClearStore() {
        QSqlQuery q(Database(DbFile::Cominfo));
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM XTCS")));
    }
    int RowsNamed(const QString& name) {
        QSqlQuery q(Database(DbFile::Cominfo));
        q.prepare(QStringLiteral("SELECT count(*) FROM XTCS WHERE CSMC=:n"));
        q.bindValue(QStringLiteral(":n"), name);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }

    QTemporaryDir dir_;
};

TEST_F(SettingsTest, ReadAndWriteByName) {
    EXPECT_EQ(ReadXTCS(QStringLiteral("nosuch"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    WriteXTCS(QStringLiteral("k"), QStringLiteral("  padded value \t"));
    EXPECT_EQ(ReadXTCS(QStringLiteral("k"), QStringLiteral("dflt")), QStringLiteral("padded value"));
    WriteXTCS(QStringLiteral("k"), Q("it's 中文; DROP TABLE XTCS"));
    EXPECT_EQ(ReadXTCS(QStringLiteral("k"), QString()), Q("it's 中文; DROP TABLE XTCS"));
    EXPECT_EQ(RowsNamed(QStringLiteral("k")), 1);
    // Names are compared exactly.
    EXPECT_EQ(ReadXTCS(QStringLiteral("K"), QStringLiteral("other")), QStringLiteral("other"));
    // A stored empty value is a value, not a missing key.
    WriteXTCS(QStringLiteral("empty"), QString());
    EXPECT_EQ(ReadXTCS(QStringLiteral("empty"), QStringLiteral("dflt")), QString());
}

TEST_F(SettingsTest, UnreadableStoreGivesEmptyTextNotTheDefault) {
    QTemporaryDir empty;
    SetDataFolder(empty.path());
    EXPECT_FALSE(ConnectDatabases());
    EXPECT_EQ(ReadXTCS(QStringLiteral("MaxThread"), QStringLiteral("10")), QString());
    WriteXTCS(QStringLiteral("MaxThread"), QStringLiteral("3"));  // swallowed
    EXPECT_FALSE(QFile::exists(empty.filePath(QStringLiteral("cominfo.jdb"))));
}

TEST_F(SettingsTest, FreshStoreGivesTheDefaults) {
    ClearStore();
    Settings().maxThread = 99;  // LoadSettings replaces whatever was in memory
    LoadSettings();
    const SettingsValues& s = Settings();
    EXPECT_EQ(s.maxThread, 10);
    EXPECT_EQ(s.maxSearch, 5);
    EXPECT_EQ(s.searchTimeOut, 30);
    EXPECT_FALSE(s.qyslxz);
    EXPECT_EQ(s.searchSLXZ, 100);
    EXPECT_EQ(s.searchTopSecond, 20);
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
    EXPECT_EQ(s.hostConnections, 0);  // as many as MaxThread
    EXPECT_EQ(s.hostPauseMs, 0);
    EXPECT_EQ(ReadXTCS(QStringLiteral("AutoStart"), SettingDefault(QStringLiteral("AutoStart"))),
              QStringLiteral("0"));
}

struct ParseCase {
    const char* key;
    const char* stored;
    std::function<void(const SettingsValues&)> check;
    const char* label;
};

class SettingsParseTest : public SettingsTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(SettingsParseTest, StoredTextReadsByTheKeysRule) {
    const ParseCase& c = GetParam();
    WriteXTCS(Q(c.key), Q(c.stored));
    LoadSettings();
    c.check(Settings());
}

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
        bool known;
    };
    for (const Case& c :
         {Case{"MaxThread", "10", true}, Case{"MaxSearch", "5", true}, Case{"SearchTimeOut", "30", true},
          Case{"AutoSave", "2", true}, Case{"TeskStartTime", "5:00:00", true}, Case{"SoftVer", "3.4", true},
          Case{"tipTop", "10", true}, Case{"fontcolor", "white", true}, Case{"yhSMailType", "0", true},
          Case{"maxpagecs", "", true}, Case{"showfield", "", true}, Case{"MaxPageMB", "16", true},
          Case{"HostConnections", "0", true}, Case{"HostPauseMs", "0", true}, Case{"maxthread", "", false},
          Case{"Nope", "", false}}) {
        bool known = !c.known;
        EXPECT_EQ(SettingDefault(Q(c.key), &known), Q(c.value)) << c.key;
        EXPECT_EQ(known, c.known) << c.key;
    }
}

// ---------------------------------------------------------------------------------------------
// Deployment settings.

TEST_F(SettingsTest, ShippedDeploymentFileIsComplete) {
    const DeploymentSettings& d = Deployment();
    ASSERT_EQ(d.engineTemplateKey.size(), 16u);
    for (char c : d.engineTemplateKey)
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << c;
    EXPECT_EQ(d.productTitle, QStringLiteral("Torvane"));
    EXPECT_TRUE(d.updateServer.endsWith(QLatin1Char('/')));
    EXPECT_EQ(d.probeUrls.size(), 2);
    EXPECT_FALSE(d.homePage.isEmpty());
}

TEST_F(SettingsTest, DeploymentValuesAndTheMailPreset) {
    QFile f(dir_.filePath(QStringLiteral("deployment.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(
        "[deployment]\nProductTitle=Own Title\nUpdateServer=http://u.example/up\n"
        "ProbeUrls=http://a.example/, http://b.example/, http://c.example/\n"
        "OwnMailHost=smtp.example\nOwnMailUser=me@example\nPublisherMail=a@b, c@d\n");
    f.close();
    ReloadDeployment();
    const DeploymentSettings& d = Deployment();
    EXPECT_EQ(d.productTitle, QStringLiteral("Own Title"));
    EXPECT_EQ(d.updateServer, QStringLiteral("http://u.example/up/"));
    EXPECT_EQ(d.probeUrls.size(), 3);
    EXPECT_EQ(d.publisherMail, QStringLiteral("a@b, c@d"));
    EXPECT_TRUE(d.engineTemplateKey.empty());
    // The second preset fills the own-account settings while they are missing.
    EXPECT_EQ(ReadXTCS(QStringLiteral("yhSMailHost"), SettingDefault(QStringLiteral("yhSMailHost"))),
              QStringLiteral("smtp.example"));
    WriteXTCS(QStringLiteral("yhSMailHost"), QStringLiteral("mine.example"));
    EXPECT_EQ(ReadXTCS(QStringLiteral("yhSMailHost"), SettingDefault(QStringLiteral("yhSMailHost"))),
              QStringLiteral("mine.example"));
    // Without the file: local defaults.
    QFile::remove(dir_.filePath(QStringLiteral("deployment.ini")));
    ReloadDeployment();
    EXPECT_EQ(Deployment().productTitle, QStringLiteral("Torvane"));
    EXPECT_FALSE(Deployment().probeUrls.isEmpty());
}

}  // namespace
}  // namespace torvane

// Keeping current: signed files, Update.ini and the version check's rule, and program packages
// installed only when they are signed, safe and whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sstream>
#include <vector>

#include "cli/cli.h"
#include "support/update_packages.h"
#include "update/inifile.h"
#include "update/package.h"
#include "update/signing.h"
#include "update/versioncheck.h"
#include "util/text.h"

namespace torvane::update {
namespace {

using testing::ReadAll;
using testing::WriteFile;
using testing::WriteZip;
using testing::ZipEntry;

// Runs signing, Update.ini, the version check and package installs on real files in temporary
// folders. Signing makes a fresh key pair before a test, and Packages adds a program folder with
// two old files to compare against afterwards. A package has to be written first, then signed,
// then installed, because a signature covers the exact bytes of the file and is kept beside it
// with ".sig" added. VersionCheck fixes the clock and records the addresses asked for, with
// Update.ini carrying the state from one check to the next. The last test makes a key and a
// signature through the command line.
class Signing : public ::testing::Test {
protected:
    void SetUp() override {
        const auto key = GenerateSigningKey(dir_.filePath(QStringLiteral("keys")));
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the key
        // without checking it again.
        ASSERT_TRUE(key.ok()) << key.status().message().toStdString();
        // Key generation returns the public key as base64 text, while verification takes the raw
        // bytes.
        publicKey_ = *PublicKeyFromBase64(*key);
        keyFile_ = dir_.filePath(QStringLiteral("keys/update-signing.key"));
    }
    // The folder is deleted with its contents when the fixture goes. As gtest builds a new fixture
    // for each test, keys and files are not shared between tests.
    QTemporaryDir dir_;
    QByteArray publicKey_;
    QString keyFile_;
};

TEST_F(Signing, KeyFileIsPrivateAndNeverReplaced) {
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(keyFile_).constData(), &st), 0);
    // The mask keeps the permission bits and drops the file type. 0600 lets the owner read and
    // write and gives nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray before = ReadAll(keyFile_);
    // The same folder as in SetUp, so the key file already exists. A new key in its place would
    // make signatures that the public key already handed out does not verify.
    const auto again = GenerateSigningKey(dir_.filePath(QStringLiteral("keys")));
    EXPECT_FALSE(again.ok());
    EXPECT_EQ(ReadAll(keyFile_), before);
}

TEST_F(Signing, OnlyTheSignedBytesAndKeyVerify) {
    const QString file = dir_.filePath(QStringLiteral("list.txt"));
    ASSERT_TRUE(WriteFile(file, "[1.xml]\r\nLastUpdate=2024-5-1\r\n"));
    EXPECT_FALSE(VerifySignedFile(file, publicKey_).ok());  // not signed yet
    ASSERT_TRUE(SignFile(file, keyFile_).ok());
    EXPECT_TRUE(VerifySignedFile(file, publicKey_).ok());

    // Another key pair's public key.
    const auto other = GenerateSigningKey(dir_.filePath(QStringLiteral("other")));
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(VerifySignedFile(file, *PublicKeyFromBase64(*other)).ok());
    EXPECT_FALSE(VerifySignedFile(file, QByteArray()).ok());  // no key set

    QByteArray bytes = ReadAll(file);
    // Index 3 of "[1.xml]" is the x, so the section becomes "[1.Xml]". The length stays the same
    // and the signature file is untouched: the change of one letter is what must be noticed.
    bytes[3] = 'X';
    ASSERT_TRUE(WriteFile(file, bytes));
    const Status tampered = VerifySignedFile(file, publicKey_);
    EXPECT_FALSE(tampered.ok());
    // The status names the file that failed, so a caller can report it.
    EXPECT_EQ(tampered.file(), file);

    ASSERT_TRUE(WriteFile(file + QStringLiteral(".sig"), "not base64 at all\n"));
    EXPECT_FALSE(VerifySignedFile(file, publicKey_).ok());
    EXPECT_FALSE(PublicKeyFromBase64(QStringLiteral("c2hvcnQ=")).ok());
}

TEST(UpdateIni, KeepsWhatItDoesNotChange) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Update.ini"));
    // The comment, the blank line, the second section and the CR LF line ends are there to be
    // preserved. The comparison after writing covers the whole file.
    ASSERT_TRUE(WriteFile(
        path, "; shipped\r\n[main]\r\ntitle=名录搜索\r\nLastUpdate=2005-1-1\r\n\r\n[other]\r\nx=1\r\n"));
    auto ini = IniFile::Read(path);
    ASSERT_TRUE(ini.ok());
    // Section and key names are found whatever their case.
    EXPECT_EQ(ini->value(QStringLiteral("MAIN"), QStringLiteral("lastupdate")), QStringLiteral("2005-1-1"));
    // The third argument is returned when the key is missing.
    EXPECT_EQ(ini->value(QStringLiteral("main"), QStringLiteral("LastCheck"), QStringLiteral("d")),
              QStringLiteral("d"));
    ini->setValue(QStringLiteral("main"), QStringLiteral("LastUpdate"), QStringLiteral("2026-12-18"));
    // A key new to its section goes after the section's last key and before the blank line, so it
    // does not slip into [other]. The existing LastUpdate is replaced where it stands, and the
    // unknown section [new] is added at the end.
    ini->setValue(QStringLiteral("main"), QStringLiteral("LastCheck"), QStringLiteral("2026-12-18 06:00"));
    ini->setValue(QStringLiteral("new"), QStringLiteral("k"), QStringLiteral("v"));
    ASSERT_TRUE(ini->Write(path).ok());
    EXPECT_EQ(QString::fromUtf8(ReadAll(path)),
              QStringLiteral(
                  "; shipped\r\n[main]\r\ntitle=名录搜索\r\nLastUpdate=2026-12-18\r\nLastCheck=2026-12-18 "
                  "06:00\r\n\r\n[other]\r\nx=1\r\n[new]\r\nk=v\r\n"));
    // Sections are listed in file order, with the added one last.
    EXPECT_EQ(ini->sections(),
              (QStringList{QStringLiteral("main"), QStringLiteral("other"), QStringLiteral("new")}));

    // A list written in GBK by an older server reads as well.
    ASSERT_TRUE(WriteFile(
        path, QByteArray::fromStdString(Utf8ToGbk("[引擎1.xml]\r\nLastUpdate=2024-5-1 8:00:00\r\n"))));
    ini = IniFile::Read(path);
    ASSERT_TRUE(ini.ok());
    // The Chinese section name is what would come out garbled if the GBK bytes were read as UTF-8.
    EXPECT_EQ(ini->sections(), QStringList{QStringLiteral("引擎1.xml")});
    EXPECT_FALSE(IniFile::Read(dir.path()).ok());  // a folder
}

TEST(VersionReply, DatesAndMarkers) {
    EXPECT_EQ(ParseDate(QStringLiteral("2005-1-1")), QDate(2005, 1, 1));
    EXPECT_EQ(ParseDate(QStringLiteral("2024/05/01")), QDate(2024, 5, 1));
    // February 2024 has 29 days. The date is refused and not carried over into March.
    EXPECT_EQ(ParseDate(QStringLiteral("2024-2-30")), std::nullopt);
    EXPECT_EQ(ParseDate(QStringLiteral("yesterday")), std::nullopt);
    // A date without a time means midnight at its start.
    EXPECT_EQ(ParseDateTime(QStringLiteral("2008-6-13")), QDateTime(QDate(2008, 6, 13), QTime(0, 0)));
    EXPECT_EQ(ParseDateTime(QStringLiteral("2024-05-01 10:30")), QDateTime(QDate(2024, 5, 1), QTime(10, 30)));
    EXPECT_EQ(ParseDateTime(QStringLiteral("2024-5-1 8:05:09")),
              QDateTime(QDate(2024, 5, 1), QTime(8, 5, 9)));
    EXPECT_EQ(ParseDateTime(QStringLiteral("2024-05-01 25:00")), std::nullopt);

    // The two dates sit in HTML comments, the release between "date" and "Main", the engine data
    // between "SJStart" and "SjEnd". They are read independently, so a reply may carry just one of
    // them.
    const VersionReply both = ParseVersionReply(QStringLiteral(
        "<html><!--date2026-12-1Main --><p>新版本</p><!--SJStart2026-12-10 08:30:00SjEnd --></html>"));
    EXPECT_EQ(both.release, QDate(2026, 12, 1));
    EXPECT_EQ(both.engineData, QDateTime(QDate(2026, 12, 10), QTime(8, 30)));
    const VersionReply releaseOnly = ParseVersionReply(QStringLiteral("<!--date2026-12-1Main -->"));
    EXPECT_EQ(releaseOnly.release, QDate(2026, 12, 1));
    EXPECT_EQ(releaseOnly.engineData, std::nullopt);
    // A marker whose text is no date gives the same result as a missing marker.
    EXPECT_EQ(ParseVersionReply(QStringLiteral("<!--datesoonMain -->")).release, std::nullopt);
}

class VersionCheck : public ::testing::Test {
protected:
    // Writes Update.ini anew, dropping whatever an earlier check stored. Times are kept to the
    // minute, and LastDataUpdate stays at midnight on 2026-12-1, the date that engine data has to
    // beat.
    void SetLastCheck(const QDateTime& when, const char* lastUpdate = "2026-12-1") {
        ASSERT_TRUE(WriteFile(
            ini(), QStringLiteral("[main]\r\nLastUpdate=%1\r\nLastDataUpdate=2026-12-1 "
                                  "00:00:00\r\nLastCheck=%2\r\n")
                       .arg(QLatin1String(lastUpdate), when.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                       .toUtf8()));
    }
    // The result has three levels: an error, success without a value when the server was not
    // asked, and success with news when it was, even if nothing is new.
    Result<std::optional<VersionNews>> Check(const QString& reply) {
        return CheckNewVersion(
            dir_.path(), QStringLiteral("http://127.0.0.1:9"), QStringLiteral("Velmora"),
            [&](const QString& url) -> std::optional<QString> {
                // Recorded before the answer, so an attempt on an unreachable server is logged as
                // well. A null reply plays that server.
                urls_ << url;
                return reply.isNull() ? std::nullopt : std::optional<QString>(reply);
            },
            now_);
    }
    QString ini() const { return dir_.filePath(QStringLiteral("Update.ini")); }
    QTemporaryDir dir_;
    // A fixed clock makes the twelve-hour limit exact and the stored LastCheck predictable.
    QDateTime now_{QDate(2026, 12, 18), QTime(6, 0)};
    QStringList urls_;
};

TEST_F(VersionCheck, AskedAtMostEveryTwelveHours) {
    // Eleven hours before 06:00 on the 18th is 19:00 on the 17th, still within the twelve hours.
    // The reply below would announce a newer release, so getting no news proves that it was not
    // read.
    SetLastCheck(now_.addSecs(-11 * 3600));
    const QByteArray before = ReadAll(ini());
    auto news = Check(QStringLiteral("<!--date2026-12-17Main -->"));
    ASSERT_TRUE(news.ok());
    EXPECT_FALSE(news->has_value());
    EXPECT_TRUE(urls_.isEmpty());
    // LastCheck must stay as it was when nothing is asked. If it moved forward at each attempt, a
    // program started often enough would keep putting off the check.
    EXPECT_EQ(ReadAll(ini()), before);

    // Thirteen hours back is 17:00 on the 17th, so the check is due again.
    SetLastCheck(now_.addSecs(-13 * 3600));
    news = Check(QStringLiteral("<!--date2026-12-17Main -->"));
    ASSERT_TRUE(news.ok() && news->has_value());
    EXPECT_EQ(urls_, QStringList{QStringLiteral("http://127.0.0.1:9/Update/getver.asp?soft=Velmora")});
    // The release of 2026-12-17 is later than the stored LastUpdate of 2026-12-1.
    EXPECT_TRUE((*news)->newRelease);
    EXPECT_FALSE((*news)->newEngineData);  // only the release marker
    auto written = IniFile::Read(ini());
    EXPECT_EQ(written->value(QStringLiteral("main"), QStringLiteral("LastCheck")),
              QStringLiteral("2026-12-18 06:00"));
}

TEST_F(VersionCheck, NoNewsWithoutALaterDateOrAReply) {
    SetLastCheck(QDateTime(QDate(2005, 1, 1), QTime(0, 0)), "2026-12-17");
    // The engine data of 2026-12-2 9:00 is later than the stored midnight of 2026-12-1, while the
    // release date equals LastUpdate. The two comparisons do not affect each other.
    auto news = Check(QStringLiteral("<!--date2026-12-17Main --><!--SJStart2026-12-2 9:00SjEnd -->"));
    ASSERT_TRUE(news.ok() && news->has_value());
    EXPECT_FALSE((*news)->newRelease);  // the same day as LastUpdate
    EXPECT_TRUE((*news)->newEngineData);

    SetLastCheck(QDateTime(QDate(2005, 1, 1), QTime(0, 0)));
    news = Check(QString());  // the server cannot be reached
    ASSERT_TRUE(news.ok() && news->has_value());
    EXPECT_FALSE((*news)->newRelease || (*news)->newEngineData);
    // A failed attempt counts as a check too: LastCheck is written, so the next question comes
    // twelve hours later and not at the next start.
    EXPECT_EQ(IniFile::Read(ini())->value(QStringLiteral("main"), QStringLiteral("LastCheck")),
              QStringLiteral("2026-12-18 06:00"));
}

class Packages : public Signing {
protected:
    void SetUp() override {
        // Must run first: it creates the keys that the packages are signed with.
        Signing::SetUp();
        program_ = dir_.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(program_));
        // The old contents are what ExpectUnchanged compares with, so the two places have to
        // change together.
        ASSERT_TRUE(WriteFile(Program("torvane"), "old torvane"));
        ASSERT_TRUE(WriteFile(Program("update"), "old update"));
        package_ = dir_.filePath(QStringLiteral("update/Velmora.zip"));
        ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("update"))));
    }
    QString Program(const char* name) const { return QDir(program_).filePath(QLatin1String(name)); }
    // Passes the folder that holds the package as the place for the work, and the updater's file
    // name, by which the outcome can tell that the updater itself was replaced.
    Result<InstallOutcome> Install() {
        return InstallPackage(package_, publicKey_, dir_.filePath(QStringLiteral("update")), program_,
                              QStringLiteral("update"));
    }
    void ExpectUnchanged() {
        EXPECT_EQ(ReadAll(Program("torvane")), QByteArray("old torvane"));
        EXPECT_EQ(ReadAll(Program("update")), QByteArray("old update"));
        // Hidden files are counted as well, so a temporary or backup file left beside the two
        // programs shows up.
        EXPECT_EQ(QDir(program_).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
    QString program_;
    QString package_;
};

TEST_F(Packages, ASignedPackageReplacesItsFilesTheUpdaterToo) {
    // The first two entries carry mode 0755, which must reach the installed files. The third lies
    // in a folder that does not exist yet and has to be created.
    ASSERT_TRUE(WriteZip(package_, {{"torvane", "new torvane", S_IFREG | 0755},
                                    {"update", "new update", S_IFREG | 0755},
                                    {"share/help/index.html", "<html></html>"}}));
    ASSERT_TRUE(SignFile(package_, keyFile_).ok());
    const auto outcome = Install();
    ASSERT_TRUE(outcome.ok()) << outcome.status().message().toStdString();
    // Names are listed in package order. The help page is among them although there was no earlier
    // file to replace.
    EXPECT_EQ(outcome->replaced, (QStringList{QStringLiteral("torvane"), QStringLiteral("update"),
                                              QStringLiteral("share/help/index.html")}));
    EXPECT_TRUE(outcome->failed.isEmpty());
    EXPECT_TRUE(outcome->replacesUpdater);
    EXPECT_EQ(ReadAll(Program("torvane")), QByteArray("new torvane"));
    EXPECT_EQ(ReadAll(Program("update")), QByteArray("new update"));
    EXPECT_TRUE(QFileInfo(Program("torvane")).isExecutable());
    EXPECT_EQ(ReadAll(Program("share/help/index.html")), QByteArray("<html></html>"));
    // No unpacking folder may remain once the install is done.
    EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("update"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(Packages, RefusedPackagesChangeNothing) {
    // Apart from the first, the cases are validly signed, so it is the entries that must cause the
    // refusal. In "outside" a good entry comes before the bad one: torvane must stay old, which
    // means the entries are checked before the first file is replaced. The data of a link entry is
    // its target.
    const struct {
        const char* name;
        std::vector<ZipEntry> entries;
        bool sign;
        const char* reason;
    } cases[] = {
        {"unsigned", {{"torvane", "evil"}}, false, "not signed"},
        {"outside", {{"torvane", "new"}, {"../x", "evil"}}, true, "outside the program folder"},
        {"absolute", {{"/etc/x", "evil"}}, true, "outside the program folder"},
        {"link", {{"torvane", "/etc/passwd", S_IFLNK | 0777}}, true, "a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteZip(package_, c.entries));
        // The cases share one path. A signature left from an earlier case would get an unsigned
        // package refused for another reason than the one expected.
        QFile::remove(package_ + QStringLiteral(".sig"));
        if (c.sign) {
            ASSERT_TRUE(SignFile(package_, keyFile_).ok());
        }
        const auto outcome = Install();
        ASSERT_FALSE(outcome.ok());
        // Checks the reason too, so that a case cannot pass by being refused under a different
        // rule.
        EXPECT_TRUE(outcome.status().message().contains(QLatin1String(c.reason)))
            << outcome.status().message().toStdString();
        ExpectUnchanged();
    }
}

TEST_F(Packages, TamperedOrCutShortChangesNothing) {
    ASSERT_TRUE(WriteZip(package_, {{"torvane", QByteArray(200000, 'n')}, {"update", "new update"}}));
    ASSERT_TRUE(SignFile(package_, keyFile_).ok());
    const QByteArray whole = ReadAll(package_);

    QByteArray tampered = whole;
    // Flipping the lowest bit is certain to change the byte, whatever it holds, and keeps the size
    // of the file.
    tampered[100] = static_cast<char>(tampered[100] ^ 1);
    ASSERT_TRUE(WriteFile(package_, tampered));
    EXPECT_FALSE(Install().ok());
    ExpectUnchanged();

    // A download cut halfway, signed as if whole (a server's own mistake): the archive cannot be read.
    ASSERT_TRUE(WriteFile(package_, whole.left(whole.size() / 2)));
    ASSERT_TRUE(SignFile(package_, keyFile_).ok());
    // The signature matches the cut file, so that check passes. A zip file keeps its directory at
    // the end, which is the half that is gone.
    EXPECT_FALSE(Install().ok());
    ExpectUnchanged();
}

// What a person running an update server types: a key pair, then a signature the programs accept.
TEST(SignCommand, KeygenThenSign) {
    QTemporaryDir dir;
    // Runs a command in this process with string streams in place of the terminal. Where an output
    // string is given it is overwritten, so it holds the text of the latest such run.
    auto run = [](std::vector<std::string> args, std::string* out = nullptr) {
        std::ostringstream o, e;
        std::istringstream in;
        cli::Context ctx{o, e, in, false};
        const int rc = cli::Run(args, ctx);
        if (out)
            *out = o.str();
        return rc;
    };
    const std::string keys = dir.filePath(QStringLiteral("keys")).toStdString();
    std::string out;
    ASSERT_EQ(run({"sign", "keygen", keys}, &out), 0);
    // The public key is the last line printed. Without trimming, the final line break would make
    // the last element of the list empty.
    const QStringList lines = QString::fromStdString(out).trimmed().split(QLatin1Char('\n'));
    const auto publicKey = PublicKeyFromBase64(lines.last());
    ASSERT_TRUE(publicKey.ok()) << out;
    EXPECT_NE(run({"sign", "keygen", keys}), 0);  // the key is kept

    const QString file = dir.filePath(QStringLiteral("Velmora.zip"));
    ASSERT_TRUE(WriteFile(file, "package"));
    ASSERT_EQ(run({"sign", file.toStdString(), "--key", keys + "/update-signing.key"}, &out), 0);
    // Exactly one line is printed, the path of the signature, so a script can use the output as it
    // is.
    EXPECT_EQ(out, file.toStdString() + ".sig\n");
    EXPECT_TRUE(VerifySignedFile(file, *publicKey).ok());
    // Exit code 2 stands for a wrong command line, 1 for a command that was understood but failed.
    EXPECT_EQ(run({"sign", file.toStdString()}), 2);                               // no key
    EXPECT_EQ(run({"sign", file.toStdString(), "--key", file.toStdString()}), 1);  // not a key
}

}  // namespace
}  // namespace torvane::update

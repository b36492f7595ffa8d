// Mail: the merge tags, the address check, the SMTP exchange against a server written here (plain,
// STARTTLS, implicit TLS, AUTH LOGIN and PLAIN, a refused recipient, a dropped connection), what
// the server received decoded again, the protected password, the store's mail template and the
// start-up step that moves passwords out of the clear, and torvane-cli mail.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include "cli/cli.h"
#include "mail/mailaccount.h"
#include "mail/mailcontext.h"
#include "mail/mailtext.h"
#include "mail/passwordvault.h"
#include "mail/smtp.h"
#include "store/sqlite/sqlitestore.h"
#include "store/store.h"
#include "support/smtp_server.h"
#include "support/test_context.h"
#include "util/deployment.h"
#include "util/text.h"

namespace torvane {
namespace {

using namespace testing;

// --- fixtures ---------------------------------------------------------------------------------

class MailTest : public ::testing::Test {
protected:
    // GoogleTest runs this once for each suite built on MailTest, so the plain, the parameterized
    // and the command line tests each get their own folder and certificate. The folder comes first
    // because the identity's file is written into it, and the teardown goes the other way round.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        identity_ = new TestIdentity(dir_->filePath(QStringLiteral("server.pem")));
    }
    static void TearDownTestSuite() {
        delete identity_;
        delete dir_;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to a TLS
    // exchange without a certificate.
    void SetUp() override { ASSERT_TRUE(identity_->ok()) << "the test certificate could not be made"; }

    // The server's certificate is made by the test itself, so a client accepts it only when the
    // account names the .pem file. Passing false leaves that field empty, which is how the
    // untrusted certificate case is made.
    static MailAccount Account(const SmtpTestServer& server, bool trustCertificate = true) {
        return {server.host(), kUser, kPassword, trustCertificate ? identity_->pemFile() : std::string()};
    }
    // The last field is the attachment path, and empty means none. The sender is kUser whatever
    // login the account uses, so a message sent without a login still has a sender to check.
    static OutgoingMail Mail(const std::string& to = "buyer@example.com") {
        return {kUser, to, "致某某公司", "您好张三，\n附上我们的产品目录。", ""};
    }
    static SSL_CTX* Tls() { return identity_->context(); }
    static QString TempPath(const char* name) { return dir_->filePath(QLatin1String(name)); }

    static QTemporaryDir* dir_;
    static TestIdentity* identity_;
};
QTemporaryDir* MailTest::dir_ = nullptr;
TestIdentity* MailTest::identity_ = nullptr;

// --- merge tags and the address check ---------------------------------------------------------

TEST(MailTextTest, MergeTagsReplaceCompanyNameThenContact) {
    // Two passes over the text, the name first. For "致COMPANY_NAME" with the name "LINKNAME贸易公司"
    // the first pass gives "致LINKNAME贸易公司" and the second "致张三贸易公司". Each occurrence is replaced,
    // and the tags are matched with their case.
    struct Case {
        const char* text;
        const char* name;
        const char* contact;
        const char* expected;
    } cases[] = {
        {"致COMPANY_NAME", "某某公司", "张三", "致某某公司"},
        {"您好，这是一封没有变量的邮件。", "某某公司", "张三", "您好，这是一封没有变量的邮件。"},
        {"LINKNAME您好：COMPANY_NAME与COMPANY_NAME", "甲", "乙", "乙您好：甲与甲"},
        // The name goes in first, so a LINKNAME inside it becomes the contact person too ...
        {"致COMPANY_NAME", "LINKNAME贸易公司", "张三", "致张三贸易公司"},
        // ... while a contact person holding COMPANY_NAME keeps it.
        {"LINKNAME", "某某公司", "COMPANY_NAME", "COMPANY_NAME"},
        {"company_name linkname", "某某公司", "张三", "company_name linkname"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceMergeTags(c.text, c.name, c.contact), c.expected) << c.text;

    Company company;
    company[CompanyField::Name] = "某某公司";
    company[CompanyField::Contact] = "张三";
    // Subject and body are merged alike, with the values taken from the company's Name and Contact
    // fields.
    EXPECT_EQ(MergeTemplate({"致COMPANY_NAME", "LINKNAME先生："}, company),
              (MailTemplate{"致某某公司", "张三先生："}));
}

TEST(MailTextTest, AddressCheckLooksAtTheFirstAtSignAndTheFirstDot) {
    struct Case {
        const char* address;
        bool ok;
    } cases[] = {
        {"buyer@example.com", true},
        {"a@b.c", true},
        {"sales@example.com,info@example.org", true},  // two addresses, no dot before an "@"
        {"zhang.san@example.com", false},              // a dot in the name part
        {"a@.com", false},                             // the dot right after the "@"
        {"buyer@localhost", false},
        {"example.com", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckMailAddress(c.address), c.ok) << c.address;

    // This check is stricter, as its result goes into the SMTP dialogue: one "@" with text on both
    // sides, plain ASCII, no blanks, and no brackets or line breaks that could close the address
    // and begin another command.
    EXPECT_TRUE(IsEnvelopeAddress("a@x.cn"));
    for (const char* bad : {"a b@x.cn", "a@x.cn>\r\nRCPT TO:<c@x.cn", "张@x.cn", "@x.cn", "a@", "a@b@c"})
        EXPECT_FALSE(IsEnvelopeAddress(bad)) << bad;
}

// Each entry between commas is one address, bare or as "Name <address>"; an entry that would reach
// an address the reader does not see, or whose line break could start another command, is refused
// whole and named.
TEST(MailTextTest, EachRecipientEntryIsOneAddress) {
    struct Case {
        const char* text;
        std::vector<std::string> addresses;  // when accepted
        const char* badEntry;                // when refused
    } cases[] = {
        {" a@x.cn, ,张三 <b@y.cn>,", {"a@x.cn", "b@y.cn"}, ""},
        {"<a@x.cn>,  \"Li Si\" < b@y.cn >", {"a@x.cn", "b@y.cn"}, ""},
        {"sales@realco.com <harvest@evil.com>", {}, "sales@realco.com <harvest@evil.com>"},
        {"a@x.cn, sales@realco.com<harvest@evil.com>", {}, "sales@realco.com<harvest@evil.com>"},
        {"<a@x.cn> <b@y.cn>", {}, "<a@x.cn> <b@y.cn>"},
        {"target@example.com\r\nRCPT TO:<evil@evil.com>",
         {},
         "target@example.com\r\nRCPT TO:<evil@evil.com>"},
        {"target@example.com\nDATA", {}, "target@example.com\nDATA"},
        {"a@x.cn,\tb@y.cn", {}, "\tb@y.cn"},
        {"a@x.cn\x7f", {}, "a@x.cn\x7f"},
        {"a@x.cn, b y@z.cn", {}, "b y@z.cn"},
        {"张三 <b@y.cn", {}, "张三 <b@y.cn"},
    };
    for (const Case& c : cases) {
        const RecipientList list = ParseRecipients(c.text);
        EXPECT_EQ(list.ok(), c.badEntry[0] == '\0') << c.text;
        EXPECT_EQ(list.badEntry, c.badEntry) << c.text;
        EXPECT_EQ(list.addresses, c.addresses) << c.text;
    }
    // Control characters are written out as escapes while other text, Chinese included, stays as
    // it is. The messages rely on this to show a hidden line break and still fit on one line.
    EXPECT_EQ(VisibleControls("a@x.cn\r\nRCPT\tTO:\x01\x7f 张"), "a@x.cn\\r\\nRCPT\\tTO:\\x01\\x7f 张");

    // The send window's checks name the entry, on one line.
    struct Check {
        const char* to;
        const char* message;
    } checks[] = {
        {"sales@realco.com <harvest@evil.com>",
         "收件人“sales@realco.com <harvest@evil.com>”不是一个邮件地址，多个地址请用逗号分隔！"},
        {"target@example.com\r\nRCPT TO:<evil@evil.com>",
         "收件人“target@example.com\\r\\nRCPT TO:<evil@evil.com>”不是一个邮件地址，多个地址请用逗号分隔！"},
        // The address check of the whole text comes first.
        {"zhang.san@example.com <a@x.cn>", "收件人地址格式不正确！"},
        {"sales@example.com, 李四 <info@example.org>", ""},
    };
    for (const Check& c : checks) {
        const MailProblem problem = CheckOutgoingMail({"sender@example.com", c.to, "s", "b", ""});
        EXPECT_EQ(problem.message, c.message) << c.to;
        // A problem converts to true when there is one, so the accepted last row skips this part.
        // The status text is the message without its closing exclamation mark, and the two must
        // stay in step.
        if (problem) {
            EXPECT_EQ(problem.kind, MailProblem::Kind::Recipient);
            EXPECT_EQ(problem.status + "！", problem.message);
        }
    }
}

TEST(MailTextTest, ServerFieldTakesHostOrHostAndPort) {
    // Without a port the host gets 25, and a given port has to be a whole number from 1 to 65535.
    // An IPv6 address needs brackets to carry a port: "[::1]:2525" is split, while the bare "::1"
    // is taken as a host despite its colons.
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        int port;
    } cases[] = {
        {"smtp.example.com", "smtp.example.com", 25},
        {" smtp.example.com:587 ", "smtp.example.com", 587},
        {"127.0.0.1:465", "127.0.0.1", 465},
        {"[::1]:2525", "::1", 2525},
        {"::1", "::1", 25},
        {"", nullptr, 0},
        {"smtp.example.com:0", nullptr, 0},
        {"smtp.example.com:70000", nullptr, 0},
        {"smtp.example.com:", nullptr, 0},
        {"smtp.example.com:25x", nullptr, 0},
        {"user@smtp.example.com", nullptr, 0},
        {"smtp.example.com/x", nullptr, 0},
        {"smtp example.com", nullptr, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<SmtpServer> s = ParseSmtpServer(c.text, &error);
        // ASSERT, because the checks after it read s. A refused text must also leave a reason in
        // error, as that is what the user gets to see.
        ASSERT_EQ(s.has_value(), c.host != nullptr) << c.text << ": " << error;
        if (s) {
            EXPECT_EQ(s->host, c.host);
            EXPECT_EQ(s->port, c.port);
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST(MailTextTest, CharsetIsGb2312UnlessACharacterLiesOutsideIt) {
    // The texts of a message share one charset, so a single character outside GB2312 in the
    // subject or the body moves both to UTF-8. "體" is the telling case: GBK has it, GB2312 does
    // not, so a test against GBK would choose wrongly.
    EXPECT_EQ(ChooseCharset({"致某某公司", "您好，体育用品"}), MailCharset::Gb2312);
    EXPECT_EQ(ChooseCharset({"致某某公司", "體育"}), MailCharset::Utf8);  // a GBK-only character
    EXPECT_EQ(ChooseCharset({"€ 100", ""}), MailCharset::Utf8);
    EXPECT_EQ(ChooseCharset({"😀"}), MailCharset::Utf8);
    // EncodeGb2312 gives the two bytes of a character it knows and no value at all for one it does
    // not, rather than a substitute that would arrive as a wrong character.
    EXPECT_EQ(EncodeGb2312("体"), std::optional<std::string>("\xCC\xE5"));
    EXPECT_FALSE(EncodeGb2312("體"));

    // Long subjects become several encoded words, none longer than 75 characters, and no line
    // break of the text survives into the header.
    const std::string subject =
        "关于COMPANY_NAME与我公司长期合作的建议书，以及最新的产品价格表和样品寄送安排\r\nBcc: x@y.cn";
    const std::string encoded = EncodeHeaderText(subject, MailCharset::Gb2312);
    std::size_t words = 0;
    std::istringstream lines(encoded);
    // The folded header has one encoded word on a line, so counting lines counts words. getline
    // splits at the line feed and leaves the carriage return, which is taken off before measuring.
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // 76 is the 75 characters an encoded word may have plus the blank that begins a continued
        // line.
        EXPECT_LE(line.size(), 76u) << line;
        EXPECT_EQ(line.find("Bcc"), std::string::npos);
        ++words;
    }
    EXPECT_GT(words, 1u);
    // The carriage return and the line feed each turn into a blank, hence the two blanks before
    // "Bcc". The word stays part of the subject and does not become a header line of its own.
    EXPECT_EQ(DecodeWords(ParseHeaders("Subject: " + encoded)["subject"]),
              "关于COMPANY_NAME与我公司长期合作的建议书，以及最新的产品价格表和样品寄送安排  Bcc: x@y.cn");
    // Plain ASCII is left as it is, so a short English subject stays readable in the raw message.
    EXPECT_EQ(EncodeHeaderText("Price list 2024", MailCharset::Gb2312), "Price list 2024");
}

// --- the exchange -----------------------------------------------------------------------------

struct ExchangeCase {
    // The defaults describe a message delivered to one recipient, and a case names just what
    // differs. Designated initializers have to follow the order of declaration, so moving a field
    // here breaks the cases that set it together with its neighbours.
    const char* name;
    Behaviour behaviour;
    std::string to = "buyer@example.com";
    bool trustCertificate = true;
    std::string user = kUser;
    std::string password = kPassword;
    bool allowPlain = false;  // the account lets the password go to a server without TLS
    bool ok = true;
    // Connect covers everything up to and including the login, so a refused STARTTLS, a bad
    // certificate and a wrong password all end there. Send begins with the message itself: a
    // refused recipient or a connection lost during the data.
    SmtpResult::Stage stage = SmtpResult::Stage::None;
    std::vector<std::string> reasonHas;  // texts the failure reason contains
    bool tls = false;
    std::string mechanism;     // the AUTH the server accepted
    int delivered = 1;         // messages the server accepted
    bool passwordSent = true;  // an AUTH command reached the server
    bool refusedWithoutTls = false;
};

// MailTest brings the shared certificate and the account helpers, and WithParamInterface brings
// the case. Both bases are needed, since MailTest is itself a plain fixture without parameters.
class ExchangeTest : public MailTest, public ::testing::WithParamInterface<ExchangeCase> {};

// Runs one exchange against a server that behaves as the case says and looks at it from both ends:
// the result SendMailMessage returns, and the sessions the server recorded. The second shows what
// really went over the wire, whatever the client reports.
TEST_P(ExchangeTest, SendsOrSaysWhy) {
    const ExchangeCase& c = GetParam();
    SmtpTestServer server(c.behaviour, Tls());
    ASSERT_TRUE(server.listening());
    MailAccount account = Account(server, c.trustCertificate);
    account.user = c.user;
    account.password = c.password;
    account.allowPlainPassword = c.allowPlain;
    // The account takes its login from the case but the message keeps kUser as sender, so the
    // sender check at the end also holds for the case without a login.
    const SmtpResult r = SendMailMessage(account, Mail(c.to));
    EXPECT_EQ(r.ok, c.ok) << r.reason;
    EXPECT_EQ(r.stage, c.stage) << r.reason;
    EXPECT_EQ(r.refusedWithoutTls, c.refusedWithoutTls) << r.reason;
    for (const std::string& text : c.reasonHas)
        EXPECT_NE(r.reason.find(text), std::string::npos) << "reason: " << r.reason << "; expected: " << text;
    // Whether TLS was up is compared only after a success; for a failure the cases leave it open,
    // because the exchange may have broken off before or after the handshake.
    if (c.ok) {
        EXPECT_EQ(r.tls, c.tls);
    }

    const std::vector<Session> sessions = server.sessions();
    const std::vector<Session> delivered = server.delivered();
    // ASSERT, since delivered[0] is read below. The count also covers the failures: a client that
    // reports an error after the server took the message would fail here.
    ASSERT_EQ(static_cast<int>(delivered.size()), c.delivered);
    bool authSent = false;
    for (const Session& s : sessions) {
        // Commands are recorded as their bare verb, so the comparison finds an AUTH of either
        // mechanism, and in whichever session it came.
        for (const std::string& command : s.commands)
            authSent = authSent || command == "AUTH";
        // Once a server offers STARTTLS, nothing of the login goes over plain text; nor, unless the
        // account allows it, to a server that offers none (or had it stripped on the way).
        if (c.behaviour.startTls || (!c.allowPlain && !c.password.empty())) {
            EXPECT_FALSE(s.authBeforeTls);
        }
    }
    EXPECT_EQ(authSent, c.passwordSent);
    if (!delivered.empty()) {
        EXPECT_EQ(delivered[0].tls, c.tls);
        EXPECT_EQ(delivered[0].mechanism, c.mechanism);
        EXPECT_EQ(delivered[0].from, kUser);
    }
}

using Stage = SmtpResult::Stage;
// The reason texts are pieces of the server's own replies where there is one, so a user sees "535
// 5.7.8" or "454 4.7.0" and not just a general failure. In RefusedRecipient one of two addresses
// is turned down and delivered is 0: the good one gets nothing either, so a later retry doesn't
// send it a second copy.
INSTANTIATE_TEST_SUITE_P(
    Servers, ExchangeTest,
    ::testing::Values(
        // A server without STARTTLS (or one whose offer a man in the middle removed).
        ExchangeCase{.name = "NoTlsKeepsThePasswordBack",
                     .behaviour = {.auth = "LOGIN PLAIN"},
                     .ok = false,
                     .stage = Stage::Connect,
                     .reasonHas = {"STARTTLS", "password was not sent"},
                     .delivered = 0,
                     .passwordSent = false,
                     .refusedWithoutTls = true},
        ExchangeCase{
            .name = "NoTlsAllowed", .behaviour = {.auth = "LOGIN"}, .allowPlain = true, .mechanism = "LOGIN"},
        ExchangeCase{.name = "NoTlsAllowedPlainOnly",
                     .behaviour = {.auth = "PLAIN"},
                     .allowPlain = true,
                     .mechanism = "PLAIN"},
        // Without a password there is nothing to keep back.
        ExchangeCase{.name = "NoTlsWithoutLogin",
                     .behaviour = {.auth = "LOGIN PLAIN"},
                     .user = "",
                     .password = "",
                     .passwordSent = false},
        ExchangeCase{.name = "NoTlsEmptyPassword",
                     .behaviour = {.auth = "LOGIN"},
                     .password = "",
                     .ok = false,
                     .stage = Stage::Connect,
                     .reasonHas = {"535"},
                     .delivered = 0},
        // LOGIN whenever announced, in whatever order; PLAIN only without it.
        ExchangeCase{.name = "StartTlsLoginBeforePlain",
                     .behaviour = {.startTls = true, .auth = "PLAIN LOGIN"},
                     .tls = true,
                     .mechanism = "LOGIN"},
        ExchangeCase{.name = "StartTlsPlain",
                     .behaviour = {.startTls = true, .auth = "PLAIN"},
                     .tls = true,
                     .mechanism = "PLAIN"},
        ExchangeCase{.name = "NoKnownMechanism",
                     .behaviour = {.startTls = true, .auth = "CRAM-MD5"},
                     .ok = false,
                     .stage = Stage::Connect,
                     .reasonHas = {"CRAM-MD5"},
                     .delivered = 0,
                     .passwordSent = false},
        ExchangeCase{.name = "StartTlsRefused",
                     .behaviour = {.startTls = true, .refuseStartTls = true},
                     .ok = false,
                     .stage = Stage::Connect,
                     .reasonHas = {"STARTTLS", "454 4.7.0 TLS not available"},
                     .delivered = 0,
                     .passwordSent = false},
        ExchangeCase{.name = "UntrustedCertificate",
                     .behaviour = {.startTls = true},
                     .trustCertificate = false,
                     .ok = false,
                     .stage = Stage::Connect,
                     .reasonHas = {"certificate"},
                     .delivered = 0,
                     .passwordSent = false},
        ExchangeCase{.name = "WrongPassword",
                     .behaviour = {.startTls = true},
                     .password = "wrong",
                     .ok = false,
                     .stage = Stage::Connect,
                     .reasonHas = {"535 5.7.8 Error: authentication failed"},
                     .delivered = 0},
        ExchangeCase{.name = "RefusedRecipient",
                     .behaviour = {.startTls = true, .refuse = "nobody@example.org"},
                     .to = "buyer@example.com,nobody@example.org",
                     .ok = false,
                     .stage = Stage::Send,
                     .reasonHas = {"550", "nobody@example.org>: Recipient address rejected"},
                     .delivered = 0},
        ExchangeCase{.name = "DroppedConnection",
                     .behaviour = {.startTls = true, .dropOnData = true},
                     .ok = false,
                     .stage = Stage::Send,
                     .delivered = 0}),
    [](const ::testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

TEST_F(MailTest, ImplicitTlsOnPort465) {
    // Port 465 is fixed here because the account has no switch for TLS from the first byte; the
    // server field is all the client can take it from. Ordinary users often may not bind ports
    // below 1024, and then the test is skipped and not failed.
    SmtpTestServer server({.implicitTls = true, .auth = "LOGIN"}, Tls(), 465);
    if (!server.listening())
        GTEST_SKIP() << "port 465 of 127.0.0.1 cannot be bound here";
    const SmtpResult r = SendMailMessage(Account(server), Mail());
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_TRUE(r.tls);
    const std::vector<Session> delivered = server.delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(delivered[0].tls);
    EXPECT_EQ(delivered[0].commands.front(), "EHLO");  // TLS from the first byte, no STARTTLS
}

TEST_F(MailTest, TwoRecipientsBothReceive) {
    SmtpTestServer server({.startTls = true}, Tls());
    ASSERT_TRUE(server.listening());
    // The second recipient has a display name. The envelope and the To header checked below hold
    // the bare address, so the name is used for reading the entry and then dropped.
    const SmtpResult r = SendMailMessage(Account(server), Mail("sales@example.com, 李四 <info@example.org>"));
    ASSERT_TRUE(r.ok) << r.reason;
    const std::vector<Session> delivered = server.delivered();
    // One session with two recipients, not one message for each, so both see the same To header.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].to, (std::vector<std::string>{"sales@example.com", "info@example.org"}));
    EXPECT_EQ(ParseMail(delivered[0].data).headers["to"], "sales@example.com, info@example.org");
}

TEST_F(MailTest, MissingAttachmentIsRefusedBeforeConnecting) {
    // The server listens but is there to be left alone: the last line of the test demands that it
    // has seen no session, which proves that each refusal above came before a connection.
    SmtpTestServer server({}, Tls());
    ASSERT_TRUE(server.listening());
    OutgoingMail mail = Mail();
    mail.attachment = TempPath("no-such-file.pdf").toStdString();
    const SmtpResult r = SendMailMessage(Account(server), mail);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stage, SmtpResult::Stage::Prepare);
    // The text names the path as it was given, so the user can see which file is meant.
    EXPECT_EQ(r.reason, "附件" + mail.attachment + "不存在，请确认选择正确的邮件附件！");
    // A bad server field and a bad recipient are refused before connecting too.
    EXPECT_EQ(SendMailMessage(Account(server), Mail("a@x.cn>\r\nDATA")).stage, SmtpResult::Stage::Prepare);
    for (const char* to :
         {"sales@realco.com <harvest@evil.com>", "target@example.com\r\nRCPT TO:<evil@evil.com>"}) {
        const SmtpResult refused = SendMailMessage(Account(server), Mail(to));
        EXPECT_EQ(refused.stage, SmtpResult::Stage::Prepare) << to;
        // The refused entry is quoted with its control characters written out. Searching for the
        // raw text would fail for the second address, whose line break appears as \r\n in letters.
        EXPECT_NE(refused.reason.find(VisibleControls(to)), std::string::npos) << refused.reason;
    }
    MailAccount badHost = Account(server);
    // 99999 is above 65535, so the server field is refused while the message is prepared and no
    // lookup of the host takes place.
    badHost.host = "mail.example.com:99999";
    EXPECT_EQ(SendMailMessage(badHost, Mail()).stage, SmtpResult::Stage::Prepare);
    EXPECT_TRUE(server.sessions().empty());
}

// The subject, the text and the attachment's name and bytes arrive as they were written, in
// gb2312 when everything fits it and in UTF-8 otherwise.
TEST_F(MailTest, TextArrivesReadableInGb2312OrUtf8) {
    struct Case {
        const char* subject;
        const char* body;
        const char* charset;
    } cases[] = {
        {"致某某公司", "您好张三，\n附上我们的产品目录与报价。\n\n某某贸易", "gb2312"},
        {"致某某公司", "體育用品 😀 € 外贸报价\nline two", "UTF-8"},
        {"Price list", "Plain ASCII text.\n.a line that starts with a dot", "gb2312"},
    };
    const QString attachmentPath = TempPath("产品目录 2024 年版（最新）.txt");
    QFile file(attachmentPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length 12 is passed because the literal begins with a zero byte, which would otherwise
    // end it. The escape \x01b is a single byte, as b is a hex digit, so the count is 1 + 1 + 5
    // letters + 2 + 1 + 2. The line holding a lone dot would end the SMTP data if it went out
    // unencoded.
    const QByteArray attachmentBytes = QByteArray("\x00\x01binary\r\n.\r\n", 12) + QByteArray(3000, 'x');
    ASSERT_EQ(file.write(attachmentBytes), attachmentBytes.size());
    // Closing writes the buffered bytes to disk before SendMailMessage opens the file by its path.
    file.close();

    SmtpTestServer server({.startTls = true}, Tls());
    ASSERT_TRUE(server.listening());
    for (const Case& c : cases) {
        OutgoingMail mail{kUser, "buyer@example.com", c.subject, c.body, attachmentPath.toStdString()};
        const SmtpResult r = SendMailMessage(Account(server), mail);
        ASSERT_TRUE(r.ok) << r.reason;
        // One server takes the messages of all three cases, so the list grows with each pass and
        // the last entry is the one just sent.
        const std::vector<Session> delivered = server.delivered();
        const ReceivedMail m = ParseMail(delivered.back().data);
        EXPECT_EQ(DecodeWords(m.headers.at("subject")), c.subject);
        EXPECT_EQ(m.headers.at("x-priority").substr(0, 1), "1");
        // The text comes first and the attachment second, and the two checks below depend on that
        // order.
        ASSERT_EQ(m.parts.size(), 2u);
        const Part& text = m.parts[0];
        EXPECT_EQ(Param(text.headers.at("content-type"), "charset"), c.charset);
        const std::string decoded = FromCharset(text.body, c.charset);
        // Line ends arrive as CR LF whatever the body was written with. The third body also has a
        // line beginning with a dot, which SMTP treats specially and which has to come back with
        // exactly one.
        EXPECT_EQ(decoded, ToCrlf(c.body));
        // None of the bodies contains a question mark, so finding one would mean that a character
        // was replaced because the charset could not hold it.
        EXPECT_EQ(decoded.find('?'), std::string::npos);
        const Part& attached = m.parts[1];
        EXPECT_EQ(DispositionFileName(attached.headers.at("content-disposition")),
                  attachmentPath.section(QLatin1Char('/'), -1).toStdString());
        // Compared byte by byte: the zero byte, the CR LF pairs and the long run of x, which
        // covers several encoded lines, must come through unchanged.
        EXPECT_EQ(attached.body, attachmentBytes.toStdString());
    }
}

// Without an attachment the message is the text alone: one text/plain part, not a multipart
// message holding one part.
TEST_F(MailTest, MailWithoutAttachmentIsOneTextPart) {
    struct Case {
        std::string subject;
        std::string body;
        const char* charset;
    } cases[] = {
        {"致某某公司", "您好张三，\n附上我们的产品目录与报价。\n\n某某贸易", "gb2312"},
        {"Price list", "體育用品 😀\n.a line that starts with a dot\n" + std::string(500, 'x') + "\nend",
         "UTF-8"},
    };
    // The same server is used for both cases, so the message just sent is again the last one
    // delivered.
    SmtpTestServer server({.startTls = true}, Tls());
    ASSERT_TRUE(server.listening());
    for (const Case& c : cases) {
        const SmtpResult r =
            SendMailMessage(Account(server), {kUser, "buyer@example.com", c.subject, c.body, ""});
        ASSERT_TRUE(r.ok) << r.reason;
        const std::string data = server.delivered().back().data;
        const ReceivedMail m = ParseMail(data);
        const std::string type = m.headers.at("content-type");
        // rfind with position 0 can match only at the start, so this checks that the header begins
        // with text/plain and is not merely a type that mentions it.
        EXPECT_EQ(type.rfind("text/plain;", 0), 0u) << type;
        EXPECT_EQ(Param(type, "charset"), c.charset);
        // Searched in the raw message, headers included, so neither a multipart type nor a part
        // hidden inside the body can slip past.
        EXPECT_EQ(data.find("multipart"), std::string::npos);
        EXPECT_EQ(m.headers.at("mime-version"), "1.0");
        EXPECT_EQ(m.headers.at("x-priority").substr(0, 1), "1");
        EXPECT_EQ(DecodeWords(m.headers.at("subject")), c.subject);
        ASSERT_EQ(m.parts.size(), 1u);
        EXPECT_EQ(FromCharset(m.parts[0].body, c.charset), ToCrlf(c.body));
        // Base64 lines stay within the line length of the format.
        std::istringstream lines(data.substr(data.find("\r\n\r\n") + 4));
        // 76 characters of Base64 plus the carriage return that getline leaves make 77. The body
        // with 500 times x on one line would go far beyond that if the encoder did not wrap.
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 77u);
    }
}

TEST_F(MailTest, ConnectSmtpTestsTheLoginAndSendsNothing) {
    SmtpTestServer plain({.auth = "LOGIN"}, Tls());
    SmtpTestServer secure({.startTls = true, .auth = "PLAIN"}, Tls());
    ASSERT_TRUE(plain.listening() && secure.listening());
    // The password goes to a server without TLS only when the account allows it.
    MailAccount plainAccount = Account(plain);
    // The refusal is reported through refusedWithoutTls, apart from other failures, so that a
    // caller can offer to allow the plain password instead of just showing an error.
    SmtpResult r = ConnectSmtp(plainAccount);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.refusedWithoutTls) << r.reason;
    for (const Session& session : plain.sessions())
        EXPECT_FALSE(session.authBeforeTls);
    // The same account and server succeed once the permission is given, so the refusal above was
    // due to the missing permission and nothing else. The result still says that no TLS was used.
    plainAccount.allowPlainPassword = true;
    r = ConnectSmtp(plainAccount);
    EXPECT_TRUE(r.ok) << r.reason;
    EXPECT_FALSE(r.tls);
    r = ConnectSmtp(Account(secure));
    EXPECT_TRUE(r.ok) << r.reason;
    EXPECT_TRUE(r.tls);
    // The test of the account goes as far as the login, so a wrong password is found here and not
    // first when a message is sent.
    MailAccount wrong = Account(secure);
    wrong.password = "wrong";
    r = ConnectSmtp(wrong);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stage, SmtpResult::Stage::Connect);
    EXPECT_NE(r.reason.find("535"), std::string::npos) << r.reason;
    // Both servers saw a login and neither saw a MAIL command. The first half matters as much as
    // the second: a check that merely connected would also send no MAIL.
    for (SmtpTestServer* s : {&plain, &secure}) {
        bool authed = false;
        for (const Session& session : s->sessions()) {
            for (const std::string& command : session.commands) {
                EXPECT_NE(command, "MAIL");
                authed = authed || command == "AUTH";
            }
        }
        EXPECT_TRUE(authed);
    }
    // Nobody listening: curl's reason.
    MailAccount closed = Account(plain);
    // Port 1 of the local machine, where no server of this test listens, so the connection is
    // turned down at once and no timeout is waited for.
    closed.host = "127.0.0.1:1";
    r = ConnectSmtp(closed);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.reason.empty());
}

TEST_F(MailTest, TransferRunsOffTheCallingThreadAndCancels) {
    SmtpTestServer server({.startTls = true}, Tls());
    SmtpTestServer silent({.silent = true}, Tls());
    ASSERT_TRUE(server.listening() && silent.listening());
    MailTransfer transfer;
    std::vector<SmtpResult> results;
    QEventLoop loop;
    // The loop is the context object and lives in the test's thread, so Qt runs the lambda there
    // even when the signal comes from another thread. That is why results needs no lock.
    QObject::connect(&transfer, &MailTransfer::finished, &loop, [&](const SmtpResult& r) {
        results.push_back(r);
        loop.quit();
    });
    // Ends the loop after 30 seconds if finished never comes. The size check after each exec then
    // fails, and the test run does not hang.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);

    ASSERT_TRUE(transfer.startSend(Account(server), Mail()));
    // The first transfer still counts as running here, because its end is reported through the
    // event loop, which has not been started yet. The second request is refused outright and not
    // queued, so results gets no entry for it.
    EXPECT_FALSE(transfer.startTest(Account(server)));  // one exchange at a time
    guard.start(30000);
    loop.exec();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok) << results[0].reason;
    EXPECT_EQ(server.delivered().size(), 1u);

    // A server that never greets: the exchange waits until cancelled.
    ASSERT_TRUE(transfer.startTest(Account(silent)));
    // 300 milliseconds give the client time to connect and wait for a greeting, so the cancel
    // meets an exchange under way. It must end long before the guard's 30 seconds.
    QTimer::singleShot(300, &transfer, &MailTransfer::cancel);
    guard.start(30000);
    loop.exec();
    // A cancelled exchange also reports through finished, exactly once, with cancelled set to tell
    // it from a real failure. After that the transfer is free for another start.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1].ok);
    EXPECT_TRUE(results[1].cancelled);
    EXPECT_FALSE(transfer.isRunning());
}

// --- passwords ----------------------------------------------------------------------------------

// A keyring in memory; `available` false stands for a machine where none runs.
class MemoryKeyring : public Keyring {
public:
    bool available = true;
    // Open to the tests, so that they can count the entries and see whether saving again left an
    // old one behind.
    std::map<std::string, std::string> entries;
    Answer Write(const std::string& entry, const std::string& secret) override {
        if (!available)
            return {Status::Unavailable, {}, "no keyring"};
        entries[entry] = secret;
        return {Status::Ok, {}, {}};
    }
    // A keyring that does not run and an entry that is not there give different answers. The vault
    // needs the difference: the first is a matter of the machine, the second of a lost password.
    Answer Read(const std::string& entry) override {
        if (!available)
            return {Status::Unavailable, {}, "no keyring"};
        auto it = entries.find(entry);
        return it == entries.end() ? Answer{Status::NotFound, {}, "not found"}
                                   : Answer{Status::Ok, it->second, {}};
    }
    // Removing does not look at available and reports success for a missing entry too, so the
    // fallback to the key file isn't held up by the removal of the old entry.
    Answer Remove(const std::string& entry) override {
        entries.erase(entry);
        return {Status::Ok, {}, {}};
    }
};

class MapSettings : public MailSettingsStore {
public:
    std::map<std::string, std::string> values;
    // A missing name gives a default Value, whose present is false. The four fields are whether
    // the read worked, whether the name exists, the text and an error, so an absent setting is no
    // failure.
    Value Read(std::string_view name) override {
        auto it = values.find(std::string(name));
        return it == values.end() ? Value{} : Value{true, true, it->second, {}};
    }
    // Writing always succeeds here, so the error pointer is left alone.
    bool Write(std::string_view name, std::string_view value, std::string*) override {
        values[std::string(name)] = value;
        return true;
    }
};

TEST_F(MailTest, PasswordIsSealedWithTheKeyFileWhereNoKeyringRuns) {
    QTemporaryDir data;
    const std::string keyFile = data.filePath(QLatin1String(PasswordVault::kKeyFileName)).toStdString();
    MemoryKeyring keyring;
    keyring.available = false;
    PasswordVault vault(&keyring, keyFile);

    // The first seal makes the key file, which the stat below then finds. The second argument is
    // the setting's name under which the password is kept.
    const SealedPassword sealed = vault.Seal(kPassword, kMailPassKey);
    ASSERT_TRUE(sealed.ok) << sealed.error;
    EXPECT_FALSE(sealed.inKeyring);
    // Falling back to the key file is a success with a note, so the user can be told that no
    // keyring was used.
    EXPECT_FALSE(sealed.note.empty());
    EXPECT_EQ(sealed.stored.rfind(PasswordVault::kSealedPrefix, 0), 0u);
    EXPECT_EQ(sealed.stored.find(kPassword), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    // The mask takes away the file type bits, leaving the permissions: read and write for the
    // owner, nothing for others. The key alone opens the sealed text, so its file must not be
    // readable by more people than that.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    OpenedPassword opened = vault.Open(sealed.stored);
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.password, kPassword);
    EXPECT_FALSE(opened.wasClear);
    // Two seals of one password differ (a fresh nonce each time).
    EXPECT_NE(vault.Seal(kPassword, kMailPassKey).stored, sealed.stored);

    // A changed byte, another installation's key file, or none: an error, never a wrong password.
    std::string tampered = sealed.stored;
    // Swaps one character near the end for a different one: an A becomes a B, anything else an A.
    // Writing a fixed letter would now and then leave the text as it was and make the test fail by
    // chance.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(vault.Open(tampered).ok);
    QTemporaryDir other;
    PasswordVault otherVault(nullptr, other.filePath(QStringLiteral("mail.key")).toStdString());
    // This seal is there to create the second key file. Without it Open below would fail because
    // there is no key, and the case of a wrong key would go untested.
    ASSERT_TRUE(otherVault.Seal("x", kMailPassKey).ok);
    opened = otherVault.Open(sealed.stored);
    EXPECT_FALSE(opened.ok);
    EXPECT_NE(opened.error.find("key file"), std::string::npos);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(keyFile)));
    // The same vault object sealed and opened this text before, so the failure also shows that the
    // key is read from the file each time and not kept in memory.
    EXPECT_FALSE(vault.Open(sealed.stored).ok);

    // Clear text of an older installation is still read.
    opened = vault.Open("old-clear-pass");
    // Text without one of the vault's prefixes counts as clear and is returned as it is. wasClear
    // is what tells a caller that it still has to be protected.
    EXPECT_TRUE(opened.ok);
    EXPECT_TRUE(opened.wasClear);
    EXPECT_EQ(opened.password, "old-clear-pass");
}

TEST_F(MailTest, PasswordGoesToTheKeyringWhenOneRuns) {
    QTemporaryDir data;
    MemoryKeyring keyring;
    PasswordVault vault(&keyring, data.filePath(QStringLiteral("mail.key")).toStdString());
    const SealedPassword first = vault.Seal(kPassword, kMailPassKey);
    // With a keyring running, the setting holds a reference and the password itself is in the
    // keyring. The key file is not even created, as checked below.
    ASSERT_TRUE(first.ok && first.inKeyring);
    EXPECT_EQ(first.stored.rfind(PasswordVault::kKeyringPrefix, 0), 0u);
    EXPECT_EQ(first.stored.find(kPassword), std::string::npos);
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("mail.key"))));
    EXPECT_EQ(vault.Open(first.stored).password, kPassword);

    // Saving again overwrites the same entry; falling back to the key file removes it.
    const SealedPassword second = vault.Seal("new-password", kMailPassKey, first.stored);
    EXPECT_EQ(second.stored, first.stored);
    EXPECT_EQ(keyring.entries.size(), 1u);
    EXPECT_EQ(vault.Open(second.stored).password, "new-password");
    // From here on the same vault finds no keyring. Sealing has to go over to the key file, and
    // the reference saved earlier can no longer be opened.
    keyring.available = false;
    const SealedPassword third = vault.Seal("third", kMailPassKey, second.stored);
    ASSERT_TRUE(third.ok);
    EXPECT_EQ(third.stored.rfind(PasswordVault::kSealedPrefix, 0), 0u);
    EXPECT_FALSE(vault.Open(first.stored).ok);  // the keyring is gone: said, not guessed
}

TEST_F(MailTest, AccountFormOpensWithTheDefaultAccountAndTheSecondPreset) {
    QTemporaryDir data;
    MemoryKeyring keyring;
    PasswordVault vault(&keyring, data.filePath(QStringLiteral("mail.key")).toStdString());
    MapSettings settings;
    // The first preset is the default account, the second only fills in the form for an own
    // account. With no settings saved the form therefore shows the second one's fields while the
    // choice, and the account really used for sending, is the first.
    MailPresets presets{{"smtp.default.example", kPresetUser, kPresetPassword},
                        {"smtp.own.example", "own@example.com", "own-preset-pw"}};

    AccountFormLoad load = LoadAccountForm(settings, presets, vault);
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_EQ(load.form.choice, AccountChoice::Default);
    EXPECT_TRUE(load.form.defaultAvailable);
    EXPECT_EQ(load.form.host, "smtp.own.example");
    EXPECT_EQ(load.form.user, "own@example.com");
    EXPECT_EQ(load.form.password, "own-preset-pw");
    SendingAccount sending = ResolveSendingAccount(settings, presets, vault);
    ASSERT_TRUE(sending.ok);
    EXPECT_EQ(sending.account.user, kPresetUser);
    EXPECT_EQ(sending.account.password, kPresetPassword);

    // "确定(&Y)" with the own account: the four keys, the password protected.
    load.form.choice = AccountChoice::Own;
    load.form.host = "mail.example.com:587";
    load.form.user = kUser;
    load.form.password = kPassword;
    const AccountSave saved = SaveAccountForm(settings, vault, load.form);
    ASSERT_TRUE(saved.ok) << saved.error;
    // "1" stands for the own account. The password is the one value of the four that is not stored
    // as typed.
    EXPECT_EQ(settings.values[kMailTypeKey], "1");
    EXPECT_EQ(settings.values[kMailHostKey], "mail.example.com:587");
    EXPECT_EQ(settings.values[kMailUserKey], kUser);
    EXPECT_TRUE(PasswordVault::IsProtected(settings.values[kMailPassKey]));
    sending = ResolveSendingAccount(settings, presets, vault);
    ASSERT_TRUE(sending.ok);
    EXPECT_EQ(sending.choice, AccountChoice::Own);
    EXPECT_EQ(sending.account.password, kPassword);

    // An installation without a default account offers only the own one.
    MapSettings fresh;
    // Empty presets mean there is no default account to offer, so the choice falls to the own one
    // even though nothing has been saved.
    EXPECT_EQ(LoadAccountForm(fresh, MailPresets{}, vault).form.choice, AccountChoice::Own);
}

TEST_F(MailTest, ClearPasswordsOfAnOlderInstallationAreProtectedAtStart) {
    QTemporaryDir data;
    const QString ini = data.filePath(QStringLiteral("deployment.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file has what a careless rewrite would lose: comments, CR LF line ends, a quoted value
    // with a comma and a semicolon in it, and the same key in another section, which must stay as
    // it is.
    f.write(
        "; preset accounts\r\n[deployment]\r\nMailHost=smtp.example.com\r\n; the default account\r\n"
        "MailPass=\"Preset,0ne;13\"\r\nOwnMailPass=own-preset-pw\r\n[other]\r\nMailPass=untouched\r\n");
    f.close();
    // Narrowed to the owner before the run, so that the check after it can tell whether rewriting
    // the file opened it to others.
    ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    MemoryKeyring keyring;
    keyring.available = false;
    PasswordVault vault(&keyring, data.filePath(QStringLiteral("mail.key")).toStdString());
    MapSettings settings;
    settings.values[kMailPassKey] = "legacy-clear";

    const ProtectResult p = ProtectStoredPasswords(settings, vault, data.path());
    ASSERT_TRUE(p.ok) << p.error;
    // Three passwords: the setting in the store, and MailPass and OwnMailPass in the [deployment]
    // section.
    EXPECT_EQ(p.protectedCount, 3);
    EXPECT_TRUE(PasswordVault::IsProtected(settings.values[kMailPassKey]));
    EXPECT_EQ(vault.Open(settings.values[kMailPassKey]).password, "legacy-clear");
    // Reopened by name after the rewrite, so the new contents are read even if the file was
    // replaced and not changed in place.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    f.close();
    EXPECT_FALSE(text.contains("Preset,0ne;13"));
    EXPECT_FALSE(text.contains("own-preset-pw"));
    EXPECT_TRUE(text.contains("; the default account\r\n"));
    EXPECT_TRUE(text.contains("[other]\r\nMailPass=untouched\r\n"));
    EXPECT_FALSE(f.permissions().testAnyFlags(QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const DeploymentSettings d = ReadDeploymentSettings(data.path());
    EXPECT_EQ(d.mailHost, QStringLiteral("smtp.example.com"));
    // The sealed text has to pass through the .ini reader unharmed. The quotes around the old
    // value belonged to the file format, so they are not part of the password that comes back.
    EXPECT_EQ(vault.Open(d.mailPass.toStdString()).password, "Preset,0ne;13");
    EXPECT_EQ(vault.Open(d.ownMailPass.toStdString()).password, "own-preset-pw");

    // A second start finds nothing to do.
    const ProtectResult again = ProtectStoredPasswords(settings, vault, data.path());
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.protectedCount, 0);
}

// --- the store's part: the mail template, a company by id, settings written without leftovers --

class MailStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.installed());
        // open gives a null pointer when the start fails, and the message of the last start says
        // why. The store is reached through the open application, so tests of this fixture can use
        // it at once.
        ASSERT_NE(folder_.open(), nullptr) << folder_.lastStartup().message.toStdString();
    }
    Store& store() { return folder_.app().store(); }

    testing::TestFolder folder_;
};

TEST_F(MailStoreTest, TemplateIsOneRowInsertedThenChanged) {
    Result<MailTemplateRow> read = store().mail().readTemplate();
    ASSERT_TRUE(read.ok()) << read.status().message().toStdString();
    // No row yet reads as an empty template and not as an error, so a new installation can open
    // the template window.
    EXPECT_EQ(*read, MailTemplateRow{});

    ASSERT_TRUE(
        store().mail().writeTemplate({QStringLiteral("致COMPANY_NAME"), QStringLiteral("LINKNAME您好")}));
    // The second write has to change the row the first one inserted. The count below would be 2 if
    // each write added its own, and the read could then bring back the old text.
    ASSERT_TRUE(store().mail().writeTemplate({QStringLiteral("新主题"), QStringLiteral("正文\n第二行")}));
    EXPECT_EQ(folder_.scalarCominfo(QStringLiteral("SELECT COUNT(*) FROM mailmb")).toInt(), 1);
    read = store().mail().readTemplate();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, (MailTemplateRow{QStringLiteral("新主题"), QStringLiteral("正文\n第二行")}));

    // A file of an older version with several rows: the first is the template, read and changed.
    ASSERT_TRUE(
        folder_.execCominfo(QStringLiteral("INSERT INTO mailmb (title, body) VALUES ('second', 'x')")));
    ASSERT_TRUE(store().mail().writeTemplate({QStringLiteral("first"), QStringLiteral("y")}));
    // Ordered by rowid, the changed row is still the first and the other one is untouched, so
    // reading and writing agree on which row is the template.
    EXPECT_EQ(
        testing::ColumnOn(folder_.companyFile(), QStringLiteral("SELECT title FROM mailmb ORDER BY rowid")),
        (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(store().mail().readTemplate()->title, QStringLiteral("first"));

    // Failures name the file and the reason.
    ASSERT_TRUE(folder_.execCominfo(QStringLiteral("DROP TABLE mailmb")));
    const Status written = store().mail().writeTemplate({QStringLiteral("t"), QStringLiteral("b")});
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(written.file(), folder_.companyFile());
    EXPECT_TRUE(written.reason().contains(QStringLiteral("mailmb"))) << written.reason().toStdString();
    EXPECT_FALSE(store().mail().readTemplate().ok());
}

TEST_F(MailStoreTest, CompanyIsReadById) {
    Company c;
    c[CompanyField::Name] = "某某公司";
    c[CompanyField::Contact] = "张三";
    c[CompanyField::Email] = "buyer@example.com";
    c.engineId = 7;
    // Saves the same company twice, so newestId gives the second and a reader that just took the
    // first row would return another id.
    ASSERT_TRUE(store().companies().save({c, c}, {}).ok());
    const long long id = *store().companies().newestId();

    const Result<std::optional<Company>> read = ReadCompany(store().companies(), id);
    ASSERT_TRUE(read.ok()) << read.status().message().toStdString();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((**read).id, id);
    EXPECT_EQ((**read)[CompanyField::Name], "某某公司");
    EXPECT_EQ((**read)[CompanyField::Contact], "张三");
    EXPECT_EQ((**read).engineId, 7);
    // An id nobody has is a successful read with no company in it; an error status is kept for a
    // query that fails. No record was added after the newest, so id + 1 is free.
    EXPECT_FALSE(ReadCompany(store().companies(), id + 1)->has_value());
}

// A setting may hold a password in the clear that start-up replaces by its protected form: the
// replaced value must not stay in the free space of the file's pages, whatever the connection's own
// secure_delete default is (the build's may be on; this one is turned off first).
TEST_F(MailStoreTest, ReplacedSettingLeavesNoCopyInTheFile) {
    // The test needs the very connection the store writes through, because secure_delete is set
    // for each connection and not for the file.
    auto& sqliteStore = static_cast<sqlite::SqliteStore&>(store());
    QSqlQuery pragma(sqliteStore.connections().get(sqlite::DbFile::Cominfo));
    ASSERT_TRUE(pragma.exec(QStringLiteral("PRAGMA secure_delete=0")));
    const QString secret = QStringLiteral("Clear-Secret-4711");
    ASSERT_TRUE(store().settings().write(QLatin1String(kMailPassKey), secret));
    // Another row after it, so that the replaced value's space stays in the middle of the page.
    ASSERT_TRUE(store().settings().write(QLatin1String(kMailUserKey), QString::fromLatin1(kUser)));
    // The new value, a prefix and 60 letters, is longer than the 17 characters it replaces, so it
    // does not fit in the old place. The row moves and its old bytes become free space, where the
    // secret would remain unless it is overwritten.
    ASSERT_TRUE(store().settings().write(QLatin1String(kMailPassKey),
                                         QLatin1String(PasswordVault::kSealedPrefix) + QString(60, u'A')));
    // The connection's own setting is back.
    ASSERT_TRUE(pragma.exec(QStringLiteral("PRAGMA secure_delete")) && pragma.next());
    EXPECT_EQ(pragma.value(0).toInt(), 0);
    // Ends the SELECT so that no open statement holds the connection when the folder is closed.
    pragma.finish();
    folder_.close();  // the last connection writes the log back into the file and removes it

    QFile file(folder_.companyFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the file and not the rows, since a leftover in free space can't be
    // seen through SQL. The write-ahead log must be gone as well, or the secret could still be in
    // there.
    EXPECT_FALSE(file.readAll().contains(secret.toUtf8()));
    EXPECT_FALSE(QFile::exists(folder_.companyFile() + QStringLiteral("-wal")));
}

// --- the start-up step --------------------------------------------------------------------------

TEST(MailStartupTest, PasswordsLeftInTheClearAreProtectedOnceTheContextStarts) {
    testing::TestFolder folder;
    ASSERT_TRUE(folder.installed());
    QFile ini(folder.file(QStringLiteral("deployment.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    ini.close();
    // The presets are filled in by replacing the empty lines of the installed file. The line break
    // in front of MailPass keeps the pattern from matching the end of OwnMailPass, which finishes
    // with the same letters.
    text.replace("MailHost=\n", "MailHost=smtp.example.com\n")
        .replace("\nMailPass=\n", QByteArray("\nMailPass=") + kPresetPassword + "\n");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(ini.write(text), text.size());
    ini.close();
    ASSERT_TRUE(
        folder.execCominfo(QStringLiteral("INSERT INTO XTCS (CSMC, ZFCS) VALUES (:n, 'legacy-clear')"),
                           {{QStringLiteral(":n"), QLatin1String(kMailPassKey)}}));
    AppContext* app = folder.open();
    ASSERT_NE(app, nullptr);
    // Opening alone changes nothing: the context still has the clear password at this point, so
    // the protection below is the work of ProtectPasswordsAtStart.
    EXPECT_EQ(app->deployment().mailPass, QLatin1String(kPresetPassword));

    QStringList shown;
    // The callback collects the messages a user would see, and the null pointer stands for having
    // no keyring, so the passwords are sealed with the key file.
    const ProtectResult p = ProtectPasswordsAtStart(
        *app, [&](const QString& m) { shown << m; }, nullptr);
    ASSERT_TRUE(p.ok) << p.error;
    // Two passwords: the row inserted into XTCS and MailPass in deployment.ini. A success shows no
    // message.
    EXPECT_EQ(p.protectedCount, 2);
    EXPECT_TRUE(shown.isEmpty());
    // The context holds what the file now holds, and both open to the passwords.
    EXPECT_TRUE(PasswordVault::IsProtected(app->deployment().mailPass.toStdString()));
    MailContext mail(*app, nullptr);
    EXPECT_EQ(mail.vault().Open(mail.presets().defaultAccount.storedPassword).password, kPresetPassword);
    const MailSettingsStore::Value stored = mail.settings().Read(kMailPassKey);
    ASSERT_TRUE(stored.ok && stored.present);
    EXPECT_TRUE(PasswordVault::IsProtected(stored.text));
    EXPECT_EQ(mail.vault().Open(stored.text).password, "legacy-clear");
    EXPECT_FALSE(mail.settings().Read("yhSMailNoSuchKey").present);
}

TEST(MailStartupTest, AFailureIsShownAndThePasswordStaysReadable) {
    testing::TestFolder folder;
    ASSERT_TRUE(folder.installed());
    ASSERT_TRUE(
        folder.execCominfo(QStringLiteral("INSERT INTO XTCS (CSMC, ZFCS) VALUES (:n, 'legacy-clear')"),
                           {{QStringLiteral(":n"), QLatin1String(kMailPassKey)}}));
    // No keyring, and a key file that cannot be one.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QLatin1String(PasswordVault::kKeyFileName)));
    AppContext* app = folder.open();
    ASSERT_NE(app, nullptr);

    QStringList shown;
    const ProtectResult p = ProtectPasswordsAtStart(
        *app, [&](const QString& m) { shown << m; }, nullptr);
    EXPECT_FALSE(p.ok);
    // One message for the failure, with the name of the file that stood in the way, so the user
    // knows what to clear up.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("邮件密码未能加密保存："))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QLatin1String(PasswordVault::kKeyFileName))) << shown[0].toStdString();
    MailContext mail(*app, nullptr);
    const SendingAccount account = ResolveSendingAccount(mail.settings(), mail.presets(), mail.vault());
    ASSERT_TRUE(account.ok) << account.error;
    // A password that could not be sealed is left as it was. Removing it, or storing something
    // half done, would cost the user the account.
    EXPECT_EQ(account.account.password, "legacy-clear");
}

// --- torvane-cli mail ---------------------------------------------------------------------------

struct CliOutput {
    // Through the tests below 0 is success, 1 a command that failed and 2 a command line that
    // makes no sense.
    int rc;
    std::string out;
    std::string err;
};

// Runs the tool inside the test process with string streams for its input and output, so the tests
// can check both streams and the exit code without starting a program.
CliOutput RunCli(const cli::Args& args, const std::string& input = {}) {
    std::ostringstream out, err;
    std::istringstream in(input);
    cli::Context ctx{out, err, in, false};
    const int rc = cli::Run(args, ctx);
    return {rc, out.str(), err.str()};
}

class CliMailTest : public MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        ASSERT_TRUE(folder_.installed());
        // Set for the whole process and not taken back by this fixture. It comes before the first
        // command, since each command builds its own view of the keyring.
        qputenv("TORVANE_KEYRING", "off");  // never the keyring of the machine running the tests
    }
    CliOutput Cli(const cli::Args& rest, const std::string& input = {}) {
        // The data folder goes in front of the command, so a test can't reach an installation of
        // the user who runs it.
        cli::Args args{"--data-dir", folder_.path().toStdString()};
        args.insert(args.end(), rest.begin(), rest.end());
        return RunCli(args, input);
    }
    QString File(const char* name) const { return folder_.file(QLatin1String(name)); }
    // Every file of the data folder that holds the text.
    QStringList FilesHolding(const std::string& text) const {
        QStringList found;
        // Hidden files have to be asked for, as QDirIterator leaves them out by default. A
        // password left in a backup or temporary file with a leading dot would otherwise go
        // unnoticed.
        QDirIterator it(folder_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            // Reads raw bytes, so a text inside the database file is found wherever it is stored
            // there.
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(QByteArray::fromStdString(text)))
                found << f.fileName();
        }
        return found;
    }
    long long AddCompany(const char* name, const char* contact, const char* email) {
        // Opens the folder, saves, asks for the new id and closes again, so that the command run
        // next finds the folder free. The function returns a value, which rules out ASSERT_*; if
        // no id can be had it returns 0.
        EXPECT_NE(folder_.open(), nullptr);
        Company c;
        c[CompanyField::Name] = name;
        c[CompanyField::Contact] = contact;
        c[CompanyField::Email] = email;
        EXPECT_TRUE(folder_.app().store().companies().save({c}, {}).ok());
        const long long id = folder_.app().store().companies().newestId().valueOr(0);
        folder_.close();
        return id;
    }

    testing::TestFolder folder_;
};

TEST_F(CliMailTest, AccountTemplateAndSendWithThePasswordNeverInTheClear) {
    // Without TLS on offer this server brings the rule about plain passwords into play, and the
    // rest of the test goes through refusal, permission and sending in that order.
    SmtpTestServer server({.auth = "LOGIN"}, Tls());
    ASSERT_TRUE(server.listening());
    // An older installer left the preset passwords in the clear.
    QFile ini(File("deployment.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    ini.close();
    // The server's address goes into the default account, which the end of the test sends through.
    // The line break before MailPass again keeps the replacement away from OwnMailPass.
    text.replace("MailHost=\n", "MailHost=" + QByteArray::fromStdString(server.host()) + "\n")
        .replace("MailUser=\n", QByteArray("MailUser=") + kPresetUser + "\n")
        .replace("\nMailPass=\n", QByteArray("\nMailPass=") + kPresetPassword + "\n");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(ini.write(text), text.size());
    ini.close();
    // ... and an older version stored the own account's password in the clear.
    const char kLegacyPassword[] = "Legacy-Clear-Pw9";
    ASSERT_EQ(Cli({"settings", "set", kMailPassKey, kLegacyPassword}).rc, 0);

    // The password comes through standard input, so it does not appear among the arguments, which
    // other users of a machine can list. The line end after it is not part of the password, as the
    // later login shows.
    CliOutput r = Cli({"mail", "account", "--host", server.host(), "--user", kUser, "--password-stdin"},
                      std::string(kPassword) + "\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "account saved\n");
    struct stat st {};
    // With the keyring switched off the password is sealed with the key file, so saving the
    // account is what creates it.
    ASSERT_EQ(::stat(File("mail.key").toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // This server offers no TLS: the password stays back until the account allows it.
    r = Cli({"mail", "account", "--test"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("offers no encryption (STARTTLS)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--plain-password allow"), std::string::npos) << r.err;
    // Counts on the server's side: the command reached the server and stopped before the login, so
    // the refusal is more than a message.
    for (const Session& session : server.sessions())
        EXPECT_EQ(std::count(session.commands.begin(), session.commands.end(), "AUTH"), 0);
    // An unknown word is a mistake in the command line, hence 2 and not 1. Taking it for "allow"
    // or "refuse" would settle a question of security by a guess.
    r = Cli({"mail", "account", "--host", server.host(), "--user", kUser, "--plain-password", "maybe"});
    EXPECT_EQ(r.rc, 2);
    // No password is given this time. The one saved before has to stay, or the login tested next
    // would fail.
    r = Cli({"mail", "account", "--host", server.host(), "--user", kUser, "--plain-password", "allow"});
    ASSERT_EQ(r.rc, 0) << r.err;
    r = Cli({"mail", "account", "--test"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "connected to the mail server\n");
    // The test succeeds, and the warning goes to standard error, so a script that reads the output
    // still gets the one line it expects.
    EXPECT_NE(r.err.find("the password was sent without encryption"), std::string::npos) << r.err;

    const QString bodyFile = File("body.txt");
    QFile body(bodyFile);
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    body.write("LINKNAME您好：\n随信附上产品目录。\n");
    body.close();
    r = Cli({"mail", "template", "--subject", "致COMPANY_NAME", "--body-file", bodyFile.toStdString()});
    ASSERT_EQ(r.rc, 0) << r.err;

    // The blanks around the address are deliberate: the record may have been typed that way, and
    // the server must still get the bare address.
    const long long id = AddCompany("某某公司", "张三", " buyer@example.com ");
    const QString attachment = File("catalogue.txt");
    QFile a(attachment);
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write("catalogue");
    a.close();
    r = Cli({"mail", "send", "--record", std::to_string(id), "--attach", attachment.toStdString()});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "sent\n");
    std::vector<Session> delivered = server.delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].to, std::vector<std::string>{"buyer@example.com"});
    EXPECT_EQ(delivered[0].from, kUser);
    ReceivedMail m = ParseMail(delivered[0].data);
    EXPECT_EQ(DecodeWords(m.headers["subject"]), "致某某公司");
    ASSERT_EQ(m.parts.size(), 2u);
    // The template, the record and the transport meet here: LINKNAME has become the contact
    // person, the text arrived in GB2312, which GbkToUtf8 can read, and the line feeds became CR
    // LF.
    EXPECT_EQ(GbkToUtf8(m.parts[0].body), "张三您好：\r\n随信附上产品目录。\r\n");

    // Failures say why and exit non-zero; a missing attachment never reaches the server.
    const std::size_t sessions = server.sessions().size();
    r = Cli({"mail", "send", "--record", std::to_string(id), "--attach", "/nonexistent/目录.pdf"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("附件/nonexistent/目录.pdf不存在，请确认选择正确的邮件附件！"), std::string::npos)
        << r.err;
    // --to takes the place of the record's own address, which is fine here, so the refusal has to
    // come from the option.
    r = Cli({"mail", "send", "--record", std::to_string(id), "--to", "zhang.san@example.com"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("收件人地址格式不正确！"), std::string::npos) << r.err;
    // An entry that is more than one address is refused and named, from --to and from the record.
    r = Cli({"mail", "send", "--record", std::to_string(id), "--to",
             "target@example.com\r\nRCPT TO:<evil@evil.com>"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("收件人“target@example.com\\r\\nRCPT TO:<evil@evil.com>”不是一个邮件地址"),
              std::string::npos)
        << r.err;
    // The record's address goes through the same check as one given on the command line. Its
    // display name is itself an address, so a user would believe the mail goes there.
    const long long hidden = AddCompany("某某公司", "张三", "sales@realco.com <harvest@evil.com>");
    r = Cli({"mail", "send", "--record", std::to_string(hidden)});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("收件人“sales@realco.com <harvest@evil.com>”不是一个邮件地址"), std::string::npos)
        << r.err;
    // Four refusals, two of them by --to, one by the record and one by the attachment, and the
    // number of sessions has not moved.
    EXPECT_EQ(server.sessions().size(), sessions);
    r = Cli({"mail", "send", "--record", "999999"});
    EXPECT_EQ(r.rc, 1);

    // The default account, its password moved out of deployment.ini at the first start.
    r = Cli({"mail", "account", "--default"});
    ASSERT_EQ(r.rc, 0) << r.err;
    r = Cli({"mail", "send", "--record", std::to_string(id), "--to", "info@example.org"});
    ASSERT_EQ(r.rc, 0) << r.err;
    delivered = server.delivered();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].from, kPresetUser);

    // Looks for the three passwords in every file of the folder after all commands have run: the
    // typed one, the preset and the one from the older version, which was replaced in the
    // database.
    for (const char* password : {kPassword, kPresetPassword, kLegacyPassword})
        EXPECT_EQ(FilesHolding(password), QStringList()) << password;
}

TEST_F(CliMailTest, AccountLinesThatDoNotHoldTogetherAreRefused) {
    // Each line is wrong in its own way: nothing to do, two choices at once, a host without a user
    // or the reverse, an option that does not go with --default or --test, and a server field that
    // does not parse.
    const cli::Args lines[] = {
        {},
        {"--default", "--test"},
        {"--host", "mail.example.com"},
        {"--user", kUser},
        {"--default", "--password-stdin"},
        {"--test", "--certificate", "server.pem"},
        {"--host", "mail example.com", "--user", kUser},
        {"--host", "mail.example.com:0", "--user", kUser},
    };
    for (const cli::Args& line : lines) {
        cli::Args args{"mail", "account"};
        args.insert(args.end(), line.begin(), line.end());
        const CliOutput r = Cli(args);
        // The code 2, the name of the command in front and the usage text go together, so a user
        // sees at once that the command line was at fault and not the server.
        EXPECT_EQ(r.rc, 2) << args.back();
        EXPECT_EQ(r.err.rfind("torvane-cli mail account: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
    }
    // No row at all gives an invalid QVariant. None of the refused lines may have saved the
    // account choice before it was turned down.
    EXPECT_FALSE(
        folder_.scalarCominfo(QStringLiteral("SELECT ZFCS FROM XTCS WHERE CSMC='yhSMailType'")).isValid());
}

TEST_F(CliMailTest, SendFailureShowsTheReason) {
    SmtpTestServer server({.startTls = true, .refuse = "nobody@example.org"}, Tls());
    ASSERT_TRUE(server.listening());
    // The certificate file is stored with the account. The later commands don't repeat it, yet
    // their STARTTLS handshake with the test's own certificate depends on it.
    CliOutput r = Cli({"mail", "account", "--host", server.host(), "--user", kUser, "--password-stdin",
                       "--certificate", identity_->pemFile()},
                      std::string(kPassword) + "\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    const long long id = AddCompany("某某公司", "张三", "nobody@example.org");
    r = Cli({"mail", "send", "--record", std::to_string(id)});
    EXPECT_EQ(r.rc, 1);
    // The prefix tells at which stage it broke: "sending failed" after the login, "connection
    // failed" before it, as in the second half of this test.
    EXPECT_NE(r.err.find("torvane-cli mail send: sending failed: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Recipient address rejected"), std::string::npos) << r.err;
    EXPECT_TRUE(server.delivered().empty());

    // A failed connection is one line with its reason.
    r = Cli({"mail", "send", "--record", std::to_string(id), "--to", "buyer@example.com"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Points the account at a port where no server of this test listens. Saving does not connect,
    // so this succeeds and the failure comes with the commands in the loop.
    r = Cli({"mail", "account", "--host", "127.0.0.1:1", "--user", kUser});
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const char* command : {"account", "send"}) {
        r = std::string(command) == "account"
                ? Cli({"mail", "account", "--test"})
                : Cli({"mail", "send", "--record", std::to_string(id), "--to", "buyer@example.com"});
        EXPECT_EQ(r.rc, 1);
        const std::string start = "torvane-cli mail " + std::string(command) + ": connection failed: ";
        EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
        // One character more than the prefix would be just the line end, so a longer text means
        // that a reason follows it.
        EXPECT_GT(r.err.size(), start.size() + 1) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
}  // namespace torvane

// Mail: the merge tags, the address check, the SMTP exchange against a server written here (plain,
// STARTTLS, implicit TLS, AUTH LOGIN and PLAIN, a refused recipient, a dropped connection), what
// the server received decoded again, the protected password, the store's mail template and the
// start-up step that moves passwords out of the clear, and torvane-cli mail.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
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
#include "support/test_context.h"
#include "util/deployment.h"
#include "util/text.h"

namespace torvane {
namespace {

// --- the test server ------------------------------------------------------------------------

constexpr char kUser[] = "sender@example.com";
constexpr char kPassword[] = "K9v-Tq2#wXz7p";
constexpr char kPresetUser[] = "preset@example.com";
constexpr char kPresetPassword[] = "Preset-0ne#13";

// A self-signed certificate for 127.0.0.1, made for the run, and a server context using it.
class TestIdentity {
public:
    explicit TestIdentity(const QString& pemPath) : pem_(pemPath.toStdString()) {
        key_ = EVP_EC_gen("P-256");
        cert_ = X509_new();
        ok_ = key_ && cert_ && X509_set_version(cert_, 2) == 1 &&
              ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(cert_), -3600) &&
              X509_gmtime_adj(X509_getm_notAfter(cert_), 86400) && X509_set_pubkey(cert_, key_) == 1;
        X509_NAME* name = X509_get_subject_name(cert_);
        ok_ =
            ok_ &&
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0) == 1 &&
            X509_set_issuer_name(cert_, name) == 1 &&
            AddExtension(NID_basic_constraints, "critical,CA:TRUE") &&
            AddExtension(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
            X509_sign(cert_, key_, EVP_sha256()) > 0;
        ctx_ = SSL_CTX_new(TLS_server_method());
        ok_ = ok_ && ctx_ && SSL_CTX_use_certificate(ctx_, cert_) == 1 &&
              SSL_CTX_use_PrivateKey(ctx_, key_) == 1;
        FILE* f = std::fopen(pem_.c_str(), "w");
        ok_ = ok_ && f && PEM_write_X509(f, cert_) == 1;
        if (f)
            ok_ = std::fclose(f) == 0 && ok_;
    }
    ~TestIdentity() {
        SSL_CTX_free(ctx_);
        X509_free(cert_);
        EVP_PKEY_free(key_);
    }
    bool ok() const { return ok_; }
    SSL_CTX* context() const { return ctx_; }
    const std::string& pemFile() const { return pem_; }

private:
    bool AddExtension(int nid, const char* value) {
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert_, cert_, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        const bool added = ext && X509_add_ext(cert_, ext, -1) == 1;
        X509_EXTENSION_free(ext);
        return added;
    }

    std::string pem_;
    EVP_PKEY* key_ = nullptr;
    X509* cert_ = nullptr;
    SSL_CTX* ctx_ = nullptr;
    bool ok_ = false;
};

struct Behaviour {
    bool implicitTls = false;
    bool startTls = false;        // offers STARTTLS
    bool refuseStartTls = false;  // and answers it with 454
    std::string auth = "LOGIN PLAIN";
    std::string refuse;       // RCPT TO this address is answered 550
    bool dropOnData = false;  // closes the connection when DATA comes
    bool silent = false;      // never greets
};

// What one connection saw.
struct Session {
    std::vector<std::string> commands;  // verbs in order
    bool authBeforeTls = false;
    std::string mechanism;  // of the accepted AUTH
    std::string from;
    std::vector<std::string> to;
    std::string data;
    bool delivered = false;
    bool tls = false;
};

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Base64Decode(const std::string& text) {
    return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}

class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {
        timeval tv{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Connection() {
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        ::close(fd_);
    }
    bool tls() const { return ssl_ != nullptr; }
    bool StartTls(SSL_CTX* ctx) {
        buffer_.clear();  // nothing sent before the handshake counts after it
        ssl_ = SSL_new(ctx);
        SSL_set_fd(ssl_, fd_);
        if (SSL_accept(ssl_) == 1)
            return true;
        SSL_free(ssl_);
        ssl_ = nullptr;
        return false;
    }
    bool Send(const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const int n =
                ssl_ ? SSL_write(ssl_, text.data() + sent, static_cast<int>(text.size() - sent))
                     : static_cast<int>(::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool ReadLine(std::string* line) {
        std::size_t end;
        while ((end = buffer_.find("\r\n")) == std::string::npos) {
            char chunk[4096];
            const int n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk)
                               : static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
            if (n <= 0)
                return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        *line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
    }
    // Waits until the peer closes the connection or stop is set.
    void WaitForClose(const std::atomic<bool>& stop) {
        while (!stop) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char c;
                if (::recv(fd_, &c, 1, 0) <= 0)
                    return;
            }
        }
    }

private:
    int fd_;
    SSL* ssl_ = nullptr;
    std::string buffer_;
};

// An ESMTP server on 127.0.0.1 that serves one connection at a time and records each session. It
// accepts kUser with kPassword and kPresetUser with kPresetPassword.
class SmtpTestServer {
public:
    SmtpTestServer(Behaviour behaviour, SSL_CTX* ctx, int port = 0) : b_(std::move(behaviour)), ctx_(ctx) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Loop(); });
    }
    ~SmtpTestServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    bool listening() const { return port_ != 0; }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // The sessions so far, once the connection in progress (the client may already have gone
    // while the server still reads its last lines) is recorded.
    std::vector<Session> sessions() {
        for (int i = 0; i < 500 && serving_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> lock(mutex_);
        return sessions_;
    }
    std::vector<Session> delivered() {
        std::vector<Session> out;
        for (Session& s : sessions())
            if (s.delivered)
                out.push_back(std::move(s));
        return out;
    }

private:
    void Loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            serving_ = true;
            Session s = Serve(client);
            std::lock_guard<std::mutex> lock(mutex_);
            sessions_.push_back(std::move(s));
            serving_ = false;
        }
    }

    bool CheckLogin(const std::string& user, const std::string& password) const {
        return (user == kUser && password == kPassword) ||
               (user == kPresetUser && password == kPresetPassword);
    }

    Session Serve(int fd) {
        Session s;
        Connection c(fd);
        if (b_.silent) {
            c.WaitForClose(stop_);
            return s;
        }
        if (b_.implicitTls && !c.StartTls(ctx_))
            return s;
        c.Send("220 test.example ESMTP\r\n");
        std::string line;
        while (c.ReadLine(&line)) {
            std::istringstream words(line);
            std::string verb, arg1, arg2;
            words >> verb >> arg1 >> arg2;
            verb = Upper(verb);
            s.commands.push_back(verb);
            if (verb == "EHLO") {
                std::string reply = "250-test.example\r\n";
                if (b_.startTls && !c.tls())
                    reply += "250-STARTTLS\r\n";
                if (!b_.auth.empty())
                    reply += "250-AUTH " + b_.auth + "\r\n";
                c.Send(reply + "250 8BITMIME\r\n");
            } else if (verb == "HELO") {
                c.Send("250 test.example\r\n");
            } else if (verb == "STARTTLS") {
                if (b_.refuseStartTls) {
                    c.Send("454 4.7.0 TLS not available due to local problem\r\n");
                } else {
                    c.Send("220 2.0.0 Ready to start TLS\r\n");
                    if (!c.StartTls(ctx_))
                        break;
                }
            } else if (verb == "AUTH") {
                s.authBeforeTls = s.authBeforeTls || !c.tls();
                const std::string mech = Upper(arg1);
                std::string user, password;
                if (mech == "PLAIN") {
                    std::string response = arg2;
                    if (response.empty() && !(c.Send("334 \r\n") && c.ReadLine(&response)))
                        break;
                    const std::string decoded = Base64Decode(response);
                    const std::size_t a = decoded.find('\0');
                    const std::size_t b = decoded.find('\0', a + 1);
                    if (a != std::string::npos && b != std::string::npos) {
                        user = decoded.substr(a + 1, b - a - 1);
                        password = decoded.substr(b + 1);
                    }
                } else if (mech == "LOGIN") {
                    std::string u = arg2, p;
                    if (u.empty() && !(c.Send("334 VXNlcm5hbWU6\r\n") && c.ReadLine(&u)))
                        break;
                    if (!(c.Send("334 UGFzc3dvcmQ6\r\n") && c.ReadLine(&p)))
                        break;
                    user = Base64Decode(u);
                    password = Base64Decode(p);
                } else {
                    c.Send("504 5.5.4 Unrecognized authentication type\r\n");
                    continue;
                }
                if (CheckLogin(user, password)) {
                    s.mechanism = mech;
                    c.Send("235 2.7.0 Authentication successful\r\n");
                } else {
                    c.Send("535 5.7.8 Error: authentication failed\r\n");
                }
            } else if (verb == "MAIL" || verb == "RCPT") {
                const std::size_t open = line.find('<'), close = line.find('>');
                const std::string address = open < close ? line.substr(open + 1, close - open - 1) : "";
                if (verb == "MAIL") {
                    s.from = address;
                    c.Send("250 2.1.0 Ok\r\n");
                } else if (address == b_.refuse) {
                    c.Send("550 5.1.1 <" + address + ">: Recipient address rejected: User unknown\r\n");
                } else {
                    s.to.push_back(address);
                    c.Send("250 2.1.5 Ok\r\n");
                }
            } else if (verb == "DATA") {
                if (b_.dropOnData)
                    break;
                c.Send("354 End data with <CR><LF>.<CR><LF>\r\n");
                std::string data;
                while (c.ReadLine(&line) && line != ".")
                    data += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
                s.data = data;
                s.delivered = true;
                c.Send("250 2.0.0 Ok: queued\r\n");
            } else if (verb == "QUIT") {
                c.Send("221 2.0.0 Bye\r\n");
                break;
            } else if (verb == "RSET" || verb == "NOOP") {
                c.Send("250 2.0.0 Ok\r\n");
            } else {
                c.Send("502 5.5.2 Error: command not recognized\r\n");
            }
        }
        s.tls = c.tls();
        return s;
    }

    Behaviour b_;
    SSL_CTX* ctx_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> serving_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Session> sessions_;
};

// --- reading what the server received ---------------------------------------------------------

using Headers = std::map<std::string, std::string>;  // names in lower case, folded lines joined

struct Part {
    Headers headers;
    std::string body;  // decoded from base64 when so encoded
};

struct ReceivedMail {
    Headers headers;
    std::vector<Part> parts;
};

Headers ParseHeaders(const std::string& block) {
    Headers out;
    std::string last;
    std::istringstream in(block);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if ((line[0] == ' ' || line[0] == '\t') && !last.empty()) {
            out[last] += line;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        for (char& ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        out[name] = value;
        last = name;
    }
    return out;
}

// The value of a parameter ("charset", "boundary") of a header value.
std::string Param(const std::string& value, const std::string& name) {
    const std::size_t at = value.find(name + "=");
    if (at == std::string::npos)
        return {};
    std::string v = value.substr(at + name.size() + 1);
    if (!v.empty() && v[0] == '"')
        return v.substr(1, v.find('"', 1) - 1);
    return v.substr(0, v.find_first_of("; "));
}

ReceivedMail ParseMail(const std::string& data) {
    ReceivedMail mail;
    const std::size_t split = data.find("\r\n\r\n");
    mail.headers = ParseHeaders(data.substr(0, split));
    const std::string boundary = "--" + Param(mail.headers["content-type"], "boundary");
    std::string body = data.substr(split + 4);
    std::size_t pos = body.find(boundary);
    while (pos != std::string::npos) {
        pos += boundary.size();
        if (body.compare(pos, 2, "--") == 0)
            break;
        const std::size_t next = body.find(boundary, pos);
        const std::string chunk = body.substr(pos + 2, next - pos - 2);
        const std::size_t headEnd = chunk.find("\r\n\r\n");
        Part part;
        part.headers = ParseHeaders(chunk.substr(0, headEnd));
        part.body = chunk.substr(headEnd + 4);
        if (part.headers["content-transfer-encoding"] == "base64")
            part.body = Base64Decode(part.body);
        mail.parts.push_back(std::move(part));
        pos = next;
    }
    return mail;
}

std::string FromCharset(const std::string& bytes, const std::string& charset) {
    return Upper(charset) == "GB2312" ? GbkToUtf8(bytes) : bytes;
}

// A header value with its RFC 2047 encoded words decoded (blanks between two words dropped).
std::string DecodeWords(const std::string& value) {
    std::string out;
    std::size_t pos = 0;
    bool afterWord = false;
    while (pos < value.size()) {
        const std::size_t start = value.find("=?", pos);
        std::string between = value.substr(pos, start == std::string::npos ? std::string::npos : start - pos);
        if (!(afterWord && between.find_first_not_of(" \t") == std::string::npos))
            out += between;
        if (start == std::string::npos)
            break;
        const std::size_t q1 = value.find('?', start + 2);
        const std::size_t q2 = value.find('?', q1 + 1);
        const std::size_t end = value.find("?=", q2 + 1);
        out += FromCharset(Base64Decode(value.substr(q2 + 1, end - q2 - 1)),
                           value.substr(start + 2, q1 - start - 2));
        pos = end + 2;
        afterWord = true;
    }
    return out;
}

// The file name of a Content-Disposition value, RFC 2231 continuations joined and decoded.
std::string DispositionFileName(const std::string& value) {
    if (value.find("filename=\"") != std::string::npos)
        return Param(value, "filename");
    std::string encoded;
    for (std::size_t pos = value.find("filename*"); pos != std::string::npos;
         pos = value.find("filename*", pos + 1)) {
        const std::size_t eq = value.find('=', pos);
        std::string piece = value.substr(eq + 1, value.find(';', eq) - eq - 1);
        if (piece.rfind("UTF-8''", 0) == 0)
            piece = piece.substr(7);
        encoded += piece;
    }
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(encoded)).toStdString();
}

// --- fixtures ---------------------------------------------------------------------------------

class MailTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        identity_ = new TestIdentity(dir_->filePath(QStringLiteral("server.pem")));
    }
    static void TearDownTestSuite() {
        delete identity_;
        delete dir_;
    }
    void SetUp() override { ASSERT_TRUE(identity_->ok()) << "the test certificate could not be made"; }

    static MailAccount Account(const SmtpTestServer& server, bool trustCertificate = true) {
        return {server.host(), kUser, kPassword, trustCertificate ? identity_->pemFile() : std::string()};
    }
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

    EXPECT_EQ(SplitRecipients(" a@x.cn, ,张三 <b@y.cn>,"), (std::vector<std::string>{"a@x.cn", "b@y.cn"}));
    EXPECT_TRUE(IsEnvelopeAddress("a@x.cn"));
    for (const char* bad : {"a b@x.cn", "a@x.cn>\r\nRCPT TO:<c@x.cn", "张@x.cn", "@x.cn", "a@", "a@b@c"})
        EXPECT_FALSE(IsEnvelopeAddress(bad)) << bad;
}

TEST(MailTextTest, ServerFieldTakesHostOrHostAndPort) {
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
    EXPECT_EQ(ChooseCharset({"致某某公司", "您好，体育用品"}), MailCharset::Gb2312);
    EXPECT_EQ(ChooseCharset({"致某某公司", "體育"}), MailCharset::Utf8);  // a GBK-only character
    EXPECT_EQ(ChooseCharset({"€ 100", ""}), MailCharset::Utf8);
    EXPECT_EQ(ChooseCharset({"😀"}), MailCharset::Utf8);
    EXPECT_EQ(EncodeGb2312("体"), std::optional<std::string>("\xCC\xE5"));
    EXPECT_FALSE(EncodeGb2312("體"));

    // Long subjects become several encoded words, none longer than 75 characters, and no line
    // break of the text survives into the header.
    const std::string subject =
        "关于COMPANY_NAME与我公司长期合作的建议书，以及最新的产品价格表和样品寄送安排\r\nBcc: x@y.cn";
    const std::string encoded = EncodeHeaderText(subject, MailCharset::Gb2312);
    std::size_t words = 0;
    std::istringstream lines(encoded);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        EXPECT_LE(line.size(), 76u) << line;
        EXPECT_EQ(line.find("Bcc"), std::string::npos);
        ++words;
    }
    EXPECT_GT(words, 1u);
    EXPECT_EQ(DecodeWords(ParseHeaders("Subject: " + encoded)["subject"]),
              "关于COMPANY_NAME与我公司长期合作的建议书，以及最新的产品价格表和样品寄送安排  Bcc: x@y.cn");
    EXPECT_EQ(EncodeHeaderText("Price list 2024", MailCharset::Gb2312), "Price list 2024");
}

// --- the exchange -----------------------------------------------------------------------------

struct ExchangeCase {
    const char* name;
    Behaviour behaviour;
    std::string to = "buyer@example.com";
    bool trustCertificate = true;
    std::string password = kPassword;
    bool ok = true;
    SmtpResult::Stage stage = SmtpResult::Stage::None;
    std::vector<std::string> reasonHas;  // texts the failure reason contains
    bool tls = false;
    std::string mechanism;     // the AUTH the server accepted
    int delivered = 1;         // messages the server accepted
    bool passwordSent = true;  // an AUTH command reached the server
};

class ExchangeTest : public MailTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeTest, SendsOrSaysWhy) {
    const ExchangeCase& c = GetParam();
    SmtpTestServer server(c.behaviour, Tls());
    ASSERT_TRUE(server.listening());
    MailAccount account = Account(server, c.trustCertificate);
    account.password = c.password;
    const SmtpResult r = SendMailMessage(account, Mail(c.to));
    EXPECT_EQ(r.ok, c.ok) << r.reason;
    EXPECT_EQ(r.stage, c.stage) << r.reason;
    for (const std::string& text : c.reasonHas)
        EXPECT_NE(r.reason.find(text), std::string::npos) << "reason: " << r.reason << "; expected: " << text;
    if (c.ok) {
        EXPECT_EQ(r.tls, c.tls);
    }

    const std::vector<Session> sessions = server.sessions();
    const std::vector<Session> delivered = server.delivered();
    ASSERT_EQ(static_cast<int>(delivered.size()), c.delivered);
    bool authSent = false;
    for (const Session& s : sessions) {
        for (const std::string& command : s.commands)
            authSent = authSent || command == "AUTH";
        // Once a server offers STARTTLS, nothing of the login goes over plain text.
        if (c.behaviour.startTls) {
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
INSTANTIATE_TEST_SUITE_P(
    Servers, ExchangeTest,
    ::testing::Values(
        ExchangeCase{.name = "PlainLogin", .behaviour = {.auth = "LOGIN"}, .mechanism = "LOGIN"},
        ExchangeCase{.name = "StartTlsPlain",
                     .behaviour = {.startTls = true, .auth = "PLAIN"},
                     .tls = true,
                     .mechanism = "PLAIN"},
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
                     .behaviour = {.refuse = "nobody@example.org"},
                     .to = "buyer@example.com,nobody@example.org",
                     .ok = false,
                     .stage = Stage::Send,
                     .reasonHas = {"550", "nobody@example.org>: Recipient address rejected"},
                     .delivered = 0},
        ExchangeCase{.name = "DroppedConnection",
                     .behaviour = {.dropOnData = true},
                     .ok = false,
                     .stage = Stage::Send,
                     .delivered = 0}),
    [](const ::testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

TEST_F(MailTest, ImplicitTlsOnPort465) {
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
    SmtpTestServer server({}, Tls());
    ASSERT_TRUE(server.listening());
    const SmtpResult r = SendMailMessage(Account(server), Mail("sales@example.com, 李四 <info@example.org>"));
    ASSERT_TRUE(r.ok) << r.reason;
    const std::vector<Session> delivered = server.delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].to, (std::vector<std::string>{"sales@example.com", "info@example.org"}));
    EXPECT_EQ(ParseMail(delivered[0].data).headers["to"], "sales@example.com, info@example.org");
}

TEST_F(MailTest, MissingAttachmentIsRefusedBeforeConnecting) {
    SmtpTestServer server({}, Tls());
    ASSERT_TRUE(server.listening());
    OutgoingMail mail = Mail();
    mail.attachment = TempPath("no-such-file.pdf").toStdString();
    const SmtpResult r = SendMailMessage(Account(server), mail);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stage, SmtpResult::Stage::Prepare);
    EXPECT_EQ(r.reason, "附件" + mail.attachment + "不存在，请确认选择正确的邮件附件！");
    // A bad server field and a bad recipient are refused before connecting too.
    EXPECT_EQ(SendMailMessage(Account(server), Mail("a@x.cn>\r\nDATA")).stage, SmtpResult::Stage::Prepare);
    MailAccount badHost = Account(server);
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
    const QByteArray attachmentBytes = QByteArray("\x00\x01binary\r\n.\r\n", 12) + QByteArray(3000, 'x');
    ASSERT_EQ(file.write(attachmentBytes), attachmentBytes.size());
    file.close();

    SmtpTestServer server({.startTls = true}, Tls());
    ASSERT_TRUE(server.listening());
    for (const Case& c : cases) {
        OutgoingMail mail{kUser, "buyer@example.com", c.subject, c.body, attachmentPath.toStdString()};
        const SmtpResult r = SendMailMessage(Account(server), mail);
        ASSERT_TRUE(r.ok) << r.reason;
        const std::vector<Session> delivered = server.delivered();
        const ReceivedMail m = ParseMail(delivered.back().data);
        EXPECT_EQ(DecodeWords(m.headers.at("subject")), c.subject);
        EXPECT_EQ(m.headers.at("x-priority").substr(0, 1), "1");
        ASSERT_EQ(m.parts.size(), 2u);
        const Part& text = m.parts[0];
        EXPECT_EQ(Param(text.headers.at("content-type"), "charset"), c.charset);
        const std::string decoded = FromCharset(text.body, c.charset);
        EXPECT_EQ(decoded, ToCrlf(c.body));
        EXPECT_EQ(decoded.find('?'), std::string::npos);
        const Part& attached = m.parts[1];
        EXPECT_EQ(DispositionFileName(attached.headers.at("content-disposition")),
                  attachmentPath.section(QLatin1Char('/'), -1).toStdString());
        EXPECT_EQ(attached.body, attachmentBytes.toStdString());
    }
}

TEST_F(MailTest, ConnectSmtpTestsTheLoginAndSendsNothing) {
    SmtpTestServer plain({.auth = "LOGIN"}, Tls());
    SmtpTestServer secure({.startTls = true, .auth = "PLAIN"}, Tls());
    ASSERT_TRUE(plain.listening() && secure.listening());
    SmtpResult r = ConnectSmtp(Account(plain));
    EXPECT_TRUE(r.ok) << r.reason;
    EXPECT_FALSE(r.tls);
    r = ConnectSmtp(Account(secure));
    EXPECT_TRUE(r.ok) << r.reason;
    EXPECT_TRUE(r.tls);
    MailAccount wrong = Account(secure);
    wrong.password = "wrong";
    r = ConnectSmtp(wrong);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stage, SmtpResult::Stage::Connect);
    EXPECT_NE(r.reason.find("535"), std::string::npos) << r.reason;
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
    closed.host = "127.0.0.1:1";
    r = ConnectSmtp(closed);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.reason.empty());
}

TEST_F(MailTest, TransferRunsOffTheCallingThreadAndCancels) {
    SmtpTestServer server({}, Tls());
    SmtpTestServer silent({.silent = true}, Tls());
    ASSERT_TRUE(server.listening() && silent.listening());
    MailTransfer transfer;
    std::vector<SmtpResult> results;
    QEventLoop loop;
    QObject::connect(&transfer, &MailTransfer::finished, &loop, [&](const SmtpResult& r) {
        results.push_back(r);
        loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);

    ASSERT_TRUE(transfer.startSend(Account(server), Mail()));
    EXPECT_FALSE(transfer.startTest(Account(server)));  // one exchange at a time
    guard.start(30000);
    loop.exec();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok) << results[0].reason;
    EXPECT_EQ(server.delivered().size(), 1u);

    // A server that never greets: the exchange waits until cancelled.
    ASSERT_TRUE(transfer.startTest(Account(silent)));
    QTimer::singleShot(300, &transfer, &MailTransfer::cancel);
    guard.start(30000);
    loop.exec();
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
    std::map<std::string, std::string> entries;
    Answer Write(const std::string& entry, const std::string& secret) override {
        if (!available)
            return {Status::Unavailable, {}, "no keyring"};
        entries[entry] = secret;
        return {Status::Ok, {}, {}};
    }
    Answer Read(const std::string& entry) override {
        if (!available)
            return {Status::Unavailable, {}, "no keyring"};
        auto it = entries.find(entry);
        return it == entries.end() ? Answer{Status::NotFound, {}, "not found"}
                                   : Answer{Status::Ok, it->second, {}};
    }
    Answer Remove(const std::string& entry) override {
        entries.erase(entry);
        return {Status::Ok, {}, {}};
    }
};

class MapSettings : public MailSettingsStore {
public:
    std::map<std::string, std::string> values;
    Value Read(std::string_view name) override {
        auto it = values.find(std::string(name));
        return it == values.end() ? Value{} : Value{true, true, it->second, {}};
    }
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

    const SealedPassword sealed = vault.Seal(kPassword, kMailPassKey);
    ASSERT_TRUE(sealed.ok) << sealed.error;
    EXPECT_FALSE(sealed.inKeyring);
    EXPECT_FALSE(sealed.note.empty());
    EXPECT_EQ(sealed.stored.rfind(PasswordVault::kSealedPrefix, 0), 0u);
    EXPECT_EQ(sealed.stored.find(kPassword), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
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
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(vault.Open(tampered).ok);
    QTemporaryDir other;
    PasswordVault otherVault(nullptr, other.filePath(QStringLiteral("mail.key")).toStdString());
    ASSERT_TRUE(otherVault.Seal("x", kMailPassKey).ok);
    opened = otherVault.Open(sealed.stored);
    EXPECT_FALSE(opened.ok);
    EXPECT_NE(opened.error.find("key file"), std::string::npos);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(keyFile)));
    EXPECT_FALSE(vault.Open(sealed.stored).ok);

    // Clear text of an older installation is still read.
    opened = vault.Open("old-clear-pass");
    EXPECT_TRUE(opened.ok);
    EXPECT_TRUE(opened.wasClear);
    EXPECT_EQ(opened.password, "old-clear-pass");
}

TEST_F(MailTest, PasswordGoesToTheKeyringWhenOneRuns) {
    QTemporaryDir data;
    MemoryKeyring keyring;
    PasswordVault vault(&keyring, data.filePath(QStringLiteral("mail.key")).toStdString());
    const SealedPassword first = vault.Seal(kPassword, kMailPassKey);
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
    EXPECT_EQ(LoadAccountForm(fresh, MailPresets{}, vault).form.choice, AccountChoice::Own);
}

TEST_F(MailTest, ClearPasswordsOfAnOlderInstallationAreProtectedAtStart) {
    QTemporaryDir data;
    const QString ini = data.filePath(QStringLiteral("deployment.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "; preset accounts\r\n[deployment]\r\nMailHost=smtp.example.com\r\n; the default account\r\n"
        "MailPass=\"Preset,0ne;13\"\r\nOwnMailPass=own-preset-pw\r\n[other]\r\nMailPass=untouched\r\n");
    f.close();
    ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    MemoryKeyring keyring;
    keyring.available = false;
    PasswordVault vault(&keyring, data.filePath(QStringLiteral("mail.key")).toStdString());
    MapSettings settings;
    settings.values[kMailPassKey] = "legacy-clear";

    const ProtectResult p = ProtectStoredPasswords(settings, vault, data.path());
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.protectedCount, 3);
    EXPECT_TRUE(PasswordVault::IsProtected(settings.values[kMailPassKey]));
    EXPECT_EQ(vault.Open(settings.values[kMailPassKey]).password, "legacy-clear");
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
        ASSERT_NE(folder_.open(), nullptr) << folder_.lastStartup().message.toStdString();
    }
    Store& store() { return folder_.app().store(); }

    testing::TestFolder folder_;
};

TEST_F(MailStoreTest, TemplateIsOneRowInsertedThenChanged) {
    Result<MailTemplateRow> read = store().mail().readTemplate();
    ASSERT_TRUE(read.ok()) << read.status().message().toStdString();
    EXPECT_EQ(*read, MailTemplateRow{});

    ASSERT_TRUE(
        store().mail().writeTemplate({QStringLiteral("致COMPANY_NAME"), QStringLiteral("LINKNAME您好")}));
    ASSERT_TRUE(store().mail().writeTemplate({QStringLiteral("新主题"), QStringLiteral("正文\n第二行")}));
    EXPECT_EQ(folder_.scalarCominfo(QStringLiteral("SELECT COUNT(*) FROM mailmb")).toInt(), 1);
    read = store().mail().readTemplate();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, (MailTemplateRow{QStringLiteral("新主题"), QStringLiteral("正文\n第二行")}));

    // A file of an older version with several rows: the first is the template, read and changed.
    ASSERT_TRUE(
        folder_.execCominfo(QStringLiteral("INSERT INTO mailmb (title, body) VALUES ('second', 'x')")));
    ASSERT_TRUE(store().mail().writeTemplate({QStringLiteral("first"), QStringLiteral("y")}));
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
    ASSERT_TRUE(store().companies().save({c, c}, {}).ok());
    const long long id = *store().companies().newestId();

    const Result<std::optional<Company>> read = ReadCompany(store().companies(), id);
    ASSERT_TRUE(read.ok()) << read.status().message().toStdString();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((**read).id, id);
    EXPECT_EQ((**read)[CompanyField::Name], "某某公司");
    EXPECT_EQ((**read)[CompanyField::Contact], "张三");
    EXPECT_EQ((**read).engineId, 7);
    EXPECT_FALSE(ReadCompany(store().companies(), id + 1)->has_value());
}

// A setting may hold a password in the clear that start-up replaces by its protected form: the
// replaced value must not stay in the free space of the file's pages, whatever the connection's own
// secure_delete default is (the build's may be on; this one is turned off first).
TEST_F(MailStoreTest, ReplacedSettingLeavesNoCopyInTheFile) {
    auto& sqliteStore = static_cast<sqlite::SqliteStore&>(store());
    QSqlQuery pragma(sqliteStore.connections().get(sqlite::DbFile::Cominfo));
    ASSERT_TRUE(pragma.exec(QStringLiteral("PRAGMA secure_delete=0")));
    const QString secret = QStringLiteral("Clear-Secret-4711");
    ASSERT_TRUE(store().settings().write(QLatin1String(kMailPassKey), secret));
    // Another row after it, so that the replaced value's space stays in the middle of the page.
    ASSERT_TRUE(store().settings().write(QLatin1String(kMailUserKey), QString::fromLatin1(kUser)));
    ASSERT_TRUE(store().settings().write(QLatin1String(kMailPassKey),
                                         QLatin1String(PasswordVault::kSealedPrefix) + QString(60, u'A')));
    // The connection's own setting is back.
    ASSERT_TRUE(pragma.exec(QStringLiteral("PRAGMA secure_delete")) && pragma.next());
    EXPECT_EQ(pragma.value(0).toInt(), 0);
    pragma.finish();
    folder_.close();  // the last connection writes the log back into the file and removes it

    QFile file(folder_.companyFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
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
    EXPECT_EQ(app->deployment().mailPass, QLatin1String(kPresetPassword));

    QStringList shown;
    const ProtectResult p = ProtectPasswordsAtStart(
        *app, [&](const QString& m) { shown << m; }, nullptr);
    ASSERT_TRUE(p.ok) << p.error;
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
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("邮件密码未能加密保存："))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QLatin1String(PasswordVault::kKeyFileName))) << shown[0].toStdString();
    MailContext mail(*app, nullptr);
    const SendingAccount account = ResolveSendingAccount(mail.settings(), mail.presets(), mail.vault());
    ASSERT_TRUE(account.ok) << account.error;
    EXPECT_EQ(account.account.password, "legacy-clear");
}

// --- torvane-cli mail ---------------------------------------------------------------------------

struct CliOutput {
    int rc;
    std::string out;
    std::string err;
};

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
        qputenv("TORVANE_KEYRING", "off");  // never the keyring of the machine running the tests
    }
    CliOutput Cli(const cli::Args& rest, const std::string& input = {}) {
        cli::Args args{"--data-dir", folder_.path().toStdString()};
        args.insert(args.end(), rest.begin(), rest.end());
        return RunCli(args, input);
    }
    QString File(const char* name) const { return folder_.file(QLatin1String(name)); }
    // Every file of the data folder that holds the text.
    QStringList FilesHolding(const std::string& text) const {
        QStringList found;
        QDirIterator it(folder_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(QByteArray::fromStdString(text)))
                found << f.fileName();
        }
        return found;
    }
    long long AddCompany(const char* name, const char* contact, const char* email) {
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
    SmtpTestServer server({.auth = "LOGIN"}, Tls());
    ASSERT_TRUE(server.listening());
    // An older installer left the preset passwords in the clear.
    QFile ini(File("deployment.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    ini.close();
    text.replace("MailHost=\n", "MailHost=" + QByteArray::fromStdString(server.host()) + "\n")
        .replace("MailUser=\n", QByteArray("MailUser=") + kPresetUser + "\n")
        .replace("\nMailPass=\n", QByteArray("\nMailPass=") + kPresetPassword + "\n");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(ini.write(text), text.size());
    ini.close();
    // ... and an older version stored the own account's password in the clear.
    const char kLegacyPassword[] = "Legacy-Clear-Pw9";
    ASSERT_EQ(Cli({"settings", "set", kMailPassKey, kLegacyPassword}).rc, 0);

    CliOutput r = Cli({"mail", "account", "--host", server.host(), "--user", kUser, "--password-stdin"},
                      std::string(kPassword) + "\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "设置完成!\n");
    struct stat st {};
    ASSERT_EQ(::stat(File("mail.key").toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    r = Cli({"mail", "account", "--test"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("连接邮件服务器成功!"), std::string::npos);

    const QString bodyFile = File("body.txt");
    QFile body(bodyFile);
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    body.write("LINKNAME您好：\n随信附上产品目录。\n");
    body.close();
    r = Cli({"mail", "template", "--subject", "致COMPANY_NAME", "--body-file", bodyFile.toStdString()});
    ASSERT_EQ(r.rc, 0) << r.err;

    const long long id = AddCompany("某某公司", "张三", " buyer@example.com ");
    const QString attachment = File("catalogue.txt");
    QFile a(attachment);
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write("catalogue");
    a.close();
    r = Cli({"mail", "send", "--record", std::to_string(id), "--attach", attachment.toStdString()});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "发送完成！\n");
    std::vector<Session> delivered = server.delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].to, std::vector<std::string>{"buyer@example.com"});
    EXPECT_EQ(delivered[0].from, kUser);
    ReceivedMail m = ParseMail(delivered[0].data);
    EXPECT_EQ(DecodeWords(m.headers["subject"]), "致某某公司");
    ASSERT_EQ(m.parts.size(), 2u);
    EXPECT_EQ(GbkToUtf8(m.parts[0].body), "张三您好：\r\n随信附上产品目录。\r\n");

    // Failures say why and exit non-zero; a missing attachment never reaches the server.
    const std::size_t sessions = server.sessions().size();
    r = Cli({"mail", "send", "--record", std::to_string(id), "--attach", "/nonexistent/目录.pdf"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("附件/nonexistent/目录.pdf不存在，请确认选择正确的邮件附件！"), std::string::npos)
        << r.err;
    r = Cli({"mail", "send", "--record", std::to_string(id), "--to", "zhang.san@example.com"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("收件人地址格式不正确！"), std::string::npos) << r.err;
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

    for (const char* password : {kPassword, kPresetPassword, kLegacyPassword})
        EXPECT_EQ(FilesHolding(password), QStringList()) << password;
}

TEST_F(CliMailTest, AccountLinesThatDoNotHoldTogetherAreRefused) {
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
        EXPECT_EQ(r.rc, 2) << args.back();
        EXPECT_EQ(r.err.rfind("torvane-cli mail account: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(
        folder_.scalarCominfo(QStringLiteral("SELECT ZFCS FROM XTCS WHERE CSMC='yhSMailType'")).isValid());
}

TEST_F(CliMailTest, SendFailureShowsTheReason) {
    SmtpTestServer server({.refuse = "nobody@example.org"}, Tls());
    ASSERT_TRUE(server.listening());
    CliOutput r = Cli({"mail", "account", "--host", server.host(), "--user", kUser, "--password-stdin"},
                      std::string(kPassword) + "\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    const long long id = AddCompany("某某公司", "张三", "nobody@example.org");
    r = Cli({"mail", "send", "--record", std::to_string(id)});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("发送失败！\n失败原因："), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Recipient address rejected"), std::string::npos) << r.err;
    EXPECT_TRUE(server.delivered().empty());

    r = Cli({"mail", "account", "--host", "127.0.0.1:1", "--user", kUser});
    ASSERT_EQ(r.rc, 0) << r.err;
    r = Cli({"mail", "account", "--test"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("连接失败，错误信息："), std::string::npos) << r.err;
}

}  // namespace
}  // namespace torvane

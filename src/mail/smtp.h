// The SMTP exchange: testing an account ("测试连接") and sending one mail, through libcurl.
//
// Security of the connection:
// - Port 465 speaks TLS from the first byte ("smtps").
// - Any other port starts in plain text and upgrades with STARTTLS whenever the server offers it,
//   and then strictly: the first attempt requires TLS (CURLUSESSL_ALL), so a server that offers
//   STARTTLS and then refuses it, or whose TLS handshake or certificate fails, fails the attempt
//   before the login name or password is sent. curl's opportunistic mode (CURLUSESSL_TRY) would in
//   that case go on in plain text and send the password there.
// - A server whose EHLO answer did not offer STARTTLS at all (seen in the exchange, no STARTTLS
//   command sent) is one an attacker on the path may have stripped it from. Its second attempt in
//   plain text is made only when no password would cross it: for an account without one, or one
//   whose owner allowed it (MailAccount::allowPlainPassword). Otherwise the exchange fails
//   (SmtpResult::refusedWithoutTls) and says so. Only implicit TLS (port 465) rules the downgrade
//   out entirely.
// - Certificates are checked against the system's authorities and the host name. An account may
//   name one more certificate to trust (a local server's self-signed one); none by default.
// - Authentication is LOGIN whenever the server announces it, PLAIN only when it announces PLAIN
//   and not LOGIN (curl itself would take PLAIN when both are; a server that announces PLAIN alone
//   costs a second connection). None when the login name is empty or the server offers none.
//
// Every failure carries a reason the user can read: curl's message, and the server's last reply
// when it refused something. Both functions block their thread for the whole exchange (a connect
// time-out of 50 seconds, 60 seconds for each server reply); windows run them through MailTransfer.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <QObject>

#include "mail/mailaccount.h"

namespace torvane {

// The server of an account: "host" or "host:port" (port 25 when none is given; an IPv6 address
// goes in brackets when it has a port, "[::1]:587").
struct SmtpServer {
    std::string host;
    int port = 25;
    bool implicitTls() const { return port == 465; }
};
// nullopt (and the reason) for an empty host, a port that is not 1 to 65535, or characters that
// have no place in a host name (blanks, "/", "@", "?", "#", …).
std::optional<SmtpServer> ParseSmtpServer(std::string_view text, std::string* error);

// One mail to send.
struct OutgoingMail {
    std::string from;        // the sender address (the account's login name)
    std::string to;          // the recipients, separated by commas (ParseRecipients)
    std::string subject;     // UTF-8
    std::string body;        // UTF-8
    std::string attachment;  // path of one file to attach; empty: none
};

struct SmtpResult {
    enum class Stage {
        None,     // it worked
        Prepare,  // the mail was refused before connecting (an address, the attachment, the server)
        Connect,  // connecting, TLS or logging in failed ("连接失败")
        Send,     // the server refused the mail, or the connection broke while sending
    };
    bool ok = false;
    Stage stage = Stage::None;
    std::string reason;  // why it failed, for the user
    bool tls = false;    // the session ran over TLS (implicit or STARTTLS)
    bool cancelled = false;
    // The server offers no TLS and the password was kept back (Stage::Connect): the front end says
    // how to allow sending it in the clear.
    bool refusedWithoutTls = false;
};

// The message "附件<path>不存在，请确认选择正确的邮件附件！" of a missing attachment.
std::string MissingAttachmentMessage(std::string_view path);

// The checks the send window makes before it sends, in this order: the sender's address and the
// recipient text (CheckMailAddress), each recipient entry (ParseRecipients), then the attachment,
// which must name an existing file when it is given. The first that fails is the problem; its
// message is what the window shows ("发件人地址格式不正确！", "收件人地址格式不正确！", a message naming
// the refused entry, MissingAttachmentMessage), and its status text the same without the closing
// "！" for the addresses (the whole message for the attachment).
struct MailProblem {
    enum class Kind { None, Sender, Recipient, Attachment };
    Kind kind = Kind::None;
    std::string message;
    std::string status;
    explicit operator bool() const { return kind != Kind::None; }
};
MailProblem CheckOutgoingMail(const OutgoingMail& mail);

// Connects, takes TLS as described above and logs in with the account, then says goodbye. On
// success the account works for sending; nothing is left open.
SmtpResult ConnectSmtp(const MailAccount& account, const std::atomic<bool>* cancel = nullptr);

// Sends the mail with the account: sender, recipients, the subject and text in gb2312 (UTF-8 when
// they hold characters outside gb2312) as base64, high priority, and the attachment. Without an
// attachment the message is a single text/plain part; with one, multipart/mixed with the text
// first. Addresses and the attachment are checked before connecting: every recipient entry must be
// one address (ParseRecipients), and
// an attachment that names no readable file is refused (Stage::Prepare). A recipient the server
// refuses fails the whole mail, so nobody receives it. A set cancel flag ends the exchange at its
// next step (SmtpResult::cancelled).
SmtpResult SendMailMessage(const MailAccount& account, const OutgoingMail& mail,
                           const std::atomic<bool>* cancel = nullptr);

// Runs ConnectSmtp or SendMailMessage on a thread of its own and reports back on the thread that
// owns it, so a window stays responsive. One exchange at a time. Destroying it cancels a running
// exchange and waits for its thread.
class MailTransfer : public QObject {
    Q_OBJECT
public:
    explicit MailTransfer(QObject* parent = nullptr);
    ~MailTransfer() override;

    bool isRunning() const { return running_; }
    // False (and nothing started) while an exchange runs.
    bool startTest(const MailAccount& account);
    bool startSend(const MailAccount& account, const OutgoingMail& mail);
    // Asks the running exchange to stop; it then finishes with SmtpResult::cancelled.
    void cancel() { cancel_ = true; }

signals:
    void finished(const torvane::SmtpResult& result);

private:
    template <typename Work>
    bool start(Work work);
    // Hands the result of the finished thread over on the owner's thread.
    Q_INVOKABLE void deliver();

    std::thread thread_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
    std::mutex resultMutex_;
    SmtpResult result_;
};

}  // namespace torvane

Q_DECLARE_METATYPE(torvane::SmtpResult)

/*
 * Tests an SMTP login or sends one mail through libcurl, and can run either on a worker thread for
 * a Qt object. ConnectSmtp and SendMailMessage both end in Run, which parses the server setting,
 * makes one connection per RunAttempt and decides from the outcome whether another one with other
 * TLS or login settings is worth making. That decision rests on Exchange, which OnDebug fills from
 * curl's debug stream while the transfer runs. A mail passes Prepare once, before Run, so repeated
 * attempts carry the same headers and body. MailTransfer copies its input into the thread and gets
 * the result back through a queued call of deliver.
 */
#include "mail/smtp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "mail/mailtext.h"
#include "util/strings.h"

namespace torvane {
namespace {

constexpr long kConnectTimeoutMs = 50000;
constexpr long kReplyTimeoutSeconds = 60;

// Sets curl up once per process. The once_flag matters because exchanges may start on several
// threads at the same time, and Run calls this before its first curl_easy_init.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One deleter for the three kinds of curl object; the overload is picked by pointer type, so the
// early returns in BuildMime and RunAttempt release whatever exists by then.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;
using CurlMime = std::unique_ptr<curl_mime, CurlDeleter>;

// Adds a copy of item to the list. On failure the list is left as it was and still owned by the
// caller.
bool Append(CurlList& list, const std::string& item) {
    curl_slist* grown = curl_slist_append(list.get(), item.c_str());
    if (!grown)
        return false;
    // curl returns the head of the list, which is the old pointer unless the list was empty. A
    // plain reset(grown) would therefore free the list it had just been given, so ownership is
    // dropped first.
    list.release();
    list.reset(grown);
    return true;
}

// What the exchange showed, read from curl's debug stream: the server's replies and the verbs of
// the commands sent. The arguments of commands are never kept: AUTH and its continuation lines
// carry the credentials.
struct Exchange {
    std::string command;  // verb of the last command sent
    // Set by the final line of any reply to EHLO, whatever its code. It separates "the server did
    // not offer STARTTLS" from "the server never got as far as answering", and Run goes to plain
    // SMTP only in the first case.
    bool ehloAnswered = false;
    // Not cleared by a second EHLO, unlike mechanisms: once STARTTLS has been offered on a
    // connection, that connection can no longer count as one to a plain server.
    bool offeredStartTls = false;
    // The authentication mechanisms of the last EHLO answer (after STARTTLS, the one over TLS).
    std::vector<std::string> mechanisms;
    bool sentStartTls = false;
    bool sentAuth = false;
    // Once MAIL has gone out, a failure is reported as Stage::Send, and Run makes no plain-text
    // attempt after it.
    bool sentMail = false;
    // The last reply that refused something (4xx or 5xx), its lines joined by blanks; the QUIT that
    // ends a failed exchange does not hide it.
    std::string refusal;
    std::string pending;  // lines of a reply still arriving
};

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 0x7F may be.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Takes one reply line without its line end and attributes it to the last command sent. Lines that
// do not begin with three digits are ignored. A reply may span lines: "250-STARTTLS" has a dash in
// fourth place and continues, "250 HELP" has a blank there and ends the reply.
void OnReplyLine(Exchange& ex, std::string_view line) {
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) ||
        !std::isdigit(static_cast<unsigned char>(line[2])))
        return;
    // The keyword starts after the code and its separator. "250-AUTH LOGIN PLAIN" gives "AUTH
    // LOGIN PLAIN"; character 4 is a blank, so the words from position 5 on, LOGIN and PLAIN,
    // become the mechanisms.
    if (ex.command == "EHLO" && line.size() > 4) {
        const std::string keyword = Upper(TrimBlanks(line.substr(4)));
        if (keyword == "STARTTLS")
            ex.offeredStartTls = true;
        // "AUTH LOGIN PLAIN", or the older "AUTH=LOGIN PLAIN".
        if (keyword.rfind("AUTH", 0) == 0 && keyword.size() > 4 && (keyword[4] == ' ' || keyword[4] == '=')) {
            for (const std::string& word : SplitText(std::string_view(keyword).substr(5), " ")) {
                if (!word.empty())
                    ex.mechanisms.push_back(word);
            }
        }
    }
    // The lines keep their codes when joined, so "550-No such user" and "550 Try again" become the
    // refusal "550-No such user 550 Try again".
    if (!ex.pending.empty())
        ex.pending += ' ';
    ex.pending.append(line);
    if (line.size() == 3 || line[3] == ' ') {
        if (line[0] == '4' || line[0] == '5')
            ex.refusal = ex.pending;
        ex.pending.clear();
        if (ex.command == "EHLO")
            ex.ehloAnswered = true;
    }
}

// curl's debug callback, called while curl_easy_perform runs, and on the same thread, so Exchange
// needs no lock. Kinds of data other than sent commands and received replies are passed over. curl
// expects 0 as the return value.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    std::string_view text(data, size);
    if (type == CURLINFO_HEADER_OUT) {
        // Only the text before the first blank, colon or line end is compared. A line whose first
        // word is not in the list changes nothing, so while the login is being continued the
        // command stays "AUTH".
        const std::string verb = Upper(text.substr(0, text.find_first_of(" :\r\n")));
        static const char* const kVerbs[] = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT",
                                             "DATA", "QUIT", "NOOP",     "RSET", "VRFY", "EXPN"};
        for (const char* known : kVerbs) {
            if (verb == known) {
                ex.command = verb;
                ex.sentStartTls = ex.sentStartTls || verb == "STARTTLS";
                ex.sentAuth = ex.sentAuth || verb == "AUTH";
                ex.sentMail = ex.sentMail || verb == "MAIL";
                // A new EHLO starts a new list. Without this, the mechanisms announced before
                // STARTTLS would mix with those announced over TLS, and MechanismFor could pick
                // one the server no longer offers.
                if (verb == "EHLO")
                    ex.mechanisms.clear();
            }
        }
    } else if (type == CURLINFO_HEADER_IN) {
        // One call may bring several reply lines. Each is cut at its newline and stripped of the
        // carriage return; a last piece without a newline is taken as a line of its own.
        while (!text.empty()) {
            const std::size_t nl = text.find('\n');
            std::string_view line = text.substr(0, nl);
            text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.remove_suffix(1);
            OnReplyLine(ex, line);
        }
    }
    return 0;
}

// curl calls this regularly during a transfer. A nonzero return makes it stop with
// CURLE_ABORTED_BY_CALLBACK, which RunAttempt turns into a cancelled result. A null flag means the
// exchange cannot be cancelled.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

// Bytes from 0x80 up are let through so that a host name written in UTF-8 with letters outside
// ASCII passes. Blanks, "/", "@", "?" and "#" do not, which keeps the text from changing the
// meaning of the URL it is put into.
bool IsHostChar(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c >= 0x80;
}

bool IsIpv6Char(unsigned char c) {
    return std::isxdigit(c) || c == ':' || c == '.';
}

// A mail made ready for the exchange.
struct Prepared {
    std::string from;
    std::vector<std::string> recipients;
    std::vector<std::string> headers;
    // Already in its final character set and with CRLF line ends, but not yet in base64.
    std::string body;
    MailCharset charset = MailCharset::Utf8;
    // In the file system's encoding, because curl opens the file itself. Empty means no
    // attachment, and RunAttempt chooses between its two ways of building the message by that.
    std::string attachmentPath;
    std::string attachmentName;
};

std::string Domain(std::string_view address) {
    const std::size_t at = address.rfind('@');
    return at == std::string_view::npos ? std::string("localhost") : std::string(address.substr(at + 1));
}

// Checks the mail and fills out. On false, reason is set and out may be partly filled, so it must
// not be used. Nothing here touches the network, which is why SendMailMessage can report such
// failures as Stage::Prepare.
bool Prepare(const OutgoingMail& mail, Prepared* out, std::string* reason) {
    const std::string from(TrimBlanks(mail.from));
    if (!IsEnvelopeAddress(from)) {
        *reason = "the sender address \"" + from + "\" cannot be used";
        return false;
    }
    out->from = from;
    RecipientList recipients = ParseRecipients(mail.to);
    if (!recipients.ok()) {
        *reason = "the recipient \"" + VisibleControls(recipients.badEntry) + "\" is not one address";
        return false;
    }
    out->recipients = std::move(recipients.addresses);
    if (out->recipients.empty()) {
        *reason = "no recipient address";
        return false;
    }
    if (!mail.attachment.empty()) {
        const QString path = QString::fromStdString(mail.attachment);
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile()) {
            *reason = MissingAttachmentMessage(mail.attachment);
            return false;
        }
        // Opened only to learn now whether it can be read; the handle closes at the end of this
        // block and curl opens the path again later. Otherwise an unreadable file would show up
        // only after the connection was made.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *reason = mail.attachment + ": " + file.errorString().toStdString();
            return false;
        }
        out->attachmentPath = QFile::encodeName(path).toStdString();
        out->attachmentName = info.fileName().toStdString();
    }
    // One character set is chosen for subject and body together, so a single character that needs
    // UTF-8 in either puts both in UTF-8. Line ends are converted before the encoding, while the
    // text is still UTF-8.
    out->charset = ChooseCharset({mail.subject, mail.body});
    out->body = EncodeText(ToCrlf(mail.body), out->charset);
    std::string to;
    for (const std::string& r : out->recipients)
        to += (to.empty() ? "" : ", ") + r;
    const quint64 id = QRandomGenerator::global()->generate64();
    // The lines carry no line ends: TextMessage adds them, and curl does so for a mail with an
    // attachment. Milliseconds and a random 64-bit number make the Message-ID distinct, and since
    // Prepare runs once per mail, repeated attempts share it.
    out->headers = {
        "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toStdString(),
        "From: " + from,
        "To: " + to,
        "Subject: " + EncodeHeaderText(mail.subject, out->charset),
        "Message-ID: <" + std::to_string(QDateTime::currentMSecsSinceEpoch()) + "." + std::to_string(id) +
            "@" + Domain(from) + ">",
        "X-Priority: 1 (Highest)",
        "Importance: High",
    };
    return true;
}

// MIME allows at most 76 characters in a line of base64, which is 57 bytes of text.
constexpr std::size_t kBase64LineLength = 76;

// A mail without attachment, headers and all: one text/plain part in base64, as curl uploads it
// (curl escapes lines that start with a dot and ends the data).
std::string TextMessage(const Prepared& mail) {
    std::string out;
    for (const std::string& h : mail.headers)
        out += h + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += std::string("Content-Type: text/plain; charset=") + CharsetName(mail.charset) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray encoded =
        QByteArray(mail.body.data(), static_cast<qsizetype>(mail.body.size())).toBase64();
    // The last line is shorter: 100 encoded characters give one line of 76 and one of 24. An empty
    // body gives no line at all, and the message ends with the blank line after the headers.
    for (qsizetype at = 0; at < encoded.size(); at += kBase64LineLength) {
        out.append(encoded.constData() + at,
                   static_cast<std::size_t>(std::min<qsizetype>(kBase64LineLength, encoded.size() - at)));
        out += "\r\n";
    }
    return out;
}

// Hands curl the next piece of the message and moves the view past it. When the view is empty it
// returns 0, which curl takes as the end of the upload.
size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
    auto& rest = *static_cast<std::string_view*>(user);
    const std::size_t n = std::min(size * count, rest.size());
    std::copy_n(rest.data(), n, buffer);
    rest.remove_prefix(n);
    return n;
}

// The message body of a mail with an attachment: the text part, and the attachment with its file
// name in the Content-Disposition header (curl's own would not encode a name outside ASCII).
CURLcode BuildMime(CURL* curl, const Prepared& mail, CurlMime* mime) {
    mime->reset(curl_mime_init(curl));
    if (!*mime)
        return CURLE_OUT_OF_MEMORY;
    curl_mimepart* text = curl_mime_addpart(mime->get());
    if (!text)
        return CURLE_OUT_OF_MEMORY;
    const std::string textType = std::string("text/plain; charset=") + CharsetName(mail.charset);
    CURLcode rc = curl_mime_data(text, mail.body.data(), mail.body.size());
    if (rc == CURLE_OK)
        rc = curl_mime_type(text, textType.c_str());
    if (rc == CURLE_OK)
        rc = curl_mime_encoder(text, "base64");
    if (rc != CURLE_OK)
        return rc;
    curl_mimepart* file = curl_mime_addpart(mime->get());
    if (!file)
        return CURLE_OUT_OF_MEMORY;
    rc = curl_mime_filedata(file, mail.attachmentPath.c_str());
    if (rc == CURLE_OK)
        rc = curl_mime_type(file, "application/octet-stream");
    if (rc == CURLE_OK)
        rc = curl_mime_encoder(file, "base64");
    if (rc != CURLE_OK)
        return rc;
    CurlList headers;
    if (!Append(headers, "Content-Disposition: " + AttachmentDisposition(mail.attachmentName)))
        return CURLE_OUT_OF_MEMORY;
    // The last argument 1 gives the header list to the mime part. The CurlList must let go of it
    // after success, or it would be freed twice; after a failure it still owns the list and frees
    // it.
    rc = curl_mime_headers(file, headers.get(), 1);
    if (rc == CURLE_OK)
        headers.release();
    return rc;
}

struct Attempt {
    CURLcode code = CURLE_OK;
    Exchange exchange;
    SmtpResult result;
};

// Puts the brackets back that ParseSmtpServer took off. "::1" becomes "[::1]", since without them
// the port appended to it would read as part of the address.
std::string UrlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// One connection: connect (and log in with the mechanism), then send the mail when one is given.
Attempt RunAttempt(const MailAccount& account, const SmtpServer& server, const Prepared* mail,
                   const std::atomic<bool>* cancel, long useSsl, const std::string& mechanism) {
    // The returns before curl_easy_perform leave code at CURLE_OK and the exchange empty, with
    // result.ok false. Run finds no reason to retry in that and stops, so success has to be read
    // from result.ok and not from code.
    Attempt a;
    SmtpResult& r = a.result;
    CurlHandle curl(curl_easy_init());
    if (!curl) {
        r.stage = SmtpResult::Stage::Connect;
        r.reason = "cannot start a transfer";
        return a;
    }
    CURL* c = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string url = std::string(server.implicitTls() ? "smtps://" : "smtp://") +
                            UrlHost(server.host) + ":" + std::to_string(server.port);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_USE_SSL, useSsl);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!account.certificateFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, account.certificateFile.c_str());
    // Limits curl to one mechanism, for example "AUTH=LOGIN"; left to itself it would choose among
    // those announced. Without a login name none of the login options are set.
    const std::string loginOptions = "AUTH=" + mechanism;
    if (!account.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, account.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, account.password.c_str());
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, loginOptions.c_str());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kReplyTimeoutSeconds);
    // Fewer than 1 byte per second for 60 seconds ends the transfer. This covers a connection that
    // stalls while the message is being uploaded, when no reply is being waited for.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kReplyTimeoutSeconds);
    // The exchange usually runs on a worker thread, where curl must not use signals for its
    // time-outs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // curl calls the progress function only when progress is switched on, so without this line the
    // cancel flag would have no effect.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, cancel);
    // The debug callback is called only in verbose mode. Without it Exchange would stay empty, and
    // neither the stage of a failure nor the choice of a second attempt could be worked out.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &a.exchange);

    // Declared outside the block below because curl keeps pointers to the lists, the mime and the
    // unsent view without copying them; they have to live until curl_easy_perform has returned.
    CurlList recipients, headers;
    CurlMime mime;
    const std::string from = mail ? "<" + mail->from + ">" : std::string();
    const std::string message = mail && mail->attachmentPath.empty() ? TextMessage(*mail) : std::string();
    // The view that OnRead uses up. It is made anew in each attempt, so a second connection sends
    // the message from its beginning.
    std::string_view unsent = message;
    if (mail) {
        for (const std::string& to : mail->recipients) {
            if (!Append(recipients, "<" + to + ">")) {
                r.stage = SmtpResult::Stage::Prepare;
                r.reason = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
                return a;
            }
        }
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
        if (mail->attachmentPath.empty()) {
            curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
            curl_easy_setopt(c, CURLOPT_READDATA, &unsent);
        } else {
            for (const std::string& h : mail->headers) {
                if (!Append(headers, h)) {
                    r.stage = SmtpResult::Stage::Prepare;
                    r.reason = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
                    return a;
                }
            }
            if (const CURLcode rc = BuildMime(c, *mail, &mime); rc != CURLE_OK) {
                r.stage = SmtpResult::Stage::Prepare;
                r.reason = std::string("cannot build the message: ") + curl_easy_strerror(rc);
                return a;
            }
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
            curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
        }
    } else {
        // Connect and log in only; cleaning up says QUIT.
        curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    }

    a.code = curl_easy_perform(c);
    const Exchange& ex = a.exchange;
    if (a.code == CURLE_OK) {
        r.ok = true;
        // STARTTLS is sent only while useSsl is CURLUSESSL_ALL, and curl then fails if the upgrade
        // does not succeed. Together with a successful end, having sent it therefore means the
        // session was encrypted.
        r.tls = server.implicitTls() || ex.sentStartTls;
        return a;
    }
    // RCPT and DATA follow MAIL, so a refused recipient counts as Stage::Send, while TLS and login
    // failures count as Stage::Connect.
    r.stage = ex.sentMail ? SmtpResult::Stage::Send : SmtpResult::Stage::Connect;
    if (a.code == CURLE_ABORTED_BY_CALLBACK) {
        r.cancelled = true;
        r.reason = "cancelled";
        return a;
    }
    r.reason = errorText[0] ? errorText : curl_easy_strerror(a.code);
    // The login failed before any AUTH command although the server listed mechanisms, so none
    // matched. If PLAIN was listed and LOGIN was tried, Run connects again and this text is
    // discarded with the attempt.
    if (a.code == CURLE_LOGIN_DENIED && !ex.sentAuth && !ex.mechanisms.empty()) {
        std::string offered;
        for (const std::string& m : ex.mechanisms)
            offered += (offered.empty() ? "" : " ") + m;
        r.reason = "the server offers no login method this program speaks (" + mechanism +
                   "); it offers: " + offered;
    }
    // curl's message may already quote the reply, and then it is not added a second time.
    if (!ex.refusal.empty() && r.reason.find(ex.refusal) == std::string::npos)
        r.reason += " (the server replied: " + ex.refusal + ")";
    return a;
}

bool Offers(const Exchange& ex, std::string_view mechanism) {
    return std::find(ex.mechanisms.begin(), ex.mechanisms.end(), mechanism) != ex.mechanisms.end();
}

// LOGIN, unless the server announced PLAIN without LOGIN.
std::string MechanismFor(const Exchange& ex) {
    return !Offers(ex, "LOGIN") && Offers(ex, "PLAIN") ? "PLAIN" : "LOGIN";
}

// The shared course of both operations; a null mail means connecting and logging in only. Settings
// that cannot work are refused as Stage::Prepare before any connection. The result returned is
// that of the last attempt, so the reasons of earlier ones are dropped.
SmtpResult Run(const MailAccount& account, const Prepared* mail, const std::atomic<bool>* cancel) {
    SmtpResult result;
    std::string error;
    const std::optional<SmtpServer> server = ParseSmtpServer(account.host, &error);
    if (!server) {
        result.stage = SmtpResult::Stage::Prepare;
        result.reason = error;
        return result;
    }
    if (!account.certificateFile.empty() &&
        !QFileInfo(QString::fromStdString(account.certificateFile)).isReadable()) {
        result.stage = SmtpResult::Stage::Prepare;
        result.reason = account.certificateFile + ": the certificate file cannot be read";
        return result;
    }
    GlobalInit();
    // A password crosses a connection only under TLS, unless the account allows otherwise.
    const bool keepsPasswordBack =
        !account.user.empty() && !account.password.empty() && !account.allowPlainPassword;
    long useSsl = CURLUSESSL_ALL;
    std::string mechanism = "LOGIN";
    Attempt a;
    // At most three connections: TLS refused by the server, then LOGIN not announced.
    for (int attempt = 0; attempt < 3; ++attempt) {
        a = RunAttempt(account, *server, mail, cancel, useSsl, mechanism);
        if (a.result.ok || a.result.cancelled || (cancel && cancel->load()))
            break;
        // Example: a server on port 25 offers no STARTTLS and announces only PLAIN. The first
        // attempt ends with CURLE_USE_SSL_FAILED; if the password may cross, useSsl becomes
        // CURLUSESSL_NONE and mechanism PLAIN together, and the second attempt logs in. The test
        // on useSsl lets the step down to plain text happen only once.
        const Exchange& ex = a.exchange;
        // Plain SMTP only for a server that never offered STARTTLS (see smtp.h).
        const bool plainServer = useSsl == CURLUSESSL_ALL && !server->implicitTls() && ex.ehloAnswered &&
                                 !ex.offeredStartTls && !ex.sentStartTls && !ex.sentMail &&
                                 (a.code == CURLE_USE_SSL_FAILED || a.code == CURLE_REMOTE_ACCESS_DENIED);
        const bool loginNotOffered = a.code == CURLE_LOGIN_DENIED && !ex.sentAuth && mechanism == "LOGIN" &&
                                     MechanismFor(ex) != "LOGIN";
        // Must come before useSsl is changed below: this is the place that stops a password from
        // going out on an unencrypted connection. With an empty login name or password nothing is
        // held back and the loop goes on.
        if (plainServer && keepsPasswordBack) {
            a.result.reason =
                "the mail server offers no encryption (STARTTLS), so the password was not sent over the "
                "unencrypted connection";
            a.result.refusedWithoutTls = true;
            break;
        }
        if (!plainServer && !loginNotOffered)
            break;
        if (plainServer)
            useSsl = CURLUSESSL_NONE;
        mechanism = MechanismFor(ex);
    }
    return a.result;
}

}  // namespace

// Splits the setting into host and port. "[::1]:587" gives host "::1" and port 587;
// "mail.example:587" splits at its single colon; "::1" has more than one colon and no brackets, so
// all of it is the host and the port stays 25. On nullopt, error is set, so the pointer must not
// be null.
std::optional<SmtpServer> ParseSmtpServer(std::string_view text, std::string* error) {
    text = TrimBlanks(text);
    SmtpServer server;
    std::string_view host = text;
    std::string_view port;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        const std::string_view rest = close == std::string_view::npos ? "" : text.substr(close + 1);
        if (close == std::string_view::npos || (!rest.empty() && rest.front() != ':')) {
            *error = "the mail server \"" + std::string(text) + "\" is not a host or host:port";
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        hasPort = !rest.empty();
        port = hasPort ? rest.substr(1) : "";
    } else if (const std::size_t colon = text.find(':');
               colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        hasPort = true;
    }
    if (host.empty()) {
        *error = text.empty() ? "no mail server is set"
                              : "the mail server \"" + std::string(text) + "\" has no host";
        return std::nullopt;
    }
    // A colon left in the host can only come from an IPv6 address, so hexadecimal digits, colons
    // and dots are then the only characters accepted.
    const bool ipv6 = host.find(':') != std::string_view::npos;
    for (char c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (ipv6 ? !IsIpv6Char(u) : !IsHostChar(u)) {
            *error = "the mail server \"" + std::string(text) + "\" is not a host name";
            return std::nullopt;
        }
    }
    server.host = std::string(host);
    // A colon with nothing after it is an error and does not fall back to port 25: "mail.example:"
    // sets hasPort with an empty port, so ok starts out false.
    if (hasPort) {
        int value = 0;
        bool ok = !port.empty() && port.size() <= 5;
        for (char c : port) {
            ok = ok && c >= '0' && c <= '9';
            value = value * 10 + (c - '0');
        }
        if (!ok || value < 1 || value > 65535) {
            *error =
                "the port of the mail server \"" + std::string(text) + "\" is not a number from 1 to 65535";
            return std::nullopt;
        }
        server.port = value;
    }
    return server;
}

std::string MissingAttachmentMessage(std::string_view path) {
    return "附件" + std::string(path) + "不存在，请确认选择正确的邮件附件！";
}

// An empty MailProblem, false as a bool, means nothing was found. Prepare looks at the addresses
// and the attachment again and also opens the file, so a mail that passes here can still end in
// Stage::Prepare.
MailProblem CheckOutgoingMail(const OutgoingMail& mail) {
    if (!CheckMailAddress(mail.from))
        return {MailProblem::Kind::Sender, "发件人地址格式不正确！", "发件人地址格式不正确"};
    if (!CheckMailAddress(mail.to))
        return {MailProblem::Kind::Recipient, "收件人地址格式不正确！", "收件人地址格式不正确"};
    if (const RecipientList recipients = ParseRecipients(mail.to); !recipients.ok()) {
        const std::string status =
            "收件人“" + VisibleControls(recipients.badEntry) + "”不是一个邮件地址，多个地址请用逗号分隔";
        return {MailProblem::Kind::Recipient, status + "！", status};
    }
    if (!mail.attachment.empty() && !QFileInfo::exists(QString::fromStdString(mail.attachment))) {
        const std::string message = MissingAttachmentMessage(mail.attachment);
        return {MailProblem::Kind::Attachment, message, message};
    }
    return {};
}

SmtpResult ConnectSmtp(const MailAccount& account, const std::atomic<bool>* cancel) {
    return Run(account, nullptr, cancel);
}

SmtpResult SendMailMessage(const MailAccount& account, const OutgoingMail& mail,
                           const std::atomic<bool>* cancel) {
    Prepared prepared;
    SmtpResult result;
    if (!Prepare(mail, &prepared, &result.reason)) {
        result.stage = SmtpResult::Stage::Prepare;
        return result;
    }
    return Run(account, &prepared, cancel);
}

// The result type has to be registered before a finished signal can be queued to a receiver on
// another thread.
MailTransfer::MailTransfer(QObject* parent) : QObject(parent) {
    qRegisterMetaType<SmtpResult>();
}

// The flag is set before the join, so the wait lasts until curl next asks OnProgress and not until
// the exchange ends by itself. The join is required: the worker uses members of this object, and
// destroying a joinable std::thread ends the program.
MailTransfer::~MailTransfer() {
    cancel_ = true;
    if (thread_.joinable())
        thread_.join();
}

// Call it on the owner's thread. running_ is a plain bool because only start and deliver change
// it, both on that thread; the worker touches just cancel_, and result_ under its mutex.
template <typename Work>
bool MailTransfer::start(Work work) {
    if (running_)
        return false;
    if (thread_.joinable())
        thread_.join();
    // Cleared before the thread exists, so a cancel() left over from an earlier exchange does not
    // stop the new one, while one that comes right after the start is kept.
    cancel_ = false;
    running_ = true;
    thread_ = std::thread([this, work = std::move(work)] {
        SmtpResult result = work(&cancel_);
        {
            std::lock_guard<std::mutex> lock(resultMutex_);
            result_ = std::move(result);
        }
        // Delivered on the owner's thread; a MailTransfer destroyed meanwhile has joined this
        // thread first, and Qt drops the call with it.
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
    });
    return true;
}

// Runs on the owner's thread once the worker has posted its result. Posting is the worker's last
// act, so the join hardly waits.
void MailTransfer::deliver() {
    SmtpResult result;
    {
        std::lock_guard<std::mutex> lock(resultMutex_);
        result = std::move(result_);
    }
    if (thread_.joinable())
        thread_.join();
    // Reset before the signal, so that a slot connected to finished can start the next exchange at
    // once. The result is a local copy by now, and a new exchange cannot overwrite it while slots
    // still read it.
    running_ = false;
    emit finished(result);
}

bool MailTransfer::startTest(const MailAccount& account) {
    return start([account](const std::atomic<bool>* cancel) { return ConnectSmtp(account, cancel); });
}

// The lambda holds copies of account and mail, so the caller may change or destroy its own while
// the exchange runs.
bool MailTransfer::startSend(const MailAccount& account, const OutgoingMail& mail) {
    return start(
        [account, mail](const std::atomic<bool>* cancel) { return SendMailMessage(account, mail, cancel); });
}

}  // namespace torvane

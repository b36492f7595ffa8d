// An ESMTP server for tests on 127.0.0.1 (plain, STARTTLS and implicit TLS with a certificate made
// for the run, AUTH LOGIN and PLAIN, a refused recipient, a dropped connection) that records what
// each session saw, and readers that decode a received message again (headers, RFC 2047 words,
// RFC 2231 file names, base64 parts, gb2312 text).
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>

#include "util/text.h"

namespace torvane::testing {

// --- the test server ------------------------------------------------------------------------

inline constexpr char kUser[] = "sender@example.com";
// Serve() accepts two accounts, this pair and the preset pair below, so a test can tell which
// credentials the client used.
inline constexpr char kPassword[] = "K9v-Tq2#wXz7p";
inline constexpr char kPresetUser[] = "preset@example.com";
inline constexpr char kPresetPassword[] = "Preset-0ne#13";

// A self-signed certificate for 127.0.0.1, made for the run, and a server context using it.
class TestIdentity {
public:
    // Makes the key, the certificate, the TLS context and the PEM file in turn, gathering the
    // outcome in ok_. A failure does not throw, so check ok() before using context() or pemFile().
    explicit TestIdentity(const QString& pemPath) : pem_(pemPath.toStdString()) {
        key_ = EVP_EC_gen("P-256");
        cert_ = X509_new();
        // Version numbers count from zero, so 2 means X.509 v3, which the extensions added below
        // require. The validity runs from 3600 seconds before now to 86400 seconds after it, so a
        // certificate made this instant is already valid.
        ok_ = key_ && cert_ && X509_set_version(cert_, 2) == 1 &&
              ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(cert_), -3600) &&
              X509_gmtime_adj(X509_getm_notAfter(cert_), 86400) && X509_set_pubkey(cert_, key_) == 1;
        X509_NAME* name = X509_get_subject_name(cert_);
        // Using the subject name as the issuer too makes the certificate self-signed. The
        // signature comes last because it covers the fields and extensions; anything changed after
        // it would invalidate the certificate.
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
        // The file receives the certificate but not the private key, which is enough for a client
        // that is to trust this server.
        FILE* f = std::fopen(pem_.c_str(), "w");
        ok_ = ok_ && f && PEM_write_X509(f, cert_) == 1;
        // The file is closed even when an earlier step failed, and a failed close clears ok_,
        // since buffered text may only reach the disk at that point.
        if (f)
            ok_ = std::fclose(f) == 0 && ok_;
    }
    ~TestIdentity() {
        // The context holds its own references to the certificate and key, so this order is fine.
        // The three functions accept null, which covers a constructor that got only part of the
        // way.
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
        // Issuer and subject are the same certificate, matching the self-signature.
        X509V3_set_ctx(&v3, cert_, cert_, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        // X509_add_ext stores a copy, so ext is freed here whether or not it was added. The -1
        // appends it after the existing extensions.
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

// Switches that make the server act out one situation. The defaults give a plain server that
// offers both login mechanisms and takes mail.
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
    // Holds the first word of each command line in upper case. Login responses and message lines
    // are read inside their own branches of Serve() and do not appear here.
    std::vector<std::string> commands;  // verbs in order
    // Set by an AUTH command that arrives unencrypted, whether or not the login then succeeds, and
    // stays set for the session.
    bool authBeforeTls = false;
    std::string mechanism;  // of the accepted AUTH
    std::string from;
    // Accepted recipients; one answered with 550 is not listed.
    std::vector<std::string> to;
    std::string data;
    bool delivered = false;
    bool tls = false;
};

inline std::string Upper(std::string text) {
    // The cast to unsigned char matters: toupper is undefined for the negative values a plain char
    // can hold.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

inline std::string Base64Decode(const std::string& text) {
    // By default Qt skips characters outside the base64 alphabet, so the line breaks in a wrapped
    // message body do no harm.
    return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}

// One accepted socket, which it owns and closes, read and written in the clear until StartTls()
// succeeds and through TLS from then on. Callers use the same Send() and ReadLine() in both
// states.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {
        // A client that stays quiet for 10 seconds makes the read fail, so a stuck test ends its
        // session instead of blocking the server thread.
        timeval tv{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Connection() {
        // The TLS closing message needs the socket, so it goes out before the descriptor is
        // closed.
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
        // Resetting the pointer keeps tls() false after a failed handshake and stops the
        // destructor from freeing the object a second time.
        SSL_free(ssl_);
        ssl_ = nullptr;
        return false;
    }
    bool Send(const std::string& text) {
        std::size_t sent = 0;
        // One write may take only part of the text, so the loop goes on from the first unsent
        // byte. On a plain connection MSG_NOSIGNAL turns a vanished peer into an error return
        // instead of a SIGPIPE that would end the test process.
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
        // A read may bring half a line or several lines. With "NOOP\r\nQUIT\r\n" in one chunk,
        // this call returns "NOOP" and the next finds "QUIT" in buffer_ without touching the
        // socket. On a close, error or timeout the result is false and *line is left as it was.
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
        // Polling in steps of 50 ms lets the loop notice stop soon after it is set. Bytes the
        // client sends meanwhile are read and dropped; a result of 0 or less means the connection
        // is gone.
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
    // Port 0 lets the system pick a free port, which getsockname() then reports. If any step
    // fails, port_ stays 0, listening() is false and no thread is started. The context is borrowed
    // and must outlive the server.
    SmtpTestServer(Behaviour behaviour, SSL_CTX* ctx, int port = 0) : b_(std::move(behaviour)), ctx_(ctx) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        // Lets a test bind a fixed port again while old connections on it are still winding down.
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
        // Started in the body, when every member is already constructed, because Loop() uses the
        // mutex and the session list declared after thread_.
        thread_ = std::thread([this] { Loop(); });
    }
    ~SmtpTestServer() {
        // The thread must have ended before its listening socket is closed. The join also waits
        // for a session in progress, which ends when the client leaves or a read times out.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    bool listening() const { return port_ != 0; }
    // Connections accepted so far, the one in progress included.
    int accepted() const { return accepted_; }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // The sessions so far, once the connection in progress (the client may already have gone
    // while the server still reads its last lines) is recorded.
    std::vector<Session> sessions() {
        // Waits at most 500 times 10 ms, about 5 seconds, and then returns whatever has been
        // recorded.
        for (int i = 0; i < 500 && serving_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> lock(mutex_);
        return sessions_;
    }
    std::vector<Session> delivered() {
        std::vector<Session> out;
        // sessions() returns a copy, so moving entries out of it leaves the server's own record
        // intact.
        for (Session& s : sessions())
            if (s.delivered)
                out.push_back(std::move(s));
        return out;
    }

private:
    void Loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The timeout brings the loop back to its stop_ check every 50 ms while no client
            // connects.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // Set before the count goes up, so a test that sees the new accepted() value and then
            // calls sessions() waits for this connection.
            serving_ = true;
            ++accepted_;
            // The socket is closed when Serve() returns, before the session is stored; this is the
            // gap that serving_ covers. The mutex is taken only afterwards, so a long session does
            // not block readers.
            Session s = Serve(client);
            std::lock_guard<std::mutex> lock(mutex_);
            sessions_.push_back(std::move(s));
            // Cleared after the session is stored, so whoever sees false finds the session in the
            // list.
            serving_ = false;
        }
    }

    bool CheckLogin(const std::string& user, const std::string& password) const {
        return (user == kUser && password == kPassword) ||
               (user == kPresetUser && password == kPresetPassword);
    }

    // Runs one connection from greeting to close and returns its record. Leaving the loop by any
    // break still reaches the end, where the TLS state is noted.
    Session Serve(int fd) {
        Session s;
        Connection c(fd);
        if (b_.silent) {
            c.WaitForClose(stop_);
            return s;
        }
        // With implicit TLS the handshake precedes the greeting; if it fails, an empty session is
        // recorded.
        if (b_.implicitTls && !c.StartTls(ctx_))
            return s;
        c.Send("220 test.example ESMTP\r\n");
        std::string line;
        while (c.ReadLine(&line)) {
            std::istringstream words(line);
            std::string verb, arg1, arg2;
            // Words missing from the line leave their strings empty, which the branches below
            // treat as an absent argument.
            words >> verb >> arg1 >> arg2;
            verb = Upper(verb);
            s.commands.push_back(verb);
            if (verb == "EHLO") {
                // In a multi-line reply a hyphen after the code means more lines follow, and a
                // space marks the last, so "250 8BITMIME" must stay at the end. STARTTLS is listed
                // only while the connection is plain, so an EHLO repeated after the handshake no
                // longer shows it.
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
                    // This reply must leave in the clear, since the client starts its handshake
                    // only after reading it.
                    c.Send("220 2.0.0 Ready to start TLS\r\n");
                    if (!c.StartTls(ctx_))
                        break;
                }
            } else if (verb == "AUTH") {
                s.authBeforeTls = s.authBeforeTls || !c.tls();
                const std::string mech = Upper(arg1);
                std::string user, password;
                if (mech == "PLAIN") {
                    // The response may come on the AUTH line itself or, after an empty 334
                    // challenge, on a line of its own.
                    std::string response = arg2;
                    if (response.empty() && !(c.Send("334 \r\n") && c.ReadLine(&response)))
                        break;
                    const std::string decoded = Base64Decode(response);
                    // The decoded text is an optional identity, a zero byte, the user, a zero byte
                    // and the password. For an empty identity, user "ann" and password "pw", a is
                    // 0 and b is 4, giving substr(1, 3) and substr(5). Without both zero bytes
                    // user and password stay empty and the login is refused.
                    const std::size_t a = decoded.find('\0');
                    const std::size_t b = decoded.find('\0', a + 1);
                    if (a != std::string::npos && b != std::string::npos) {
                        user = decoded.substr(a + 1, b - a - 1);
                        password = decoded.substr(b + 1);
                    }
                } else if (mech == "LOGIN") {
                    // A user name given on the AUTH line skips the first prompt; the password is
                    // always asked for.
                    std::string u = arg2, p;
                    if (u.empty() && !(c.Send("334 VXNlcm5hbWU6\r\n") && c.ReadLine(&u)))
                        break;
                    if (!(c.Send("334 UGFzc3dvcmQ6\r\n") && c.ReadLine(&p)))
                        break;
                    user = Base64Decode(u);
                    password = Base64Decode(p);
                } else {
                    c.Send("504 5.5.4 Unrecognized authentication type\r\n");
                    // The session stays open, so the client can try another mechanism.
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
                // The verb is already recorded, but no reply is sent; the socket closes as the
                // function returns and the session does not count as delivered.
                if (b_.dropOnData)
                    break;
                c.Send("354 End data with <CR><LF>.<CR><LF>\r\n");
                std::string data;
                // A line holding one dot ends the message. The sender doubles a dot at the start
                // of a line, so "..x" is stored as ".x". ReadLine() strips the line ends, hence
                // the "\r\n" put back.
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
        // Read while the connection still exists; true for STARTTLS and implicit TLS alike.
        s.tls = c.tls();
        return s;
    }

    Behaviour b_;
    SSL_CTX* ctx_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Atomic because the test's thread reads it in sessions() without holding the mutex.
    std::atomic<bool> serving_{false};
    std::atomic<int> accepted_{0};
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
    // The parts of a multipart message; a message of one part is that part, its headers those of
    // the message.
    std::vector<Part> parts;
};

// Expects the header block without the body. When a name occurs more than once, the last value
// wins.
inline Headers ParseHeaders(const std::string& block) {
    Headers out;
    std::string last;
    std::istringstream in(block);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // A line starting with a blank continues the header before it and is appended with that
        // blank: "Subject: a" followed by " b" gives "a b".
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
        // A value of blanks alone becomes empty, because the search then returns npos and
        // everything is erased.
        value.erase(0, value.find_first_not_of(' '));
        out[name] = value;
        last = name;
    }
    return out;
}

// The value of a parameter ("charset", "boundary") of a header value.
inline std::string Param(const std::string& value, const std::string& name) {
    // This is a case-sensitive text search that takes the first match, so name must be spelled as
    // in the header.
    const std::size_t at = value.find(name + "=");
    if (at == std::string::npos)
        return {};
    std::string v = value.substr(at + name.size() + 1);
    // For boundary="ab", v begins at the opening quote and the closing one is at 3, so substr(1,
    // 2) gives "ab". An unquoted value ends at the first semicolon or space.
    if (!v.empty() && v[0] == '"')
        return v.substr(1, v.find('"', 1) - 1);
    return v.substr(0, v.find_first_of("; "));
}

inline ReceivedMail ParseMail(const std::string& data) {
    ReceivedMail mail;
    // The message needs the empty line between headers and body; the 4 added to split below skips
    // its "\r\n\r\n".
    const std::size_t split = data.find("\r\n\r\n");
    mail.headers = ParseHeaders(data.substr(0, split));
    // Looking up a missing header yields empty text, so a message without a content type is read
    // as a single part.
    if (mail.headers["content-type"].rfind("multipart/", 0) != 0) {
        Part part{mail.headers, data.substr(split + 4)};
        if (part.headers["content-transfer-encoding"] == "base64")
            part.body = Base64Decode(part.body);
        mail.parts.push_back(std::move(part));
        return mail;
    }
    const std::string boundary = "--" + Param(mail.headers["content-type"], "boundary");
    std::string body = data.substr(split + 4);
    // Text before the first boundary is ignored.
    std::size_t pos = body.find(boundary);
    while (pos != std::string::npos) {
        pos += boundary.size();
        // A boundary followed by "--" closes the message, and whatever comes after it is not read.
        if (body.compare(pos, 2, "--") == 0)
            break;
        const std::size_t next = body.find(boundary, pos);
        // Skips the line end after the boundary and runs up to the next one. The line end before
        // that next boundary therefore stays in the body of a part that is not base64.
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

inline std::string FromCharset(const std::string& bytes, const std::string& charset) {
    // The charset name is matched in any case; bytes in other charsets are returned unchanged.
    return Upper(charset) == "GB2312" ? GbkToUtf8(bytes) : bytes;
}

// A header value with its RFC 2047 encoded words decoded (blanks between two words dropped).
inline std::string DecodeWords(const std::string& value) {
    std::string out;
    std::size_t pos = 0;
    bool afterWord = false;
    while (pos < value.size()) {
        const std::size_t start = value.find("=?", pos);
        std::string between = value.substr(pos, start == std::string::npos ? std::string::npos : start - pos);
        // Blanks are dropped only between two encoded words; blanks next to ordinary text are
        // kept.
        if (!(afterWord && between.find_first_not_of(" \t") == std::string::npos))
            out += between;
        if (start == std::string::npos)
            break;
        // Finds the "?" after the charset, the "?" after the encoding letter and the closing "?=".
        // The letter is not looked at: the text is taken as base64. In "=?utf-8?B?YWI=?=
        // =?utf-8?B?Yw==?=", the first word has these at 7, 9 and 14, so pos becomes 16; the blank
        // is dropped and the result is "abc".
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
inline std::string DispositionFileName(const std::string& value) {
    // A plain quoted name takes precedence and is returned without percent decoding.
    if (value.find("filename=\"") != std::string::npos)
        return Param(value, "filename");
    std::string encoded;
    // Pieces are joined in the order they appear; their numbers are not compared.
    // "filename*0*=UTF-8''a%20; filename*1*=b.txt" gives "a%20b.txt", which decodes to "a b.txt".
    for (std::size_t pos = value.find("filename*"); pos != std::string::npos;
         pos = value.find("filename*", pos + 1)) {
        const std::size_t eq = value.find('=', pos);
        std::string piece = value.substr(eq + 1, value.find(';', eq) - eq - 1);
        if (piece.rfind("UTF-8''", 0) == 0)
            piece = piece.substr(7);
        encoded += piece;
    }
    // Decoding waits until the pieces are joined, so a character whose bytes are spread over two
    // pieces still comes out whole. With no file name in the value the result is empty.
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(encoded)).toStdString();
}

}  // namespace torvane::testing

/*
 * Speaks HTTP/1.1 over a plain TCP socket: it resolves a host, sends one GET with fixed lines and
 * turns the answer into a status, a body and an error text. ParseSocketTarget splits an address
 * into the parts SocketRequest needs. SocketRequest fixes one deadline and runs SocketAttempt, a
 * second time without the Range line after a 206 or 416. An attempt owns one Connection and uses
 * it in order: Connect, SendAll, ReadHead, then the body reader the head calls for. Waits on the
 * socket go through WaitFor; a failing step leaves its reason in end_, which EndText puts into
 * words.
 */
#include "fetch/socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "fetch/wire.h"
#include "util/strings.h"

namespace torvane::socketpath {
namespace {

using Clock = std::chrono::steady_clock;
using wire::BoundedBody;
using wire::StartsWithNoCase;

// Longest chunk-size line (size and extensions); real servers send a few bytes.
constexpr size_t kMaxChunkLineBytes = 4096;

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// One TCP connection with a read buffer. Every wait ends after kSocketReadTimeoutMs of silence and
// never later than the page's deadline; the buffer holds at most one unread line (bounded by the
// caller) or one receive.
class Connection {
public:
    // Why the connection stopped delivering.
    enum class End { Open, Closed, Silent, Deadline, Failed, Cancelled };
    // Ended means no line end arrived before the connection stopped; the reason is then in end_,
    // for EndText.
    enum class Line { Read, TooLong, Ended };

    Connection(Clock::time_point deadline, int timeoutSeconds, const std::atomic<bool>* cancel)
        : deadline_(deadline), timeoutSeconds_(timeoutSeconds), cancel_(cancel) {}
    // Closes only a descriptor that Connect stored; those of failed attempts are closed in Connect
    // itself.
    ~Connection() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The destructor closes fd_, so a copy would close the same descriptor a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to the first address of target that accepts; on failure error says why.
    bool Connect(const SocketTarget& target, std::string& error) {
        addrinfo hints{};
        // Both IPv4 and IPv6 addresses are wanted; the loop below takes them in the order
        // getaddrinfo returns them.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (int rc = getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &found);
            rc != 0 || !found) {
            error = "unknown host (" + target.host + ": " + (rc != 0 ? gai_strerror(rc) : "no address") + ")";
            return false;
        }
        const std::string where = target.host + ":" + target.port;
        // Each failing address overwrites error, so the caller reads the reason of the last one
        // tried. When a later address accepts, the text of an earlier one stays in error, and the
        // caller must replace it.
        for (addrinfo* ai = found; ai && fd_ < 0; ai = ai->ai_next) {
            // Non-blocking, because connect, send and recv must return at once and leave the
            // waiting to WaitFor; a blocking call would see neither the deadline nor the cancel
            // flag. SOCK_CLOEXEC keeps the descriptor out of programs the process starts.
            int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
            if (fd < 0) {
                error = "cannot create a socket (" + ErrnoText(errno) + ")";
                continue;
            }
            const int failure = ConnectOne(fd, ai->ai_addr, ai->ai_addrlen);
            if (failure == 0) {
                fd_ = fd;
                break;
            }
            ::close(fd);
            if (failure == ECONNREFUSED) {
                error = "connection refused (" + where + ")";
            } else if (failure == ETIMEDOUT) {
                // ConnectOne reports silence, a passed deadline and a cancel alike as ETIMEDOUT;
                // end_ still tells them apart, so the wording comes from EndText.
                error = EndText("while connecting to " + where);
            } else {
                error = "cannot connect to " + where + " (" + ErrnoText(failure) + ")";
            }
        }
        freeaddrinfo(found);
        return fd_ >= 0;
    }

    // Sends the whole of data, waiting before each piece because send may accept only part of it.
    // On false some bytes may already be out, and EndText has the reason.
    bool SendAll(std::string_view data) {
        while (!data.empty()) {
            if (!WaitFor(POLLOUT))
                return false;
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
            // SIGPIPE would by default end the process.
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                    continue;
                Fail(errno);
                return false;
            }
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Makes n bytes readable unless the connection ends first; returns the unread bytes.
    std::string_view Peek(size_t n) {
        // Nothing is consumed: pos_ stays on the first unread byte, so the next read sees the same
        // bytes again. The view points into buffer_ and is good only until the next Fill, which
        // moves or reallocates the text.
        while (buffer_.size() - pos_ < n && Fill()) {
        }
        return std::string_view(buffer_).substr(pos_);
    }

    // One line ended by CR LF or a bare LF, without its line end. TooLong when the line, line end
    // included, would take more than maxBytes; wireBytes gets what it took.
    Line ReadLine(std::string& line, size_t maxBytes, size_t& wireBytes) {
        line.clear();
        // First position not yet searched for a line end, so that a line arriving in many pieces
        // isn't scanned from its start each time.
        size_t from = pos_;
        while (true) {
            const size_t lf = buffer_.find('\n', from);
            const size_t length = (lf == std::string::npos ? buffer_.size() : lf + 1) - pos_;
            // Tested before the line is taken, and also while its end is still missing, so an
            // endless line stops the read soon after maxBytes. Nothing is consumed then, and
            // wireBytes keeps its old value.
            if (length > maxBytes)
                return Line::TooLong;
            if (lf != std::string::npos) {
                line.assign(buffer_, pos_, lf - pos_);
                pos_ = lf + 1;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                wireBytes = length;
                return Line::Read;
            }
            // With pos_ 10 and 14 bytes in the buffer, 4 unread bytes have been searched, so from
            // becomes 4. Fill drops the 10 read bytes and sets pos_ to 0, and the search goes on
            // at 4, the first new byte.
            from = buffer_.size() - pos_;  // the offset survives the compaction in Fill
            if (!Fill())
                return Line::Ended;
            from += pos_;
        }
    }

    // Moves count bytes into body. False when the connection ended first or the body reached its
    // cap with bytes still to come (the body is then cut and nothing more is read).
    bool ReadExact(uint64_t count, BoundedBody& body) {
        while (count > 0) {
            // Checked only while bytes are still due, so a body that exactly fills the cap is not
            // cut. With a cap of 100 and a count of 150, 100 bytes are moved, then 50 are due with
            // no room left and the body overflows; a count of 100 ends the loop first.
            if (body.room() == 0)
                return body.Overflow();
            if (pos_ >= buffer_.size() && !Fill())
                return false;
            // The smallest of what is due, what is buffered and what still fits. Bytes beyond
            // count stay in the buffer, where the next chunk's size line may already be waiting.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(
                {count, static_cast<uint64_t>(buffer_.size() - pos_), static_cast<uint64_t>(body.room())}));
            body.Add(std::string_view(buffer_).substr(pos_, take));
            pos_ += take;
            count -= take;
        }
        return true;
    }

    // Moves everything until the peer closes into body. False when the body was cut or the
    // connection ended otherwise (silence, time-out, error).
    bool ReadToEnd(BoundedBody& body) {
        while (true) {
            // Bytes that came in the same receive as the headers are still in the buffer and
            // belong to the body, so they are moved before anything is received.
            if (pos_ < buffer_.size()) {
                const std::string_view rest = std::string_view(buffer_).substr(pos_);
                pos_ = buffer_.size();
                if (!body.Add(rest))
                    return false;
            }
            // Here the peer's close is the regular end of the body; with any other reason the page
            // may be incomplete.
            if (!Fill())
                return end_ == End::Closed;
        }
    }

    // Why reading stopped, for the step named by where ("in the body", ...).
    std::string EndText(const std::string& where) const {
        // end_ holds the latest reason and isn't reset between addresses, so the text makes sense
        // only right after a call that failed. A cancel gives the bare kCancelledText, without the
        // step.
        switch (end_) {
            case End::Closed:
                return "connection closed " + where;
            case End::Silent:
                return "time-out " + where + " (silent for " + std::to_string(kSocketReadTimeoutMs / 1000) +
                       " s)";
            case End::Deadline:
                return "time-out " + where + " (page time-out of " + std::to_string(timeoutSeconds_) + " s)";
            case End::Failed:
                return "connection failed " + where + " (" + ErrnoText(errno_) + ")";
            case End::Cancelled:
                return kCancelledText;
            case End::Open:
                break;
        }
        return "connection failed " + where;
    }

private:
    // 0 when connected, else the reason (ETIMEDOUT for a time-out).
    int ConnectOne(int fd, const sockaddr* addr, socklen_t len) {
        if (::connect(fd, addr, len) == 0)
            return 0;
        // EINPROGRESS is the normal answer of a non-blocking connect: the handshake goes on and
        // the socket turns writable when it is over.
        if (errno != EINPROGRESS)
            return errno;
        // WaitFor polls fd_, so the candidate is put there for the wait only. It has to be taken
        // out again: Connect closes a candidate that failed, and a descriptor left in fd_ would
        // end the address loop and be closed again by the destructor.
        const int saved = fd_;
        fd_ = fd;
        const bool ready = WaitFor(POLLOUT);
        fd_ = saved;
        if (!ready)
            return end_ == End::Failed ? errno_ : ETIMEDOUT;
        // Writable only means that the attempt is over, not that it succeeded; SO_ERROR holds its
        // outcome, 0 for connected.
        int error = 0;
        socklen_t errorLen = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLen) != 0)
            return errno;
        return error;
    }

    // Keeps the error number at once, since later calls may change errno before EndText is asked.
    void Fail(int error) {
        end_ = End::Failed;
        errno_ = error;
    }

    // Waits for the socket, at most kSocketReadTimeoutMs and never past the page's deadline; with a
    // cancel flag, in slices of kCancelCheckMs between which the flag is read.
    bool WaitFor(short events) {
        // Set anew by each call, so every wait gets a full silence window. A peer that sends a few
        // bytes now and then is stopped by the deadline, not by this.
        const auto silentAt = Clock::now() + std::chrono::milliseconds(kSocketReadTimeoutMs);
        while (true) {
            // Read before the clock, so a cancel wins over a time-out that falls due in the same
            // round.
            if (cancel_ && cancel_->load()) {
                end_ = End::Cancelled;
                return false;
            }
            const auto now = Clock::now();
            if (now >= deadline_) {
                end_ = End::Deadline;
                return false;
            }
            if (now >= silentAt) {
                end_ = End::Silent;
                return false;
            }
            // Rounded up, because poll counts whole milliseconds: with 0.4 ms left, rounding down
            // would give 0 and the loop would spin without sleeping until the time is reached.
            long long wait =
                std::chrono::ceil<std::chrono::milliseconds>(std::min(deadline_, silentAt) - now).count();
            if (cancel_)
                wait = std::min<long long>(wait, kCancelCheckMs);
            pollfd p{fd_, events, 0};
            // A result of 0, or an interrupted call, goes round again and lets the checks above
            // decide. A positive one also covers errors and hang-ups on the socket, which the
            // following send, recv or getsockopt then reports.
            const int rc = ::poll(&p, 1, static_cast<int>(wait));
            if (rc > 0)
                return true;
            if (rc < 0 && errno != EINTR) {
                Fail(errno);
                return false;
            }
        }
    }

    // Receives once, after dropping the bytes already read. False when nothing more will come.
    bool Fill() {
        // Keeps the buffer from growing with everything received. It shifts the unread bytes to
        // the front, so positions and views taken before a Fill no longer fit.
        if (pos_ > 0) {
            buffer_.erase(0, pos_);
            pos_ = 0;
        }
        char chunk[16384];
        while (true) {
            if (!WaitFor(POLLIN))
                return false;
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer_.append(chunk, static_cast<size_t>(n));
                return true;
            }
            if (n == 0) {
                end_ = End::Closed;
                return false;
            }
            // The other codes mean that there was nothing to take after all, so the loop waits
            // again.
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                Fail(errno);
                return false;
            }
        }
    }

    // Owned from a successful Connect until the destructor; -1 before that.
    int fd_ = -1;
    Clock::time_point deadline_;
    // Used only for the wording of EndText; deadline_ is what ends the waits.
    int timeoutSeconds_;
    // Not owned, and must outlive the connection; null when the request can't be cancelled.
    const std::atomic<bool>* cancel_;
    std::string buffer_;
    // Start of the unread bytes in buffer_; those before it are used up and dropped by the next
    // Fill.
    size_t pos_ = 0;
    End end_ = End::Open;
    // Meaningful only while end_ is Failed.
    int errno_ = 0;
};

// What the header block says about the body. When chunked is set it decides, whatever
// contentLength holds.
struct ResponseHead {
    int status = 0;
    bool chunked = false;
    long long contentLength = -1;  // -1: not sent
};

enum class Head {
    Answer,  // head read; the body follows as it says
    Bare,    // no status line: every byte is the page
    Failed,  // error says why
};

// Reads header blocks until one that isn't interim, and leaves the connection at the first byte of
// the body. The start is only peeked at, so for Bare those bytes are still there to be read as the
// page.
Head ReadHead(Connection& conn, ResponseHead& head, std::string& error) {
    std::string line;
    size_t wireBytes = 0;
    while (true) {
        const std::string_view start = conn.Peek(5);
        if (start.empty()) {
            error = conn.EndText("before the answer");
            return Head::Failed;
        }
        if (!StartsWithNoCase(start, "http/"))
            return Head::Bare;
        // Every answer gets a budget and a head of its own, so the fields of an interim answer
        // don't leak into the real one.
        wire::HeaderBudget budget;
        head = ResponseHead{};
        bool statusLine = true;
        while (true) {
            const Connection::Line r = conn.ReadLine(line, budget.room(), wireBytes);
            if (r == Connection::Line::TooLong) {
                budget.Take(budget.room() + 1);  // a line longer than the block may still grow
                error = budget.error();
                return Head::Failed;
            }
            if (r == Connection::Line::Ended) {
                error = conn.EndText("in the headers");
                return Head::Failed;
            }
            if (!budget.Take(wireBytes)) {
                error = budget.error();
                return Head::Failed;
            }
            if (statusLine) {
                statusLine = false;
                // In "HTTP/1.1 200 OK" the first space is at 8, so parsing starts at 9, reads 200
                // and stops at the next space. Without a number there the status stays 0 and the
                // answer is still read.
                if (size_t sp = line.find(' '); sp != std::string::npos)
                    std::from_chars(line.data() + sp + 1, line.data() + line.size(), head.status);
                continue;
            }
            if (line.empty())
                break;
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const std::string name = AsciiLower(TrimBlanks(std::string_view(line).substr(0, colon)));
            const std::string_view value = TrimBlanks(std::string_view(line).substr(colon + 1));
            if (name == "transfer-encoding") {
                // With several such lines the last one decides.
                head.chunked = AsciiLower(value).find("chunked") != std::string::npos;
            } else if (name == "content-length") {
                long long n = 0;
                auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
                // The whole value must be one number that isn't negative. "12abc" or "5, 5" is
                // ignored, and contentLength keeps what it had, -1 when no good line came before.
                if (ec == std::errc() && ptr == value.data() + value.size() && n >= 0)
                    head.contentLength = n;
            }
        }
        // Interim answers (100 Continue and the like) are followed by the real one.
        if (head.status >= 100 && head.status < 200 && head.status != 101)
            continue;
        return Head::Answer;
    }
}

// Reads chunks into body up to the last chunk; returns why the body ended otherwise (empty when it
// ended at its last chunk).
std::string ReadChunkedBody(Connection& conn, BoundedBody& body) {
    std::string line;
    size_t wireBytes = 0;
    while (true) {
        Connection::Line r = conn.ReadLine(line, kMaxChunkLineBytes, wireBytes);
        if (r == Connection::Line::Ended)
            return conn.EndText("in the body");
        if (r == Connection::Line::TooLong)
            return "malformed chunk (size line too long)";
        // A line "1a;x=1" is cut at the semicolon to "1a", which read as hexadecimal is 26 bytes
        // of data.
        std::string_view size = TrimBlanks(line);
        if (size_t semi = size.find(';'); semi != std::string_view::npos)
            size = TrimBlanks(size.substr(0, semi));
        uint64_t n = 0;
        auto [ptr, ec] = std::from_chars(size.data(), size.data() + size.size(), n, 16);
        if (ec != std::errc() || ptr == size.data())
            return "malformed chunk (no size)";
        if (n == 0)
            return {};  // last chunk; trailers are not needed
        // False has two meanings, a body at its cap or a lost connection; only in the second does
        // the connection hold a reason, so cut() is asked first.
        if (!conn.ReadExact(n, body))
            return body.cut() ? wire::TooLargeText(body.cap()) : conn.EndText("in the body");
        // Without this the next round would take the empty rest of the line for a size line and
        // report a malformed chunk.
        r = conn.ReadLine(line, kMaxChunkLineBytes, wireBytes);  // the line end after the chunk data
        if (r == Connection::Line::Ended)
            return conn.EndText("in the body");
        if (r == Connection::Line::TooLong)
            return "malformed chunk (no line end after its data)";
    }
}

// AskWithoutRange leaves no usable result; the caller must run another attempt.
enum class Attempt { Done, AskWithoutRange };

// One connection, one request, one answer. Everything is reported through result, and Done says
// only that no further attempt is wanted, not that the page arrived.
Attempt SocketAttempt(const SocketTarget& target, const std::string& referer, bool withRange,
                      Clock::time_point deadline, int timeoutSeconds, size_t maxPageBytes,
                      const std::atomic<bool>* cancel, FetchResult& result) {
    result = FetchResult{};
    Connection conn(deadline, timeoutSeconds, cancel);
    if (!conn.Connect(target, result.error))
        return Attempt::Done;
    std::string request;
    request += "GET " + target.path + " HTTP/1.1\r\n";
    request += "Accept: */*\r\n";
    request += std::string("User-Agent: ") + kSocketUserAgent + "\r\n";
    request += "Referer: " + referer + "\r\n";
    if (withRange)
        request += std::string(kSocketRangeLine) + "\r\n";
    request += std::string(kSocketCookieLine) + "\r\n";
    request += "Host: " + target.hostLine + "\r\n";
    request += "\r\n";
    if (!conn.SendAll(request)) {
        result.error = conn.EndText("while sending the request");
        return Attempt::Done;
    }

    ResponseHead head;
    std::string error;
    const Head kind = ReadHead(conn, head, error);
    result.status = head.status;
    BoundedBody body(maxPageBytes);
    if (kind == Head::Failed) {
        result.error = error;
        return Attempt::Done;
    }
    if (kind == Head::Bare) {
        // The head may still hold the status of an interim answer that came before the bare bytes.
        result.status = 0;
        if (!conn.ReadToEnd(body) && !body.cut())
            error = conn.EndText("in the body");
    } else if (withRange && (head.status == 206 || head.status == 416)) {
        // Leaving here closes the connection with the body unread, so the second request starts on
        // a new one. In an attempt without the Range line these two statuses are handled like any
        // other.
        return Attempt::AskWithoutRange;
    } else if (head.status == 204 || head.status == 304) {
        // No body.
    } else if (head.chunked) {
        error = ReadChunkedBody(conn, body);
    } else if (head.contentLength >= 0) {
        if (!conn.ReadExact(static_cast<uint64_t>(head.contentLength), body) && !body.cut())
            error = conn.EndText("in the body");
    } else if (!conn.ReadToEnd(body) && !body.cut()) {
        // With neither chunks nor a length, only the peer's close marks the end of the body.
        error = conn.EndText("in the body");
    }
    result.tooLarge = body.cut();
    // Set even when error is empty, which also clears the text a refused address may have left in
    // result.error during Connect.
    result.error = result.tooLarge ? wire::TooLargeText(maxPageBytes) : error;
    // Handed over along with an error too, so a page broken off midway keeps the bytes that
    // arrived.
    result.body = std::move(body.text());
    return Attempt::Done;
}

}  // namespace

std::optional<SocketTarget> ParseSocketTarget(std::string_view rest) {
    size_t end = rest.find_first_of("/?#");
    std::string_view hostPort = rest.substr(0, end);
    std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (size_t hash = path.find('#'); hash != std::string_view::npos)
        path = path.substr(0, hash);
    if (size_t at = hostPort.rfind('@'); at != std::string_view::npos)
        hostPort.remove_prefix(at + 1);
    if (hostPort.empty())
        return std::nullopt;

    SocketTarget t;
    t.hostLine = AsciiLower(hostPort);
    std::string_view host = hostPort;
    std::string_view port;
    // Brackets mark an IPv6 address, whose own colons must not be taken for the one before the
    // port: "[::1]:81" gives host "::1" and port "81", while the host line keeps the brackets.
    if (hostPort.front() == '[') {
        size_t close = hostPort.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = hostPort.substr(1, close - 1);
        std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    } else if (size_t colon = hostPort.rfind(':'); colon != std::string_view::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    if (host.empty())
        return std::nullopt;
    if (port.empty()) {
        t.port = "80";
        // "example.com:" has a colon but no port; the colon is dropped from the host line, and
        // port 80 is used.
        if (hostPort.back() == ':')
            t.hostLine.pop_back();
    } else {
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // Refuses a port with other characters in it, one too large for the type, and numbers
        // outside the range, such as 0 or 70000.
        if (ec != std::errc() || ptr != port.data() + port.size() || value == 0 || value > 65535) {
            return std::nullopt;
        }
        t.port = std::to_string(value);
    }
    t.host = AsciiLower(host);
    if (path.empty()) {
        t.path = "/";
    } else if (path.front() == '?') {
        // A query straight after the host has no slash of its own: "example.com?x" asks for "/?x".
        t.path = "/" + wire::EscapeRequestBytes(path);
    } else {
        t.path = wire::EscapeRequestBytes(path);
    }
    return t;
}

FetchResult SocketRequest(const SocketTarget& target, const std::string& referer, int timeoutSeconds,
                          size_t maxPageBytes, std::shared_ptr<const std::atomic<bool>> cancel) {
    // Taken once for both attempts, so the second has only the time the first left over.
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    FetchResult result;
    if (SocketAttempt(target, referer, true, deadline, timeoutSeconds, maxPageBytes, cancel.get(), result) ==
        Attempt::AskWithoutRange) {
        SocketAttempt(target, referer, false, deadline, timeoutSeconds, maxPageBytes, cancel.get(), result);
    }
    // What arrived before the cancel is not the page.
    if (cancel && cancel->load()) {
        // Drops status and body as well, also when the flag turned true just after a complete
        // answer.
        result = FetchResult{};
        result.error = kCancelledText;
    }
    return result;
}

}  // namespace torvane::socketpath

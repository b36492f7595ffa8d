// The directory site of the crawl benchmark: one thread with an event loop, as a web server answers,
// that sends each answer a fixed latency after its request has arrived. A thread-per-connection
// server adds its own hand-overs and wake-ups to every answer (about a millisecond here, on top of
// the latency); this one keeps to the latency within the timer's precision, so that what the
// benchmark measures beyond it is the crawler's own.
//
// Answers are built once: a page asked for with "Accept-Encoding: gzip" is sent as compressed
// beforehand, as a site serving pre-compressed files does, so that the site's compressing does not
// take the processor from the crawler on the same machine.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace torvane::bench {

// The page at a path, with its gzip form; both empty when the site has no such page.
struct SitePage {
    std::string plain;
    std::string gzip;
};

inline std::string Gzip(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string();
}

class BenchSite {
public:
    using Clock = std::chrono::steady_clock;

    BenchSite(std::chrono::microseconds latency, std::function<const SitePage*(const std::string&)> pages)
        : latency_(latency), pages_(std::move(pages)) {}
    ~BenchSite() {
        for (const auto& [fd, c] : connections_)
            close(fd);
        for (int fd : {listen_, epoll_, timer_})
            if (fd >= 0)
                close(fd);
    }

    // Listens on a free port of 127.0.0.1; the port, or 0 when the socket cannot be set up.
    int Listen() {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (listen_ < 0 || epoll_ < 0 || timer_ < 0)
            return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listen_, SOMAXCONN) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return 0;
        if (!Watch(listen_, EPOLLIN) || !Watch(timer_, EPOLLIN))
            return 0;
        return ntohs(address.sin_port);
    }

    // How late the answers left: their number and the mean time from a request's arrival to its
    // answer, which the latency asked for plus the loop's own lateness in waking up.
    struct Delays {
        long long answers = 0;
        double meanMs = 0;
    };
    Delays delays() const {
        return {answers_, answers_ ? static_cast<double>(delayNs_) / 1e6 / static_cast<double>(answers_) : 0};
    }

    // Serves until stopFd becomes readable (or closed).
    void Run(int stopFd) {
        if (!Watch(stopFd, EPOLLIN))
            return;
        epoll_event events[64];
        while (true) {
            const int n = epoll_wait(epoll_, events, 64, -1);
            if (n < 0 && errno != EINTR)
                return;
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == stopFd)
                    return;
                if (fd == listen_)
                    Accept();
                else if (fd == timer_)
                    AnswerDue();
                else if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
                    Read(fd);
                else if (events[i].events & EPOLLOUT)
                    Send(fd);
            }
        }
    }

private:
    struct Connection {
        std::string in;
        Clock::time_point arrived;  // when the first byte of the request in `in` arrived
        std::string out;
        std::size_t sent = 0;
        bool waiting = false;  // a request is waiting for its answer's time
        bool closeAfter = false;
        unsigned generation = 0;
    };
    struct Due {
        Clock::time_point at;
        Clock::time_point arrived;
        int fd;
        unsigned generation;
        bool operator>(const Due& o) const { return at > o.at; }
    };

    // Adds fd to the loop's sockets (or, again, changes what it waits for); false when it cannot.
    bool Watch(int fd, unsigned events, int op = EPOLL_CTL_ADD) {
        epoll_event e{};
        e.events = events;
        e.data.fd = fd;
        return epoll_ctl(epoll_, op, fd, &e) == 0;
    }
    // Changes what the loop waits for on a connection; a connection it cannot watch is dropped
    // (false).
    bool Rewatch(int fd, unsigned events) {
        if (Watch(fd, events, EPOLL_CTL_MOD))
            return true;
        Drop(fd);
        return false;
    }

    void Accept() {
        while (true) {
            const int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            int yes = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            // The kernel stamps each request with its arrival, so that the latency counts from there
            // and not from when this loop got to it.
            setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &yes, sizeof yes);
            Connection& c = connections_[fd];
            c = Connection{};
            c.generation = ++generations_;
            if (!Watch(fd, EPOLLIN)) {
                close(fd);
                connections_.erase(fd);
            }
        }
    }

    // When the data of a received message arrived, on this loop's clock (now, without a stamp).
    static Clock::time_point ArrivalTime(msghdr& message) {
        const Clock::time_point now = Clock::now();
        for (cmsghdr* m = CMSG_FIRSTHDR(&message); m; m = CMSG_NXTHDR(&message, m)) {
            if (m->cmsg_level != SOL_SOCKET || m->cmsg_type != SCM_TIMESTAMPNS)
                continue;
            timespec stamp;
            std::memcpy(&stamp, CMSG_DATA(m), sizeof stamp);
            timespec real;
            clock_gettime(CLOCK_REALTIME, &real);
            const long long ago =
                (real.tv_sec - stamp.tv_sec) * 1000000000LL + (real.tv_nsec - stamp.tv_nsec);
            if (ago > 0 && ago < 1000000000LL)
                return now - std::chrono::nanoseconds(ago);
        }
        return now;
    }

    void Drop(int fd) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        close(fd);
        connections_.erase(fd);
    }

    void Read(int fd) {
        const auto it = connections_.find(fd);
        if (it == connections_.end())
            return;
        Connection& c = it->second;
        char buffer[16384];
        while (true) {
            iovec part{buffer, sizeof buffer};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(fd, &message, 0);
            if (n > 0) {
                if (c.in.empty())
                    c.arrived = ArrivalTime(message);
                c.in.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                Drop(fd);
                return;
            }
            if (errno != EINTR)
                break;
        }
        Take(fd, c);
    }

    // Starts the wait for the answer to the connection's next complete request.
    void Take(int fd, Connection& c) {
        if (c.waiting || !c.out.empty())
            return;
        const std::size_t end = c.in.find("\r\n\r\n");
        if (end == std::string::npos)
            return;
        const std::string head = c.in.substr(0, end + 2);
        c.in.erase(0, end + 4);
        const std::size_t space = head.find(' ');
        const std::size_t space2 = head.find(' ', space + 1);
        const std::string path =
            space == std::string::npos ? std::string() : head.substr(space + 1, space2 - space - 1);
        std::string lower = head;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const bool gzip = lower.find("\r\naccept-encoding:") != std::string::npos &&
                          lower.find("gzip", lower.find("\r\naccept-encoding:")) != std::string::npos;
        c.closeAfter = lower.find("\r\nconnection: close") != std::string::npos;
        const SitePage* page = pages_(path);
        const bool zipped = page && gzip && !page->gzip.empty();
        const std::string body = page ? (zipped ? page->gzip : page->plain) : std::string();
        std::string answer =
            page ? "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" : "HTTP/1.1 404 Not Found\r\n";
        answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        if (zipped)
            answer += "Content-Encoding: gzip\r\n";
        answer += c.closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        answer += body;
        c.out = std::move(answer);
        c.sent = 0;
        c.waiting = true;
        due_.push(Due{c.arrived + latency_, c.arrived, fd, c.generation});
        ArmTimer();
    }

    void ArmTimer() {
        if (due_.empty())
            return;
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(due_.top().at - Clock::now());
        itimerspec spec{};
        const long long ns = std::max<long long>(wait.count(), 1);
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
        timerfd_settime(timer_, 0, &spec, nullptr);
    }

    void AnswerDue() {
        std::uint64_t expirations = 0;
        [[maybe_unused]] const ssize_t n = read(timer_, &expirations, sizeof expirations);
        const Clock::time_point now = Clock::now();
        while (!due_.empty() && due_.top().at <= now) {
            const Due d = due_.top();
            due_.pop();
            const auto it = connections_.find(d.fd);
            if (it == connections_.end() || it->second.generation != d.generation)
                continue;  // the connection ended while it waited
            it->second.waiting = false;
            ++answers_;
            delayNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(now - d.arrived).count();
            Send(d.fd);
        }
        ArmTimer();
    }

    void Send(int fd) {
        const auto it = connections_.find(fd);
        if (it == connections_.end())
            return;
        Connection& c = it->second;
        if (c.waiting)
            return;
        while (c.sent < c.out.size()) {
            const ssize_t n = send(fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                Rewatch(fd, EPOLLIN | EPOLLOUT);
                return;
            }
            if (errno != EINTR) {
                Drop(fd);
                return;
            }
        }
        if (c.closeAfter) {
            Drop(fd);
            return;
        }
        c.out.clear();
        c.sent = 0;
        if (Rewatch(fd, EPOLLIN))
            Take(fd, c);
    }

    const std::chrono::microseconds latency_;
    const std::function<const SitePage*(const std::string&)> pages_;
    int listen_ = -1, epoll_ = -1, timer_ = -1;
    unsigned generations_ = 0;
    long long answers_ = 0;
    long long delayNs_ = 0;
    std::unordered_map<int, Connection> connections_;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
};

}  // namespace torvane::bench

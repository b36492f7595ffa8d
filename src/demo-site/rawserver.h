// A raw HTTP server on 127.0.0.1 (a free port, or the one asked for) for the hostile directory site,
// the fetch tests and the benchmarks: every connection runs a handler on a thread of its own that
// writes whatever bytes it likes, for as long as it likes (hostile answers included), and the server
// counts how many requests it serves at once and how many connections it took. A connection carries
// one request, or with keepAlive every request the client sends on it. A connection's thread ends
// with it, so a server that takes many connections holds only the threads of those still open.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace torvane::demo {

class RawHttpServer {
public:
    using Clock = std::chrono::steady_clock;

    // One request as its handler sees it.
    class Exchange {
    public:
        Exchange(RawHttpServer& server, int fd, std::string head) : server_(server), fd_(fd), head_(head) {}
        // The request head as received (request line and header lines).
        const std::string& head() const { return head_; }
        // The connection's socket.
        int fd() const { return fd_; }
        // The request target of the request line ("/a?b").
        std::string target() const {
            const size_t from = head_.find(' ');
            const size_t to = head_.find(' ', from + 1);
            return from == std::string::npos || to == std::string::npos
                       ? std::string()
                       : head_.substr(from + 1, to - from - 1);
        }
        // Sends all of data; false once the client has gone or the server stops.
        bool Send(std::string_view data) {
            while (!data.empty()) {
                if (server_.stopping_)
                    return false;
                const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                data.remove_prefix(static_cast<size_t>(n));
            }
            return true;
        }
        // Keeps the connection open until the client closes it, the server stops or max has passed.
        void HoldOpen(std::chrono::milliseconds max) {
            const auto until = Clock::now() + max;
            char buf[4096];
            while (!server_.stopping_ && Clock::now() < until) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0 && ::recv(fd_, buf, sizeof buf, 0) <= 0)
                    return;
            }
        }
        // Ends the request's part in MostAtOnce before its handler returns. A handler calls it just
        // before it sends the last bytes of its answer: the client may go on to its next request as
        // soon as they arrive, before this thread has returned from the handler.
        void EndCount() {
            if (counted_) {
                counted_ = false;
                server_.Uncount();
            }
        }
        // Waits for ms or until the server stops.
        void Sleep(std::chrono::milliseconds ms) {
            const auto until = Clock::now() + ms;
            while (!server_.stopping_ && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

    private:
        RawHttpServer& server_;
        int fd_;
        std::string head_;
        bool counted_ = true;
    };
    using Handler = std::function<void(Exchange&)>;

    // Listens on port (0: a free one); throws std::runtime_error when it cannot.
    explicit RawHttpServer(Handler handler, bool keepAlive = false, int port = 0)
        : handler_(std::move(handler)), keepAlive_(keepAlive) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        socklen_t len = sizeof addr;
        if (listen_ < 0 || ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 128) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (listen_ >= 0)
                ::close(listen_);
            throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
        }
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    // Stops serving: every connection is shut down and every handler has returned when it ends.
    ~RawHttpServer() {
        stopping_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        std::unique_lock<std::mutex> lock(mutex_);
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
        ended_.wait(lock, [this] { return live_ == 0; });
        lock.unlock();
        ::close(listen_);
    }
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& target) const { return Base() + target; }

    // The most requests served at once: a request counts from the arrival of its head until its
    // handler returns or calls EndCount.
    int MostAtOnce() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return most_;
    }
    // The connections taken so far.
    int Accepted() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return accepted_;
    }
    // When each request head arrived, in order of arrival.
    std::vector<Clock::time_point> Arrivals() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

private:
    void AcceptLoop() {
        while (!stopping_) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::lock_guard<std::mutex> lock(mutex_);
            ++accepted_;
            open_.insert(fd);
            ++live_;
            std::thread([this, fd] { Serve(fd); }).detach();
        }
    }

    void Serve(int fd) {
        std::string received;
        char buf[4096];
        do {
            while (received.find("\r\n\r\n") == std::string::npos && !stopping_) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 10000) <= 0)
                    break;
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                received.append(buf, static_cast<size_t>(n));
            }
            const size_t end = received.find("\r\n\r\n");
            if (end == std::string::npos)
                break;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                arrivals_.push_back(Clock::now());
                most_ = std::max(most_, ++atOnce_);
            }
            Exchange exchange(*this, fd, received.substr(0, end));
            received.erase(0, end + 4);
            handler_(exchange);
            exchange.EndCount();
        } while (keepAlive_ && !stopping_);
        std::lock_guard<std::mutex> lock(mutex_);
        open_.erase(fd);
        ::close(fd);
        // The destructor waits for this under the lock: nothing of the server is used after it.
        if (--live_ == 0)
            ended_.notify_all();
    }

    void Uncount() {
        std::lock_guard<std::mutex> lock(mutex_);
        --atOnce_;
    }

    Handler handler_;
    const bool keepAlive_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;  // live_ reached 0
    int live_ = 0;                   // connection threads not yet ended
    std::set<int> open_;
    std::vector<Clock::time_point> arrivals_;
    int atOnce_ = 0;
    int most_ = 0;
    int accepted_ = 0;
};

}  // namespace torvane::demo

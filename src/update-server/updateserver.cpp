/*
 * Answers GET requests with files from one folder, using an HTTP server that runs on its own
 * thread. Start binds the port on the calling thread and then starts the serving thread; each
 * request goes through Handle, which waits out the latency, maps the path to a file with FileOf
 * and streams it in blocks. Stop and the waiting requests share the stopping flag, guarded by the
 * mutex and signalled through the condition variable, so a long latency does not hold up a stop.
 */
#include "update-server/updateserver.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

namespace torvane::updateserver {
namespace {

namespace fs = std::filesystem;

// Bytes read from a file at a time while it is sent.
constexpr size_t kBlock = 64 * 1024;

std::string ContentType(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".html" || ext == ".htm" || ext == ".asp")
        return "text/html";
    if (ext == ".txt" || ext == ".sig")
        return "text/plain";
    if (ext == ".xml")
        return "text/xml";
    return "application/octet-stream";
}

}  // namespace

struct UpdateServer::Impl {
    fs::path root;
    int latencyMs = 0;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;

    // The file a request path names: a regular file inside the root, reached without "..".
    std::optional<fs::path> FileOf(const std::string& path) const {
        // This path is returned without looking at the disk; when getver.html is absent, the
        // file_size call in Handle fails and the answer is 404.
        if (path == "/update/getver.asp" || path == "/Update/getver.asp")
            return root / "getver.html";
        // The leading "/" has to go, because joining an absolute path to root with "/" would drop
        // root altogether.
        const fs::path relative = fs::path(path).relative_path();
        if (relative.empty())
            return std::nullopt;
        for (const fs::path& part : relative) {
            if (part == ".." || part == ".")
                return std::nullopt;
        }
        std::error_code ec;
        // Links are resolved here so that the comparison with root below works on the real
        // location.
        const fs::path file = fs::weakly_canonical(root / relative, ec);
        if (ec || !fs::is_regular_file(file, ec))
            return std::nullopt;
        // Compares whole path components, not characters: with root "/srv/up", "/srv/up/a.txt"
        // uses up all of root and passes, while "/srv/upper/a.txt" differs at "up" and is refused.
        const auto [end, _] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
        if (end != root.end())
            return std::nullopt;  // a link out of the folder
        return file;
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        {
            std::unique_lock lock(mutex);
            // The wait releases the mutex, so requests arriving together wait side by side. A
            // latency of 0 goes straight on unless a stop was asked.
            if (wake.wait_for(lock, std::chrono::milliseconds(latencyMs), [this] { return stopping; }))
                return;
        }
        const std::optional<fs::path> file = FileOf(req.path);
        std::error_code ec;
        const std::uintmax_t size = file ? fs::file_size(*file, ec) : 0;
        if (!file || ec) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
        if (!*in) {
            res.status = 403;
            res.set_content("cannot be read\n", "text/plain");
            return;
        }
        // The provider runs after Handle has returned, so it shares ownership of the open stream.
        // It is called again until size bytes are sent: 150000 bytes go out as 65536, 65536 and
        // 18928. A file that has shrunk meanwhile yields no bytes, and false then breaks off the
        // transfer.
        res.set_content_provider(static_cast<size_t>(size), ContentType(*file),
                                 [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::string block(std::min(length, kBlock), '\0');
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     in->read(block.data(), static_cast<std::streamsize>(block.size()));
                                     const std::streamsize got = in->gcount();
                                     if (got <= 0)
                                         return false;
                                     return sink.write(block.data(), static_cast<size_t>(got));
                                 });
    }
};

UpdateServer::UpdateServer(std::string root, int latencyMs) : d_(std::make_unique<Impl>()) {
    std::error_code ec;
    d_->root = fs::weakly_canonical(fs::path(root), ec);
    if (ec)
        d_->root = fs::path(root);
    d_->latencyMs = latencyMs;
    d_->server.Get(".*",
                   [this](const httplib::Request& req, httplib::Response& res) { d_->Handle(req, res); });
}

// The serving thread uses this object, so it must be joined before the members go; destroying a
// joinable std::thread would also end the process.
UpdateServer::~UpdateServer() {
    Stop();
}

int UpdateServer::Start(int port) {
    if (d_->thread.joinable())
        return d_->port;
    if (port == 0) {
        d_->port = d_->server.bind_to_any_port("127.0.0.1");
    } else if (d_->server.bind_to_port("127.0.0.1", port)) {
        d_->port = port;
    }
    // A failed bind to a free port gives a negative number, which is turned into the 0 that
    // callers test for.
    if (d_->port <= 0) {
        d_->port = 0;
        return 0;
    }
    d_->thread = std::thread([this] { d_->server.listen_after_bind(); });
    // Serving starts on the new thread; a stop that came before it would be missed by the server.
    while (!d_->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return d_->port;
}

void UpdateServer::Stop() {
    {
        // Setting the flag under the mutex keeps a request from missing the wake-up between
        // testing the flag and falling asleep.
        std::lock_guard lock(d_->mutex);
        d_->stopping = true;
    }
    d_->wake.notify_all();
    if (d_->thread.joinable()) {
        d_->server.stop();
        d_->thread.join();
    }
}

int UpdateServer::port() const {
    return d_->port;
}

std::string UpdateServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(d_->port);
}

}  // namespace torvane::updateserver

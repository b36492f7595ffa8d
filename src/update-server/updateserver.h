// The local update server: serves the files of a folder at their paths relative to it (packages,
// signatures, the engine list and engine record files, "update/test.html") and answers both version
// addresses ("/update/getver.asp" and "/Update/getver.asp", whatever their query) with the folder's
// getver.html. For tests and for trying the updaters by hand; it listens on 127.0.0.1 only.
#pragma once

#include <memory>
#include <string>

namespace torvane::updateserver {

class UpdateServer {
public:
    // root: the folder served; latencyMs: a wait before every answer.
    UpdateServer(std::string root, int latencyMs = 0);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and serves on a thread of its own. The port taken,
    // or 0 when it cannot listen.
    int Start(int port = 0);
    // Stops serving; every answer in progress has ended when it returns.
    void Stop();

    int port() const;
    std::string BaseUrl() const;  // "http://127.0.0.1:PORT"

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace torvane::updateserver

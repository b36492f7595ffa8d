// Peak memory of fetching hostile pages through both fetch paths: a gzip bomb (N GiB of zeros in about
// N MB of gzip) and an endless body, with the default page cap. Each row resets the process's peak
// resident size (VmHWM) before its fetches and reads it after them; a bounded fetch leaves the peak
// a page cap or so above the resident size it started from, whatever the server sends. Each row
// runs in a child process of its own.
//
// Usage: fetch_bench [--bomb-gib N] [--threads N]
//
// --bomb-gib N inflates to N GiB (default 8); --threads N also fetches the endless body from N
// threads at once (default 10, the default MaxThread).
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fetch/fetch.h"
#include "fetch/fetcher.h"
#include "support/gzip_bomb.h"
#include "support/raw_http_server.h"

using namespace torvane;
using testing::RawHttpServer;

namespace {

// A value of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when it cannot be read.
long StatusKb(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

// Sets VmHWM back to the present resident size; false when the kernel does not allow it.
bool ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return out.good();
}

// Fetches url from threads threads at once and prints one row: the last result, the time taken and
// the resident size before and at the peak.
void RunRow(FetchPath path, const std::string& url, const char* page, int threads,
            const FetchOptions& options) {
    const bool peakReset = ResetPeak();
    const long startKb = StatusKb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    std::vector<FetchResult> results(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            results[static_cast<size_t>(t)] =
                path == FetchPath::Client ? FetchPage(url, options) : FetchPageBySocket(url, false, options);
        });
    }
    for (std::thread& w : workers)
        w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peakKb = StatusKb("VmHWM");
    const FetchResult& last = results.back();
    std::printf("%-7s %-9s %7d %10zu %-7s %8.2f %9.1f %9.1f %9.1f  %s%s\n",
                path == FetchPath::Client ? "client" : "socket", page, threads, last.body.size(),
                last.tooLarge ? "yes" : "no", seconds, startKb / 1024.0, peakKb / 1024.0,
                (peakKb - startKb) / 1024.0, last.error.c_str(),
                peakReset ? "" : " (VmHWM not reset: the peak since the fork)");
}

}  // namespace

int main(int argc, char** argv) {
    size_t bombGib = 8;
    int threads = 10;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--bomb-gib") && i + 1 < argc) {
            bombGib = std::strtoul(argv[++i], nullptr, 10);
        } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: fetch_bench [--bomb-gib N] [--threads N]\n");
            return 2;
        }
    }
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    const std::string bomb = testing::GzipOfZeros(bombGib << 10);
    RawHttpServer server([&](RawHttpServer::Exchange& ex) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
        if (ex.target() == "/bomb") {
            ex.Send(head + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) +
                    "\r\n\r\n");
            ex.Send(bomb);
        } else {
            ex.Send(head + "\r\n");
            const std::string block(1 << 16, 'x');
            while (ex.Send(block)) {
            }
        }
    });

    FetchOptions options;
    options.timeoutSeconds = 120;
    std::printf("page cap %zu MB, bomb %zu GiB in %.1f MB of gzip\n", options.maxPageBytes >> 20, bombGib,
                static_cast<double>(bomb.size()) / (1 << 20));
    std::printf("%-7s %-9s %7s %10s %-7s %8s %9s %9s %9s  %s\n", "path", "page", "threads", "body B", "cut",
                "seconds", "start MB", "peak MB", "delta MB", "error");
    std::fflush(stdout);
    for (FetchPath path : {FetchPath::Client, FetchPath::Socket}) {
        for (const char* page : {"/bomb", "/endless"}) {
            std::vector<int> counts = {1};
            if (threads > 1 && std::strcmp(page, "/endless") == 0)
                counts.push_back(threads);
            for (int n : counts) {
                // Each row runs in a child of its own, so what earlier rows left in the allocator
                // does not hide its peak; the server goes on in this process.
                const pid_t child = fork();
                if (child < 0) {
                    std::perror("fork");
                    return 1;
                }
                if (child == 0) {
                    RunRow(path, server.Url(page), page, n, options);
                    std::fflush(stdout);
                    _exit(0);
                }
                int status = 0;
                waitpid(child, &status, 0);
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    std::fprintf(stderr, "fetch_bench: the row %s %s ended abnormally\n",
                                 path == FetchPath::Client ? "client" : "socket", page);
                    return 1;
                }
            }
        }
    }
    return 0;
}

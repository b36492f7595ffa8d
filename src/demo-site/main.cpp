// torvane-demo-site: serves the demo directory so that a crawl can run without any internet.
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "demo-site/demo_site.h"
#include "demo-site/hostile.h"

namespace {

const char kUsage[] =
    "Usage: torvane-demo-site [--port N] [--latency-ms N] [--encoding gbk|utf8] [--seed N]\n"
    "       torvane-demo-site --hostile [--port N]\n"
    "       torvane-demo-site --version\n\n"
    "Serves the demo company directory on http://127.0.0.1:N/ (default port 8099) until it is\n"
    "interrupted (Ctrl+C or SIGTERM). With --hostile it serves instead, on port 8098 unless --port\n"
    "says otherwise, a directory that misbehaves in every way a real one does (resets, short and\n"
    "endless bodies, garbage, huge pages, redirect loops, silence, broken encodings) beside good\n"
    "pages; the engines of data/demo/hostile.cpt crawl it.\n\n"
    "Options:\n"
    "  --hostile         serve the hostile directory\n"
    "  --port N          port to listen on (0: any free port)\n"
    "  --latency-ms N    wait N milliseconds before every answer\n"
    "  --encoding E      page encoding: gbk (default, pages labelled gb2312) or utf8\n"
    "  --seed N          seed of the generated directory\n";

// Accepts a whole decimal number from 0 to max and leaves out untouched on anything else. strtol
// stops at the first character it cannot use, so "80x" fails on the leftover "x", and an empty
// text fails because end never moves.
bool ReadNumber(const char* text, long max, long& out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > max)
        return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    torvane::demo::DemoSiteOptions options;
    bool hostile = false;
    bool portGiven = false;
    // Arguments are handled strictly from left to right: --help and --version end the program at
    // once, so a bad option is reported only when it stands before them.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--hostile") {
            hostile = true;
            continue;
        }
        if (a == "--version") {
            std::cout << "torvane-demo-site " << TORVANE_VERSION << std::endl;
            // std::endl has flushed by now, so the stream's state shows whether the line was
            // really written, and a failed write gives exit status 1.
            return std::cout ? 0 : 1;
        }
        // Whatever is left takes a value, so an unknown option in last place is also reported as
        // lacking one.
        if (i + 1 >= argc) {
            std::cerr << "torvane-demo-site: " << a << " needs a value\n" << kUsage;
            return 2;
        }
        const char* value = argv[++i];
        long n = 0;
        // A value out of range makes its condition false and falls through to the last branch,
        // which therefore reports unknown names and bad values alike.
        if (a == "--port" && ReadNumber(value, 65535, n)) {
            options.port = static_cast<int>(n);
            portGiven = true;
        } else if (a == "--latency-ms" && ReadNumber(value, 600000, n)) {
            options.latencyMs = static_cast<int>(n);
        } else if (a == "--seed" && ReadNumber(value, 0xFFFFFFFFL, n)) {
            options.seed = static_cast<std::uint32_t>(n);
        } else if (a == "--encoding" && (std::strcmp(value, "gbk") == 0 || std::strcmp(value, "utf8") == 0)) {
            options.encoding = std::strcmp(value, "gbk") == 0 ? torvane::demo::PageEncoding::Gbk
                                                              : torvane::demo::PageEncoding::Utf8;
        } else {
            std::cerr << "torvane-demo-site: bad option " << a << " " << value << "\n" << kUsage;
            return 2;
        }
    }

    // The signals are taken by sigwait below, never by a handler; the server threads inherit the mask.
    sigset_t stopSignals;
    // Blocking must come before either site is built: a thread started earlier would keep these
    // signals unblocked, and one delivered there would kill the process. A signal that arrives
    // before sigwait stays pending and is taken then.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection the client has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    // Only the port reaches the hostile site; latency, encoding and seed are still checked above
    // but have no effect here.
    if (hostile) {
        std::unique_ptr<torvane::demo::HostileSite> site;
        try {
            site = std::make_unique<torvane::demo::HostileSite>(portGiven ? options.port
                                                                          : torvane::demo::kHostilePort);
        } catch (const std::exception& e) {
            std::cerr << "torvane-demo-site: " << e.what() << "\n";
            return 1;
        }
        std::cout << "torvane-demo-site: serving the hostile directory on " << site->BaseUrl() << "/"
                  << std::endl;
        int sig = 0;
        sigwait(&stopSignals, &sig);
        // Destroyed here rather than at the return, so that "stopped" is printed only after the
        // connections have ended.
        site.reset();
        std::cout << "torvane-demo-site: stopped" << std::endl;
        return 0;
    }

    torvane::demo::DemoSite site(options);
    // Here a failure to listen comes back as false, whereas the hostile site throws from its
    // constructor.
    if (!site.Start()) {
        std::cerr << "torvane-demo-site: cannot listen on " << options.host << ":" << options.port << "\n";
        return 1;
    }
    std::cout << "torvane-demo-site: serving " << site.directory().companies().size() << " companies on "
              << site.BaseUrl() << "/" << std::endl;
    int sig = 0;
    sigwait(&stopSignals, &sig);
    site.Stop();
    std::cout << "torvane-demo-site: stopped" << std::endl;
    return 0;
}

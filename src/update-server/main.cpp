// torvane-update-server: serves a folder as the update server, for tests and for trying the
// updaters by hand.
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "update-server/updateserver.h"
#include "util/versionflag.h"

namespace {

const char kUsage[] =
    "Usage: torvane-update-server DIR [--port N] [--latency-ms N]\n\n"
    "Serves the files of DIR on http://127.0.0.1:N/ at their paths relative to DIR, and answers\n"
    "/update/getver.asp and /Update/getver.asp with DIR/getver.html. Prints the port on start and\n"
    "serves until it is interrupted (Ctrl+C or SIGTERM).\n\n"
    "Options:\n"
    "  --port N          port to listen on (default 0: any free port)\n"
    "  --latency-ms N    wait N milliseconds before every answer\n";

// Accepts a whole decimal number from 0 to max; out is left unchanged on failure, so the caller's
// default survives.
bool ReadNumber(const char* text, long max, long& out) {
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an older error
    // would otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // end == text catches text without digits, and *end catches a tail such as the "x" in "80x".
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > max)
        return false;
    out = v;
    return true;
}

}  // namespace

// Exits with 0 after help or a normal stop, 1 when the port cannot be opened and 2 for bad
// arguments.
int main(int argc, char** argv) {
    if (const std::optional<int> code =
            torvane::AnswerVersion(argc, argv, "torvane-update-server", TORVANE_VERSION))
        return *code;
    std::string root;
    long port = 0;
    long latency = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--port" || a == "--latency-ms") {
            if (i + 1 >= argc) {
                std::cerr << "torvane-update-server: " << a << " needs a value\n" << kUsage;
                return 2;
            }
            const char* value = argv[++i];
            // The option picks both the limit and the variable to fill: ports end at 65535, the
            // delay at 600000 ms, which is ten minutes.
            if (!ReadNumber(value, a == "--port" ? 65535 : 600000, a == "--port" ? port : latency)) {
                std::cerr << "torvane-update-server: bad value for " << a << ": " << value << "\n" << kUsage;
                return 2;
            }
        } else if (root.empty() && !a.starts_with("-")) {
            // Only the first argument without a dash becomes the folder; a second one ends in the
            // unknown argument branch.
            root = a;
        } else {
            std::cerr << "torvane-update-server: unknown argument " << a << "\n" << kUsage;
            return 2;
        }
    }
    std::error_code ec;
    // The overload with ec returns false on a file system error instead of throwing.
    if (root.empty() || !std::filesystem::is_directory(root, ec)) {
        std::cerr << "torvane-update-server: " << (root.empty() ? "no folder given" : root + ": not a folder")
                  << "\n"
                  << kUsage;
        return 2;
    }

    // The signals are taken by sigwait below, never by a handler; the server threads inherit the mask.
    sigset_t stopSignals;
    // Blocking must come before the server starts. A stop signal that arrives during the start
    // then stays pending until sigwait takes it, instead of ending the process without Stop.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that closes its connection early would otherwise end the whole process on the next
    // write; now that write fails with an error.
    signal(SIGPIPE, SIG_IGN);

    // ReadNumber has bounded both values, so the casts to int lose nothing.
    torvane::updateserver::UpdateServer server(root, static_cast<int>(latency));
    const int taken = server.Start(static_cast<int>(port));
    if (taken == 0) {
        std::cerr << "torvane-update-server: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // endl flushes, so a script reading through a pipe gets the port before the process goes to
    // sleep in sigwait.
    std::cout << taken << std::endl;
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
    return 0;
}

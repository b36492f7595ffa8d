// "PROGRAM --version": answered before the program needs a window system, so that it works on a
// machine without a display (package checks, scripts).
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>

namespace torvane {

// When the only argument is --version, prints "PROGRAM VERSION" and gives the exit code; otherwise
// nothing.
inline std::optional<int> AnswerVersion(int argc, char** argv, const char* program, const char* version) {
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0)
        return std::nullopt;
    const bool written = std::printf("%s %s\n", program, version) > 0 && std::fflush(stdout) == 0;
    return written ? 0 : 1;
}

}  // namespace torvane

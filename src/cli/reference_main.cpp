// torvane-cli-reference: writes torvane-cli's manual page and bash completion (a build step; not
// installed).
#include <fstream>
#include <iostream>
#include <string>

#include "cli/reference.h"

namespace {

// The stream is closed before it is tested because buffered text may only reach the disk then; the
// one test covers failures to open, write and close.
bool WriteFile(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "torvane-cli-reference: cannot write " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "Usage: torvane-cli-reference MANUAL_PAGE BASH_COMPLETION\n";
        return 2;
    }
    // Both files are attempted even if the first fails, so one run reports every failure.
    const bool manual = WriteFile(argv[1], torvane::cli::ManualPage());
    const bool completion = WriteFile(argv[2], torvane::cli::BashCompletion());
    return manual && completion ? 0 : 1;
}

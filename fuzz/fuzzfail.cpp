// A failed check of a fuzz target run by libFuzzer: the check is printed and the run aborts, so that
// libFuzzer keeps the input as a finding.
#include <cstdio>
#include <cstdlib>

#include "fuzz.h"

namespace torvane::fuzz {

void Fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

}  // namespace torvane::fuzz

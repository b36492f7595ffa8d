#include "util/allocator.h"

#include <malloc.h>

namespace torvane {

void TuneAllocatorForPages() {
    constexpr int kTrimThreshold = 8 << 20;
    constexpr int kTopPad = 1 << 20;
    // Both only tune: when the C library refuses a value the defaults stay, which work as before.
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    mallopt(M_TOP_PAD, kTopPad);
}

}  // namespace torvane

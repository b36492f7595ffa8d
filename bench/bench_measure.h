// What a benchmark measures of its own process: the processor time used so far and the peak of
// resident memory. Each run that reports a peak runs in a process of its own, so that the peak is
// that run's.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace torvane::bench {

// The peak resident memory of this process (VmHWM) in kilobytes; -1 when it cannot be read.
inline long PeakKilobytes() {
    FILE* f = std::fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atol(line + 6);
    }
    if (f)
        std::fclose(f);
    return kb;
}

// User and system time of this process, in seconds.
inline double CpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace torvane::bench

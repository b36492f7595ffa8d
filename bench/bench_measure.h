// What a benchmark measures of its own process: the processor time used so far and the peak of
// resident memory, in all and of anonymous memory alone (the heap and stacks, without the pages of
// a database file mapped for reading, which the kernel takes back whenever it needs them). Each run
// that reports a peak runs in a process of its own, so that the peak is that run's.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace torvane::bench {

// A memory figure of this process from /proc/self/status ("VmHWM:", "RssAnon:", ...) in kilobytes;
// -1 when it cannot be read.
inline long StatusKilobytes(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    const std::size_t length = std::strlen(field);
    while (f && std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, length) == 0)
            kb = std::atol(line + length);
    }
    if (f)
        std::fclose(f);
    return kb;
}

// The peak resident memory of this process (VmHWM) in kilobytes; -1 when it cannot be read.
inline long PeakKilobytes() {
    return StatusKilobytes("VmHWM:");
}

// The anonymous resident memory of this process now (RssAnon) in kilobytes; -1 when it cannot be read.
inline long AnonKilobytes() {
    return StatusKilobytes("RssAnon:");
}

// The peak of anonymous resident memory while it lives, sampled every 10 milliseconds (the kernel
// keeps no peak of it).
class AnonPeak {
public:
    AnonPeak()
        : thread_([this] {
              while (!done_) {
                  Sample();
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~AnonPeak() { Stop(); }
    // Stops sampling; the peak in kilobytes.
    long Stop() {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
            Sample();
        }
        return peak_;
    }

private:
    void Sample() {
        const long kb = AnonKilobytes();
        if (kb > peak_)
            peak_ = kb;
    }
    std::atomic<bool> done_{false};
    std::atomic<long> peak_{-1};
    std::thread thread_;
};

// User and system time of this process, in seconds.
inline double CpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Page faults and context switches of this process so far.
struct Events {
    long minorFaults = 0;
    long voluntarySwitches = 0;    // waits: for a lock, a socket, a condition
    long involuntarySwitches = 0;  // preemptions
};

inline Events EventCounts() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_minflt, usage.ru_nvcsw, usage.ru_nivcsw};
}

}  // namespace torvane::bench

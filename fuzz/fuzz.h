// What every fuzz target shares: FUZZ_TARGET(name) opens the function that takes one input, and
// FUZZ_CHECK states what must hold for it. Built for libFuzzer, a target is the program's
// LLVMFuzzerTestOneInput and a failed check aborts, which libFuzzer reports as a finding with the
// input. Built with TORVANE_FUZZ_REPLAY (the replay test of the kept inputs), every target is
// registered under its name and a failed check throws FuzzCheckFailed, naming the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace torvane::fuzz {

using TargetFunction = int (*)(const std::uint8_t* data, std::size_t size);

struct FuzzCheckFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const char* condition, const char* file, int line);

#ifdef TORVANE_FUZZ_REPLAY
// Registers a target for the replay test; returns true so that it can initialise a static.
bool Register(const char* name, TargetFunction target);
#endif

}  // namespace torvane::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::torvane::fuzz::Fail(#condition, __FILE__, __LINE__))

#ifdef TORVANE_FUZZ_REPLAY
#define FUZZ_TARGET(name)                                                                                  \
    static int name##FuzzOne(const std::uint8_t* data, std::size_t size);                                  \
    [[maybe_unused]] static const bool name##Registered = ::torvane::fuzz::Register(#name, name##FuzzOne); \
    static int name##FuzzOne(const std::uint8_t* data, std::size_t size)
#else
#define FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#endif

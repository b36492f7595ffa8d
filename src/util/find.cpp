#include "util/find.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace torvane {
namespace {

using Finder = const char* (*)(const char* text, std::size_t size, const char* needle, std::size_t length);

const char* FindByMemmem(const char* text, std::size_t size, const char* needle, std::size_t length) {
    return static_cast<const char*>(memmem(text, size, needle, length));
}

#if defined(__x86_64__)
// The rest of a candidate: its first and last bytes are already known to match.
inline bool MiddleMatches(const char* at, const char* needle, std::size_t length) {
    return std::memcmp(at + 1, needle + 1, length - 2) == 0;
}

// The positions from `from` to `last` one by one.
const char* FindScalar(const char* text, std::size_t from, std::size_t last, const char* needle,
                       std::size_t length) {
    const char first = needle[0];
    const char end = needle[length - 1];
    for (std::size_t i = from; i <= last; ++i) {
        if (text[i] == first && text[i + length - 1] == end && MiddleMatches(text + i, needle, length))
            return text + i;
    }
    return nullptr;
}

// A block of candidates at once: the positions whose byte equals the needle's first byte and whose
// byte length-1 further on equals its last; only those are compared in full. Two bytes that far
// apart rarely both match by chance, even in Chinese text. (length >= 2, size >= length.)
__attribute__((target("avx2"))) const char* FindAvx2(const char* text, std::size_t size, const char* needle,
                                                     std::size_t length) {
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i end = _mm256_set1_epi8(needle[length - 1]);
    const std::size_t last = size - length;
    std::size_t i = 0;
    for (; i + 32 <= last + 1; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + length - 1));
        auto candidates = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, end))));
        while (candidates) {
            const auto bit = static_cast<std::size_t>(__builtin_ctz(candidates));
            if (MiddleMatches(text + i + bit, needle, length))
                return text + i + bit;
            candidates &= candidates - 1;
        }
    }
    return FindScalar(text, i, last, needle, length);
}

Finder ChooseFinder() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? FindAvx2 : FindByMemmem;
}
#else
Finder ChooseFinder() {
    return FindByMemmem;
}
#endif

}  // namespace

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size())
        return std::string_view::npos;
    if (needle.empty())
        return from;
    const char* const start = text.data() + from;
    const std::size_t size = text.size() - from;
    if (needle.size() > size)
        return std::string_view::npos;
    const char* hit;
    if (needle.size() == 1) {
        hit = static_cast<const char*>(std::memchr(start, needle[0], size));
    } else if (needle.size() > 32) {
        // Long needles: glibc's two-way search, linear whatever the text.
        hit = FindByMemmem(start, size, needle.data(), needle.size());
    } else {
        static const Finder finder = ChooseFinder();
        hit = finder(start, size, needle.data(), needle.size());
    }
    return hit ? static_cast<std::size_t>(hit - text.data()) : std::string_view::npos;
}

}  // namespace torvane

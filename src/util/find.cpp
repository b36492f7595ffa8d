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

// Caseless search: a needle byte that is an ASCII letter matches the text byte whose bit 0x20 set
// gives its lower case (only the two cases of that letter do); any other byte matches itself.
bool IsAsciiLetter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// The bits set in a text byte before it is compared with the needle byte b.
unsigned char FoldBits(bool caseless, unsigned char b) {
    return caseless && IsAsciiLetter(b) ? 0x20 : 0;
}

bool SameByte(bool caseless, unsigned char t, unsigned char n) {
    const unsigned char fold = FoldBits(caseless, n);
    return (t | fold) == (n | fold);
}

// The rest of a candidate: its first and last bytes are already known to match.
template <bool kCaseless>
bool MiddleMatches(const char* at, const char* needle, std::size_t length) {
    if constexpr (!kCaseless) {
        return std::memcmp(at + 1, needle + 1, length - 2) == 0;
    } else {
        for (std::size_t i = 1; i + 1 < length; ++i) {
            if (!SameByte(true, static_cast<unsigned char>(at[i]), static_cast<unsigned char>(needle[i])))
                return false;
        }
        return true;
    }
}

// The positions from `from` to `last` one by one. (length >= 2.)
template <bool kCaseless>
const char* FindScalar(const char* text, std::size_t from, std::size_t last, const char* needle,
                       std::size_t length) {
    const auto first = static_cast<unsigned char>(needle[0]);
    const auto end = static_cast<unsigned char>(needle[length - 1]);
    for (std::size_t i = from; i <= last; ++i) {
        if (SameByte(kCaseless, static_cast<unsigned char>(text[i]), first) &&
            SameByte(kCaseless, static_cast<unsigned char>(text[i + length - 1]), end) &&
            MiddleMatches<kCaseless>(text + i, needle, length))
            return text + i;
    }
    return nullptr;
}

// Any length (>= 1), any processor.
const char* FindNoCasePlain(const char* text, std::size_t size, const char* needle, std::size_t length) {
    if (length == 1) {
        for (std::size_t i = 0; i < size; ++i) {
            if (SameByte(true, static_cast<unsigned char>(text[i]), static_cast<unsigned char>(needle[0])))
                return text + i;
        }
        return nullptr;
    }
    return FindScalar<true>(text, 0, size - length, needle, length);
}

#if defined(__x86_64__)
// A block of candidates at once: the positions whose byte matches the needle's first byte and whose
// byte length-1 further on matches its last; only those are compared in full. Two bytes that far
// apart rarely both match by chance, even in Chinese text. (length >= 2, size >= length.)
template <bool kCaseless>
__attribute__((target("avx2"))) const char* FindAvx2(const char* text, std::size_t size, const char* needle,
                                                     std::size_t length) {
    const auto first = static_cast<unsigned char>(needle[0]);
    const auto end = static_cast<unsigned char>(needle[length - 1]);
    const __m256i firstFold = _mm256_set1_epi8(static_cast<char>(FoldBits(kCaseless, first)));
    const __m256i firstWant = _mm256_set1_epi8(static_cast<char>(first | FoldBits(kCaseless, first)));
    const __m256i endFold = _mm256_set1_epi8(static_cast<char>(FoldBits(kCaseless, end)));
    const __m256i endWant = _mm256_set1_epi8(static_cast<char>(end | FoldBits(kCaseless, end)));
    const std::size_t last = size - length;
    std::size_t i = 0;
    for (; i + 32 <= last + 1; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + length - 1));
        auto candidates = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, firstFold), firstWant),
                                                  _mm256_cmpeq_epi8(_mm256_or_si256(b, endFold), endWant))));
        while (candidates) {
            const auto bit = static_cast<std::size_t>(__builtin_ctz(candidates));
            if (MiddleMatches<kCaseless>(text + i + bit, needle, length))
                return text + i + bit;
            candidates &= candidates - 1;
        }
    }
    return FindScalar<kCaseless>(text, i, last, needle, length);
}

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

Finder ChooseFinder(bool caseless) {
    if (!HasAvx2())
        return caseless ? FindNoCasePlain : FindByMemmem;
    return caseless ? FindAvx2<true> : FindAvx2<false>;
}
#else
Finder ChooseFinder(bool caseless) {
    return caseless ? FindNoCasePlain : FindByMemmem;
}
#endif

// The shared frame of both searches: bounds, the empty needle, the position of a hit.
template <typename Search>
std::size_t FindWith(std::string_view text, std::string_view needle, std::size_t from, Search search) {
    if (from > text.size())
        return std::string_view::npos;
    if (needle.empty())
        return from;
    const char* const start = text.data() + from;
    const std::size_t size = text.size() - from;
    if (needle.size() > size)
        return std::string_view::npos;
    const char* hit = search(start, size);
    return hit ? static_cast<std::size_t>(hit - text.data()) : std::string_view::npos;
}

}  // namespace

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from) {
    return FindWith(text, needle, from, [&](const char* start, std::size_t size) -> const char* {
        if (needle.size() == 1)
            return static_cast<const char*>(std::memchr(start, needle[0], size));
        // Long needles: glibc's two-way search, linear whatever the text.
        if (needle.size() > 32)
            return FindByMemmem(start, size, needle.data(), needle.size());
        static const Finder finder = ChooseFinder(false);
        return finder(start, size, needle.data(), needle.size());
    });
}

std::size_t FindTextNoCase(std::string_view text, std::string_view needle, std::size_t from) {
    return FindWith(text, needle, from, [&](const char* start, std::size_t size) -> const char* {
        // Long needles are compared byte by byte; the expressions search for 32 bytes at most.
        if (needle.size() == 1 || needle.size() > 32)
            return FindNoCasePlain(start, size, needle.data(), needle.size());
        static const Finder finder = ChooseFinder(true);
        return finder(start, size, needle.data(), needle.size());
    });
}

}  // namespace torvane

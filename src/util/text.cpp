#include "util/text.h"

#include <iconv.h>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace torvane {
namespace {

// One iconv descriptor per thread and direction, opened on first use and closed when the thread
// ends: descriptors carry shift state and must not be shared between threads, and opening one per
// call costs a search of the converter modules under the C library's global lock (and may unload
// and load the module again).
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // The descriptor back in its initial state (a previous call may have stopped halfway).
    iconv_t get() const {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return cd_;
    }

private:
    iconv_t cd_;
};

enum class Direction { GbToUtf8, Utf8ToGb, Utf8ToCp936 };

Iconv& ThreadIconv(Direction d) {
    thread_local Iconv gbToUtf8("UTF-8", "GB18030");
    thread_local Iconv utf8ToGb("GB18030", "UTF-8");
    thread_local Iconv utf8ToCp936("CP936", "UTF-8");
    switch (d) {
        case Direction::GbToUtf8:
            return gbToUtf8;
        case Direction::Utf8ToGb:
            return utf8ToGb;
        case Direction::Utf8ToCp936:
            break;
    }
    return utf8ToCp936;
}

// Runs the conversion, calling onInvalid(out) and skipping `skip(in, left)` input bytes whenever the
// input holds a sequence the converter refuses.
template <typename Skip>
std::string Convert(Direction direction, std::string_view in, std::string_view replacement, Skip skip) {
    std::string out;
    if (in.empty())
        return out;
    const Iconv& cd = ThreadIconv(direction);
    if (!cd.ok())
        return std::string(in);
    out.resize(in.size() * 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    size_t used = 0;
    const iconv_t handle = cd.get();
    while (true) {
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        size_t rc = iconv(handle, inLeft ? &inPtr : nullptr, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1)) {
            if (inLeft == 0)
                break;
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL (truncated sequence at the end): replace and go on.
        out.resize(used);
        out.append(replacement);
        used = out.size();
        out.resize(used + inLeft * 2 + 16);
        size_t n = skip(reinterpret_cast<const unsigned char*>(inPtr), inLeft);
        inPtr += n;
        inLeft -= n;
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        if (inLeft == 0)
            break;
    }
    out.resize(used);
    return out;
}

// Length of the valid UTF-8 sequence at p, or 0 when it is not one.
size_t ValidSeqLen(const unsigned char* p, size_t left) {
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t n;
    unsigned int cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

std::string GbkToUtf8(std::string_view bytes) {
    // A refused GB18030 sequence: skip its lead byte only, so that the ASCII byte after a broken
    // lead byte survives.
    return Convert(Direction::GbToUtf8, bytes, "\xEF\xBF\xBD",
                   [](const unsigned char*, size_t) { return 1; });
}

std::optional<std::string> GbkToUtf8IfValid(std::string_view bytes) {
    bool valid = true;
    std::string utf8 = Convert(Direction::GbToUtf8, bytes, {}, [&valid](const unsigned char*, size_t left) {
        valid = false;
        return left;  // the text is refused as a whole: stop here
    });
    if (!valid)
        return std::nullopt;
    return utf8;
}

std::string Utf8ToGbk(std::string_view utf8) {
    return Convert(Direction::Utf8ToGb, utf8, "?", [](const unsigned char* p, size_t left) {
        size_t n = ValidSeqLen(p, left);
        return n ? n : size_t{1};
    });
}

std::string Utf8ToCp936(std::string_view utf8) {
    return Convert(Direction::Utf8ToCp936, utf8, "?", [](const unsigned char* p, size_t left) {
        size_t n = ValidSeqLen(p, left);
        return n ? n : size_t{1};
    });
}

bool IsValidUtf8(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    while (left) {
        // Runs of ASCII, the bulk of a page, are checked eight bytes at a time.
        while (left >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
            left -= 8;
        }
        if (!left)
            break;
        size_t n = ValidSeqLen(p, left);
        if (!n)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

std::string SanitizeUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    while (left) {
        size_t n = ValidSeqLen(p, left);
        if (n) {
            out.append(reinterpret_cast<const char*>(p), n);
        } else {
            out.append("\xEF\xBF\xBD");
            n = 1;
        }
        p += n;
        left -= n;
    }
    return out;
}

std::size_t GbkWidth(std::string_view utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        width += c < 0x80 ? 1 : 2;
        i += Utf8SeqLen(c);
    }
    return width;
}

std::string_view CutToGbkWidth(std::string_view utf8, std::size_t maxWidth) {
    std::size_t width = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto c = static_cast<unsigned char>(utf8[i]);
        std::size_t w = c < 0x80 ? 1 : 2;
        if (width + w > maxWidth)
            break;
        width += w;
        std::size_t n = Utf8SeqLen(c);
        i = (i + n > utf8.size()) ? utf8.size() : i + n;
    }
    return utf8.substr(0, i);
}

}  // namespace torvane

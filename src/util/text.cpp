#include "util/text.h"

#include <iconv.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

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

// Bytes the converters of this thread have set aside for their output (ConverterOutputBytes).
thread_local std::size_t tConverterOutputBytes = 0;

// Makes out size bytes long; it only ever grows.
void GrowOutput(std::string& out, std::size_t size) {
    if (size <= out.size())
        return;
    tConverterOutputBytes += size - out.size();
    out.resize(size);
}

// Runs the conversion, writing replacement and skipping `skip(in, left)` input bytes whenever the
// input holds a sequence the converter refuses. The output buffer only grows, by doubling: a text
// full of refused bytes costs no more than a clean one of its length.
template <typename Skip>
std::string Convert(Direction direction, std::string_view in, std::string_view replacement, Skip skip) {
    std::string out;
    if (in.empty())
        return out;
    const Iconv& cd = ThreadIconv(direction);
    if (!cd.ok())
        return std::string(in);
    GrowOutput(out, in.size() * 2 + 16);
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
            GrowOutput(out, out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL (truncated sequence at the end): replace and go on.
        if (out.size() - used < replacement.size())
            GrowOutput(out, out.size() * 2 + replacement.size());
        if (!replacement.empty())  // an empty view may have no buffer at all
            std::memcpy(out.data() + used, replacement.data(), replacement.size());
        used += replacement.size();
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

std::size_t ConverterOutputBytes() {
    return tConverterOutputBytes;
}

namespace {

// Copies the run of ASCII bytes from p (the bulk of a page or a record) to o, eight bytes at a
// time; returns where the run ends and advances o past the copy.
const unsigned char* CopyAsciiRun(const unsigned char* p, const unsigned char* end, char*& o) {
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull)
            break;
        std::memcpy(o, &word, 8);
        o += 8;
        p += 8;
    }
    while (p < end && *p < 0x80)
        *o++ = static_cast<char>(*p++);
    return p;
}

// GB18030 decoding through the converter: a refused sequence is replaced and skipped by its lead
// byte only, so that the ASCII byte after a broken lead byte survives.
std::string GbkToUtf8Slow(std::string_view bytes) {
    return Convert(Direction::GbToUtf8, bytes, "\xEF\xBF\xBD",
                   [](const unsigned char*, size_t) { return 1; });
}

// The UTF-8 of every two-byte GBK character (lead 0x81…0xFE, trail 0x40…0xFE), read once from the
// converter: pages are mostly ASCII and two-byte characters, which are then copied and looked up
// instead of going through the converter byte by byte. An entry of length 0 is a pair the
// converter does not take as a two-byte character.
struct GbkPairTable {
    struct Entry {
        unsigned char length = 0;
        char utf8[3] = {};
    };
    Entry entries[126 * 191];

    GbkPairTable() {
        Iconv cd("UTF-8", "GB18030");
        if (!cd.ok())
            return;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                char out[8];
                char* inPtr = in;
                char* outPtr = out;
                size_t inLeft = 2, outLeft = sizeof out;
                const iconv_t h = cd.get();
                if (iconv(h, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
                    continue;
                const size_t n = sizeof out - outLeft;
                if (n == 0 || n > 3)
                    continue;
                Entry& e = entries[(lead - 0x81) * 191 + (trail - 0x40)];
                e.length = static_cast<unsigned char>(n);
                std::memcpy(e.utf8, out, n);
            }
        }
    }
};

const GbkPairTable& PairTable() {
    static const GbkPairTable table;
    return table;
}

}  // namespace

std::string GbkToUtf8(std::string_view bytes) {
    const GbkPairTable& table = PairTable();
    // ASCII stays one byte and a two-byte character becomes at most three: what the table
    // decodes fits, and is written straight into place.
    std::string out(bytes.size() + bytes.size() / 2, '\0');
    char* o = out.data();
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto end = p + bytes.size();
    while (p < end) {
        p = CopyAsciiRun(p, end, o);
        if (p == end)
            break;
        // A two-byte character from the table; anything else (four-byte GB18030 sequences, broken
        // bytes) goes through the converter from here on.
        if (end - p >= 2 && *p >= 0x81 && *p <= 0xFE && p[1] >= 0x40 && p[1] <= 0xFE) {
            const GbkPairTable::Entry& e = table.entries[(p[0] - 0x81) * 191 + (p[1] - 0x40)];
            if (e.length) {
                std::memcpy(o, e.utf8, 3);
                o += e.length;
                p += 2;
                continue;
            }
        }
        out.resize(static_cast<size_t>(o - out.data()));
        out +=
            GbkToUtf8Slow(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)));
        return out;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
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

namespace {

// UTF-8 encoding through the converter: a character it cannot encode and an invalid sequence each
// become "?".
std::string EncodeSlow(Direction direction, std::string_view utf8) {
    return Convert(direction, utf8, "?", [](const unsigned char* p, size_t left) {
        size_t n = ValidSeqLen(p, left);
        return n ? n : size_t{1};
    });
}

// The bytes of every character below U+10000 in an encoding, read once from the converter, for the
// characters it encodes in one or two bytes: exports and pages are mostly ASCII and such
// characters, which are then looked up instead of going through the converter one call a text. An
// entry of length 0 is a character the table does not hold (not encodable, or four bytes in
// GB18030): the converter takes the text from there.
class EncodeTable {
public:
    struct Entry {
        unsigned char length = 0;
        char bytes[2] = {};
    };

    explicit EncodeTable(const char* encoding) : entries_(0x10000) {
        Iconv cd(encoding, "UTF-8");
        if (!cd.ok())
            return;
        for (unsigned cp = 0x80; cp < 0x10000; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            char in[3];
            size_t inLeft;
            if (cp < 0x800) {
                in[0] = static_cast<char>(0xC0 | (cp >> 6));
                in[1] = static_cast<char>(0x80 | (cp & 0x3F));
                inLeft = 2;
            } else {
                in[0] = static_cast<char>(0xE0 | (cp >> 12));
                in[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                in[2] = static_cast<char>(0x80 | (cp & 0x3F));
                inLeft = 3;
            }
            char out[8];
            char* inPtr = in;
            char* outPtr = out;
            size_t outLeft = sizeof out;
            if (iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
                continue;
            const size_t n = sizeof out - outLeft;
            if (n == 0 || n > 2)
                continue;
            Entry& e = entries_[cp];
            e.length = static_cast<unsigned char>(n);
            std::memcpy(e.bytes, out, n);
        }
    }

    // The text encoded into out: looked up character by character, through the converter from
    // the first character the table does not hold.
    void Encode(std::string_view utf8, Direction slow, std::string& out) const {
        // No character the table holds takes more bytes than its UTF-8: the output is written
        // straight into place.
        out.resize(utf8.size());
        char* o = out.data();
        auto p = reinterpret_cast<const unsigned char*>(utf8.data());
        const auto end = p + utf8.size();
        while (p < end) {
            p = CopyAsciiRun(p, end, o);
            if (p == end)
                break;
            const size_t n = ValidSeqLen(p, static_cast<size_t>(end - p));
            if (n == 2 || n == 3) {
                const unsigned cp = n == 2 ? ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu)
                                           : ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
                const Entry& e = entries_[cp];
                if (e.length) {
                    std::memcpy(o, e.bytes, 2);
                    o += e.length;
                    p += n;
                    continue;
                }
            }
            out.resize(static_cast<size_t>(o - out.data()));
            out += EncodeSlow(
                slow, std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)));
            return;
        }
        out.resize(static_cast<size_t>(o - out.data()));
    }

private:
    std::vector<Entry> entries_;
};

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
    static const EncodeTable table("GB18030");
    std::string out;
    table.Encode(utf8, Direction::Utf8ToGb, out);
    return out;
}

void Utf8ToCp936Into(std::string_view utf8, std::string& out) {
    static const EncodeTable table("CP936");
    table.Encode(utf8, Direction::Utf8ToCp936, out);
}

std::string Utf8ToCp936(std::string_view utf8) {
    std::string out;
    Utf8ToCp936Into(utf8, out);
    return out;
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

bool Utf8ToUtf16Into(std::string_view utf8, std::size_t maxUnits, std::u16string& out) {
    out.clear();
    auto p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t left = utf8.size();
    while (left) {
        std::size_t n = ValidSeqLen(p, left);
        char32_t cp = 0xFFFD;
        if (n == 1) {
            cp = p[0];
        } else if (n) {
            cp = p[0] & (0x7F >> n);
            for (std::size_t i = 1; i < n; ++i)
                cp = (cp << 6) | (p[i] & 0x3F);
        } else {
            n = 1;
        }
        const std::size_t units = cp < 0x10000 ? 1 : 2;
        if (out.size() + units > maxUnits)
            return false;
        if (units == 1) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        p += n;
        left -= n;
    }
    return true;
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

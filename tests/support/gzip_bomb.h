// Gzip bodies that inflate to far more than they weigh, for the fetch tests and benchmarks. Built in
// time proportional to their compressed size: one mebibyte of zero bytes is deflated once, with a
// full flush that makes the piece independent of what came before, and the piece is repeated.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace torvane::testing {

// Bytes of zeros one piece of ZeroDeflatePiece() inflates to.
inline constexpr size_t kZeroPieceBytes = size_t{1} << 20;

namespace detail {

inline std::string Deflate(z_stream& z, const std::string& in, int flush) {
    std::string out;
    char buf[1 << 14];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        if (deflate(&z, flush) == Z_STREAM_ERROR)
            throw std::runtime_error("deflate failed");
        out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    return out;
}

// The raw deflate piece of one mebibyte of zeros, and the stream's final empty block.
struct ZeroPieces {
    std::string piece;
    std::string finish;
};

inline const ZeroPieces& Pieces() {
    static const ZeroPieces pieces = [] {
        z_stream z{};
        if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
        const std::string zeros(kZeroPieceBytes, '\0');
        ZeroPieces p;
        p.piece = Deflate(z, zeros, Z_FULL_FLUSH);
        // After a full flush the compressor starts afresh: the next piece must come out the same.
        if (Deflate(z, zeros, Z_FULL_FLUSH) != p.piece)
            throw std::runtime_error("deflate pieces differ");
        p.finish = Deflate(z, std::string(), Z_FINISH);
        deflateEnd(&z);
        return p;
    }();
    return pieces;
}

}  // namespace detail

// The gzip header: deflate, no name, no time.
inline std::string GzipHeader() {
    return std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
}

// Deflate data that inflates to kZeroPieceBytes zero bytes and leaves the stream open: after
// GzipHeader(), as many pieces as wanted make a body that never ends.
inline const std::string& ZeroDeflatePiece() {
    return detail::Pieces().piece;
}

// A whole gzip member holding mebibytes MiB of zero bytes (about 1 KB per MiB).
inline std::string GzipOfZeros(size_t mebibytes) {
    const detail::ZeroPieces& p = detail::Pieces();
    std::string out = GzipHeader();
    out.reserve(out.size() + p.piece.size() * mebibytes + 16);
    const std::string zeros(kZeroPieceBytes, '\0');
    const uLong pieceCrc =
        crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    uLong crc = crc32(0, nullptr, 0);
    for (size_t i = 0; i < mebibytes; ++i) {
        out += p.piece;
        crc = crc32_combine(crc, pieceCrc, static_cast<z_off_t>(kZeroPieceBytes));
    }
    out += p.finish;
    const uint32_t size = static_cast<uint32_t>(mebibytes * kZeroPieceBytes);  // modulo 2^32, as gzip has it
    for (uint32_t v : {static_cast<uint32_t>(crc), size}) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return out;
}

}  // namespace torvane::testing

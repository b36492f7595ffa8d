/*
 * Turns text into DES blocks written as hexadecimal, and back. On the way out the text becomes
 * GBK, is padded with zero bytes and enciphered. On the way in, DecipherText first tests the shape
 * of its input and afterwards the deciphered bytes, and returns the input itself when either test
 * fails, so a caller can pass plain and enciphered values alike.
 */
#include "util/cipher.h"

#include <nettle/des.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "util/text.h"

namespace torvane {
namespace {

// DES uses 56 of the 64 key bits; the low bit of every byte is parity. nettle computes the schedule
// for every key and only reports weak keys through its return value, which does not concern us: the
// stored templates were enciphered with whatever key the installation has.
des_ctx MakeContext(std::string_view key) {
    std::array<std::uint8_t, DES_KEY_SIZE> raw{};
    for (std::size_t i = 0; i < raw.size() && i < key.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(key[i]);
    std::array<std::uint8_t, DES_KEY_SIZE> fixed{};
    // Sets the low bit of each byte to odd parity, so key bytes that differ only there act alike:
    // 0x30 becomes 0x31, and 0x31 stays.
    des_fix_parity(raw.size(), fixed.data(), raw.data());
    des_ctx ctx{};
    (void)des_set_key(&ctx, fixed.data());
    return ctx;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict GB18030 structure: ASCII without control bytes other than tab, CR and LF; two-byte
// characters 81-FE 40-7E/80-FE; four-byte characters 81-FE 30-39 81-FE 30-39.
bool IsCleanGbkText(std::string_view s) {
    // char may be signed, and bytes from 0x80 up would then compare as negative numbers.
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = u(i);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F)
                return false;
            ++i;
        } else if (c == 0x80 || c == 0xFF) {
            return false;
        } else if (i + 1 < s.size() &&
                   ((u(i + 1) >= 0x40 && u(i + 1) <= 0x7E) || (u(i + 1) >= 0x80 && u(i + 1) <= 0xFE))) {
            i += 2;
        } else if (i + 3 < s.size() && u(i + 1) >= 0x30 && u(i + 1) <= 0x39 && u(i + 2) >= 0x81 &&
                   u(i + 2) <= 0xFE && u(i + 3) >= 0x30 && u(i + 3) <= 0x39) {
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string HexDesEncrypt(std::string_view text, std::string_view key) {
    // Deciphering strips trailing zero bytes as padding, so a text that ends in one could not be
    // restored.
    if (!text.empty() && text.back() == '\0')
        throw std::invalid_argument("Error: the last char is NULL char.");
    std::string data(text);
    // Rounds up to whole blocks: 5 bytes become 8, 8 stay 8, and an empty text stays empty.
    data.resize((data.size() + DES_BLOCK_SIZE - 1) / DES_BLOCK_SIZE * DES_BLOCK_SIZE, '\0');
    std::string cipher(data.size(), '\0');
    des_ctx ctx = MakeContext(key);
    if (!data.empty())
        des_encrypt(&ctx, data.size(), reinterpret_cast<std::uint8_t*>(cipher.data()),
                    reinterpret_cast<const std::uint8_t*>(data.data()));
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(cipher.size() * 2);
    for (char ch : cipher) {
        unsigned char c = static_cast<unsigned char>(ch);
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

std::string HexDesDecrypt(std::string_view hex, std::string_view key) {
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        unsigned value = 0;
        // "41" gives 0x41, "4g" gives 4 and "zz" gives 0; such a pair still yields a byte.
        for (std::size_t j = i; j < i + 2; ++j) {
            int d = HexDigitValue(hex[j]);
            if (d >= 0)
                value = value * 16 + static_cast<unsigned>(d);
        }
        bytes += static_cast<char>(value & 0xFF);
    }
    // DES works on whole blocks only: 20 digits make 10 bytes, of which 8 are kept.
    bytes.resize(bytes.size() / DES_BLOCK_SIZE * DES_BLOCK_SIZE);
    std::string plain(bytes.size(), '\0');
    des_ctx ctx = MakeContext(key);
    if (!bytes.empty())
        des_decrypt(&ctx, bytes.size(), reinterpret_cast<std::uint8_t*>(plain.data()),
                    reinterpret_cast<const std::uint8_t*>(bytes.data()));
    while (!plain.empty() && plain.back() == '\0')
        plain.pop_back();
    return plain;
}

std::string EncipherText(std::string_view text, std::string_view engineTemplateKey) {
    return HexDesEncrypt(Utf8ToGbk(text), engineTemplateKey.substr(0, 8));
}

std::string DecipherText(std::string_view text, std::string_view engineTemplateKey) {
    // Each block of 8 bytes is written as 16 digits, so enciphered text has no other lengths.
    if (text.empty() || text.size() % 16 != 0)
        return std::string(text);
    for (char c : text)
        if (HexDigitValue(c) < 0)
            return std::string(text);
    std::string gbk = HexDesDecrypt(text, engineTemplateKey.substr(0, 8));
    // Plain text that happens to be 16 hexadecimal digits deciphers to arbitrary bytes; when these
    // are not clean text, the original is returned.
    if (!IsCleanGbkText(gbk))
        return std::string(text);
    return GbkToUtf8(gbk);
}

}  // namespace torvane

// DES enciphering of the company-name template, exchangeable with engines written in GBK.
#pragma once

#include <string>
#include <string_view>

namespace torvane {

// DES (ECB) of the bytes of text, written as lower-case hexadecimal. The key is padded with bytes 0 to
// 8 bytes and its first 8 bytes are the DES key (as bytes, not as hexadecimal); text is padded with
// bytes 0 to a multiple of 8. Throws std::invalid_argument("Error: the last char is NULL char.") when
// the last byte of text is 0. Weak keys work like any other; parity bits are ignored.
std::string HexDesEncrypt(std::string_view text, std::string_view key);

// Reverse of HexDesEncrypt: reads hex two characters at a time (characters other than hexadecimal
// digits count nothing in a pair's value; an odd last character is ignored), deciphers every whole
// 8-byte block and removes trailing bytes 0. Never throws.
std::string HexDesDecrypt(std::string_view hex, std::string_view key);

// HexDesEncrypt of the GBK bytes of text with the first 8 characters of the installation's
// EngineTemplateKey (a deployment setting). Throws std::invalid_argument like HexDesEncrypt.
std::string EncipherText(std::string_view text, std::string_view engineTemplateKey);

// Reverse of EncipherText. Text that is not enciphered text (empty, characters other than hexadecimal
// digits, a length that is not a multiple of 16, or a result that is not GBK text free of control
// characters other than tab, carriage return and line feed) is returned unchanged. Never throws.
std::string DecipherText(std::string_view text, std::string_view engineTemplateKey);

}  // namespace torvane

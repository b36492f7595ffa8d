// Text layer: the programs keep all text as UTF-8; GBK (read as GB18030, its superset) appears only
// where a site, a file or a peer needs it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace torvane {

// Decodes GB18030/GBK/GB2312 bytes to UTF-8. Bytes that form no character become U+FFFD.
std::string GbkToUtf8(std::string_view bytes);

// Decodes GB18030/GBK/GB2312 bytes to UTF-8; nullopt when some bytes form no character (the text is
// not in that encoding, or it was cut inside a character).
std::optional<std::string> GbkToUtf8IfValid(std::string_view bytes);

// Encodes UTF-8 text as GB18030 bytes (identical to GBK for every GBK character).
// Invalid UTF-8 input bytes become "?".
std::string Utf8ToGbk(std::string_view utf8);

// Encodes UTF-8 text in code page 936, the GBK that files declaring that code page hold: one or
// two bytes a character. A character outside it (and an invalid UTF-8 byte) becomes "?", so that
// every reader of the code page decodes the result.
std::string Utf8ToCp936(std::string_view utf8);
// The same into out, whose buffer is reused (an export encodes millions of values).
void Utf8ToCp936Into(std::string_view utf8, std::string& out);

// Bytes the converters behind the functions above have set aside for their output on the calling
// thread so far (where a text holds what the lookup tables do not: broken bytes, characters outside
// them). A measure of their work, which grows in step with the length of the texts converted.
std::size_t ConverterOutputBytes();

// Replaces every invalid UTF-8 sequence by U+FFFD; valid text is returned unchanged.
std::string SanitizeUtf8(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

// The UTF-16 code units of UTF-8 text into out (replaced), an invalid UTF-8 byte as U+FFFD. At
// most maxUnits of them, cut before a character that would cross the limit (never between the
// two halves of a surrogate pair); false when the text was cut.
bool Utf8ToUtf16Into(std::string_view utf8, std::size_t maxUnits, std::u16string& out);

// The width a text has in GBK: 1 for an ASCII character, 2 for any other character.
std::size_t GbkWidth(std::string_view utf8);

// The longest prefix of the text whose GBK width is at most maxWidth; never cuts inside a character.
std::string_view CutToGbkWidth(std::string_view utf8, std::size_t maxWidth);

// Length in bytes of the UTF-8 sequence starting with lead byte c (1 for a stray byte).
inline std::size_t Utf8SeqLen(unsigned char c) {
    if (c < 0xC0)
        return 1;
    if (c < 0xE0)
        return 2;
    if (c < 0xF0)
        return 3;
    return 4;
}

}  // namespace torvane

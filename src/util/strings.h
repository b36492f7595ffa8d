// Splitting, lists, template and engine-file escapes, ASCII case.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane {

// ASCII letters in lower case; every other byte (so UTF-8 and GBK text) stays as it is.
constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string AsciiLower(std::string_view text);
void AsciiLowerInPlace(std::string& text);
// Whether a and b are the same text with ASCII letters compared without case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The pieces of text between separators, in order. An empty text gives no pieces; empty pieces are
// kept except an empty last piece ("a^^b^" gives "a", "", "b"). An empty separator gives the whole
// text as one piece.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);

// The piece with that 0-based index as SplitText cuts it; empty when there is no such piece.
std::string SplitTextItem(std::string_view text, std::string_view separator, int index);

// The element at index; empty when index is outside the list.
std::string ListItemOrEmpty(const std::vector<std::string>& list, int index);

// text with every occurrence of from replaced by to, left to right; replaced text is not looked at
// again. An empty from leaves the text as it is.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// text without leading and trailing characters whose code is 32 or less.
std::string_view TrimBlanks(std::string_view text);

// text split at the first occurrence of separator; second is empty when it does not occur.
std::pair<std::string, std::string> SplitAtFirst(std::string_view text, std::string_view separator);

// Every "#10" becomes a line feed, then every "#13" a carriage return.
std::string DecodeTemplateText(std::string_view text);

// Escapes of engine files: carriage return plus line feed becomes byte 30, a remaining line feed
// byte 31, a space byte 20.
std::string EscapeLineBreaks(std::string_view text);
// Byte 30 becomes carriage return plus line feed, byte 31 a line feed, byte 20 a space.
std::string UnescapeLineBreaks(std::string_view text);
// UnescapeLineBreaks, then every byte 12 becomes "^".
std::string UnescapeEngineText(std::string_view text);
// Every "^" becomes byte 12, so that a "^"-joined engine line can carry "^" inside a field.
std::string CaretToFormFeed(std::string_view text);

}  // namespace torvane

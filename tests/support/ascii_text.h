// Whether a text a script reads (torvane-cli's messages) holds only ASCII: an English line never
// carries a Chinese word of the windows.
#pragma once

#include <algorithm>
#include <string_view>

namespace torvane::testing {

inline bool IsAsciiText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace torvane::testing

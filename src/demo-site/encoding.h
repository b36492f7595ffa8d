// Text conversion of the demo sites. They convert on their own (iconv) rather than with the program's
// text layer, so that the tests of that layer do not lean on the code they test.
#pragma once

#include <string>
#include <string_view>

namespace torvane::demo {

// in converted from encoding from to encoding to (iconv names); a character that cannot be
// converted becomes "?". in itself when iconv does not know the encodings.
std::string Iconv(const char* to, const char* from, std::string_view in);

}  // namespace torvane::demo

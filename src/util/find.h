// Plain-text search for the cutting of pages: many searches of short texts (field labels, markup)
// through pages of tens of kilobytes, most of them Chinese, where the lead bytes of UTF-8 repeat all
// the time and a search that starts from candidates of one byte stops at nearly every character.
#pragma once

#include <cstddef>
#include <string_view>

namespace torvane {

// The position of the first occurrence of needle in text at or after from; npos when there is none
// (or from is past the end). An empty needle is found at from.
std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from = 0);

// FindText with ASCII letters matching in either case; every other byte matches only itself.
std::size_t FindTextNoCase(std::string_view text, std::string_view needle, std::size_t from = 0);

}  // namespace torvane

// Splitting, lists, template and engine-file escapes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// Every "#10" becomes a line feed, then every "#13" a carriage return.
std::string DecodeTemplateText(std::string_view text);

}  // namespace torvane

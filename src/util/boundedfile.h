// Reading a whole input file into memory, within a bound. A file the user names (an engine file, a
// mail body, a saved page) is read only when it is a regular file no larger than what such a file
// ever holds: a folder, a device (/dev/zero never ends), a pipe, or a file past the bound is refused
// before it is read, and no more than bound + 1 bytes are ever taken from it.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace torvane {

struct BoundedRead {
    std::string bytes;  // the whole content, when ok()
    std::string error;  // "<path>: <reason>" when the input was refused or could not be read
    bool ok() const { return error.empty(); }
};

// The bound as people read it: "64 MB" for a whole number of megabytes, else "N bytes".
std::string SizeText(std::size_t bytes);

// Reads the regular file at path (native bytes) when it holds at most maxBytes bytes. Refused: a
// path that cannot be opened (the system's reason), one that is not a regular file ("not a regular
// file (a folder)", "... (a device)", "... (a pipe)"), and a file larger than maxBytes ("larger than
// <SizeText>, more than <what> holds"); what names the kind of file ("an engine file").
BoundedRead ReadBoundedFile(const std::string& path, std::size_t maxBytes, const std::string& what);

// Reads a stream (standard input) to its end when it brings at most maxBytes bytes; refused (name
// in place of a path) as soon as more arrive.
BoundedRead ReadBoundedStream(std::istream& in, std::size_t maxBytes, const std::string& name,
                              const std::string& what);

}  // namespace torvane

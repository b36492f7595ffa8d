// Engine files (.cpt): one engine a line, fields joined by "^" and escaped, GBK, CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "crawl/engine.h"

namespace torvane {

// The escaped line of one engine (UTF-8, without line end). ComName is written in plain text.
std::string BuildEngineLine(const TEngine& engine);

// Reads one escaped line. Missing fields read as empty; numbers keep only their digits (1 when none
// is left); flags are true only for "1". ID, HY, DQ and the progress fields stay 0.
TEngine ParseEngineLine(std::string_view line);

// Writes the lines of the engines to path as GBK with CR LF, replacing the file atomically.
// Returns false (and leaves an existing file untouched) when the file cannot be written.
bool WriteEngineFile(const QString& path, const std::vector<TEngine>& engines);

// Reads the engines of a file; false when the file cannot be read. Empty lines are skipped.
bool ReadEngineFile(const QString& path, std::vector<TEngine>* engines);

}  // namespace torvane

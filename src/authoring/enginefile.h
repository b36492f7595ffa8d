// Engine files (.cpt): one engine a line, fields joined by "^" and escaped, GBK, CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "crawl/engine.h"

namespace torvane {

// The escaped line of one engine (UTF-8, without line end). ComName is written in plain text. A "^"
// inside any text field is written as byte 12, so that no field can split the line; readers turn
// byte 12 back into "^" in every field (files whose other fields never held "^" read the same).
std::string BuildEngineLine(const TEngine& engine);

// Reads one escaped line. Missing fields read as empty; numbers keep only their digits (1 when none
// is left); flags are true only for "1". ID, HY, DQ and the progress fields stay 0.
TEngine ParseEngineLine(std::string_view line);

// A line of an engine file that cannot be an engine.
struct UnrecognizedEngineLine {
    int line = 0;        // 1-based line number in the file
    std::string reason;  // why, as the user reads it
};

// What an engine file holds: the engines of its good lines and the lines that cannot be engines.
struct EngineFileContents {
    bool fileRead = false;  // false: the file could not be opened or read (fileError says why)
    QString fileError;
    std::vector<TEngine> engines;                      // good lines, in file order
    std::vector<UnrecognizedEngineLine> unrecognized;  // refused lines, in file order
};

// Why one line of an engine file (the raw GBK bytes, without line end) cannot be an engine; empty
// when it can, and then *engine holds it. A line is refused when its bytes are not GBK text, when
// it holds a control character other than tab, carriage return and the file's escape bytes (binary
// data), when the engine's name is longer than 255 GBK bytes, or when it has neither a list template
// nor a list-page address.
std::string ReadEngineLine(std::string_view gbkLine, TEngine* engine);

// The engines of the bytes of an engine file, line by line: a refused line is reported and skipped,
// the others are read. Lines end with LF or CR LF; empty lines are skipped. fileRead is true.
EngineFileContents ParseEngineFile(std::string_view bytes);

// Writes the lines of the engines to path as GBK with CR LF, replacing the file atomically.
// Returns false (the file and the reason in *error, an existing file left untouched) when the file
// cannot be written.
bool WriteEngineFile(const QString& path, const std::vector<TEngine>& engines, QString* error = nullptr);

// Reads an engine file: ParseEngineFile of its bytes, or fileRead false when it cannot be read.
EngineFileContents ReadEngineFile(const QString& path);

}  // namespace torvane

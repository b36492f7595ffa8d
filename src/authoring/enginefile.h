// Engine files (.cpt): one engine a line, fields joined by "^" and escaped, GBK, CR LF.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QString>

#include "crawl/engine.h"
#include "store/company.h"
#include "store/status.h"
#include "util/boundedfile.h"

namespace torvane {

// The escaped line of one engine (UTF-8, without line end). ComName is written in plain text. A "^"
// inside any text field is written as byte 12, so that no field can split the line; readers turn
// byte 12 back into "^" in every field (files whose other fields never held "^" read the same).
std::string BuildEngineLine(const TEngine& engine);

// Reads one escaped line. Missing fields read as empty; numbers keep only their digits (1 when none
// is left); flags are true only for "1". ID, HY, DQ and the progress fields stay 0.
TEngine ParseEngineLine(std::string_view line);

// The most an engine file may hold. A line with every field at the engine editor's limits stays
// below 100 KB in GBK, so a category of a hundred such engines fits many times over; a file past
// these bounds is no engine file and is refused before any of it is parsed.
inline constexpr std::size_t kMaxEngineFileBytes = std::size_t{32} << 20;
inline constexpr int kMaxEngineFileLines = 100000;
// How many refused lines are kept with their reason; the others are only counted.
inline constexpr std::size_t kShownRefusedLines = 5;

// Why a line of an engine file cannot be an engine.
enum class EngineLineProblem {
    None,             // it can
    NotUtf8Text,      // its bytes are not UTF-8 text (in a UTF-8 file)
    NotGbkText,       // its bytes are not GBK text
    BinaryData,       // it holds a control character no engine line holds (byte)
    NameTooLong,      // the engine name is longer than the editor allows (limit)
    CookieTooLong,    // the cookie is longer than the editor allows (limit)
    TemplateTooLong,  // the template of field is longer than the editor allows (limit)
    NoListTemplate,   // it has neither a list template nor a list-page address
};

struct EngineLineRefusal {
    EngineLineProblem problem = EngineLineProblem::None;
    unsigned char byte = 0;                   // BinaryData: the control character
    CompanyField field = CompanyField::Name;  // TemplateTooLong: whose template
    int limit = 0;                            // *TooLong: the limit in characters
    bool refused() const { return problem != EngineLineProblem::None; }
    bool operator==(const EngineLineRefusal&) const = default;
};

// A line of an engine file that cannot be an engine.
struct UnrecognizedEngineLine {
    int line = 0;  // 1-based line number in the file
    EngineLineRefusal refusal;
};

// What an engine file holds: the engines of its good lines and the lines that cannot be engines.
struct EngineFileContents {
    bool fileRead = false;  // false: the file could not be opened or read (fileError says why)
    QString fileError;
    bool utf8 = false;             // the file was read as UTF-8 text (else as GBK)
    int lines = 0;                 // its lines that are not empty
    int engineCount = 0;           // lines that are engines
    std::vector<TEngine> engines;  // those engines, in file order (ParseEngineFile, ReadEngineFile)
    int refusedCount = 0;          // lines that cannot be engines
    std::vector<UnrecognizedEngineLine> unrecognized;  // the first kShownRefusedLines of them

    // Most of its lines cannot be engines: it is not an engine file, and nothing of it is imported.
    bool mostlyRefused() const { return refusedCount * 2 > lines; }
};

// Why one line of an engine file (its raw bytes, without line end) cannot be an engine; problem None
// when it can, and then *engine holds it. The bytes are UTF-8 text when utf8 is set, else GBK. A line is
// refused when its bytes are not text in that encoding, when it holds a control character other
// than tab, carriage return and the file's escape bytes (binary data), when a field is longer than
// the engine editor lets one be typed (name, cookie, a company field's template), or when it has
// neither a list template nor a list-page address.
EngineLineRefusal ReadEngineLine(std::string_view line, bool utf8, TEngine* engine);

// Reads the lines of the bytes of an engine file: a refused line is counted (the first few kept with
// their reason) and skipped; onEngine, when given, takes each engine in file order. Lines end with
// LF or CR LF; empty lines are skipped but numbered. The file is UTF-8 when it starts with the UTF-8
// byte order mark, or when it is valid UTF-8 throughout and holds a character beyond ASCII (GBK text
// of Chinese characters almost never is); else it is GBK. fileRead is true; engines stays empty.
EngineFileContents ScanEngineFile(std::string_view bytes,
                                  const std::function<void(TEngine&&)>& onEngine = {});

// ScanEngineFile, keeping the engines.
EngineFileContents ParseEngineFile(std::string_view bytes);

// The bytes of the engine file at path: refused (error says why) when it is no regular file, is
// larger than kMaxEngineFileBytes or has more than kMaxEngineFileLines lines, or cannot be read.
BoundedRead ReadEngineFileBytes(const QString& path);

// Writes bytes to path, replacing the file atomically; an error names the path and the reason, and
// leaves an existing file untouched.
Status ReplaceFile(const QString& path, const QByteArray& bytes);

// Writes the lines of the engines to path as GBK with CR LF (ReplaceFile).
Status WriteEngineFile(const QString& path, const std::vector<TEngine>& engines);

// Reads an engine file: ParseEngineFile of ReadEngineFileBytes, or fileRead false when it is refused
// or cannot be read.
EngineFileContents ReadEngineFile(const QString& path);

}  // namespace torvane

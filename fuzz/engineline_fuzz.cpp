// Fuzzes the reader of engine files: the input is the bytes of a file. Besides crashes it checks
// that every line is counted once (an engine or a refused line), that no more refused lines are kept
// than shown, and that an engine read from a line is written back as a line that reads as the same
// engine (reading a written engine is idempotent).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "authoring/enginefile.h"
#include "util/text.h"

#include "fuzz.h"

FUZZ_TARGET(engineline) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    int engines = 0;
    const torvane::EngineFileContents contents =
        torvane::ScanEngineFile(bytes, [&](torvane::TEngine&& engine) {
            ++engines;
            const std::string line = torvane::BuildEngineLine(engine);
            FUZZ_CHECK(torvane::IsValidUtf8(line));
            FUZZ_CHECK(line.find('\n') == std::string::npos);
            torvane::TEngine again;
            FUZZ_CHECK(!torvane::ReadEngineLine(line, true, &again).refused());
            FUZZ_CHECK(torvane::BuildEngineLine(again) == line);
            // The file as the program writes it (GBK) reads back as the same engine when GBK holds
            // every character of the line.
            const std::string gbk = torvane::Utf8ToGbk(line);
            if (torvane::GbkToUtf8(gbk) == line) {
                torvane::TEngine fromGbk;
                FUZZ_CHECK(!torvane::ReadEngineLine(gbk, false, &fromGbk).refused());
                FUZZ_CHECK(torvane::BuildEngineLine(fromGbk) == line);
            }
        });
    FUZZ_CHECK(contents.fileRead);
    FUZZ_CHECK(contents.engineCount == engines);
    FUZZ_CHECK(contents.engineCount + contents.refusedCount == contents.lines);
    FUZZ_CHECK(contents.unrecognized.size() <= torvane::kShownRefusedLines);
    FUZZ_CHECK(contents.unrecognized.size() ==
               std::min<std::size_t>(contents.refusedCount, torvane::kShownRefusedLines));
    int lastLine = 0;
    for (const torvane::UnrecognizedEngineLine& refused : contents.unrecognized) {
        FUZZ_CHECK(refused.line > lastLine && refused.refusal.refused());
        lastLine = refused.line;
    }

    // The lenient reader of a single line never fails and writes a line that reads as itself.
    const torvane::TEngine lenient = torvane::ParseEngineLine(bytes.substr(0, bytes.find('\n')));
    const std::string written = torvane::BuildEngineLine(lenient);
    FUZZ_CHECK(torvane::BuildEngineLine(torvane::ParseEngineLine(written)) == written);
    return 0;
}

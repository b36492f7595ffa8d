// A compound document holding one stream: the container that spreadsheet readers expect around
// a workbook stream. The stream is written as it comes, straight into the output file; the
// allocation tables and the directory follow it, and the header is written last.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvane {

class OutputFile;

class CompoundFileWriter {
public:
    // streamName is ASCII (at most 31 characters).
    CompoundFileWriter(OutputFile& file, std::string_view streamName);

    void Append(std::string_view bytes);
    std::uint64_t streamSize() const { return size_; }
    // Writes the tables, the directory and the header; false when the file failed (its error()
    // says why).
    bool Finish();

private:
    // A stream shorter than this lives in the mini stream (64-byte sectors), as readers expect.
    static constexpr std::uint64_t kMiniStreamCutoff = 4096;

    void WriteRegularLayout();
    void WriteMiniLayout();
    std::string DirectorySector(std::uint32_t rootStart, std::uint64_t rootSize,
                                std::uint32_t streamStart) const;
    std::string Header(std::uint32_t fatSectors, std::uint32_t firstDirectorySector,
                       std::uint32_t firstMiniFatSector, std::uint32_t miniFatSectors,
                       std::uint32_t firstDifatSector, std::uint32_t difatSectors) const;

    OutputFile& file_;
    std::string name_;
    std::string head_;  // the stream's first bytes, held until it reaches the cutoff
    std::uint64_t size_ = 0;
    bool streaming_ = false;
};

}  // namespace torvane

// A compound document holding one stream: the container that spreadsheet readers expect around
// a workbook stream. The stream is made of sections that are written at the same time, each as
// it comes, straight into the output file in sectors of its own; the allocation table chains
// them into one stream, the sections in order. The allocation tables and the directory follow
// the sectors, and the header is written last.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane {

class OutputFile;

class CompoundFileWriter {
public:
    static constexpr std::uint32_t kSectorSize = 512;

    // streamName is ASCII (at most 31 characters); the stream has that many sections (1 and up).
    CompoundFileWriter(OutputFile& file, std::string_view streamName, int sections = 1);

    void Append(int section, std::string_view bytes);
    void Append(std::string_view bytes) { Append(0, bytes); }
    // Replaces bytes already appended to a section, at offset from the section's start.
    void Overwrite(int section, std::uint64_t offset, std::string_view bytes);
    std::uint64_t sectionSize(int section) const { return sections_[static_cast<std::size_t>(section)].size; }
    std::uint64_t streamSize() const;
    // Writes the tables, the directory and the header; false when the file failed (its error()
    // says why). Every section but the last must hold a whole number of sectors: the stream
    // continues with the next section's first sector.
    bool Finish();

private:
    // A stream shorter than this lives in the mini stream (64-byte sectors), as readers expect.
    static constexpr std::uint64_t kMiniStreamCutoff = 4096;
    // A section's bytes go to the file in pieces of this size (a whole number of sectors).
    static constexpr std::size_t kPieceSize = 64 * 1024;

    struct Section {
        std::string pending;  // bytes not yet in the file
        std::uint64_t size = 0;
        // The section's sectors in the file: runs of consecutive sector numbers (first, count).
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    };

    void WritePiece(Section& section, std::string_view bytes);
    std::uint32_t SectorOf(const Section& section, std::uint64_t offset) const;
    void WriteRegularLayout();
    void WriteMiniLayout();
    std::string DirectorySector(std::uint32_t rootStart, std::uint64_t rootSize,
                                std::uint32_t streamStart) const;
    std::string Header(std::uint32_t fatSectors, std::uint32_t firstDirectorySector,
                       std::uint32_t firstMiniFatSector, std::uint32_t miniFatSectors,
                       std::uint32_t firstDifatSector, std::uint32_t difatSectors) const;

    OutputFile& file_;
    std::string name_;
    std::vector<Section> sections_;
    std::uint32_t sectorsWritten_ = 0;  // the sectors after the header
};

}  // namespace torvane

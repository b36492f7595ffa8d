#include "export/compoundfile.h"

#include "export/outputfile.h"

namespace torvane {
namespace {

constexpr std::uint32_t kSectorSize = 512;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint32_t kEntriesPerSector = kSectorSize / 4;
constexpr std::uint32_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kDifatEntriesPerSector = kEntriesPerSector - 1;  // the last one chains
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

void Put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put64(std::string& out, std::uint64_t v) {
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}

std::uint32_t SectorsFor(std::uint64_t bytes, std::uint32_t sectorSize) {
    return static_cast<std::uint32_t>((bytes + sectorSize - 1) / sectorSize);
}

// One 128-byte directory entry; an empty name gives an unused entry.
void PutEntry(std::string& out, std::string_view name, std::uint8_t type, std::uint32_t child,
              std::uint32_t start, std::uint64_t size) {
    const std::size_t begin = out.size();
    for (char c : name)
        Put16(out, static_cast<unsigned char>(c));
    if (!name.empty())
        Put16(out, 0);
    out.resize(begin + 64, '\0');
    Put16(out, name.empty() ? 0 : static_cast<std::uint16_t>((name.size() + 1) * 2));
    out.push_back(static_cast<char>(type));
    out.push_back(name.empty() ? '\0' : '\1');  // black: a one-entry tree needs no colours
    Put32(out, kNoStream);                      // left sibling
    Put32(out, kNoStream);                      // right sibling
    Put32(out, child);
    out.resize(out.size() + 16 + 4 + 8 + 8, '\0');  // class id, state bits, creation and change times
    Put32(out, name.empty() ? 0 : start);
    Put64(out, name.empty() ? 0 : size);
}

}  // namespace

CompoundFileWriter::CompoundFileWriter(OutputFile& file, std::string_view streamName)
    : file_(file), name_(streamName.substr(0, 31)) {}

void CompoundFileWriter::Append(std::string_view bytes) {
    size_ += bytes.size();
    if (streaming_) {
        file_.Write(bytes);
        return;
    }
    head_.append(bytes);
    if (head_.size() >= kMiniStreamCutoff) {
        // Large enough for regular sectors: the header's place, then the stream as it comes.
        file_.Write(std::string(kSectorSize, '\0'));
        file_.Write(head_);
        head_.clear();
        head_.shrink_to_fit();
        streaming_ = true;
    }
}

bool CompoundFileWriter::Finish() {
    if (streaming_)
        WriteRegularLayout();
    else
        WriteMiniLayout();
    return file_.Flush();
}

std::string CompoundFileWriter::DirectorySector(std::uint32_t rootStart, std::uint64_t rootSize,
                                                std::uint32_t streamStart) const {
    std::string dir;
    dir.reserve(kSectorSize);
    PutEntry(dir, "Root Entry", 5, 1, rootStart, rootSize);
    PutEntry(dir, name_, 2, kNoStream, streamStart, size_);
    PutEntry(dir, {}, 0, kNoStream, 0, 0);
    PutEntry(dir, {}, 0, kNoStream, 0, 0);
    return dir;
}

std::string CompoundFileWriter::Header(std::uint32_t fatSectors, std::uint32_t firstDirectorySector,
                                       std::uint32_t firstMiniFatSector, std::uint32_t miniFatSectors,
                                       std::uint32_t firstDifatSector, std::uint32_t difatSectors) const {
    // The FAT sectors always follow the directory sector.
    const std::uint32_t firstFatSector = firstDirectorySector + 1;
    std::string h;
    h.reserve(kSectorSize);
    h.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    h.append(16, '\0');  // class id
    Put16(h, 0x003E);    // minor version
    Put16(h, 0x0003);    // major version 3: 512-byte sectors
    Put16(h, 0xFFFE);    // little-endian
    Put16(h, 9);         // sector size 2^9
    Put16(h, 6);         // mini sector size 2^6
    h.append(6, '\0');
    Put32(h, 0);  // directory sectors: always 0 in version 3
    Put32(h, fatSectors);
    Put32(h, firstDirectorySector);
    Put32(h, 0);  // transaction signature
    Put32(h, static_cast<std::uint32_t>(kMiniStreamCutoff));
    Put32(h, firstMiniFatSector);
    Put32(h, miniFatSectors);
    Put32(h, firstDifatSector);
    Put32(h, difatSectors);
    for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i)
        Put32(h, i < fatSectors ? firstFatSector + i : kFreeSector);
    return h;
}

void CompoundFileWriter::WriteRegularLayout() {
    // Sectors: the stream (0 … n-1), the directory (n), the FAT, the DIFAT.
    const std::uint32_t n = SectorsFor(size_, kSectorSize);
    const std::uint64_t pad = std::uint64_t{n} * kSectorSize - size_;
    file_.Write(std::string(static_cast<std::size_t>(pad), '\0'));
    const std::uint32_t directory = n;
    std::uint32_t fat = 0;
    std::uint32_t difat = 0;
    while (true) {
        const std::uint32_t total = n + 1 + fat + difat;
        const std::uint32_t needFat = SectorsFor(total, kEntriesPerSector);
        const std::uint32_t needDifat =
            needFat > kHeaderDifatEntries ? SectorsFor(needFat - kHeaderDifatEntries, kDifatEntriesPerSector)
                                          : 0;
        if (needFat == fat && needDifat == difat)
            break;
        fat = needFat;
        difat = needDifat;
    }
    const std::uint32_t firstFat = directory + 1;
    const std::uint32_t firstDifat = firstFat + fat;
    const std::uint32_t total = firstDifat + difat;

    file_.Write(DirectorySector(kEndOfChain, 0, 0));

    std::string sector;
    sector.reserve(kSectorSize);
    for (std::uint32_t s = 0; s < fat; ++s) {
        sector.clear();
        for (std::uint32_t i = s * kEntriesPerSector; i < (s + 1) * kEntriesPerSector; ++i) {
            std::uint32_t entry = kFreeSector;
            if (i + 1 < n)
                entry = i + 1;
            else if (i + 1 == n || i == directory)
                entry = kEndOfChain;
            else if (i >= firstFat && i < firstDifat)
                entry = kFatSector;
            else if (i >= firstDifat && i < total)
                entry = kDifatSector;
            Put32(sector, entry);
        }
        file_.Write(sector);
    }
    for (std::uint32_t s = 0; s < difat; ++s) {
        sector.clear();
        for (std::uint32_t i = 0; i < kDifatEntriesPerSector; ++i) {
            const std::uint32_t fatIndex = kHeaderDifatEntries + s * kDifatEntriesPerSector + i;
            Put32(sector, fatIndex < fat ? firstFat + fatIndex : kFreeSector);
        }
        Put32(sector, s + 1 < difat ? firstDifat + s + 1 : kEndOfChain);
        file_.Write(sector);
    }
    file_.WriteAt(0, Header(fat, directory, kEndOfChain, 0, difat ? firstDifat : kEndOfChain, difat));
}

void CompoundFileWriter::WriteMiniLayout() {
    // Sectors: the mini stream (0 … c-1), the mini FAT (c), the directory (c+1), the FAT (c+2).
    const std::uint32_t miniSectors = SectorsFor(size_, kMiniSectorSize);
    const std::uint64_t miniStreamSize = std::uint64_t{miniSectors} * kMiniSectorSize;
    const std::uint32_t c = SectorsFor(miniStreamSize, kSectorSize);
    const std::uint32_t miniFat = c;
    const std::uint32_t directory = c + 1;
    const std::uint32_t fatSector = c + 2;

    std::string out = Header(1, directory, miniFat, 1, kEndOfChain, 0);
    head_.resize(std::size_t{c} * kSectorSize, '\0');
    out.append(head_);
    for (std::uint32_t i = 0; i < kEntriesPerSector; ++i)
        Put32(out, i + 1 < miniSectors ? i + 1 : (i + 1 == miniSectors ? kEndOfChain : kFreeSector));
    out.append(DirectorySector(miniSectors ? 0 : kEndOfChain, miniStreamSize, miniSectors ? 0 : kEndOfChain));
    for (std::uint32_t i = 0; i < kEntriesPerSector; ++i) {
        std::uint32_t entry = kFreeSector;
        if (i + 1 < c)
            entry = i + 1;
        else if (i + 1 == c || i == miniFat || i == directory)
            entry = kEndOfChain;
        else if (i == fatSector)
            entry = kFatSector;
        Put32(out, entry);
    }
    file_.Write(out);
}

}  // namespace torvane

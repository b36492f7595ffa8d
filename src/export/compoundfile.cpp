/*
 * Writes a single stream into a compound file while its sections are still growing. Append
 * collects bytes for each section and hands whole sectors to the output file, recording which
 * sectors each section received; Overwrite uses those records to patch bytes wherever they now
 * are. Finish must come last: it picks the mini layout for a short stream still wholly in memory,
 * and otherwise pads and writes the remainders, chains the recorded sectors in section order and
 * adds the tables. In the regular layout the header's place is reserved by the first piece and
 * filled at the very end, when the table sizes are known.
 */
#include "export/compoundfile.h"

#include <QString>

#include <algorithm>

#include "export/outputfile.h"
#include "util/littleendian.h"

namespace torvane {
namespace {

constexpr std::uint32_t kSectorSize = CompoundFileWriter::kSectorSize;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint32_t kEntriesPerSector = kSectorSize / 4;
// The fixed header fields take 76 bytes, which leaves 436 of 512, or 109 four-byte entries.
constexpr std::uint32_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kDifatEntriesPerSector = kEntriesPerSector - 1;  // the last one chains
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

// Rounds up: 513 bytes need 2 sectors of 512, and 0 bytes need none.
std::uint32_t SectorsFor(std::uint64_t bytes, std::uint32_t sectorSize) {
    return static_cast<std::uint32_t>((bytes + sectorSize - 1) / sectorSize);
}

// One 128-byte directory entry; an empty name gives an unused entry.
void PutEntry(std::string& out, std::string_view name, std::uint8_t type, std::uint32_t child,
              std::uint32_t start, std::uint64_t size) {
    const std::size_t begin = out.size();
    // Each char is widened to one 16-bit unit, which is right only for ASCII names.
    for (char c : name)
        Put16(out, static_cast<unsigned char>(c));
    if (!name.empty())
        Put16(out, 0);
    out.resize(begin + 64, '\0');
    // The length is in bytes and includes the terminator: "Root Entry" has 10 characters and gives
    // 22.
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

// The name is cut to 31 characters because the 64-byte name field also has to hold a two-byte
// terminator; a longer name would be truncated by the resize in PutEntry while its length field
// still counted it all.
CompoundFileWriter::CompoundFileWriter(OutputFile& file, std::string_view streamName, int sections)
    : file_(file), name_(streamName.substr(0, 31)), sections_(static_cast<std::size_t>(sections)) {}

std::uint64_t CompoundFileWriter::streamSize() const {
    std::uint64_t size = 0;
    for (const Section& s : sections_)
        size += s.size;
    return size;
}

// Bytes gather until a section holds at least 64 KiB. With 66,000 bytes pending, 128 sectors
// (65,536 bytes) are written and 464 bytes stay behind.
void CompoundFileWriter::Append(int section, std::string_view bytes) {
    Section& s = sections_[static_cast<std::size_t>(section)];
    s.size += bytes.size();
    s.pending.append(bytes);
    if (s.pending.size() < kPieceSize)
        return;
    // Whole sectors go to the file; less than one stays. A stream that reaches this is far above
    // the mini stream's cutoff.
    const std::size_t whole = s.pending.size() / kSectorSize * kSectorSize;
    WritePiece(s, std::string_view(s.pending).substr(0, whole));
    s.pending.erase(0, whole);
}

// Takes whole sectors only, since count drops any remainder and later sector numbers would no
// longer match the file. Numbers are handed out in writing order across all sections, and the
// header in front puts sector k at byte (k + 1) * 512.
void CompoundFileWriter::WritePiece(Section& section, std::string_view bytes) {
    if (sectorsWritten_ == 0)
        file_.Write(std::string(kSectorSize, '\0'));  // the header's place
    file_.Write(bytes);
    const auto count = static_cast<std::uint32_t>(bytes.size() / kSectorSize);
    // A run grows only while no other section has written in between. If section 0 writes 128
    // sectors, section 1 writes 128 and section 0 another 128, section 0 holds the runs (0, 128)
    // and (256, 128).
    if (!section.runs.empty() && section.runs.back().first + section.runs.back().second == sectorsWritten_)
        section.runs.back().second += count;
    else
        section.runs.emplace_back(sectorsWritten_, count);
    sectorsWritten_ += count;
}

// Walks the runs in the order they were written. With runs (0, 128) and (256, 128), offset 70,000
// is the section's sector 136; less the 128 of the first run that leaves 8, so the result is
// sector 264.
std::uint32_t CompoundFileWriter::SectorOf(const Section& section, std::uint64_t offset) const {
    std::uint64_t index = offset / kSectorSize;
    for (const auto& [first, count] : section.runs) {
        if (index < count)
            return first + static_cast<std::uint32_t>(index);
        index -= count;
    }
    return kFreeSector;  // not reached: the offset lies in the pending bytes
}

// The range must lie within bytes already appended, as the section's size does not change. It may
// straddle the boundary: the front part is patched in the file, the rest in the pending buffer.
void CompoundFileWriter::Overwrite(int section, std::uint64_t offset, std::string_view bytes) {
    Section& s = sections_[static_cast<std::size_t>(section)];
    const std::uint64_t inFile = s.size - s.pending.size();
    // Goes sector by sector because neighbouring sectors of a section may lie far apart in the
    // file.
    while (!bytes.empty() && offset < inFile) {
        // Up to the end of the sector that holds offset.
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes.size(), kSectorSize - offset % kSectorSize));
        const std::uint64_t at =
            (std::uint64_t{SectorOf(s, offset)} + 1) * kSectorSize + offset % kSectorSize;
        file_.WriteAt(at, bytes.substr(0, n));
        bytes.remove_prefix(n);
        offset += n;
    }
    if (!bytes.empty())
        s.pending.replace(static_cast<std::size_t>(offset - inFile), bytes.size(), bytes);
}

bool CompoundFileWriter::Finish() {
    // The total decides, not the single section: three sections of 2,000 bytes each make 6,000 and
    // take the regular layout although nothing has been written yet. The mini layout joins
    // sections byte by byte, so it needs no sector alignment.
    if (sectorsWritten_ == 0 && streamSize() < kMiniStreamCutoff) {
        WriteMiniLayout();
        return file_.Flush();
    }
    // Padding a section in the middle would insert zeros into the stream and shift all that
    // follows. The last section may end anywhere, because the directory records the stream's true
    // length.
    for (std::size_t i = 0; i + 1 < sections_.size(); ++i) {
        if (sections_[i].size % kSectorSize != 0) {
            file_.Fail(QStringLiteral("section %1 of the stream ends inside a sector").arg(i));
            return false;
        }
    }
    for (Section& s : sections_) {
        // Only the buffer is padded; size keeps the real byte count that streamSize reports.
        s.pending.resize((s.pending.size() + kSectorSize - 1) / kSectorSize * kSectorSize, '\0');
        if (!s.pending.empty())
            WritePiece(s, s.pending);
        s.pending.clear();
        s.pending.shrink_to_fit();
    }
    WriteRegularLayout();
    return file_.Flush();
}

// Four 128-byte entries fill the sector exactly. The root's child is 1, the index of the stream's
// entry, and the last two entries are unused.
std::string CompoundFileWriter::DirectorySector(std::uint32_t rootStart, std::uint64_t rootSize,
                                                std::uint32_t streamStart) const {
    std::string dir;
    dir.reserve(kSectorSize);
    PutEntry(dir, "Root Entry", 5, 1, rootStart, rootSize);
    PutEntry(dir, name_, 2, kNoStream, streamStart, streamSize());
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
    // Lists the first 109 FAT sectors; any beyond these are listed in the DIFAT sectors.
    for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i)
        Put32(h, i < fatSectors ? firstFatSector + i : kFreeSector);
    return h;
}

void CompoundFileWriter::WriteRegularLayout() {
    // Sectors: the stream's (0 … n-1, the sections' pieces as they were written), the directory
    // (n), the FAT, the DIFAT. The stream's chain runs through the sections in order.
    const std::uint32_t n = sectorsWritten_;
    std::vector<std::uint32_t> next(n, kFreeSector);
    std::uint32_t first = kEndOfChain;
    std::uint32_t previous = kEndOfChain;
    // Links the sectors in stream order, whatever their order in the file. If section 0 has runs
    // (0, 128) and (256, 128) and section 1 has (128, 128), sector 127 leads to 256, sector 383 to
    // 128, and 255 ends the chain.
    for (const Section& s : sections_) {
        for (const auto& [start, count] : s.runs) {
            for (std::uint32_t sector = start; sector < start + count; ++sector) {
                if (previous == kEndOfChain)
                    first = sector;
                else
                    next[previous] = sector;
                previous = sector;
            }
        }
    }
    if (previous != kEndOfChain)
        next[previous] = kEndOfChain;

    const std::uint32_t directory = n;
    std::uint32_t fat = 0;
    std::uint32_t difat = 0;
    // The tables occupy sectors that the FAT must itself cover, so the counts are recomputed until
    // they settle. For n = 127 the total is first 128 and needs 1 FAT sector; that makes 129,
    // which needs 2; 130 still needs 2, and the loop ends.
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

    // From here the writing order must match the sector numbers computed above: directory, FAT,
    // DIFAT. The root gets no chain, as there is no mini stream.
    file_.Write(DirectorySector(kEndOfChain, 0, first));

    std::string sector;
    sector.reserve(kSectorSize);
    for (std::uint32_t s = 0; s < fat; ++s) {
        sector.clear();
        for (std::uint32_t i = s * kEntriesPerSector; i < (s + 1) * kEntriesPerSector; ++i) {
            std::uint32_t entry = kFreeSector;
            if (i < n)
                entry = next[i];
            else if (i == directory)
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
            // Continues where the header's list stops: the first entry of the first DIFAT sector
            // names FAT sector 109, counted from 0.
            const std::uint32_t fatIndex = kHeaderDifatEntries + s * kDifatEntriesPerSector + i;
            Put32(sector, fatIndex < fat ? firstFat + fatIndex : kFreeSector);
        }
        Put32(sector, s + 1 < difat ? firstDifat + s + 1 : kEndOfChain);
        file_.Write(sector);
    }
    // Replaces the zeros that WritePiece put at the start of the file.
    file_.WriteAt(0, Header(fat, directory, kEndOfChain, 0, difat ? firstDifat : kEndOfChain, difat));
}

void CompoundFileWriter::WriteMiniLayout() {
    // Sectors: the mini stream (0 … c-1), the mini FAT (c), the directory (c+1), the FAT (c+2).
    std::string stream;
    // Nothing has gone to the file yet, so the pending buffers hold the complete stream.
    for (const Section& s : sections_)
        stream += s.pending;
    // A stream of 1,000 bytes takes 16 mini sectors, 1,024 bytes, and so c = 2, with the mini FAT
    // in sector 2, the directory in 3 and the FAT in 4. Below the cutoff there are at most 64 mini
    // sectors and 11 sectors, so one sector is enough for each table.
    const std::uint32_t miniSectors = SectorsFor(stream.size(), kMiniSectorSize);
    const std::uint64_t miniStreamSize = std::uint64_t{miniSectors} * kMiniSectorSize;
    const std::uint32_t c = SectorsFor(miniStreamSize, kSectorSize);
    const std::uint32_t miniFat = c;
    const std::uint32_t directory = c + 1;
    const std::uint32_t fatSector = c + 2;

    std::string out = Header(1, directory, miniFat, 1, kEndOfChain, 0);
    stream.resize(std::size_t{c} * kSectorSize, '\0');
    out.append(stream);
    // Mini sectors are chained in plain order: with 16 of them, entry 0 holds 1 and entry 15 ends
    // the chain.
    for (std::uint32_t i = 0; i < kEntriesPerSector; ++i)
        Put32(out, i + 1 < miniSectors ? i + 1 : (i + 1 == miniSectors ? kEndOfChain : kFreeSector));
    // The root entry owns the mini stream, while the stream's own start counts in mini sectors;
    // both are 0 here. An empty stream has neither, so both chains are marked as ended.
    out.append(DirectorySector(miniSectors ? 0 : kEndOfChain, miniStreamSize, miniSectors ? 0 : kEndOfChain));
    for (std::uint32_t i = 0; i < kEntriesPerSector; ++i) {
        std::uint32_t entry = kFreeSector;
        // The first c entries chain the mini stream's sectors; the mini FAT and the directory are
        // chains of one sector each.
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

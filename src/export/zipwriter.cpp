/*
 * Builds a classic zip archive in one pass over an OutputFile. Every entry starts with a local
 * header and is also kept in entries_, from which Finish writes the central directory at the end.
 * A stored entry is complete in one call, while a deflated one goes through BeginEntry, Write and
 * EndEntry, its bytes gathering in pending_ and leaving through deflated_. Entries must not
 * overlap, because Deflate counts into the last one held. Errors are recorded in the OutputFile,
 * whose ok() the later steps consult.
 */
#include "export/zipwriter.h"

#include <QDateTime>
#include <QString>

#include <limits>

#include "util/littleendian.h"

namespace torvane {
namespace {

constexpr std::uint64_t kClassicLimit = std::numeric_limits<std::uint32_t>::max();

// zlib's crc32 takes its length as a uInt, so longer data goes in slices of at most 1 GiB: 2.5 GiB
// takes three rounds. Empty data returns crc unchanged, and passing a result back in continues the
// sum over the next piece.
std::uint32_t Crc(std::uint32_t crc, std::string_view data) {
    while (!data.empty()) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(data.size(), 1u << 30));
        crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(data.data()), n));
        data.remove_prefix(n);
    }
    return crc;
}

}  // namespace

ZipWriter::ZipWriter(OutputFile& out) : out_(out) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    // Seconds are halved to fit five bits, so 13:45:30 becomes 26624 + 1440 + 15 = 28079. All
    // entries share this one time.
    dosTime_ = static_cast<std::uint16_t>((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
    // The year is counted from 1980, and an earlier clock is raised to it, as the field cannot go
    // below zero. 2024-03-15 gives 22528 + 96 + 15 = 22639.
    dosDate_ = static_cast<std::uint16_t>(((std::max(date.year(), 1980) - 1980) << 9) | (date.month() << 5) |
                                          date.day());
}

ZipWriter::~ZipWriter() {
    if (streaming_)
        deflateEnd(&stream_);
}

// What the local header and the central directory both say of an entry, from the version needed
// to extract it to its extra field's length.
void ZipWriter::PutEntryFields(std::string& out, const Entry& entry) const {
    Put16(out, 20);  // version needed: deflate
    // No flag announces sizes behind the data, so a reader takes them from the header itself; that
    // is why EndEntry has to write them back into it.
    Put16(out, 0);   // flags
    Put16(out, entry.method);
    Put16(out, dosTime_);
    Put16(out, dosDate_);
    Put32(out, entry.crc);
    Put32(out, static_cast<std::uint32_t>(entry.compressed));
    Put32(out, static_cast<std::uint32_t>(entry.size));
    Put16(out, static_cast<std::uint16_t>(entry.name.size()));
    Put16(out, 0);  // extra field
}

void ZipWriter::WriteLocalHeader(const Entry& entry) {
    std::string header;
    Put32(header, 0x04034b50);
    PutEntryFields(header, entry);
    header += entry.name;
    out_.Write(header);
}

// Sizes and offsets have 32-bit fields in the format and the entry count a 16-bit one. A refusal
// is recorded in out_, so that Finish then writes no directory.
bool ZipWriter::FitsClassicFormat(const Entry& entry) {
    if (entry.size <= kClassicLimit && entry.compressed <= kClassicLimit && entry.offset <= kClassicLimit &&
        entries_.size() < 0xFFFF)
        return true;
    out_.Fail(QStringLiteral("%1 is larger than 4 GiB, more than the file format holds")
                  .arg(QString::fromStdString(entry.name)));
    return false;
}

void ZipWriter::AddStored(std::string_view name, std::string_view data) {
    Entry entry;
    entry.name.assign(name);
    entry.crc = Crc(0, data);
    entry.compressed = entry.size = data.size();
    entry.offset = out_.size();
    if (!FitsClassicFormat(entry))
        return;
    WriteLocalHeader(entry);
    out_.Write(data);
    entries_.push_back(std::move(entry));
}

void ZipWriter::BeginEntry(std::string_view name, int level) {
    Entry entry;
    entry.name.assign(name);
    entry.method = 8;
    entry.offset = out_.size();
    WriteLocalHeader(entry);  // crc and sizes follow at EndEntry
    entries_.push_back(std::move(entry));
    stream_ = {};
    // Negative window bits give a raw deflate stream, without the zlib header and checksum that a
    // zip entry must not contain.
    if (deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        out_.Fail(QStringLiteral("cannot start compressing: %1")
                      .arg(QString::fromUtf8(stream_.msg ? stream_.msg : "")));
        return;
    }
    streaming_ = true;
    // Write appends before it compares with kChunk, so the slack takes a last piece of up to 64
    // KiB without growing the buffer.
    pending_.reserve(kChunk + 64 * 1024);
    deflated_.resize(kChunk);
}

void ZipWriter::Deflate(int flush) {
    Entry& entry = entries_.back();
    if (!streaming_ || !out_.ok()) {
        pending_.clear();
        return;
    }
    entry.crc = Crc(entry.crc, pending_);
    entry.size += pending_.size();
    stream_.next_in = reinterpret_cast<Bytef*>(pending_.data());
    stream_.avail_in = static_cast<uInt>(pending_.size());
    int rc = Z_OK;
    // A full output buffer may mean that more is waiting, so the loop goes on until some room is
    // left over; Z_FINISH also waits for the end of the stream. Z_BUF_ERROR is not treated as a
    // failure, since it only says that a call could make no progress.
    do {
        stream_.next_out = reinterpret_cast<Bytef*>(deflated_.data());
        stream_.avail_out = static_cast<uInt>(deflated_.size());
        rc = deflate(&stream_, flush);
        if (rc == Z_STREAM_ERROR) {
            out_.Fail(QStringLiteral("compressing failed"));
            break;
        }
        const std::size_t produced = deflated_.size() - stream_.avail_out;
        entry.compressed += produced;
        out_.Write(std::string_view(deflated_.data(), produced));
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    pending_.clear();
}

void ZipWriter::EndEntry() {
    if (!streaming_)
        return;
    Deflate(Z_FINISH);
    deflateEnd(&stream_);
    streaming_ = false;
    // Swapping with an empty string gives the memory back, where clear() would keep the capacity.
    std::string().swap(pending_);
    std::string().swap(deflated_);
    const Entry& entry = entries_.back();
    if (!out_.ok() || !FitsClassicFormat(entry))
        return;
    std::string sizes;
    Put32(sizes, entry.crc);
    Put32(sizes, static_cast<std::uint32_t>(entry.compressed));
    Put32(sizes, static_cast<std::uint32_t>(entry.size));
    // The crc begins 14 bytes into the local header: 4 for the signature, then 2 each for version,
    // flags, method, time and date.
    out_.WriteAt(entry.offset + 14, sizes);
}

void ZipWriter::Finish() {
    if (!out_.ok())
        return;
    const std::uint64_t start = out_.size();
    std::string directory;
    for (const Entry& entry : entries_) {
        Put32(directory, 0x02014b50);
        Put16(directory, (3 << 8) | 20);  // made by: Unix, 2.0
        PutEntryFields(directory, entry);
        Put16(directory, 0);               // comment
        Put16(directory, 0);               // disk
        Put16(directory, 0);               // internal attributes
        Put32(directory, 0100644u << 16);  // external attributes: a regular file, rw-r--r--
        Put32(directory, static_cast<std::uint32_t>(entry.offset));
        directory += entry.name;
    }
    if (start + directory.size() > kClassicLimit) {
        out_.Fail(QStringLiteral("the archive is larger than 4 GiB, more than the file format holds"));
        return;
    }
    // Taken before the end record is appended to the same string, because the size recorded must
    // cover the entries alone.
    const auto directorySize = static_cast<std::uint32_t>(directory.size());
    Put32(directory, 0x06054b50);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, static_cast<std::uint16_t>(entries_.size()));
    Put16(directory, static_cast<std::uint16_t>(entries_.size()));
    Put32(directory, directorySize);
    Put32(directory, static_cast<std::uint32_t>(start));
    Put16(directory, 0);  // comment
    out_.Write(directory);
}

}  // namespace torvane

// A zip archive written front to back into an OutputFile: small entries stored as they are, and
// one entry at a time streamed through deflate, its sizes filled into its header afterwards.
// The classic format only: an archive or entry beyond 4 GiB is refused with an error.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/outputfile.h"

namespace torvane {

class ZipWriter {
public:
    explicit ZipWriter(OutputFile& out);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A whole entry, stored uncompressed.
    void AddStored(std::string_view name, std::string_view data);

    // A deflated entry whose data follows through Write until EndEntry. level is zlib's.
    void BeginEntry(std::string_view name, int level);
    void Write(std::string_view data) {
        pending_.append(data);
        if (pending_.size() >= kChunk)
            Deflate(Z_NO_FLUSH);
    }
    void EndEntry();

    // Writes the central directory. The archive is complete when the output is still ok().
    void Finish();

private:
    static constexpr std::size_t kChunk = 256 * 1024;
    struct Entry {
        std::string name;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
    };
    void PutEntryFields(std::string& out, const Entry& entry) const;
    void WriteLocalHeader(const Entry& entry);
    bool FitsClassicFormat(const Entry& entry);
    void Deflate(int flush);

    OutputFile& out_;
    std::vector<Entry> entries_;
    std::uint16_t dosTime_ = 0;
    std::uint16_t dosDate_ = 0;
    z_stream stream_ = {};
    bool streaming_ = false;
    std::string pending_;
    std::string deflated_;
};

}  // namespace torvane

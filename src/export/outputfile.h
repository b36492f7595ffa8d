// Writing an export file: a temporary file in the target's folder (a PartFile, locked while this
// process writes it) that becomes the target by a rename once it is complete and on disk, or is
// removed.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

#include "util/partfile.h"

namespace torvane {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless it was committed (PartFile does)
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates an empty temporary file in the folder of target (named after it, with the file
    // permissions a new file of the user gets), after removing the temporary files that exports
    // killed before they ended left in that folder. False with error() set when it cannot.
    bool Create(const QString& target);
    const QString& target() const { return target_; }
    const QString& temporaryPath() const { return part_.path(); }

    // Why a file written here could not replace path: it is a folder, or something else that is
    // no file. Empty when nothing stands in the way that can be seen before the rename.
    static QString ReplaceRefusal(const QString& path);

    // Buffered writing; the first failure sticks and is reported by Flush, Commit and ok().
    void Write(std::string_view bytes) {
        if (buffer_.size() + bytes.size() > kBufferSize)
            Spill(bytes);
        else
            buffer_.append(bytes);
    }
    void WriteByte(char c) {
        if (buffer_.size() + 1 > kBufferSize)
            Spill(std::string_view(&c, 1));
        else
            buffer_.push_back(c);
    }
    std::uint64_t size() const { return written_ + buffer_.size(); }
    // Writes bytes at an offset already written (after flushing the buffer).
    bool WriteAt(std::uint64_t offset, std::string_view bytes);
    bool Flush();
    bool ok() const { return errno_ == 0; }

    // Flushes, brings the file to disk and closes it (freeing the buffer); it stays in its
    // temporary place until Commit.
    bool Close();
    // Closes the file if still open and renames it to finalPath (usually target()). Afterwards
    // the file is no longer removed.
    bool Commit(const QString& finalPath);
    // Closes and removes the temporary file.
    void Discard();

    // "<target>: <reason>" for the first failure.
    QString error() const;
    // Records a failure of this file's writer (when nothing failed before).
    void Fail(const QString& reason);

private:
    static constexpr std::size_t kBufferSize = 1 << 20;
    void Spill(std::string_view bytes);
    bool WriteAll(const char* data, std::size_t size);
    void SetErrno(int e);

    QString target_;
    PartFile part_;
    int fd_ = -1;  // part_'s, while open
    std::string buffer_;
    std::uint64_t written_ = 0;
    int errno_ = 0;
    QString reason_;
};

}  // namespace torvane

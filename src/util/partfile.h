// The part file of an export or a download: the file is written under a hidden name beside its target
// ("<folder>/.<name>.<8 hex digits>.part") and renamed to the target once it is complete. While
// its writer lives it holds an exclusive lock (flock) on the part file, so that a part file left
// behind by a writer that was killed can be told from one still being written, and removed by the
// next export to that folder.
#pragma once

#include <QString>
#include <QStringList>

namespace torvane {

class PartFile {
public:
    PartFile() = default;
    ~PartFile() { Remove(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Removes the abandoned part files of target's folder (RemoveAbandonedPartFiles), then creates
    // an empty part file for target (the permissions of a new file of the user) and locks it.
    // False with the errno value in error() when it cannot.
    bool Create(const QString& target);
    const QString& path() const { return path_; }
    // A descriptor of the part file opened for writing (valid until Close or the destructor).
    int fd() const { return fd_; }
    int error() const { return error_; }

    // Closes the descriptor for writing; the lock stays until Rename or the destructor.
    int Close();
    // Renames the part file to finalPath; afterwards it is no longer removed. False with the
    // errno value in error().
    bool Rename(const QString& finalPath);
    // Closes the file, removes it unless it was renamed to its target, and gives up the lock.
    void Remove();

private:
    QString path_;
    int fd_ = -1;
    int lockFd_ = -1;  // shares the lock of fd_ and keeps it after Close
    bool renamed_ = false;
    int error_ = 0;
};

// Removes the part files in folder whose writer is gone: a name of the form above for a file of
// an export (.xls, .xlsx, .csv, .txt, .db) or a download (.zip, .sig, .txt, .xml) that no process
// holds locked. Returns the paths removed.
QStringList RemoveAbandonedPartFiles(const QString& folder);

}  // namespace torvane

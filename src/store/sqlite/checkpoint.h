// Folding the write-ahead log of a database file back into the file, off the writing thread.
//
// SQLite's own automatic checkpoint runs inside the commit that crosses its threshold, so the
// thread that saves a batch (the window's thread during a crawl) would also copy tens of megabytes
// from the log into the file and wait for them to reach the disk. Instead, every connection the
// store opens hands that work to one checkpoint thread; only when the log grows far past the
// threshold (the checkpoint thread cannot keep up) does the committing thread fold it back itself,
// so the log stays bounded.
#pragma once

#include <QString>

struct sqlite3;

namespace torvane::sqlite {

// Log size, in pages, from which a commit asks the checkpoint thread to fold the log back.
inline constexpr int kCheckpointPages = 8192;
// Log size from which the committing thread folds it back itself.
inline constexpr int kCheckpointPagesOnCommit = 4 * kCheckpointPages;

// Installs the commit hook that hands checkpoints of the file at `path` to the checkpoint thread.
// Replaces SQLite's automatic checkpoint on that connection.
void WatchLog(sqlite3* connection, const QString& path);

// Waits until no checkpoint is running or asked for.
void WaitForCheckpoints();

// Checkpoints the thread has run so far (for tests).
long CheckpointsRun();

}  // namespace torvane::sqlite

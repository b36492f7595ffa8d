// Compaction of cominfo.jdb ("压缩数据库").
#pragma once

#include "store/sqlite/connections.h"
#include "store/status.h"

namespace torvane::sqlite {

// The steps of a compaction, in order; a test can make any one of them fail.
enum class CompactStep {
    None,
    Exclusive,  // leave WAL mode: only possible while no other connection has the file open
    Copy,       // VACUUM INTO a temporary file in the same folder
    Lock,       // exclusive lock on the old file while it is replaced
    Sync,       // the copy reaches the disk
    Rename,     // the copy replaces cominfo.jdb in one step
};

// Rewrites cominfo.jdb without the space of deleted rows: the calling thread's connection is
// closed, the file is copied compactly into "~SM*.tmp" beside it, and the copy replaces it by an
// atomic rename. Any other open connection to the file (another thread or program) makes it
// fail at once. On failure at any step the old file stays as it was; in every case the
// connections reopen on next use. Ok when the file was replaced; otherwise the failure says at which
// step and why.
Status CompactCominfo(Connections& connections);

// Makes the given step fail (None: no failure).
void SetCompactFailureForTest(CompactStep step);

}  // namespace torvane::sqlite

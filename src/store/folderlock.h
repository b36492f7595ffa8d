// The search lock of a data folder: one search at a time writes a folder's records, whichever
// program (the window, a scheduled run, torvane-cli) runs it. It is an advisory lock on the file
// "search.lock" in the folder, held while a search runs and released on any exit, a crash or a
// kill included (the system drops it with the process). Reading records never takes it.
#pragma once

#include <QString>

#include "store/status.h"

namespace torvane {

inline constexpr char kSearchLockFileName[] = "search.lock";

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock without waiting. When another process holds it, the failure's reason is the
    // message to show, naming that process's id ("另一个程序（进程号 N）正在此数据文件夹中搜索…").
    Status acquire(const QString& dataFolder);
    void release();
    bool held() const { return fd_ >= 0; }

    // The id of the process holding the folder's lock; 0 when none holds it.
    static long long Holder(const QString& dataFolder);

private:
    int fd_ = -1;
};

}  // namespace torvane

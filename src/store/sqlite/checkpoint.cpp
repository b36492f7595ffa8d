#include "store/sqlite/checkpoint.h"

#include <sqlite3.h>

#include <QFile>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace torvane::sqlite {
namespace {

// A file whose log is watched; lives as long as the program (the hook's argument).
struct LogFile {
    std::string path;
    // Frames of the log copied into the file by the checkpoint thread's last run.
    std::atomic<int> copied{0};
};

class Checkpointer {
public:
    ~Checkpointer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    LogFile* intern(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (LogFile& file : files_) {
            if (file.path == path)
                return &file;
        }
        LogFile& file = files_.emplace_back();
        file.path = path;
        return &file;
    }

    void request(LogFile* path) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            for (const LogFile* queued : queue_) {
                if (queued == path)
                    return;
            }
            queue_.push_back(path);
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    void waitIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && !running_; });
    }

    long runs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return runs_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            LogFile* file = queue_.front();
            queue_.pop_front();
            running_ = true;
            lock.unlock();
            Checkpoint(*file);
            lock.lock();
            running_ = false;
            ++runs_;
            if (queue_.empty())
                idle_.notify_all();
        }
    }

    // A connection of its own for each run: none stays open between runs, so the file can be
    // compacted or replaced (which needs every other connection closed) whenever the log is short.
    static void Checkpoint(LogFile& file) {
        sqlite3* db = nullptr;
        int copied = 0;
        if (sqlite3_open_v2(file.path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(db, 1000);
            // The writers' hooks ask for checkpoints; this connection writes nothing itself.
            sqlite3_wal_autocheckpoint(db, 0);
            // The connection finds the file in WAL mode only once it has read from it.
            if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
                    SQLITE_OK ||
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, &copied) !=
                    SQLITE_OK)
                copied = 0;
        }
        sqlite3_close_v2(db);
        file.copied.store(copied, std::memory_order_relaxed);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<LogFile*> queue_;
    std::deque<LogFile> files_;
    std::thread thread_;
    bool running_ = false;
    bool stopping_ = false;
    long runs_ = 0;
};

Checkpointer& Instance() {
    static Checkpointer checkpointer;
    return checkpointer;
}

// Called by SQLite after every commit with the number of frames in the log. The log starts over
// only when a write begins with every frame copied into the file; the checkpoint thread falls
// behind a busy writer by the frames written during its run, so once it has copied most of the
// log the writer copies the rest itself, which lets the next write start the log over.
int OnCommit(void* arg, sqlite3* db, const char* schema, int frames) {
    // A file attached to the connection (the engine table beside a save of companies) takes few
    // pages a commit: its log is folded back in place once it has grown.
    if (std::strcmp(schema, "main") != 0) {
        if (frames >= kCheckpointPages / 8)
            sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    LogFile& file = *static_cast<LogFile*>(arg);
    if (frames < kCheckpointPages)
        return SQLITE_OK;
    const int copied = file.copied.load(std::memory_order_relaxed);
    const bool nearlyCopied = copied > 0 && copied <= frames && frames - copied <= kCheckpointPages / 4;
    if (nearlyCopied || frames >= kCheckpointPagesOnCommit) {
        file.copied.store(0, std::memory_order_relaxed);
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else {
        Instance().request(&file);
    }
    return SQLITE_OK;
}

}  // namespace

void WatchLog(sqlite3* connection, const QString& path) {
    if (!connection)
        return;
    sqlite3_wal_hook(connection, OnCommit, Instance().intern(QFile::encodeName(path).toStdString()));
}

void WaitForCheckpoints() {
    Instance().waitIdle();
}

long CheckpointsRun() {
    return Instance().runs();
}

}  // namespace torvane::sqlite

// Finding text in company names without reading every record.
//
// A query by company name must look at the name of every record, and reading a million records
// from cominfo takes longer than a page may. The index keeps the names in memory instead, in id
// order and folded as LIKE compares them (ASCII letters in lower case), one contiguous block of
// about 45 bytes a record with its id. It reads only what changed since its last look: records
// added after its newest id are appended; records deleted (fewer records than it holds) or renamed
// (the rename count of table namechanges moved) make it read every name again.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QThreadPool>

#include "store/sqlite/connections.h"

struct sqlite3;

namespace torvane::sqlite {

class NameIndex {
public:
    enum class Update {
        Current,       // the index holds the names of every record
        NeedsRebuild,  // records were deleted or renamed: every name has to be read again
        Failed,        // cominfo could not be read; the index is as it was
    };
    // Brings the index up to date on the connection, in one read transaction. With rebuild, a
    // change that needs every name read again is read here; without, the index is left as it was
    // and NeedsRebuild returned.
    Update update(sqlite3* db, bool rebuild);

    // Text the index can look for: not empty, and without NUL characters.
    static bool Searchable(const QString& text);
    // The ids, ascending and up to ceiling, of the records whose name contains the text, ignoring
    // the case of ASCII letters as LIKE does. The text must be Searchable.
    std::vector<qint64> find(const QString& text, qint64 ceiling) const;

    size_t size() const { return ids_.size(); }
    // Memory held, in bytes.
    size_t memoryBytes() const;
    void clear();

private:
    bool appendAfter(sqlite3* db, qint64 after);

    std::vector<qint64> ids_;
    std::vector<uint32_t> ends_;  // of each name in names_, past its terminating NUL
    std::string names_;           // the folded names, each followed by NUL
    qint64 renames_ = -1;         // the rename count when the names were read; -1 before
};

// The name index of a company store: built on a thread of its own so that no page waits for it,
// and brought up to date on the caller's connection before each search.
class NameSearch {
public:
    explicit NameSearch(Connections& connections);
    ~NameSearch();  // waits for a build in progress
    NameSearch(const NameSearch&) = delete;
    NameSearch& operator=(const NameSearch&) = delete;

    // Starts building the index unless it is built or being built.
    void prepare();
    // Returns once no build is in progress.
    void waitForBuild();

    // The ids, ascending and up to ceiling, of the records whose name contains the text; nullopt
    // when the index cannot answer now: before it is built, while it is being built, or when
    // records were deleted or renamed since (it is then built again). The caller reads the
    // records instead.
    std::optional<std::vector<qint64>> find(const QString& text, qint64 ceiling);

    bool isReady() const;
    size_t memoryBytes() const;

private:
    enum class State { Empty, Building, Ready, Failed };
    // With mutex_ held.
    void startBuild();

    Connections& connections_;
    mutable std::mutex mutex_;
    State state_ = State::Empty;
    NameIndex index_;
    QThreadPool pool_;
};

}  // namespace torvane::sqlite

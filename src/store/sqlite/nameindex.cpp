#include "store/sqlite/nameindex.h"

#include <sqlite3.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <limits>

#include <QSqlDatabase>

#include "store/sqlite/tables.h"
#include "util/strings.h"

namespace torvane::sqlite {

namespace {

// A statement finalised when it goes out of scope.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The single integer a statement yields (0 for NULL); nullopt when it fails or yields no row.
std::optional<qint64> Scalar(sqlite3* db, const char* sql) {
    Statement s(db, sql);
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int64(s.get(), 0);
}

// A read transaction on the connection unless one is open already.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db) : db_(db) {
        if (sqlite3_get_autocommit(db_) != 0)
            began_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~ReadTransaction() {
        if (began_)
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* db_;
    bool began_ = false;
};

// As LIKE compares text: ASCII letters in lower case. A NUL inside a name becomes a byte that
// valid UTF-8 never holds, so that it matches nothing.
void AppendFolded(std::string* out, const unsigned char* text, size_t length) {
    const size_t start = out->size();
    out->append(reinterpret_cast<const char*>(text), length);
    for (auto it = out->begin() + static_cast<std::ptrdiff_t>(start); it != out->end(); ++it) {
        *it = *it == '\0' ? '\xff' : AsciiLower(*it);
    }
}

}  // namespace

// --- NameIndex ------------------------------------------------------------------------------------

bool NameIndex::Searchable(const QString& text) {
    return !text.isEmpty() && !text.contains(QChar(0));
}

void NameIndex::clear() {
    ids_ = {};
    ends_ = {};
    names_ = {};
    renames_ = -1;
}

size_t NameIndex::memoryBytes() const {
    return ids_.capacity() * sizeof(qint64) + ends_.capacity() * sizeof(uint32_t) + names_.capacity();
}

bool NameIndex::appendAfter(sqlite3* db, qint64 after) {
    Statement s(db, tables::namechanges::kNamesAfter);
    if (!s || sqlite3_bind_int64(s.get(), 1, after) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(s.get(), 1);
        const auto length = static_cast<size_t>(sqlite3_column_bytes(s.get(), 1));
        if (names_.size() + length + 1 > std::numeric_limits<uint32_t>::max())
            return false;
        if (text)
            AppendFolded(&names_, text, length);
        names_.push_back('\0');
        ids_.push_back(sqlite3_column_int64(s.get(), 0));
        ends_.push_back(static_cast<uint32_t>(names_.size()));
    }
    return rc == SQLITE_DONE;
}

NameIndex::Update NameIndex::update(sqlite3* db, bool rebuild) {
    if (!db)
        return Update::Failed;
    ReadTransaction transaction(db);
    const std::optional<qint64> renames = Scalar(db, tables::namechanges::kRead);
    const std::optional<qint64> count = Scalar(db, tables::cominfo::kCountAll);
    if (!renames || !count)
        return Update::Failed;

    const qint64 held = ids_.empty() ? std::numeric_limits<qint64>::min() : ids_.back();
    const auto readAll = [&] {
        clear();
        ids_.reserve(static_cast<size_t>(*count));
        ends_.reserve(static_cast<size_t>(*count));
        // Room for names of ten Chinese characters; longer ones grow the block.
        names_.reserve(static_cast<size_t>(*count) * 32);
        if (!appendAfter(db, std::numeric_limits<qint64>::min())) {
            clear();
            return false;
        }
        renames_ = *renames;
        return static_cast<qint64>(ids_.size()) == *count;
    };

    if (renames_ < 0 || *renames != renames_) {
        if (!rebuild)
            return Update::NeedsRebuild;
        return readAll() ? Update::Current : Update::Failed;
    }
    const size_t before = ids_.size();
    // Leaves the index as it was before this look.
    const auto undo = [&] {
        ids_.resize(before);
        ends_.resize(before);
        names_.resize(before == 0 ? 0 : ends_.back());
    };
    if (!appendAfter(db, held)) {
        undo();
        return Update::Failed;
    }
    if (static_cast<qint64>(ids_.size()) == *count)
        return Update::Current;
    // Records were deleted, or stored with ids of their own below the newest held.
    if (!rebuild) {
        undo();
        return Update::NeedsRebuild;
    }
    return readAll() ? Update::Current : Update::Failed;
}

std::vector<qint64> NameIndex::find(const QString& text, qint64 ceiling) const {
    std::vector<qint64> found;
    std::string pattern;
    const QByteArray utf8 = text.toUtf8();
    AppendFolded(&pattern, reinterpret_cast<const unsigned char*>(utf8.constData()),
                 static_cast<size_t>(utf8.size()));
    if (pattern.empty())
        return found;
    // The names of the records up to the ceiling.
    const auto last = std::upper_bound(ids_.begin(), ids_.end(), ceiling);
    const size_t names = static_cast<size_t>(last - ids_.begin());
    const size_t end = names == 0 ? 0 : ends_[names - 1];
    const char* const base = names_.data();
    // glibc's memmem is the faster scan for the shortest texts; for longer ones, whose matches may
    // be many, a searcher prepared once costs less per match.
    const std::boyer_moore_horspool_searcher searcher(pattern.begin(), pattern.end());
    const bool shortText = pattern.size() < 4;
    const auto next = [&](size_t at) -> const char* {
        if (shortText)
            return static_cast<const char*>(memmem(base + at, end - at, pattern.data(), pattern.size()));
        const char* hit = std::search(base + at, base + end, searcher);
        return hit == base + end ? nullptr : hit;
    };
    size_t at = 0;
    size_t i = 0;  // the name the search continues in
    while (at < end) {
        const char* hit = next(at);
        if (!hit)
            break;
        const auto offset = static_cast<uint32_t>(hit - base);
        // The name the match lies in (matches never span names: the pattern holds no NUL). Matches
        // of a frequent text lie close together, so the search for it starts near the last one
        // and widens.
        size_t below = i, step = 1;
        while (below + step < names && ends_[below + step - 1] <= offset) {
            below += step;
            step *= 2;
        }
        const auto from = ends_.begin() + static_cast<std::ptrdiff_t>(below);
        const auto to = ends_.begin() + static_cast<std::ptrdiff_t>(std::min(below + step, names));
        i = static_cast<size_t>(std::upper_bound(from, to, offset) - ends_.begin());
        found.push_back(ids_[i]);
        at = ends_[i];
        ++i;
    }
    return found;
}

// --- NameSearch -----------------------------------------------------------------------------------

NameSearch::NameSearch(Connections& connections) : connections_(connections) {
    pool_.setMaxThreadCount(1);
}

NameSearch::~NameSearch() {
    pool_.waitForDone();
}

bool NameSearch::isReady() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Ready;
}

size_t NameSearch::memoryBytes() const {
    std::lock_guard lock(mutex_);
    return index_.memoryBytes();
}

void NameSearch::waitForBuild() {
    pool_.waitForDone();
}

void NameSearch::prepare() {
    std::lock_guard lock(mutex_);
    if (state_ == State::Empty)
        startBuild();
}

void NameSearch::startBuild() {
    state_ = State::Building;
    index_.clear();
    pool_.start([this] {
        NameIndex built;
        bool ok = false;
        {
            QSqlDatabase db = connections_.openFresh(DbFile::Cominfo);
            if (db.isOpen())
                ok = built.update(Connections::handle(db), true) == NameIndex::Update::Current;
            Connections::closeFresh(db);
        }
        std::lock_guard lock(mutex_);
        if (ok)
            index_ = std::move(built);
        state_ = ok ? State::Ready : State::Failed;
    });
}

std::optional<std::vector<qint64>> NameSearch::find(const QString& text, qint64 ceiling) {
    if (!NameIndex::Searchable(text))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    switch (state_) {
        case State::Empty:
            startBuild();
            return std::nullopt;
        case State::Building:
        case State::Failed:
            return std::nullopt;
        case State::Ready:
            break;
    }
    sqlite3* db = Connections::handle(connections_.get(DbFile::Cominfo));
    if (!db)
        return std::nullopt;
    switch (index_.update(db, false)) {
        case NameIndex::Update::Current:
            return index_.find(text, ceiling);
        case NameIndex::Update::NeedsRebuild:
            startBuild();
            return std::nullopt;
        case NameIndex::Update::Failed:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace torvane::sqlite

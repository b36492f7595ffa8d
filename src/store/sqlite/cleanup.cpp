// The duplicate filter and the rewriting of fields: set-based statements on cominfo, whatever the
// number of records or of groups.
#include <sqlite3.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite/parts.h"
#include "store/sqlite/tables.h"

namespace torvane::sqlite {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// The column of a field, from the field table.
QString Column(CompanyField field) {
    return QString::fromLatin1(FieldInfo(field).column);
}

// What the functions of a rewrite run see.
struct RewriteRun {
    // Borrowed from the caller of rewriteFields, like progress below; both outlive the statement
    // that uses them.
    const std::vector<FieldRewrite>* rewrites = nullptr;
    const RewriteProgress* progress = nullptr;
    long long read = 0;
    RewriteOutcome outcome;
    // The last value each rewrite read and what it made of it: the statement asks for a value
    // twice when it changes (in the test and in the assignment).
    struct Memo {
        // False until the first value, and again after a rewrite threw, so that a half-filled
        // entry is not taken for a result.
        bool valid = false;
        bool left = false;  // the rewrite could not read it; out is the value itself
        std::string in;
        std::string out;
    };
    // One entry per rewrite, under the same index. Lower-case rewrites have an entry too, which
    // stays unused, so that n means the same in rewrites and in memo.
    std::vector<Memo> memo;
};

// Records read between two progress reports.
constexpr long long kProgressEvery = 1000;

// SQL function of two arguments, the index of the rewrite and the stored value; gives the new
// value. Text equal to the last input is answered from the memo, so the caller's function runs
// once where the statement asks twice.
void RewriteFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    auto* run = static_cast<RewriteRun*>(sqlite3_user_data(context));
    const int n = sqlite3_value_int(argv[0]);
    if (n < 0 || n >= static_cast<int>(run->memo.size())) {
        sqlite3_result_error(context, "no such rewrite", -1);
        return;
    }
    // NULL stays NULL and leaves the memo as it was. ReadFunction skips NULL before it looks at
    // the memo, so the older entry is not counted for this record.
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The text is asked for before its length: the first call may convert the value, and the
    // second then gives the bytes of the converted text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const std::string_view value(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(argv[1])));
    RewriteRun::Memo& memo = run->memo[static_cast<size_t>(n)];
    if (!memo.valid || memo.in != value) {
        // An exception must not pass through SQLite's C code, so it becomes an SQL error that ends
        // the statement.
        try {
            std::optional<std::string> out = (*run->rewrites)[static_cast<size_t>(n)].rewrite(value);
            memo.left = !out;
            memo.out = out ? std::move(*out) : std::string(value);
            memo.in.assign(value);
            memo.valid = true;
        } catch (const std::exception& error) {
            memo.valid = false;
            sqlite3_result_error(context, error.what(), -1);
            return;
        }
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, since the next different value overwrites
    // memo.out.
    sqlite3_result_text(context, memo.out.data(), static_cast<int>(memo.out.size()), SQLITE_TRANSIENT);
}

// Two NULLs are the same, NULL and empty text are not. The rest is compared by bytes: "Abc" and
// "abc" have equal lengths but differ in memcmp, so lower-casing one counts as a change.
bool SameValue(sqlite3_value* a, sqlite3_value* b) {
    const bool aNull = sqlite3_value_type(a) == SQLITE_NULL;
    const bool bNull = sqlite3_value_type(b) == SQLITE_NULL;
    if (aNull || bNull)
        return aNull == bNull;
    const auto* aText = sqlite3_value_text(a);
    const int aBytes = sqlite3_value_bytes(a);
    const auto* bText = sqlite3_value_text(b);
    const int bBytes = sqlite3_value_bytes(b);
    return aBytes == bBytes && (aBytes == 0 || std::memcmp(aText, bText, static_cast<size_t>(aBytes)) == 0);
}

// torvane_read(id, column, new value, ...): once for each record of the filter, with the stored and
// the new value of every rewrite in order (the new values were just computed, so each function
// rewrite's memo holds what it made of this record's value). Counts the values changed and left;
// true when one changes.
void ReadFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* run = static_cast<RewriteRun*>(sqlite3_user_data(context));
    ++run->read;
    if (*run->progress && run->read % kProgressEvery == 0)
        (*run->progress)(run->read);
    bool changes = false;
    // argv[0] is the id, then come the pairs: i = 1 is rewrite 0, i = 3 is rewrite 1, i = 5 is
    // rewrite 2.
    for (int i = 1; i + 1 < argc; i += 2) {
        const auto n = static_cast<size_t>((i - 1) / 2);
        if (n >= run->rewrites->size() || sqlite3_value_type(argv[i]) == SQLITE_NULL)
            continue;
        const bool function = (*run->rewrites)[n].kind == FieldRewrite::Function;
        if (function && run->memo[n].valid && run->memo[n].left) {
            ++run->outcome.valuesLeft;
        } else if (!SameValue(argv[i], argv[i + 1])) {
            ++run->outcome.valuesChanged;
            changes = true;
        }
    }
    // A record with two changed values adds two to valuesChanged but still gives a single 1 here.
    sqlite3_result_int(context, changes ? 1 : 0);
}

// The functions of a rewrite run, registered on a connection while the object lives.
class RunFunctions {
public:
    // Both functions get run as their data, so run has to outlive this object. SQLITE_DIRECTONLY
    // keeps them from being called by triggers and views.
    RunFunctions(sqlite3* handle, RewriteRun* run) : handle_(handle) {
        const int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
        ok_ = sqlite3_create_function_v2(handle, tables::rewrite::kRewriteFunction, 2, flags, run,
                                         RewriteFunction, nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_create_function_v2(handle, tables::rewrite::kReadFunction, -1, flags, run, ReadFunction,
                                         nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~RunFunctions() {
        // Registering a name with null callbacks removes it. The connection lives on after the run
        // and would otherwise keep a pointer to an object that is gone.
        for (auto [name, args] :
             {std::pair{tables::rewrite::kRewriteFunction, 2}, {tables::rewrite::kReadFunction, -1}})
            sqlite3_create_function_v2(handle_, name, args, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                                       nullptr);
    }
    RunFunctions(const RunFunctions&) = delete;
    RunFunctions& operator=(const RunFunctions&) = delete;
    bool ok() const { return ok_; }

private:
    sqlite3* handle_;
    bool ok_ = false;
};

}  // namespace

Result<DuplicateRemoval> SqliteStore::Companies::removeDuplicates(CompanyField field,
                                                                  const CompanyFilter& scope,
                                                                  const DuplicateProgress& progress) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    const QString column = Column(field);
    QVariantMap params;
    const QString where = Where(scope, {}, &params);
    auto dropTemporary = [&] {
        for (const char* statement : tables::duplicates::kDropTemporary)
            q.exec(S(statement));
    };
    // bound is true for the two statements that contain the where text and so its parameters. When
    // this gives false, the reason is in q, where fail(q) finds it.
    auto run = [&](const QString& statement, bool bound) {
        if (!q.prepare(statement))
            return false;
        if (bound)
            Bind(q, params);
        return q.exec();
    };

    // Clears what an earlier run on this connection may have left, before the statements build
    // their working data anew.
    dropTemporary();
    DuplicateRemoval removal;
    // One write transaction for the whole run: the groups found are the ones deleted.
    const Status status = WriteTransaction(c_, DbFile::Cominfo, q, [&]() -> Status {
        if (!run(S(tables::duplicates::kFindGroups).arg(column, where), true) ||
            !run(S(tables::duplicates::kIndexGroups), false) ||
            !run(S(tables::duplicates::kGroupsFound), false) || !q.next())
            return fail(q);
        removal.groups = q.value(0).toLongLong();
        removal.found = q.value(1).toLongLong();
        q.finish();
        if (progress)
            progress(DuplicateStep::Found, removal.groups, removal.groups);
        // Nothing to delete: the transaction ends here without a deletion, and engineCounts stays
        // empty.
        if (removal.groups == 0)
            return Status::Ok();

        if (!run(S(tables::duplicates::kFindDuplicates).arg(column), false) ||
            !run(S(tables::duplicates::kDelete), false))
            return fail(q);
        // Read before q is prepared again, which would lose the count of the deletion.
        removal.deleted = q.numRowsAffected();
        if (progress)
            progress(DuplicateStep::Deleted, removal.groups, removal.groups);

        if (!run(S(tables::duplicates::kRecount).arg(where), true) ||
            !run(S(tables::crawlprogress::kWriteRecounted), false) ||
            !run(S(tables::duplicates::kCounts), false))
            return fail(q);
        while (q.next())
            removal.engineCounts.emplace_back(q.value(0).toInt(), q.value(1).toLongLong());
        // next() gives false at the end of the rows and on an error alike, so the error is asked
        // for separately.
        if (q.lastError().isValid())
            return fail(q);
        q.finish();
        if (progress) {
            const auto engines = static_cast<long long>(removal.engineCounts.size());
            progress(DuplicateStep::Counted, engines, engines);
        }
        return Status::Ok();
    });
    dropTemporary();
    if (!status.ok())
        return status;
    // The engine table's copy of the counts follows, as after a save.
    removal.copyFailure = static_cast<Engines&>(store_.engines()).copyResultCounts(removal.engineCounts);
    // The deletion is committed by now, so a failed copy travels in copyFailure beside the counts
    // instead of failing the call.
    return removal;
}

// Builds one UPDATE for the whole list of rewrites: each adds an assignment and, in the same
// order, a pair of stored and new value for ReadFunction. The counts gather in run while the
// statement executes.
Result<RewriteOutcome> SqliteStore::Companies::rewriteFields(const CompanyFilter& filter,
                                                             const std::vector<FieldRewrite>& rewrites,
                                                             const RewriteProgress& progress) {
    if (rewrites.empty())
        return RewriteOutcome{};
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QStringList assignments;
    QString readPairs;
    for (size_t i = 0; i < rewrites.size(); ++i) {
        const FieldRewrite& r = rewrites[i];
        // Checked before the statement is built, since an empty function would otherwise first
        // show when a record is read.
        if (r.kind == FieldRewrite::Function && !r.rewrite)
            return c_.failure(DbFile::Cominfo,
                              QStringLiteral("a rewrite of %1 without its function").arg(Column(r.field)));
        const QString column = Column(r.field);
        // i is the place in rewrites, not a count of function rewrites: with a lower-case rewrite
        // first and a function second, the function gets 1, which is also its memo entry.
        const QString value = r.kind == FieldRewrite::LowerCase
                                  ? S(tables::rewrite::kLowerCase).arg(column)
                                  : S(tables::rewrite::kFunction).arg(column).arg(i);
        assignments << S(tables::rewrite::kAssign).arg(column, value);
        readPairs += S(tables::rewrite::kReadPair).arg(column, value);
    }
    QVariantMap params;
    const QString statement =
        S(tables::rewrite::kUpdate)
            .arg(assignments.join(QStringLiteral(", ")), Where(filter, {}, &params), readPairs);

    // Declared before functions and q. Locals go in reverse order, so the statement is finalised
    // first, then the functions are removed, and run goes last.
    RewriteRun run;
    run.rewrites = &rewrites;
    run.progress = &progress;
    run.memo.resize(rewrites.size());
    RunFunctions functions(Connections::handle(*d), &run);
    if (!functions.ok())
        return c_.failure(DbFile::Cominfo, QString::fromUtf8(sqlite3_errmsg(Connections::handle(*d))));
    QSqlQuery q(*d);
    const Status status = WriteTransaction(c_, DbFile::Cominfo, q, [&]() -> Status {
        if (!q.prepare(statement))
            return fail(q);
        Bind(q, params);
        if (!q.exec())
            return fail(q);
        run.outcome.records = q.numRowsAffected();
        return Status::Ok();
    });
    if (!status.ok())
        return status;
    // Reports the full number at the end: for 2500 records the callback has seen 1000 and 2000 and
    // now gets 2500.
    if (progress)
        progress(run.read);
    return run.outcome;
}

}  // namespace torvane::sqlite

// Favourites: the folders of table fav and the records filed in them (cominfo.favid).
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <map>

#include "store/sqlite/parts.h"
#include "store/sqlite/tables.h"

namespace torvane::sqlite {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

// Columns are read by position, so the column order of kSelectAll has to match the field order of
// FavouriteFolder. An empty table gives an empty list, not a failure.
Result<std::vector<FavouriteFolder>> SqliteStore::Favourites::folders() {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    q.setForwardOnly(true);
    if (!q.exec(S(tables::fav::kSelectAll)))
        return fail(q);
    std::vector<FavouriteFolder> rows;
    while (q.next())
        rows.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toInt()});
    // next() returns false both after the last row and on an error. Without this test a list cut
    // short would pass for a complete one, and moveFolder would then miss folders that exist.
    if (q.lastError().isValid())
        return fail(q);
    return rows;
}

// The new folder's id comes from the row that the insert statement itself yields, so no second
// query is needed.
Result<int> SqliteStore::Favourites::insertFolder(const QString& name, int parentId, int imageIndex) {
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    if (!q.prepare(S(tables::fav::kInsert)))
        return fail(q);
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":parentid"), parentId);
    q.bindValue(QStringLiteral(":imageindex"), imageIndex);
    if (!q.exec() || !q.next())
        return fail(q);
    // The id is taken before stepping on, because the loop below moves off the row that holds it.
    const int id = q.value(0).toInt();
    // The row is written when the statement has run to its end.
    while (q.next()) {
    }
    if (q.lastError().isValid())
        return fail(q);
    return id;
}

Status SqliteStore::Favourites::renameFolder(int id, const QString& name) {
    return Exec(c_, DbFile::Cominfo, S(tables::fav::kRename),
                {{QStringLiteral(":name"), name}, {QStringLiteral(":id"), id}});
}

// Loads all folders and checks the move in memory before the single update. Parent 0 is the top
// level, which has no row and so skips the existence check.
Status SqliteStore::Favourites::moveFolder(int id, int parentId) {
    const Result<std::vector<FavouriteFolder>> rows = folders();
    if (!rows)
        return rows.status();
    std::map<int, int> parentOf;
    for (const FavouriteFolder& f : *rows)
        parentOf.emplace(f.id, f.parentId);
    if (!parentOf.count(id))
        return c_.failure(DbFile::Cominfo, QStringLiteral("no favourites folder %1").arg(id));
    if (parentId != 0 && !parentOf.count(parentId))
        return c_.failure(DbFile::Cominfo, QStringLiteral("no favourites folder %1").arg(parentId));
    // Walk up from the new parent: meeting the folder means it would hold itself.
    for (int at = parentId, steps = 0; at != 0 && steps <= static_cast<int>(parentOf.size()); ++steps) {
        // With folder 1 at the top, 2 in 1 and 3 in 2, moving 1 into 3 visits 3, 2, 1 and is
        // refused, while moving 3 into 1 visits 1, reaches 0 and goes ahead. The step limit ends
        // the walk even if stored parents already form a loop that leaves this folder out.
        if (at == id)
            return c_.failure(DbFile::Cominfo, QStringLiteral("a folder cannot be put inside itself"));
        const auto it = parentOf.find(at);
        // A parent without a row counts as the top level and ends the walk.
        at = it == parentOf.end() ? 0 : it->second;
    }
    return Exec(c_, DbFile::Cominfo, S(tables::fav::kMove),
                {{QStringLiteral(":parentid"), parentId}, {QStringLiteral(":id"), id}});
}

Status SqliteStore::Favourites::deleteFolder(int id) {
    // Unfiled records carry favid 0, so an id of 0 let through here would aim the records
    // statement below at them.
    if (id <= 0)
        return c_.failure(DbFile::Cominfo,
                          QStringLiteral("the top level of the favourites is no folder to delete"));
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    return WriteTransaction(c_, DbFile::Cominfo, q, [&]() -> Status {
        if (!q.prepare(S(tables::fav::kChildren)))
            return fail(q);
        q.bindValue(QStringLiteral(":parentid"), id);
        q.bindValue(QStringLiteral(":self"), id);
        if (!q.exec() || !q.next())
            return fail(q);
        const bool holdsFolders = q.value(0).toInt() > 0;
        // Ends the count query before q is prepared again; its value has already been copied out.
        q.finish();
        if (holdsFolders)
            return c_.failure(DbFile::Cominfo, QStringLiteral("favourites folder %1 holds folders").arg(id));
        if (!q.prepare(S(tables::fav::kDeleteRecords)))
            return fail(q);
        q.bindValue(QStringLiteral(":favid"), id);
        // If the exec fails, the second prepare is skipped, so q still holds the error that
        // fail(q) reports.
        if (!q.exec() || !q.prepare(S(tables::fav::kDelete)))
            return fail(q);
        q.bindValue(QStringLiteral(":id"), id);
        if (!q.exec())
            return fail(q);
        return Status::Ok();
    });
}

Status SqliteStore::Favourites::fileRecords(const std::vector<long long>& recordIds, int folderId) {
    // setFolder takes 0 to mean no folder, so without this check filing into 0 would unfile the
    // records instead.
    if (folderId <= 0)
        return c_.failure(DbFile::Cominfo, QStringLiteral("no favourites folder %1").arg(folderId));
    return setFolder(recordIds, folderId);
}

Status SqliteStore::Favourites::unfileRecords(const std::vector<long long>& recordIds) {
    return setFolder(recordIds, 0);
}

Status SqliteStore::Favourites::setFolder(const std::vector<long long>& recordIds, int folderId) {
    // An empty list succeeds at once, without a connection or a check that the folder exists.
    if (recordIds.empty())
        return Status::Ok();
    const Result<QSqlDatabase> d = c_.connect(DbFile::Cominfo);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    return WriteTransaction(c_, DbFile::Cominfo, q, [&]() -> Status {
        // Only a real folder is looked up, in the same transaction as the update; 0 stands for
        // unfiled.
        if (folderId != 0) {
            if (!q.prepare(S(tables::fav::kExists)))
                return fail(q);
            q.bindValue(QStringLiteral(":id"), folderId);
            if (!q.exec() || !q.next())
                return fail(q);
            const bool exists = q.value(0).toInt() > 0;
            q.finish();
            if (!exists)
                return c_.failure(DbFile::Cominfo, QStringLiteral("no favourites folder %1").arg(folderId));
        }
        if (!q.prepare(S(tables::fav::kFileRecords)))
            return fail(q);
        q.bindValue(QStringLiteral(":favid"), folderId);
        // The ids travel as one bound value, so a single statement serves a list of any length.
        q.bindValue(QStringLiteral(":ids"), JsonIds(recordIds));
        if (!q.exec())
            return fail(q);
        return Status::Ok();
    });
}

}  // namespace torvane::sqlite

// Merging an engine row of the update server into table engine, with what refers to the engine's
// id following it to its new one.
//
// The merge runs on a connection of its own to main.jdb with cominfo.jdb attached, in one write
// transaction that holds both files: the engine row, its region codes, its companies, its saved
// progress and the scheduled search's list commit together or roll back together. (Both files are
// in WAL mode, where SQLite commits an attached file's part right after the main file's: only a
// machine that stops in that instant could keep one part without the other.)
#include <QSqlQuery>
#include <QStringList>

#include <set>

#include "store/sqlite/parts.h"
#include "store/sqlite/tables.h"

namespace torvane::sqlite {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Local state an engine keeps when the server's row updates it.
bool IsLocalState(const QString& column) {
    static const std::set<QString> kLocal = {QStringLiteral("zt"),        QStringLiteral("wxresult"),
                                             QStringLiteral("wcpage"),    QStringLiteral("resultcount"),
                                             QStringLiteral("pageindex"), QStringLiteral("walkstart")};
    return kLocal.count(column.toLower()) > 0;
}

// The value of a column of the row (names compared without regard to case), or nullopt.
std::optional<QVariant> ValueOf(const EngineColumns& row, const QString& column) {
    for (const auto& [name, value] : row) {
        if (name.compare(column, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QString Quoted(const QString& column) {
    return QLatin1Char('"') + QString(column).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// The scheduled search's list ("3,5,7") with one id replaced by another.
QString RenumberedList(const QString& list, int from, int to) {
    QStringList ids = list.split(QLatin1Char(','));
    for (QString& id : ids) {
        if (id.trimmed() == QString::number(from))
            id = QString::number(to);
    }
    return ids.join(QLatin1Char(','));
}

// One merge on a connection to main.jdb with cominfo.jdb attached as "ci".
class Merge {
public:
    Merge(Connections& c, QSqlDatabase db) : c_(c), db_(std::move(db)) {}

    Status run(const EngineColumns& row, EngineMerge* outcome) {
        const std::optional<QVariant> engineId = ValueOf(row, QStringLiteral("engineid"));
        const std::optional<QVariant> name = ValueOf(row, QStringLiteral("name"));
        if (!engineId || engineId->isNull() || !name || name->isNull())
            return Status::Error(c_.path(DbFile::Main),
                                 QStringLiteral("the engine row has no engineid or no Name"));
        std::vector<QString> tableColumns;
        if (Status s = columns(&tableColumns); !s.ok())
            return s;

        QSqlQuery find(db_);
        find.setForwardOnly(true);
        if (!find.prepare(S(tables::enginemerge::kFindEngine)))
            return fail(DbFile::Main, find);
        find.bindValue(QStringLiteral(":engineid"), engineId->toString());
        find.bindValue(QStringLiteral(":name"), name->toString());
        if (!find.exec())
            return fail(DbFile::Main, find);
        std::optional<int> previous;
        if (find.next())
            previous = find.value(0).toInt();
        find.finish();

        QSqlQuery next(db_);
        if (!next.exec(S(tables::enginemerge::kNextId)) || !next.next())
            return fail(DbFile::Main, next);
        const int newId = next.value(0).toInt();
        next.finish();

        // The columns copied: those of the row that the table has, but the id, and for an engine
        // that was there its local state; a new engine's walk starts afresh.
        QStringList assigned, placeholders;
        std::vector<QVariant> values;
        for (const QString& column : tableColumns) {
            const QString lower = column.toLower();
            if (lower == QStringLiteral("id") || (previous && IsLocalState(column)) ||
                (!previous && lower == QStringLiteral("walkstart")))
                continue;
            const std::optional<QVariant> value = ValueOf(row, column);
            if (!value)
                continue;
            assigned << Quoted(column);
            placeholders << QStringLiteral("?");
            values.push_back(*value);
        }

        QSqlQuery write(db_);
        QString statement;
        if (previous) {
            QStringList pairs;
            for (const QString& column : assigned)
                pairs << column + QStringLiteral("=?");
            statement = S(tables::enginemerge::kUpdateEngine).arg(pairs.join(QStringLiteral(", ")));
        } else {
            statement =
                S(tables::enginemerge::kInsertEngine)
                    .arg(assigned.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
        }
        if (!write.prepare(statement))
            return fail(DbFile::Main, write);
        for (const QVariant& value : values)
            write.addBindValue(value.isNull() ? QVariant() : value.toString());
        write.addBindValue(newId);
        if (previous)
            write.addBindValue(*previous);
        if (!write.exec())
            return fail(DbFile::Main, write);
        write.finish();

        // Saved progress a deleted engine left under the new id is not this engine's.
        if (Status s = exec(DbFile::Cominfo, tables::enginemerge::kDropProgress, {newId}); !s.ok())
            return s;
        outcome->id = newId;
        outcome->previousId = previous;
        if (!previous)
            return Status::Ok();
        const std::vector<QVariant> ids = {newId, *previous};
        if (Status s = exec(DbFile::Main, tables::enginemerge::kMoveRegionCodes, ids); !s.ok())
            return s;
        long long moved = 0;
        if (Status s = exec(DbFile::Cominfo, tables::enginemerge::kMoveCompanies, ids, &moved); !s.ok())
            return s;
        outcome->companiesMoved = moved;
        if (Status s = exec(DbFile::Cominfo, tables::enginemerge::kMoveProgress, ids); !s.ok())
            return s;
        return renumberScheduled(*previous, newId);
    }

private:
    Status columns(std::vector<QString>* names) {
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        if (!q.exec(S(tables::enginemerge::kEngineColumns)))
            return fail(DbFile::Main, q);
        while (q.next())
            names->push_back(q.value(0).toString());
        if (names->empty())
            return Status::Error(c_.path(DbFile::Main), QStringLiteral("no table engine"));
        return Status::Ok();
    }

    Status renumberScheduled(int from, int to) {
        QSqlQuery read(db_);
        read.setForwardOnly(true);
        if (!read.exec(S(tables::enginemerge::kReadScheduled)))
            return fail(DbFile::Cominfo, read);
        if (!read.next())
            return Status::Ok();
        const QString list = read.value(0).toString();
        read.finish();
        const QString renumbered = RenumberedList(list, from, to);
        if (renumbered == list)
            return Status::Ok();
        return exec(DbFile::Cominfo, tables::enginemerge::kWriteScheduled, {renumbered});
    }

    Status exec(DbFile file, const char* statement, const std::vector<QVariant>& values,
                long long* rows = nullptr) {
        QSqlQuery q(db_);
        if (!q.prepare(S(statement)))
            return fail(file, q);
        for (const QVariant& value : values)
            q.addBindValue(value);
        if (!q.exec())
            return fail(file, q);
        if (rows)
            *rows = q.numRowsAffected();
        return Status::Ok();
    }

    Status fail(DbFile file, const QSqlQuery& q) const { return c_.failure(file, q.lastError()); }

    Connections& c_;
    QSqlDatabase db_;
};

// Runs a statement with one value bound as ":file".
Status Exec(Connections& c, DbFile file, const QSqlDatabase& db, const char* statement, const QString& path) {
    QSqlQuery q(db);
    if (!q.prepare(S(statement)))
        return c.failure(file, q.lastError());
    q.bindValue(QStringLiteral(":file"), path);
    if (!q.exec())
        return c.failure(file, q.lastError());
    return Status::Ok();
}

}  // namespace

Result<EngineMerge> SqliteStore::Engines::mergeEngineRow(const EngineColumns& row) {
    EngineMerge outcome;
    Status status;
    QSqlDatabase db = c_.openFresh(DbFile::Main);
    if (!db.isOpen())
        status = c_.failure(DbFile::Main, db.lastError());
    else
        status =
            Exec(c_, DbFile::Cominfo, db, tables::enginemerge::kAttachCompanies, c_.path(DbFile::Cominfo));
    if (status.ok()) {
        Merge merge(c_, db);
        status = WriteTransaction(c_, DbFile::Main, db, [&] { return merge.run(row, &outcome); });
    }
    Connections::closeFresh(db);
    if (!status.ok())
        return status;
    return outcome;
}

}  // namespace torvane::sqlite

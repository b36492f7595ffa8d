// Bringing files of older versions up to the current schema.
#include <QSqlQuery>
#include <QVariantMap>

#include "store/sqlite/parts.h"
#include "store/sqlite/tables.h"

namespace torvane::sqlite {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Table and column names cannot be bound as SQL parameters, so Exists puts them into its text and
// lets only plain ones through. isLetterOrNumber accepts letters of other scripts too, and the
// limit of 128 narrows it to ASCII. "cs1" and "LinkLog" pass; "a b", a quote mark and the empty
// name are refused.
bool IsIdentifier(const QString& name) {
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

// The probe of a column or a table: "select <column> from <table> where 1=0" succeeds.
bool Exists(Connections& c, DbFile file, const QString& table, const QString& column = QStringLiteral("*")) {
    if (!IsIdentifier(table) || (column != QStringLiteral("*") && !IsIdentifier(column)))
        return false;
    QSqlQuery q(c.get(file));
    // SQLite resolves both names while preparing, so a missing table or column makes exec fail,
    // and 1=0 keeps rows from being returned. The names must stay unquoted: SQLite can take an
    // unknown name in double quotes for a string, and the probe of a missing column would then
    // succeed.
    return q.exec(QStringLiteral("select %1 from %2 where 1=0").arg(column, table));
}

// Taking the array by reference lets the compiler deduce N, so a list needs no count or end mark.
// The first failure stops the run, and statements already done stay in force unless the caller has
// opened a transaction, as CreateDictionary does.
template <size_t N>
Status ExecAll(Connections& c, DbFile file, const char* const (&statements)[N]) {
    for (const char* s : statements) {
        if (Status st = Exec(c, file, S(s)); !st.ok())
            return st;
    }
    return Status::Ok();
}

// A failed query comes back as a status and only a query that ran without finding a row gives
// false, so upgradeSchema does not insert captions because of a read that failed.
Result<bool> HasExtraCaption(Connections& c, int n) {
    const Result<QSqlDatabase> d = c.connect(DbFile::Main);
    if (!d)
        return d.status();
    QSqlQuery q(*d);
    if (!q.prepare(S(tables::fieldcaption::kHasCaption)))
        return c.failure(DbFile::Main, q.lastError());
    q.bindValue(QStringLiteral(":caption"), QStringLiteral("附加%1").arg(n));
    if (!q.exec())
        return c.failure(DbFile::Main, q.lastError());
    return q.next();
}

Status AddExtraCaptions(Connections& c, int first, int last) {
    for (int n = first; n <= last; ++n) {
        const QString field = QStringLiteral("cs%1").arg(n);
        // Ids continue from 13: cs1 gets 14, cs6 gets 19, cs7 gets 20 and cs8 gets 21, so the two
        // groups do not collide. The caption must be built exactly as in HasExtraCaption, or the
        // next start would not find it and would insert the rows again.
        if (Status s = Exec(c, DbFile::Main, S(tables::fieldcaption::kInsertExtra),
                            {{QStringLiteral(":id"), 13 + n},
                             {QStringLiteral(":fieldname"), field},
                             {QStringLiteral(":caption"), QStringLiteral("附加%1").arg(n)},
                             {QStringLiteral(":fieldname2"), field}});
            !s.ok())
            return s;
    }
    return Status::Ok();
}

// Each statement of the name-change count is safe to run again, so a start cut short between them
// finishes the rest on the next.
bool NameChangesInstalled(Connections& c) {
    QSqlQuery q(c.get(DbFile::Cominfo));
    // Anything but 2, a failed query included, reads as not installed and makes upgradeSchema run
    // kCreate again.
    return q.exec(S(tables::namechanges::kInstalled)) && q.next() && q.value(0).toInt() == 2;
}

// The dictionary table with its shipped rows, in one transaction: a start cut short leaves no
// table without its rows.
Status CreateDictionary(Connections& c) {
    const Result<QSqlDatabase> db = c.connect(DbFile::Cominfo);
    if (!db)
        return db.status();
    // A failure in the work makes WriteTransaction roll back the table along with its rows, so the
    // probe for zd fails again on the next start and the whole step is repeated.
    return WriteTransaction(c, DbFile::Cominfo, *db, [&]() -> Status {
        if (Status st = ExecAll(c, DbFile::Cominfo, tables::zd::kCreate); !st.ok())
            return st;
        for (const tables::zd::Row& row : tables::zd::kShipped) {
            if (Status st = Exec(c, DbFile::Cominfo, S(tables::zd::kInsert),
                                 {{QStringLiteral(":id"), row.id},
                                  {QStringLiteral(":lb"), S(row.lb)},
                                  {QStringLiteral(":name"), S(row.name)}});
                !st.ok())
                return st;
        }
        return Status::Ok();
    });
}

}  // namespace

// Text that is not a number counts as 2.6, which is below every step in upgradeSchema. Versions
// compare as decimal numbers, so "3.10" would read as 3.1 and rank below "3.5".
double SchemaVersion(const QString& storedSoftVer) {
    bool ok = false;
    const double v = storedSoftVer.toDouble(&ok);
    return ok ? v : 2.6;
}

// The first failure ends the call and leaves the finished steps in place. SoftVer is kept in the
// Cominfo file even for steps that alter Main, so no single transaction here covers both; each
// number is written after the statements it stands for.
Status SqliteStore::upgradeSchema() {
    Connections& c = connections_;
    SettingsStore& xtcs = settings();
    const QString engine = QStringLiteral("engine");

    // One reading of the version serves all three steps: a missing key counts as 3.4.
    const Result<std::optional<QString>> stored = xtcs.read(QStringLiteral("SoftVer"));
    if (!stored)
        return stored.status();
    const double version = SchemaVersion(stored->value_or(QStringLiteral("3.4")));

    // version keeps the number read above even after SoftVer is written. A file at 3.4 that lacks
    // the probed columns therefore goes through all three steps in one call, and SoftVer moves to
    // 3.5, 3.6 and then 3.7.
    if (version < 3.5 && !Exists(c, DbFile::Main, engine, QStringLiteral("updateDate"))) {
        for (const char* s : {tables::engine::kAddUpdateDate, tables::engine::kAddEngineId,
                              tables::engine::kFillUpdateDate}) {
            if (Status st = Exec(c, DbFile::Main, S(s)); !st.ok())
                return st;
        }
        if (Status st = xtcs.write(QStringLiteral("SoftVer"), QStringLiteral("3.5")); !st.ok())
            return st;
    }
    // The probes sit inside this step, so a file with one of the two tables gets just the other,
    // and 3.6 is recorded even when both were there.
    if (version < 3.6) {
        if (!Exists(c, DbFile::Cominfo, QStringLiteral("MsgMod"))) {
            if (Status st = Exec(c, DbFile::Cominfo, S(tables::msgmod::kCreate)); !st.ok())
                return st;
        }
        if (!Exists(c, DbFile::Cominfo, QStringLiteral("LinkLog"))) {
            if (Status st = Exec(c, DbFile::Cominfo, S(tables::linklog::kCreate)); !st.ok())
                return st;
        }
        if (Status st = xtcs.write(QStringLiteral("SoftVer"), QStringLiteral("3.6")); !st.ok())
            return st;
    }
    if (version < 3.7 && !Exists(c, DbFile::Main, engine, QStringLiteral("PageNorefererbz"))) {
        if (Status st = Exec(c, DbFile::Main, S(tables::engine::kAddPageNoreferer)); !st.ok())
            return st;
        if (Status st = xtcs.write(QStringLiteral("SoftVer"), QStringLiteral("3.7")); !st.ok())
            return st;
    }

    // Additions made on every start; each probes first and changes only what is missing.
    const QString sortid = QStringLiteral("sortid");
    if (!Exists(c, DbFile::Main, QStringLiteral("dqb"), sortid)) {
        if (Status st = Exec(c, DbFile::Main, S(tables::dqb::kAddSortId)); !st.ok())
            return st;
    }
    if (!Exists(c, DbFile::Main, QStringLiteral("hyb"), sortid)) {
        if (Status st = Exec(c, DbFile::Main, S(tables::hyb::kAddSortId)); !st.ok())
            return st;
    }
    // One probe stands for a whole list: cs1 for kAddCs1To6 and cs7 for kAddCs7To8. A column added
    // to either list later would not reach files that already have the first one.
    if (!Exists(c, DbFile::Main, engine, QStringLiteral("cs1"))) {
        if (Status st = ExecAll(c, DbFile::Main, tables::engine::kAddCs1To6); !st.ok())
            return st;
    }
    if (!Exists(c, DbFile::Main, engine, QStringLiteral("cs7"))) {
        if (Status st = ExecAll(c, DbFile::Main, tables::engine::kAddCs7To8); !st.ok())
            return st;
    }
    if (!Exists(c, DbFile::Main, engine, QStringLiteral("walkstart"))) {
        if (Status st = Exec(c, DbFile::Main, S(tables::engine::kAddWalkStart)); !st.ok())
            return st;
    }
    const QString cominfo = QStringLiteral("cominfo");
    if (!Exists(c, DbFile::Cominfo, cominfo, QStringLiteral("cs1"))) {
        if (Status st = ExecAll(c, DbFile::Cominfo, tables::cominfo::kAddCs1To6); !st.ok())
            return st;
    }
    if (!Exists(c, DbFile::Cominfo, cominfo, QStringLiteral("cs7"))) {
        if (Status st = ExecAll(c, DbFile::Cominfo, tables::cominfo::kAddCs7To8); !st.ok())
            return st;
    }
    if (!Exists(c, DbFile::Cominfo, cominfo, QStringLiteral("LastExport"))) {
        if (Status st = Exec(c, DbFile::Cominfo, S(tables::recordexport::kAddLastExport)); !st.ok())
            return st;
    }
    if (!Exists(c, DbFile::Cominfo, QStringLiteral("crawlprogress"))) {
        if (Status st = Exec(c, DbFile::Cominfo, S(tables::crawlprogress::kCreate)); !st.ok())
            return st;
    }
    if (!Exists(c, DbFile::Cominfo, QStringLiteral("log"))) {
        if (Status st = ExecAll(c, DbFile::Cominfo, tables::oplog::kCreate); !st.ok())
            return st;
    }
    // Here each column has its own probe, so a new pair in this list reaches existing files on
    // their next start. Its name must pass IsIdentifier, or Exists would answer false and the
    // statement would run again every time.
    for (const auto& [column, statement] : tables::cominfo::kAddToolColumns) {
        if (!Exists(c, DbFile::Cominfo, cominfo, S(column))) {
            if (Status st = Exec(c, DbFile::Cominfo, S(statement)); !st.ok())
                return st;
        }
    }
    if (!Exists(c, DbFile::Cominfo, QStringLiteral("zd"))) {
        if (Status st = CreateDictionary(c); !st.ok())
            return st;
    }
    if (!NameChangesInstalled(c)) {
        if (Status st = ExecAll(c, DbFile::Cominfo, tables::namechanges::kCreate); !st.ok())
            return st;
    }
    // The first caption speaks for its group. A file that has 附加1 but not 附加7 gets just the rows
    // for 7 and 8.
    for (const auto& [first, last] : {std::pair{1, 6}, std::pair{7, 8}}) {
        const Result<bool> has = HasExtraCaption(c, first);
        if (!has)
            return has.status();
        if (!*has) {
            if (Status st = AddExtraCaptions(c, first, last); !st.ok())
                return st;
        }
    }
    return Status::Ok();
}

}  // namespace torvane::sqlite

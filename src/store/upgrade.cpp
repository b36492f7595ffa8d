/*
 * Brings the two database files up to the current schema with statements from tables.h.
 * UpgradeSchema goes by the version stored under SoftVer and raises it step by step, while
 * ApplySchemaAdditions ignores the version and goes by what probes find in the files. The helpers
 * above them choose the file a statement runs on and answer the probes that have no general
 * function.
 */
#include "store/upgrade.h"

#include <QSqlQuery>
#include <QVariantMap>

#include "store/database.h"
#include "store/settings.h"
#include "store/tables.h"

namespace torvane {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// N is deduced from the array, so a statement added to a list in tables.h runs without a change
// here. The statements run one by one in array order.
template <size_t N>
void ExecAll(DbFile file, const char* const (&statements)[N]) {
    for (const char* s : statements) {
        if (file == DbFile::Main)
            ExecMain(S(s));
        else
            ExecCominfo(S(s));
    }
}

bool HasExtraCaption(int n) {
    QSqlQuery q(Database(DbFile::Main));
    if (!q.prepare(S(tables::fieldcaption::kHasCaption)))
        return false;
    // The caption text is the key of the probe, so it must be built exactly as AddExtraCaptions
    // builds it.
    q.bindValue(QStringLiteral(":caption"), QStringLiteral("附加%1").arg(n));
    return q.exec() && q.next();
}

void AddExtraCaptions(int first, int last) {
    for (int n = first; n <= last; ++n) {
        const QString field = QStringLiteral("cs%1").arg(n);
        // The id follows from the number: cs1 gets 14, cs6 gets 19 and cs8 gets 21. These ids must
        // stay free for the extra fields.
        ExecMain(S(tables::fieldcaption::kInsertExtra),
                 {{QStringLiteral(":id"), 13 + n},
                  {QStringLiteral(":fieldname"), field},
                  {QStringLiteral(":caption"), QStringLiteral("附加%1").arg(n)},
                  {QStringLiteral(":fieldname2"), field}});
    }
}

// Each statement of the name-change count is safe to run again, so a start cut short between them
// finishes the rest on the next.
bool NameChangesInstalled() {
    QSqlQuery q(Database(DbFile::Cominfo));
    // Only a count of exactly 2 passes; a failed query reads as not installed, and the creating
    // statements run again.
    return q.exec(S(tables::namechanges::kInstalled)) && q.next() && q.value(0).toInt() == 2;
}

}  // namespace

// The text is compared as a decimal, not part by part: "3.10" becomes 3.1 and falls below all
// three gates.
double SchemaVersion(const QString& storedSoftVer) {
    bool ok = false;
    const double v = storedSoftVer.toDouble(&ok);
    return ok ? v : 2.6;
}

void UpgradeSchema() {
    // One reading of the version serves all three steps.
    const double version = SchemaVersion(ReadXTCS(QStringLiteral("SoftVer"), QStringLiteral("3.4")));

    if (version < 3.5 && !FieldExists(QStringLiteral("engine"), QStringLiteral("updateDate"))) {
        ExecMain(S(tables::engine::kAddUpdateDate));
        ExecMain(S(tables::engine::kAddEngineId));
        // Must follow both ALTER statements, since it fills the columns they add. Rows already
        // present take their own id as engineid.
        ExecMain(S(tables::engine::kFillUpdateDate));
        WriteXTCS(QStringLiteral("SoftVer"), QStringLiteral("3.5"));
    }
    if (version < 3.6) {
        if (!TableExists(QStringLiteral("MsgMod"), DbFile::Cominfo))
            ExecCominfo(S(tables::msgmod::kCreate));
        if (!TableExists(QStringLiteral("LinkLog"), DbFile::Cominfo))
            ExecCominfo(S(tables::linklog::kCreate));
        WriteXTCS(QStringLiteral("SoftVer"), QStringLiteral("3.6"));
    }
    // With 3.4 stored, all three gates are open in one run, because version keeps its first
    // reading while SoftVer moves on.
    if (version < 3.7 && !FieldExists(QStringLiteral("engine"), QStringLiteral("PageNorefererbz"))) {
        ExecMain(S(tables::engine::kAddPageNoreferer));
        WriteXTCS(QStringLiteral("SoftVer"), QStringLiteral("3.7"));
    }
}

void ApplySchemaAdditions() {
    const QString sortid = QStringLiteral("sortid");
    if (!FieldExists(QStringLiteral("dqb"), sortid))
        ExecMain(S(tables::dqb::kAddSortId));
    if (!FieldExists(QStringLiteral("hyb"), sortid))
        ExecMain(S(tables::hyb::kAddSortId));
    // cs1 stands for its whole group, as cs7 does below, so a column added to either list would
    // not reach files that already have the probed one.
    if (!FieldExists(QStringLiteral("engine"), QStringLiteral("cs1")))
        ExecAll(DbFile::Main, tables::engine::kAddCs1To6);
    if (!FieldExists(QStringLiteral("engine"), QStringLiteral("cs7")))
        ExecAll(DbFile::Main, tables::engine::kAddCs7To8);
    if (!FieldExists(QStringLiteral("cominfo"), QStringLiteral("cs1"), DbFile::Cominfo))
        ExecAll(DbFile::Cominfo, tables::cominfo::kAddCs1To6);
    if (!FieldExists(QStringLiteral("cominfo"), QStringLiteral("cs7"), DbFile::Cominfo))
        ExecAll(DbFile::Cominfo, tables::cominfo::kAddCs7To8);
    if (!NameChangesInstalled())
        ExecAll(DbFile::Cominfo, tables::namechanges::kCreate);
    if (!HasExtraCaption(1))
        AddExtraCaptions(1, 6);
    if (!HasExtraCaption(7))
        AddExtraCaptions(7, 8);
}

}  // namespace torvane

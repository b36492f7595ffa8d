/*
 * Chooses the reader for an import file by its extension and holds the helpers the readers share.
 * ImportTables and OpenImportSource take the same path: CheckFile refuses a missing, irregular or
 * oversized file, then KindOfImportFile picks the reader, and an unknown extension ends in one
 * common error. The readers come back here for column names, number text, error texts and the
 * choice of a table. A name listed by ImportTables can be passed on to OpenImportSource.
 */
#include "import/importfile.h"

#include <QFileInfo>

#include <charconv>
#include <cmath>

#include "import/importparts.h"

namespace torvane {

namespace importfiles {

// The count must not be negative, since the cast would turn it into a huge reservation. Zero gives
// no columns.
std::vector<ExportedColumn> NumberedColumns(int count) {
    std::vector<ExportedColumn> columns;
    columns.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
        columns.push_back({std::to_string(i), ColumnKind::Text});
    return columns;
}

std::string NumberText(double value) {
    // The bound keeps the cast within the range of long long, outside which it is undefined.
    // 13800138000.0 passes and gives "13800138000"; 1e18 does not and is written by to_chars.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e18)
        return std::to_string(static_cast<long long>(value));
    // The shortest form of a double takes at most 24 characters, so 32 are enough.
    char digits[32];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    return ec == std::errc() ? std::string(digits, end) : std::string();
}

Status Failure(const QString& path, const QString& reason) {
    return Status::Error(path, reason);
}

// Returns a position in names. The comparison is exact, case included, and the first match counts.
Result<int> PickTable(const QString& path, const QStringList& names, const QString& name) {
    if (names.isEmpty())
        return Failure(path, QStringLiteral("the file holds no worksheet or table"));
    if (name.isEmpty())
        return 0;
    const qsizetype index = names.indexOf(name);
    if (index < 0)
        return Failure(path, QStringLiteral("no worksheet or table is called \"%1\"").arg(name));
    return static_cast<int>(index);
}

}  // namespace importfiles

using namespace importfiles;

namespace {

// Refuses what is not a regular file of a size an import file has, before a reader opens it.
Status CheckFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return Failure(path, QStringLiteral("no such file"));
    if (!info.isFile())
        return Failure(path, QStringLiteral("not a regular file"));
    // A file of exactly 2 GiB still passes.
    if (info.size() > kImportFileSizeLimit)
        return Failure(path, QStringLiteral("larger than an import file can be (2 GiB)"));
    return Status::Ok();
}

Status UnknownKind(const QString& path) {
    return Failure(path, QStringLiteral("not a file that can be imported (.xls, .xlsx, .csv, .db, .mdb)"));
}

}  // namespace

ImportFileKind KindOfImportFile(const QString& path) {
    // Only the part after the last dot counts: "a.b.XLSX" is an .xlsx file.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xls"))
        return ImportFileKind::Xls;
    if (suffix == QLatin1String("xlsx"))
        return ImportFileKind::Xlsx;
    if (suffix == QLatin1String("csv"))
        return ImportFileKind::Csv;
    if (suffix == QLatin1String("db"))
        return ImportFileKind::Sqlite;
    if (suffix == QLatin1String("mdb"))
        return ImportFileKind::Mdb;
    return ImportFileKind::None;
}

Result<QStringList> ImportTables(const QString& path) {
    if (Status checked = CheckFile(path); !checked)
        return checked;
    switch (KindOfImportFile(path)) {
        case ImportFileKind::Xls:
            return XlsSheets(path);
        case ImportFileKind::Xlsx:
            return XlsxSheets(path);
        case ImportFileKind::Csv:
            // Everything before the last dot: "list.2020.csv" has the table "list.2020".
            return QStringList{QFileInfo(path).completeBaseName()};
        case ImportFileKind::Sqlite:
            return SqliteTables(path);
        case ImportFileKind::Mdb:
            return MdbTables(path);
        case ImportFileKind::None:
            break;
    }
    return UnknownKind(path);
}

Result<std::unique_ptr<RowSource>> OpenImportSource(const QString& path, const QString& table) {
    if (Status checked = CheckFile(path); !checked)
        return checked;
    switch (KindOfImportFile(path)) {
        case ImportFileKind::Xls:
            return OpenXls(path, table);
        case ImportFileKind::Xlsx:
            return OpenXlsx(path, table);
        case ImportFileKind::Csv:
            // Compares with the very name ImportTables gives, so that a name from its list is
            // accepted.
            if (!table.isEmpty() && table != QFileInfo(path).completeBaseName())
                return Failure(path, QStringLiteral("no worksheet or table is called \"%1\"").arg(table));
            return OpenCsv(path);
        case ImportFileKind::Sqlite:
            return OpenSqlite(path, table);
        case ImportFileKind::Mdb:
            return OpenMdb(path, table);
        case ImportFileKind::None:
            break;
    }
    return UnknownKind(path);
}

}  // namespace torvane

// What the fuzz targets of the import readers check, one target per file kind: the input is the
// file. Besides crashes: a file that opens lists at least one sheet, every row has one value per
// column, the columns are numbered from 1, text values are valid UTF-8, a second reading gives the
// same rows, and reading leaves the file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include "import/importfile.h"
#include "util/text.h"

#include "fuzz.h"

namespace torvane::fuzz {

// Rows read per reading: enough for every seed, few enough that a sheet claiming millions of rows
// does not stall the run.
inline constexpr int kMaxImportRows = 5000;

struct ImportReading {
    bool opened = false;
    std::vector<std::string> rows;  // each row's values, kinds and texts in one string
};

inline ImportReading ReadImportFile(const QString& path) {
    ImportReading reading;
    const Result<QStringList> tables = ImportTables(path);
    if (!tables)
        return reading;
    FUZZ_CHECK(!tables->isEmpty());
    Result<std::unique_ptr<RowSource>> source = OpenImportSource(path, tables->front());
    if (!source)
        return reading;
    reading.opened = true;
    const std::vector<ExportedColumn>& columns = (*source)->columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        FUZZ_CHECK(columns[i].name == std::to_string(i + 1));
    ExportRow row;
    while (static_cast<int>(reading.rows.size()) < kMaxImportRows) {
        const RowSource::Fetch fetched = (*source)->Next(row);
        if (fetched == RowSource::Fetch::Failed) {
            FUZZ_CHECK(!(*source)->error().empty());
            reading.rows.push_back("failed: " + (*source)->error());
            break;
        }
        if (fetched == RowSource::Fetch::End)
            break;
        FUZZ_CHECK(row.size() == columns.size());
        std::string flat;
        for (const ExportValue& value : row) {
            if (value.type == ExportValue::Type::Text)
                FUZZ_CHECK(IsValidUtf8(value.text));
            flat += static_cast<char>('0' + static_cast<int>(value.type));
            flat += value.type == ExportValue::Type::Text ? value.text : std::to_string(value.integer);
            flat += '\x1f';
        }
        reading.rows.push_back(std::move(flat));
    }
    return reading;
}

inline int CheckImportFile(const std::uint8_t* data, std::size_t size, const char* suffix) {
    // The readers take a path: the input goes to a file of this process.
    static const QString folder = [] {
        const QString name = QDir::temp().filePath(QStringLiteral("torvane-fuzz-%1").arg(getpid()));
        QDir().mkpath(name);
        return name;
    }();
    const QString path = folder + QStringLiteral("/input") + QLatin1String(suffix);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(bytes) == bytes.size());
    }
    const ImportReading first = ReadImportFile(path);
    const ImportReading second = ReadImportFile(path);
    FUZZ_CHECK(first.opened == second.opened && first.rows == second.rows);
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly) && file.readAll() == bytes);
    return 0;
}

}  // namespace torvane::fuzz

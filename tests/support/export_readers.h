// Independent readers of export files, for the tests that check what a writer wrote: FreeXL and
// (where Python has it) xlrd for .xls, with a reader of the compound document that holds its
// workbook stream; libzip and Qt's XML reader for .xlsx; an RFC 4180 reader for .csv. Link FreeXL
// and libzip (tests/CMakeLists.txt does so for every test named after the exports).
#pragma once

#include <freexl.h>
#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdint>
#include <set>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::testing {

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a reader found in a cell: its kind and its text (integers as digits).
struct ReadCell {
    enum Kind { Empty, Number, Text } kind = Empty;
    std::string text;
    bool operator==(const ReadCell&) const = default;
    friend void PrintTo(const ReadCell& cell, std::ostream* os) {
        *os << (cell.kind == Empty    ? "empty"
                : cell.kind == Number ? "number "
                                      : "text ")
            << '"' << cell.text << '"';
    }
};
using Grid = std::vector<std::vector<ReadCell>>;

inline ReadCell TextCell(std::string s) {
    return {ReadCell::Text, std::move(s)};
}
inline ReadCell NumberCell(std::string s) {
    return {ReadCell::Number, std::move(s)};
}

// The first worksheet of a .xls through FreeXL; an error code on failure.
inline std::optional<Grid> ReadXls(const QString& path, int* errorCode = nullptr) {
    const void* handle = nullptr;
    int rc = freexl_open(QFile::encodeName(path).constData(), &handle);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (rc == FREEXL_OK)
        rc = freexl_select_active_worksheet(handle, 0);
    if (rc == FREEXL_OK)
        rc = freexl_worksheet_dimensions(handle, &rows, &columns);
    Grid grid;
    for (unsigned int r = 0; rc == FREEXL_OK && r < rows; ++r) {
        std::vector<ReadCell>& row = grid.emplace_back();
        for (unsigned short c = 0; rc == FREEXL_OK && c < columns; ++c) {
            FreeXL_CellValue v;
            rc = freexl_get_cell_value(handle, r, c, &v);
            if (rc != FREEXL_OK)
                break;
            if (v.type == FREEXL_CELL_INT)
                row.push_back(NumberCell(std::to_string(v.value.int_value)));
            else if (v.type == FREEXL_CELL_DOUBLE)
                row.push_back(NumberCell(std::to_string(static_cast<long long>(v.value.double_value))));
            else if (v.type == FREEXL_CELL_TEXT || v.type == FREEXL_CELL_SST_TEXT)
                row.push_back(TextCell(v.value.text_value));
            else
                row.push_back({});
        }
    }
    freexl_close(handle);
    if (errorCode)
        *errorCode = rc;
    if (rc != FREEXL_OK)
        return std::nullopt;
    return grid;
}

// The interpreter of a Python that has xlrd (found when the build was configured), else empty.
inline QString XlrdPython() {
#ifdef TORVANE_XLRD_PYTHON
    return QStringLiteral(TORVANE_XLRD_PYTHON);
#else
    return {};
#endif
}

// The first worksheet of a .xls through xlrd; nullopt with why set when xlrd refuses the file.
inline std::optional<Grid> ReadXlsThroughXlrd(const QString& path, std::string* why = nullptr) {
    static const char kScript[] = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
rows = []
for r in range(sheet.nrows):
    row = []
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_TEXT:
            row.append(["text", cell.value])
        elif cell.ctype == xlrd.XL_CELL_NUMBER:
            row.append(["number", repr(cell.value)])
        else:
            row.append(["empty", ""])
    rows.append(row)
sys.stdout.write(json.dumps(rows))
)";
    QProcess python;
    python.start(XlrdPython(), {QStringLiteral("-c"), QString::fromLatin1(kScript), path});
    python.waitForFinished(600000);
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        if (why)
            *why = python.readAllStandardError().toStdString();
        return std::nullopt;
    }
    Grid grid;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        std::vector<ReadCell>& cells = grid.emplace_back();
        for (const QJsonValue& cell : row.toArray()) {
            const QString kind = cell.toArray().at(0).toString();
            const QString value = cell.toArray().at(1).toString();
            if (kind == QLatin1String("text"))
                cells.push_back(TextCell(value.toStdString()));
            else if (kind == QLatin1String("number"))  // "2.0": integers are what the writers write
                cells.push_back(NumberCell(std::to_string(std::llround(value.toDouble()))));
            else
                cells.push_back({});
        }
    }
    return grid;
}

// A stream of a compound document, followed through the allocation tables (the extension
// sectors of the table's index too) as a reader does. nullopt, with why set, when the
// container is inconsistent: a chain that leaves the file, loops, or does not fit the size.
struct CompoundStreamRead {
    QByteArray bytes;
    std::uint32_t fatSectors = 0;
    std::uint32_t difatSectors = 0;
};
inline std::optional<CompoundStreamRead> ReadCompoundStream(const QByteArray& file, const QString& name,
                                                            std::string* why) {
    auto u16 = [&](qsizetype at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(file[at]) |
                                          static_cast<unsigned char>(file[at + 1]) << 8);
    };
    auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
    auto fail = [&](const std::string& reason) {
        *why = reason;
        return std::nullopt;
    };
    if (file.size() < 512 || !file.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") || u16(30) != 9 ||
        u16(32) != 6)
        return fail("no compound document of 512-byte sectors");
    const qsizetype sectors = file.size() / 512 - 1;
    auto sectorAt = [&](std::uint32_t s) { return qsizetype{512} * (qsizetype{s} + 1); };
    CompoundStreamRead read;
    read.fatSectors = u32(44);
    read.difatSectors = u32(72);
    std::vector<std::uint32_t> fatSectors;
    for (int i = 0; i < 109 && fatSectors.size() < read.fatSectors; ++i)
        fatSectors.push_back(u32(76 + 4 * i));
    std::uint32_t difat = u32(68);
    for (std::uint32_t d = 0; d < read.difatSectors; ++d) {
        if (difat >= sectors)
            return fail("a DIFAT sector outside the file");
        for (int i = 0; i < 127 && fatSectors.size() < read.fatSectors; ++i)
            fatSectors.push_back(u32(sectorAt(difat) + 4 * i));
        difat = u32(sectorAt(difat) + 508);
    }
    if (fatSectors.size() != read.fatSectors)
        return fail("fewer FAT sectors listed than the header counts");
    std::vector<std::uint32_t> fat;
    for (std::uint32_t s : fatSectors) {
        if (s >= sectors)
            return fail("a FAT sector outside the file");
        for (int i = 0; i < 128; ++i)
            fat.push_back(u32(sectorAt(s) + 4 * i));
    }
    std::set<std::uint32_t> used;
    auto chain = [&](std::uint32_t start, std::optional<QByteArray>& out) {
        QByteArray bytes;
        for (std::uint32_t s = start; s != 0xFFFFFFFE;) {
            if (s >= sectors || s >= fat.size() || !used.insert(s).second)
                return;  // out of the file, or a sector of two chains (or of a loop)
            bytes += file.mid(sectorAt(s), 512);
            s = fat[s];
        }
        out = bytes;
    };
    std::optional<QByteArray> directory;
    chain(u32(48), directory);
    if (!directory)
        return fail("the directory's chain is broken");
    auto d32 = [&](qsizetype at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>((*directory)[at + i]);
        return v;
    };
    // Directory entries: a name of UTF-16 units, the type (5 root, 2 stream), the first sector
    // and the size (its lower 32 bits: a version 3 file).
    for (qsizetype e = 0; e + 128 <= directory->size(); e += 128) {
        const qsizetype nameUnits =
            std::max<qsizetype>(static_cast<unsigned char>((*directory)[e + 64]) / 2 - 1, 0);
        const QString entryName =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(directory->constData() + e), nameUnits);
        if ((*directory)[e + 66] != 2 || entryName != name)
            continue;
        const std::uint32_t start = d32(e + 116);
        const std::uint32_t size = d32(e + 120);
        std::optional<QByteArray> bytes;
        std::uint32_t unit = 512;
        if (size < u32(56)) {
            // In the mini stream (the root entry's chain), in 64-byte sectors chained by the
            // mini FAT.
            std::optional<QByteArray> mini;
            std::optional<QByteArray> miniFatBytes;
            chain(d32(116), mini);
            chain(u32(60), miniFatBytes);
            if (!mini || !miniFatBytes)
                return fail("the mini stream's chains are broken");
            QByteArray collected;
            std::set<std::uint32_t> seen;
            for (std::uint32_t m = start; m != 0xFFFFFFFE;) {
                if (qsizetype{m} * 64 + 64 > mini->size() || qsizetype{m} * 4 + 4 > miniFatBytes->size() ||
                    !seen.insert(m).second)
                    return fail("a mini sector outside the mini stream, or a loop");
                collected += mini->mid(qsizetype{m} * 64, 64);
                std::uint32_t next = 0;
                for (int i = 3; i >= 0; --i)
                    next = next << 8 | static_cast<unsigned char>((*miniFatBytes)[qsizetype{m} * 4 + i]);
                m = next;
            }
            bytes = collected;
            unit = 64;
        } else {
            chain(start, bytes);
        }
        if (!bytes ||
            static_cast<std::uint64_t>(bytes->size()) != (std::uint64_t{size} + unit - 1) / unit * unit)
            return fail("the stream's chain does not fit its size");
        read.bytes = bytes->left(static_cast<qsizetype>(size));
        return read;
    }
    return fail("no stream of that name");
}

// What is wrong with a zip file, or empty when nothing is: libzip opens it with its consistency
// check (ZIP_CHECKCONS: every local header agrees with its entry of the central directory in
// version, method, time, name, checksum and both sizes), and every entry reads to its end with the
// size and the checksum the directory gives.
inline std::string ZipProblem(const QString& path) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        std::string problem = "libzip refuses the file: " + std::string(zip_error_strerror(&e));
        zip_error_fini(&e);
        return problem;
    }
    std::string problem;
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < entries && problem.empty(); ++i) {
        zip_stat_t st;
        zip_file_t* file = zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) == 0
                               ? zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)
                               : nullptr;
        if (!file) {
            problem = "entry " + std::to_string(i) + ": " + zip_strerror(archive);
            break;
        }
        char buffer[65536];
        zip_uint64_t total = 0;
        zip_int64_t n;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
            total += static_cast<zip_uint64_t>(n);
        if (n < 0)  // a checksum that does not match the data shows here
            problem = std::string(st.name) + ": " + zip_file_strerror(file);
        else if (total != st.size)
            problem = std::string(st.name) + ": " + std::to_string(total) + " bytes instead of " +
                      std::to_string(st.size);
        zip_fclose(file);
    }
    zip_discard(archive);
    return problem;
}

// One entry of a zip file (read only from a file that passes libzip's consistency check).
inline std::optional<QByteArray> ZipEntry(const QString& path, const char* name) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return std::nullopt;
    std::optional<QByteArray> data;
    zip_stat_t st;
    if (zip_stat(archive, name, 0, &st) == 0) {
        if (zip_file_t* file = zip_fopen(archive, name, 0)) {
            QByteArray bytes(static_cast<qsizetype>(st.size), '\0');
            if (zip_fread(file, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size))
                data = bytes;
            zip_fclose(file);
        }
    }
    zip_discard(archive);
    return data;
}

// Text of a cell with its "_xHHHH_" escapes undone.
inline std::string Unescape(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool ok = false;
        if (text.mid(i, 2) == QLatin1String("_x") && i + 7 <= text.size() &&
            text[i + 6] == QLatin1Char('_')) {
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out.toStdString();
}

// Column index of a cell reference such as "AB12".
inline int ColumnOfRef(const QString& ref) {
    int column = 0;
    for (QChar ch : ref) {
        if (!ch.isLetter())
            break;
        column = column * 26 + (ch.toLatin1() - 'A' + 1);
    }
    return column - 1;
}

// The first worksheet of a .xlsx: its cells by reference, read from the XML.
inline std::optional<Grid> ReadXlsx(const QString& path) {
    std::vector<std::string> shared;
    if (const auto sst = ZipEntry(path, "xl/sharedStrings.xml")) {
        QXmlStreamReader xml(*sst);
        while (xml.readNextStartElement() || !xml.atEnd()) {
            if (xml.isStartElement() && xml.name() == QLatin1String("t"))
                shared.push_back(Unescape(xml.readElementText()));
            else
                xml.readNext();
        }
    }
    const auto sheet = ZipEntry(path, "xl/worksheets/sheet1.xml");
    if (!sheet)
        return std::nullopt;
    Grid grid;
    QXmlStreamReader xml(*sheet);
    int column = -1;
    QString type;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            const std::size_t r = xml.attributes().value(QLatin1String("r")).toUInt();
            grid.resize(std::max(grid.size(), r));
        } else if (xml.name() == QLatin1String("c")) {
            column = ColumnOfRef(xml.attributes().value(QLatin1String("r")).toString());
            type = xml.attributes().value(QLatin1String("t")).toString();
        } else if (xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t")) {
            const QString text = xml.readElementText();
            std::vector<ReadCell>& row = grid.back();
            row.resize(std::max(row.size(), static_cast<std::size_t>(column + 1)));
            if (type == QLatin1String("s"))
                row[column] = TextCell(shared.at(text.toUInt()));
            else if (type.isEmpty() || type == QLatin1String("n"))
                row[column] = NumberCell(text.toStdString());
            else
                row[column] = TextCell(Unescape(text));
        }
    }
    if (xml.hasError())
        return std::nullopt;
    return grid;
}

// RFC 4180: fields separated by commas, records by CR LF; a quoted field may hold commas, line
// breaks and doubled quotes.
inline std::optional<std::vector<std::vector<std::string>>> ParseCsv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            ++i;
            while (true) {
                if (i >= text.size())
                    return std::nullopt;  // unterminated quote
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        }
        while (i < text.size() && text[i] != ',' && text[i] != '\r') {
            if (text[i] == '"' || text[i] == '\n')
                return std::nullopt;  // a quote or bare line feed in an unquoted field
            field += text[i++];
        }
        if (i < text.size() && text[i] == ',') {
            record.push_back(std::move(field));
            field.clear();
            ++i;
            continue;
        }
        if (i + 1 >= text.size() || text[i + 1] != '\n')
            return std::nullopt;  // records end with CR LF
        record.push_back(std::move(field));
        field.clear();
        records.push_back(std::move(record));
        record.clear();
        i += 2;
    }
    return records;
}

}  // namespace torvane::testing

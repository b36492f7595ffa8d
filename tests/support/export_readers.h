// Independent readers of export files, for the tests that check what a writer wrote: FreeXL for
// .xls, libzip and Qt's XML reader for .xlsx, an RFC 4180 reader for .csv. Link FreeXL and libzip
// (tests/CMakeLists.txt does so for every test named after the exports).
#pragma once

#include <freexl.h>
#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QXmlStreamReader>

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

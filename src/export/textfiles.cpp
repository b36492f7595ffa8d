// The line-by-line exports: comma-separated and tab-separated files and the contact lists.
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/exportfile.h"
#include "export/outputfile.h"
#include "export/sheetfiles.h"
#include "store/company.h"
#include "util/strings.h"
#include "util/text.h"

namespace torvane {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Appends the text of one record to line; false when the record gives no line.
using LineFormat = std::function<bool(const ExportRow& row, std::string& line)>;

// text as a JSON string: quoted, with quotes, backslashes and control characters escaped; bytes
// that are no UTF-8 become U+FFFD, so that every line is valid UTF-8.
void AppendJsonString(std::string_view text, std::string& out) {
    std::string repaired;
    if (!QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8()) {
        repaired = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
        text = repaired;
    }
    out.push_back('"');
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                if (c < 0x20) {
                    static const char kHex[] = "0123456789abcdef";
                    out.append("\\u00");
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// Pulls every record into one file: the prologue, then the line of each record. With
// noFileWhenEmpty a file without a line is not written (NoRecords).
ExportResult WriteLines(RowSource& source, const QString& path, std::string_view prologue,
                        bool noFileWhenEmpty, const LineFormat& format, const ExportProgress& progress) {
    ExportResult result;
    OutputFile out;
    if (!out.Create(path)) {
        result.error = out.error();
        return result;
    }
    out.Write(prologue);
    const std::size_t columns = source.columns().size();
    ExportRow row;
    std::string line;
    while (true) {
        const RowSource::Fetch fetch = source.Next(row);
        if (fetch == RowSource::Fetch::End)
            break;
        if (fetch == RowSource::Fetch::Failed) {
            result.error = QStringLiteral("%1: %2").arg(path, QString::fromStdString(source.error()));
            return result;
        }
        if (row.size() != columns) {
            result.error = QStringLiteral("%1: a record has %2 values for %3 columns")
                               .arg(path)
                               .arg(row.size())
                               .arg(columns);
            return result;
        }
        line.clear();
        if (format(row, line)) {
            out.Write(line);
            ++result.written;
        }
        if (!out.ok()) {
            result.error = out.error();
            return result;
        }
        ++result.records;
        if (progress && progress(result.records) == ExportReply::Cancel) {
            result.status = ExportResult::Status::Cancelled;
            result.error = QStringLiteral("%1: cancelled").arg(path);
            return result;
        }
    }
    if (result.written == 0 && noFileWhenEmpty) {
        out.Discard();
        result.status = ExportResult::Status::NoRecords;
        return result;
    }
    if (!out.Commit(path)) {
        result.error = out.error();
        return result;
    }
    result.status = ExportResult::Status::Written;
    result.files << path;
    return result;
}

// Whether a field must be quoted: it holds a comma, a quote or a line break. One pass over the
// bytes (find_first_of would search the four characters for every byte).
bool NeedsQuotes(std::string_view field) {
    for (const char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

void AppendCsvField(std::string_view field, std::string& line) {
    if (!NeedsQuotes(field)) {
        line.append(field);
        return;
    }
    line.push_back('"');
    for (char c : field) {
        if (c == '"')
            line.push_back('"');
        line.push_back(c);
    }
    line.push_back('"');
}

// A value that a spreadsheet program would take for a formula: text (never a number) that starts
// with "=", "+", "-" or "@", or with a tab or a CR, which programs that trim blanks drop before
// they look. Records come from any web site, so such a value is written with a leading apostrophe:
// spreadsheet programs read the cell as text, the apostrophe shows that the value was changed,
// and it survives what a tab in front would not: import options that trim blanks, and files
// without quoting (the contact lists) that are opened tab-separated, where a tab in front would
// only move the formula into the next cell.
bool ReadAsFormula(const ExportValue& value) {
    if (value.type != ExportValue::Type::Text || value.text.empty())
        return false;
    switch (value.text.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return true;
        default:
            return false;
    }
}

// The text a value is written as where a spreadsheet program may open the file: as AsText, with
// an apostrophe before a value read as a formula.
std::string_view SpreadsheetText(const ExportValue& value, std::string& scratch) {
    if (!ReadAsFormula(value))
        return value.AsText(scratch);
    scratch.assign(1, '\'');
    scratch.append(value.text);
    return scratch;
}

// The text of a value in a tab-separated line: tabs and line breaks become spaces.
void AppendTextField(std::string_view field, std::string& line) {
    const std::size_t begin = line.size();
    line.append(field);
    for (std::size_t i = begin; i < line.size(); ++i) {
        if (line[i] == '\t' || line[i] == '\r' || line[i] == '\n')
            line[i] = ' ';
    }
}

int ColumnIndex(const std::vector<ExportedColumn>& columns, std::string_view name) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

bool HasText(const ExportValue& value) {
    return value.type == ExportValue::Type::Integer ||
           (value.type == ExportValue::Type::Text && !TrimBlanks(value.text).empty());
}

// A line template cut into pieces once: literal text, and the columns its tags name.
struct TemplatePiece {
    std::string literal;
    int column = -1;  // >= 0: the value of that column
};

std::vector<TemplatePiece> ParseTemplate(std::string_view text, const std::vector<ExportedColumn>& columns) {
    std::vector<TemplatePiece> pieces(1);
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            const std::size_t close = text.find('>', i + 1);
            if (close != std::string_view::npos) {
                const int column = ColumnIndex(columns, text.substr(i + 1, close - i - 1));
                if (column >= 0) {
                    pieces.push_back({{}, column});
                    pieces.push_back({});
                    i = close + 1;
                    continue;
                }
            }
        }
        pieces.back().literal.push_back(text[i]);
        ++i;
    }
    return pieces;
}

}  // namespace

ExportResult WriteCsv(RowSource& source, const QString& path, const ExportProgress& progress) {
    std::string prologue = "\xEF\xBB\xBF";
    const std::vector<ExportedColumn>& columns = source.columns();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c)
            prologue.push_back(',');
        AppendCsvField(HeadingOf(columns[c]), prologue);
    }
    prologue.append(kLineEnd);
    std::string scratch;
    return WriteLines(
        source, path, prologue, false,
        [&](const ExportRow& row, std::string& line) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (c)
                    line.push_back(',');
                AppendCsvField(SpreadsheetText(row[c], scratch), line);
            }
            line.append(kLineEnd);
            return true;
        },
        progress);
}

ExportResult WriteText(RowSource& source, const QString& path, const ExportProgress& progress) {
    std::string scratch;
    std::string utf8;
    return WriteLines(
        source, path, {}, false,
        [&](const ExportRow& row, std::string& line) {
            utf8.clear();
            for (const ExportValue& value : row) {
                AppendTextField(value.AsText(scratch), utf8);
                utf8.push_back('\t');
            }
            line = Utf8ToGbk(utf8);
            line.append(kLineEnd);
            return true;
        },
        progress);
}

ExportResult WriteJsonLines(RowSource& source, const QString& path, const ExportProgress& progress) {
    // The keys, written once: `"name":` for each column.
    std::vector<std::string> keys;
    for (const ExportedColumn& c : source.columns()) {
        std::string key;
        AppendJsonString(c.name, key);
        key.push_back(':');
        keys.push_back(std::move(key));
    }
    return WriteLines(
        source, path, {}, false,
        [&](const ExportRow& row, std::string& line) {
            line.push_back('{');
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (c)
                    line.push_back(',');
                line.append(keys[c]);
                const ExportValue& value = row[c];
                switch (value.type) {
                    case ExportValue::Type::Null:
                        line.append("null");
                        break;
                    case ExportValue::Type::Integer:
                        line.append(std::to_string(value.integer));
                        break;
                    case ExportValue::Type::Text:
                        AppendJsonString(value.text, line);
                        break;
                }
            }
            line.append("}\n");
            return true;
        },
        progress);
}

ExportResult ExportColumn(RowSource& source, std::string_view column, const QString& path,
                          const ExportProgress& progress) {
    const int index = ColumnIndex(source.columns(), column);
    if (index < 0) {
        ExportResult result;
        result.error =
            QStringLiteral("%1: the records have no column %2").arg(path, QString::fromUtf8(column));
        return result;
    }
    std::string scratch;
    return WriteLines(
        source, path, {}, true,
        [&](const ExportRow& row, std::string& line) {
            const ExportValue& value = row[static_cast<std::size_t>(index)];
            if (!HasText(value))
                return false;
            line = Utf8ToGbk(SpreadsheetText(value, scratch));
            line.append(kLineEnd);
            return true;
        },
        progress);
}

std::string ColumnTagTemplate(std::string_view lineTemplate) {
    std::string text(lineTemplate);
    for (const CompanyFieldInfo& info : CompanyFields()) {
        if (*info.exportCaption)
            text = ReplaceAll(text, "<" + std::string(info.exportCaption) + ">",
                              "<" + std::string(info.column) + ">");
    }
    return text;
}

std::string TemplateKeyColumn(std::string_view lineTemplate) {
    const std::string text = ColumnTagTemplate(lineTemplate);
    const std::size_t open = text.find('<');
    const std::size_t close = open == std::string::npos ? std::string::npos : text.find('>', open + 1);
    if (close == std::string::npos)
        return {};
    const std::string key = text.substr(open + 1, close - open - 1);
    // The contact columns of the export's field list, except the profile.
    const std::optional<CompanyField> field = FieldOfColumn(key);
    if (!field || key != FieldInfo(*field).column || !*FieldInfo(*field).exportCaption ||
        *field == CompanyField::Profile)
        return {};
    return key;
}

ExportResult ExportWithTemplate(RowSource& source, std::string_view lineTemplate, const QString& path,
                                const ExportProgress& progress) {
    const std::vector<ExportedColumn>& columns = source.columns();
    const int key = ColumnIndex(columns, TemplateKeyColumn(lineTemplate));
    if (key < 0) {
        ExportResult result;
        result.status = ExportResult::Status::NoKeyColumn;
        return result;
    }
    const std::vector<TemplatePiece> pieces = ParseTemplate(ColumnTagTemplate(lineTemplate), columns);
    std::string scratch;
    std::string utf8;
    return WriteLines(
        source, path, {}, true,
        [&](const ExportRow& row, std::string& line) {
            if (!HasText(row[static_cast<std::size_t>(key)]))
                return false;
            utf8.clear();
            for (const TemplatePiece& piece : pieces) {
                if (piece.column >= 0)
                    utf8.append(SpreadsheetText(row[static_cast<std::size_t>(piece.column)], scratch));
                else
                    utf8.append(piece.literal);
            }
            line = Utf8ToGbk(utf8);
            line.append(kLineEnd);
            return true;
        },
        progress);
}

}  // namespace torvane

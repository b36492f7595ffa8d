// The records an export writes, pulled one at a time from a source, so that an export of any size
// holds one record in memory. The store implements a source over its query; tests over a vector.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// How a column's values are written: integers as numbers; text and date/time values as text.
enum class ColumnKind { Text, Integer, DateTime };

// The kind of a column declared with this SQL type (as in the shipped schema): INTEGER → Integer,
// TIMESTAMP, DATETIME, DATE and TIME → DateTime, anything else → Text; compared without case.
ColumnKind KindOfDeclaredType(std::string_view declaredType);

// One exported column: the cominfo column name (as the headings and the template tags know it)
// and its kind.
struct ExportedColumn {
    std::string name;
    ColumnKind kind = ColumnKind::Text;
    // The spreadsheet's heading of the column when it is not the column's heading caption (the
    // query tool heads its columns with its own captions).
    std::string heading;
};

// One value of a record: null, an integer or UTF-8 text. A row keeps its values from record to
// record, so that their text buffers are reused.
struct ExportValue {
    enum class Type : unsigned char { Null, Integer, Text };
    Type type = Type::Null;
    long long integer = 0;
    std::string text;

    void SetNull() { type = Type::Null; }
    void SetInteger(long long value) {
        type = Type::Integer;
        integer = value;
    }
    void SetText(std::string_view value) {
        type = Type::Text;
        text.assign(value);
    }
    // The value as text: empty for null, decimal digits for an integer.
    std::string_view AsText(std::string& scratch) const;
};
using ExportRow = std::vector<ExportValue>;

class RowSource {
public:
    enum class Fetch { Row, End, Failed };

    virtual ~RowSource() = default;
    // The columns of every row, in order; the same for the source's whole life.
    virtual const std::vector<ExportedColumn>& columns() const = 0;
    // Fills row with the next record, one value per column (Row); End after the last record;
    // Failed when the records cannot be read, with the reason in error().
    virtual Fetch Next(ExportRow& row) = 0;
    virtual std::string error() const = 0;
};

}  // namespace torvane

// Number parsing, elapsed-time text and column types.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace torvane {

// Keeps only the ASCII digits of text and reads them as an integer ("共 1,234 条" gives 1234); 1 when
// no digit remains or the number does not fit in an int.
int DigitsToInt(std::string_view text);

// The integer value of text (optional sign, decimal digits, blanks around allowed); -1 when text is not
// an integer that fits in an int.
int StrToIntOrMinus1(std::string_view text);

// True when every character is an ASCII digit (true for an empty text).
bool IsDigits(std::string_view text);

// Time from start to now as hours ":" minutes ":" seconds without leading zeros ("0:5:7").
std::string ElapsedText(std::chrono::steady_clock::time_point start);
std::string ElapsedText(std::chrono::seconds elapsed);
std::string ElapsedText(std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point now);

// Kinds of the fields of a data set, as far as a created table's column type depends on them.
enum class FieldKind {
    String,
    SmallInt,
    Integer,
    Word,
    Bytes,
    Float,
    Currency,
    Bcd,
    AutoInc,
    Memo,
    Other,
};

// Column type for a table created from a data set: small-integer, integer, word and byte-array fields
// "INT"; float, currency and BCD "FLOAT"; auto-increment "counter"; memo "MEMO"; any other
// "CHAR(size)".
std::string SqlTypeName(FieldKind kind, int size);

}  // namespace torvane

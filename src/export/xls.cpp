// The .xls writer. Each file is a compound document whose stream "Book" holds a BIFF5 workbook:
// a globals part (BOF, CODEPAGE 936, one BOUNDSHEET, EOF) and one worksheet whose records are
// BOF, CODEPAGE, the header row of LABELs, one cell record per value and EOF. The CODEPAGE
// record tells every reader that LABEL text is GBK, whatever the reading machine's locale.
#include <cstdint>
#include <cstring>
#include <string>

#include "export/compoundfile.h"
#include "export/exportfile.h"
#include "export/sheetfiles.h"
#include "util/text.h"

namespace torvane {
namespace {

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kRk = 0x027E;

constexpr std::uint16_t kGbkCodePage = 936;
constexpr std::uint16_t kBlankXf = 23;
constexpr std::size_t kMaxLabelBytes = 254;
constexpr int kMaxColumns = 256;
// An RK number holds a 30-bit signed integer.
constexpr long long kRkMin = -(1LL << 29);
constexpr long long kRkMax = (1LL << 29) - 1;
constexpr char kSheetName[] = "Sheet1";

void Put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutRecordHead(std::string& out, std::uint16_t type, std::uint16_t length) {
    Put16(out, type);
    Put16(out, length);
}

// The fixed part of a cell record, put together before it is appended in one piece: a million
// records hold tens of millions of cells.
class CellRecord {
public:
    CellRecord(std::uint16_t type, std::uint16_t length, std::uint16_t row, std::uint16_t column) {
        Add16(type);
        Add16(length);
        Add16(row);
        Add16(column);
    }
    void Add16(std::uint16_t v) {
        bytes_[size_++] = static_cast<char>(v & 0xFF);
        bytes_[size_++] = static_cast<char>(v >> 8);
    }
    void Add32(std::uint32_t v) {
        Add16(static_cast<std::uint16_t>(v & 0xFFFF));
        Add16(static_cast<std::uint16_t>(v >> 16));
    }
    void AppendTo(std::string& out) const { out.append(bytes_, size_); }

private:
    char bytes_[20];
    std::size_t size_ = 0;
};

// The GBK bytes of a text, cut to at most 254 bytes before a character that would cross the
// limit. In code page 936 a byte from 0x81 up leads a two-byte character.
void LabelBytes(std::string_view utf8, std::string& out) {
    Utf8ToCp936Into(utf8, out);
    if (out.size() <= kMaxLabelBytes)
        return;
    std::size_t cut = 0;
    while (cut < out.size()) {
        const std::size_t width = static_cast<unsigned char>(out[cut]) >= 0x81 ? 2 : 1;
        if (cut + width > kMaxLabelBytes)
            break;
        cut += width;
    }
    out.resize(cut);
}

class XlsFile : public SheetFile {
public:
    explicit XlsFile(const QString& target) : book_(out_, "Book") { out_.Create(target); }

    OutputFile& output() override { return out_; }

    void Start(const std::vector<ExportedColumn>& columns) override {
        if (columns.size() > static_cast<std::size_t>(kMaxColumns)) {
            out_.Fail(QStringLiteral("a worksheet holds at most %1 columns, not %2")
                          .arg(kMaxColumns)
                          .arg(columns.size()));
            return;
        }
        columns_ = &columns;
        // Globals: the sheet's BOUNDSHEET record points at the worksheet's BOF, which follows the
        // globals' EOF.
        std::string globals;
        PutRecordHead(globals, kBof, 8);
        Put16(globals, 0x0500);  // BIFF5
        Put16(globals, 0x0005);  // workbook globals
        Put16(globals, 0);
        Put16(globals, 0);
        PutCodePage(globals);
        const std::uint16_t nameLength = sizeof(kSheetName) - 1;
        const std::uint32_t sheetOffset = static_cast<std::uint32_t>(globals.size()) + 4 + 7 + nameLength + 4;
        PutRecordHead(globals, kBoundSheet, static_cast<std::uint16_t>(7 + nameLength));
        Put32(globals, sheetOffset);
        globals.push_back('\0');  // visible
        globals.push_back('\0');  // worksheet
        globals.push_back(static_cast<char>(nameLength));
        globals.append(kSheetName, nameLength);
        PutRecordHead(globals, kEof, 0);
        book_.Append(globals);

        rec_.clear();
        PutRecordHead(rec_, kBof, 8);
        Put16(rec_, 0x0000);
        Put16(rec_, 0x0010);  // worksheet
        Put16(rec_, 0x0000);
        Put16(rec_, 0x0000);
        PutCodePage(rec_);
        for (std::size_t c = 0; c < columns.size(); ++c)
            PutLabel(0, static_cast<std::uint16_t>(c), HeadingOf(columns[c]));
        book_.Append(rec_);
    }

    void AddRow(std::uint32_t row, const ExportRow& values) override {
        rec_.clear();
        const auto r = static_cast<std::uint16_t>(row);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto c = static_cast<std::uint16_t>(i);
            const ExportValue& value = values[i];
            long long number = 0;
            if (value.type == ExportValue::Type::Null) {
                CellRecord blank(kBlank, 6, r, c);
                blank.Add16(kBlankXf);
                blank.AppendTo(rec_);
            } else if (CellInteger((*columns_)[i], value, &number)) {
                PutNumber(r, c, number);
            } else {
                PutLabel(r, c, value.AsText(scratch_));
            }
        }
        book_.Append(rec_);
    }

    void Finish() override {
        rec_.clear();
        PutRecordHead(rec_, kEof, 0);
        book_.Append(rec_);
        if (book_.Finish())
            out_.Close();
    }

private:
    static void PutCodePage(std::string& out) {
        PutRecordHead(out, kCodePage, 2);
        Put16(out, kGbkCodePage);
    }

    void PutLabel(std::uint16_t row, std::uint16_t column, std::string_view utf8) {
        LabelBytes(utf8, gbk_);
        const auto n = static_cast<std::uint16_t>(gbk_.size());
        CellRecord label(kLabel, static_cast<std::uint16_t>(8 + n), row, column);
        label.Add16(0);
        label.Add16(n);
        label.AppendTo(rec_);
        rec_.append(gbk_);
    }

    // An RK record where the integer fits its 30 bits, else a NUMBER record.
    void PutNumber(std::uint16_t row, std::uint16_t column, long long value) {
        if (value >= kRkMin && value <= kRkMax) {
            CellRecord rk(kRk, 10, row, column);
            rk.Add16(0);
            rk.Add32(static_cast<std::uint32_t>(value * 4 + 2));
            rk.AppendTo(rec_);
            return;
        }
        CellRecord number(kNumber, 14, row, column);
        number.Add16(0);
        const double d = static_cast<double>(value);
        std::uint64_t bits;
        static_assert(sizeof bits == sizeof d);
        std::memcpy(&bits, &d, sizeof d);
        number.Add32(static_cast<std::uint32_t>(bits));
        number.Add32(static_cast<std::uint32_t>(bits >> 32));
        number.AppendTo(rec_);
    }

    OutputFile out_;
    CompoundFileWriter book_;
    const std::vector<ExportedColumn>* columns_ = nullptr;
    std::string rec_;
    std::string gbk_;
    std::string scratch_;
};

}  // namespace

ExportResult WriteXls(RowSource& source, const QString& path, const ExportProgress& progress) {
    return WriteSheetFiles(
        source, path, kXlsRecordsPerFile,
        [](const QString& target) { return std::make_unique<XlsFile>(target); }, progress);
}

}  // namespace torvane

// The .xls writer: BIFF8 workbooks (the Excel 97–2003 format), each in a compound document
// whose stream "Workbook" holds the workbook globals and one worksheet.
//
// Every text lives in the globals' shared string table (SST), as UTF-16 (or one byte a
// character when no character needs more), and a worksheet cell names it by its number. The
// table must precede the worksheet in the stream, but it is only complete after the last record,
// so the two grow at the same time as two sections of the stream (CompoundFileWriter), each
// written to the file as it comes. For the worksheet to start on a sector boundary of the stream,
// the table ends with one string no cell names, as long as the alignment needs.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "export/compoundfile.h"
#include "export/exportfile.h"
#include "export/sheetfiles.h"
#include "util/littleendian.h"
#include "util/text.h"

namespace torvane {
namespace {

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kRk = 0x027E;

constexpr int kGlobals = 0;  // the stream's sections
constexpr int kSheet = 1;

constexpr std::uint16_t kUtf16CodePage = 1200;
constexpr int kStyleXfs = 15;                 // the fifteen style formats every workbook has
constexpr std::uint16_t kCellXf = kStyleXfs;  // the one cell format: General, font 0
constexpr std::size_t kMaxRecordData = 8224;
constexpr std::size_t kMaxCellUnits = 32767;  // UTF-16 units a cell's text holds
constexpr int kMaxColumns = 256;
// An RK number holds a 30-bit signed integer.
constexpr long long kRkMin = -(1LL << 29);
constexpr long long kRkMax = (1LL << 29) - 1;
constexpr char kSheetName[] = "Sheet1";
constexpr char16_t kFontName[] = u"宋体";
constexpr std::uint8_t kGb2312CharSet = 134;
// Offsets in the worksheet section: its BOF record (4 + 16 bytes), then DIMENSIONS.
constexpr std::uint64_t kDimensionsData = 4 + 16 + 4;
// Texts up to this size are looked up in the table of recent texts, so that a repeated value
// (a contact person, a date, the same profile) is stored once.
constexpr std::size_t kRecentTexts = 1 << 16;
constexpr std::size_t kMaxRecentTextBytes = 512;
// The table's lookup index (EXTSST) names where every so many strings start; at most this many.
constexpr std::uint32_t kMaxBuckets = 128;
constexpr std::uint32_t kOffsetEvery = 8;  // the fewest strings a bucket holds

void PutRecordHead(std::string& out, std::uint16_t type, std::uint16_t length) {
    Put16(out, type);
    Put16(out, length);
}
std::string Le32(std::uint32_t v) {
    std::string out;
    Put32(out, v);
    return out;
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
        Add16(kCellXf);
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

// A cell's text as the table stores it: one byte a character when every character is below
// U+0100, else UTF-16 units; at most 32767 units, cut on a whole character.
struct CellText {
    bool wide = false;
    std::string_view narrow;  // !wide: one byte a character
    std::u16string_view units;
    bool cut = false;

    std::size_t length() const { return wide ? units.size() : narrow.size(); }
};

class CellTextEncoder {
public:
    CellText Encode(std::string_view utf8) {
        CellText text;
        if (IsAscii(utf8)) {
            text.cut = utf8.size() > kMaxCellUnits;
            text.narrow = utf8.substr(0, kMaxCellUnits);
            return text;
        }
        text.cut = !Utf8ToUtf16Into(utf8, kMaxCellUnits, units_);
        char16_t highest = 0;
        for (char16_t u : units_)
            highest = std::max(highest, u);
        if (highest > 0xFF) {
            text.wide = true;
            text.units = units_;
            return text;
        }
        narrow_.assign(units_.begin(), units_.end());
        text.narrow = narrow_;
        return text;
    }

private:
    static bool IsAscii(std::string_view s) {
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ull)
                return false;
        }
        for (; i < s.size(); ++i) {
            if (static_cast<unsigned char>(s[i]) >= 0x80)
                return false;
        }
        return true;
    }

    std::u16string units_;
    std::string narrow_;
};

// The shared string table: an SST record and as many CONTINUE records as its strings need, each
// holding at most 8224 bytes, appended to the globals section as each record fills. A string's
// header (length and option flags) never leaves its record; where its characters go on in the
// next record, that record starts with the option flags again, and UTF-16 text is never split
// between the two halves of a surrogate pair.
class SharedStringTable {
public:
    explicit SharedStringTable(CompoundFileWriter& book) : book_(book), recent_(kRecentTexts) {}

    // Opens the table at the end of the globals written so far.
    void Start() {
        start_ = book_.sectionSize(kGlobals);
        recordStart_ = start_;
        record_.assign(8, '\0');  // the string counts, known at the end
    }

    // The number of the string holding the text; cut tells whether the text was cut to fit.
    std::uint32_t Add(std::string_view utf8, bool* cut) {
        ++references_;
        const bool remembered = utf8.size() <= kMaxRecentTextBytes;
        Recent* slot = nullptr;
        if (remembered) {
            slot = &recent_[std::hash<std::string_view>()(utf8) & (kRecentTexts - 1)];
            if (slot->used && slot->text == utf8) {
                *cut = false;
                return slot->index;
            }
        }
        const CellText text = encoder_.Encode(utf8);
        *cut = text.cut;
        const std::uint32_t index = Store(text);
        if (slot) {
            slot->used = true;
            slot->text.assign(utf8);
            slot->index = index;
        }
        return index;
    }

    // Ends the table, then writes its lookup index (EXTSST) and the globals' EOF, such that the
    // globals section ends on a sector boundary.
    void Finish() {
        // One more string, named by no cell, makes the alignment: its length follows from the
        // size of what comes after it, which follows from the number of strings.
        const std::uint32_t strings = unique_ + 1;
        std::uint32_t perBucket = (strings + kMaxBuckets - 1) / kMaxBuckets;
        perBucket = std::max(kOffsetEvery, (perBucket + kOffsetEvery - 1) / kOffsetEvery * kOffsetEvery);
        const std::uint32_t buckets = (strings + perBucket - 1) / perBucket;
        const std::uint64_t tail = 4 + 2 + 8 * std::uint64_t{buckets} + 4;  // EXTSST, EOF
        constexpr std::size_t kSector = CompoundFileWriter::kSectorSize;
        if (kMaxRecordData - record_.size() < 3 + kSector)
            CloseRecord();
        const std::uint64_t end = recordStart_ + 4 + record_.size() + tail;
        std::size_t padding = (kSector - end % kSector) % kSector;
        if (padding < 4)  // the string's header and at least one character: readers drop empty ones
            padding += kSector;
        CellText filler;
        spaces_.assign(padding - 3, ' ');
        filler.narrow = spaces_;
        Store(filler);
        CloseRecord();

        std::string rec;
        PutRecordHead(rec, kExtSst, static_cast<std::uint16_t>(2 + 8 * buckets));
        Put16(rec, static_cast<std::uint16_t>(perBucket));
        for (std::uint32_t b = 0; b < buckets; ++b) {
            const Offset& at = offsets_[b * perBucket / kOffsetEvery];
            Put32(rec, at.stream);
            Put16(rec, at.inRecord);
            Put16(rec, 0);
        }
        PutRecordHead(rec, kEof, 0);
        book_.Append(kGlobals, rec);
        book_.Overwrite(kGlobals, start_ + 4, Le32(references_) + Le32(unique_));
        // A finished file waits for its name beside the next ones: it keeps no texts.
        std::vector<Recent>().swap(recent_);
        std::vector<Offset>().swap(offsets_);
    }

private:
    struct Recent {
        bool used = false;
        std::string text;
        std::uint32_t index = 0;
    };
    // Where a string starts: in the stream, and from the start of its record.
    struct Offset {
        std::uint32_t stream;
        std::uint16_t inRecord;
    };

    std::uint32_t Store(const CellText& text) {
        const std::size_t unit = text.wide ? 2 : 1;
        const char flags = text.wide ? '\1' : '\0';
        std::size_t length = text.length();
        // The header and the first character (a whole surrogate pair) share a record. A string
        // that two records hold starts a record of its own where it would run into a third:
        // FreeXL follows a string into the next record, but not beyond.
        const std::size_t room = kMaxRecordData - record_.size();
        const std::size_t bytes = 3 + length * unit;
        if (room < 3 + (length ? 2 * unit : 0) ||
            (bytes > room && bytes <= 2 * kMaxRecordData - 8 && bytes > room + kMaxRecordData - 8))
            CloseRecord();
        if (unique_ % kOffsetEvery == 0)
            offsets_.push_back({static_cast<std::uint32_t>(recordStart_ + 4 + record_.size()),
                                static_cast<std::uint16_t>(4 + record_.size())});
        Put16(record_, static_cast<std::uint16_t>(length));
        record_.push_back(flags);
        std::size_t done = 0;
        while (true) {
            std::size_t take = std::min(length - done, (kMaxRecordData - record_.size()) / unit);
            if (text.wide && take < length - done && take > 0 && IsHighSurrogate(text.units[done + take - 1]))
                --take;
            if (text.wide)
                AppendUnits(text.units.substr(done, take));
            else
                record_.append(text.narrow.substr(done, take));
            done += take;
            if (done == length)
                break;
            CloseRecord();
            record_.push_back(flags);
        }
        return unique_++;
    }

    static bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

    void AppendUnits(std::u16string_view units) {
        const std::size_t at = record_.size();
        record_.resize(at + 2 * units.size());
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(record_.data() + at, units.data(), 2 * units.size());
        } else {
            for (std::size_t i = 0; i < units.size(); ++i) {
                record_[at + 2 * i] = static_cast<char>(units[i] & 0xFF);
                record_[at + 2 * i + 1] = static_cast<char>(units[i] >> 8);
            }
        }
    }

    void CloseRecord() {
        std::string head;
        PutRecordHead(head, recordStart_ == start_ ? kSst : kContinue,
                      static_cast<std::uint16_t>(record_.size()));
        book_.Append(kGlobals, head);
        book_.Append(kGlobals, record_);
        recordStart_ = book_.sectionSize(kGlobals);
        record_.clear();
    }

    CompoundFileWriter& book_;
    std::vector<Recent> recent_;
    CellTextEncoder encoder_;
    std::uint64_t start_ = 0;        // the SST record's offset in the globals
    std::uint64_t recordStart_ = 0;  // the offset the record being filled will have
    std::string record_;             // its data
    std::uint32_t references_ = 0;
    std::uint32_t unique_ = 0;
    std::vector<Offset> offsets_;  // of every kOffsetEvery-th string
    std::string spaces_;
};

class XlsFile : public SheetFile {
public:
    explicit XlsFile(const QString& target) : book_(out_, "Workbook", 2), strings_(book_) {
        out_.Create(target);
    }

    OutputFile& output() override { return out_; }

    void Start(const std::vector<ExportedColumn>& columns) override {
        if (columns.size() > static_cast<std::size_t>(kMaxColumns)) {
            out_.Fail(QStringLiteral("a worksheet holds at most %1 columns, not %2")
                          .arg(kMaxColumns)
                          .arg(columns.size()));
            return;
        }
        columns_ = &columns;
        std::string globals;
        PutBof(globals, 0x0005);  // workbook globals
        PutRecordHead(globals, kCodePage, 2);
        Put16(globals, kUtf16CodePage);
        PutWindow1(globals);
        PutFont(globals);
        for (int i = 0; i < kStyleXfs; ++i)
            PutXf(globals, true);
        PutXf(globals, false);
        PutRecordHead(globals, kStyle, 4);
        Put16(globals, 0x8000);  // built-in style of XF 0: "Normal"
        globals.push_back('\0');
        globals.push_back(static_cast<char>(0xFF));
        const std::uint16_t nameLength = sizeof(kSheetName) - 1;
        PutRecordHead(globals, kBoundSheet, static_cast<std::uint16_t>(8 + nameLength));
        sheetOffsetAt_ = globals.size();
        Put32(globals, 0);        // the worksheet's offset in the stream, known at the end
        globals.push_back('\0');  // visible
        globals.push_back('\0');  // worksheet
        globals.push_back(static_cast<char>(nameLength));
        globals.push_back('\0');  // one byte a character
        globals.append(kSheetName, nameLength);
        book_.Append(kGlobals, globals);
        strings_.Start();

        rec_.clear();
        PutBof(rec_, 0x0010);  // worksheet
        PutRecordHead(rec_, kDimensions, 14);
        rec_.append(14, '\0');  // the rows and columns used, known at the end
        PutRecordHead(rec_, kWindow2, 18);
        Put16(rec_, 0x06B6);  // grid lines, headings, zeros, default grid colour, outline, selected
        Put16(rec_, 0);       // the first row and column shown
        Put16(rec_, 0);
        Put16(rec_, 0x40);      // grid colour: the window text colour
        rec_.append(10, '\0');  // zoom factors: the defaults
        for (std::size_t c = 0; c < columns.size(); ++c) {
            bool cut = false;
            PutLabel(0, static_cast<std::uint16_t>(c), HeadingOf(columns[c]), &cut);
        }
        book_.Append(kSheet, rec_);
    }

    void AddRow(std::uint32_t row, const ExportRow& values) override {
        rec_.clear();
        cutColumns_.clear();
        rows_ = row + 1;
        const auto r = static_cast<std::uint16_t>(row);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto c = static_cast<std::uint16_t>(i);
            const ExportValue& value = values[i];
            long long number = 0;
            if (value.type == ExportValue::Type::Null) {
                CellRecord(kBlank, 6, r, c).AppendTo(rec_);
            } else if (CellInteger((*columns_)[i], value, &number)) {
                PutNumber(r, c, number);
            } else {
                bool cut = false;
                PutLabel(r, c, value.AsText(scratch_), &cut);
                if (cut)
                    cutColumns_.push_back(i);
            }
        }
        book_.Append(kSheet, rec_);
    }

    void Finish() override {
        strings_.Finish();
        rec_.clear();
        PutRecordHead(rec_, kEof, 0);
        book_.Append(kSheet, rec_);
        book_.Overwrite(kGlobals, sheetOffsetAt_,
                        Le32(static_cast<std::uint32_t>(book_.sectionSize(kGlobals))));
        std::string dimensions = Le32(0) + Le32(rows_);
        Put16(dimensions, 0);
        Put16(dimensions, static_cast<std::uint16_t>(columns_ ? columns_->size() : 0));
        book_.Overwrite(kSheet, kDimensionsData, dimensions);
        if (book_.Finish())
            out_.Close();
    }

private:
    static void PutBof(std::string& out, std::uint16_t kind) {
        PutRecordHead(out, kBof, 16);
        Put16(out, 0x0600);  // BIFF8
        Put16(out, kind);
        Put16(out, 0x0DBB);  // build and year of the version that wrote the format
        Put16(out, 0x07CC);
        Put32(out, 0);       // file history
        Put32(out, 0x0006);  // lowest version that reads the file: BIFF8
    }

    static void PutWindow1(std::string& out) {
        PutRecordHead(out, kWindow1, 18);
        Put16(out, 0);  // position and size of the window, in twips
        Put16(out, 0);
        Put16(out, 0x4000);
        Put16(out, 0x2000);
        Put16(out, 0x0038);  // horizontal and vertical scroll bars, sheet tabs
        Put16(out, 0);       // the active sheet
        Put16(out, 0);       // the first sheet tab shown
        Put16(out, 1);       // sheets selected
        Put16(out, 600);     // width of the tab bar, in thousandths of the window
    }

    static void PutFont(std::string& out) {
        const auto nameLength = static_cast<std::uint8_t>(std::size(kFontName) - 1);
        PutRecordHead(out, kFont, static_cast<std::uint16_t>(16 + 2 * nameLength));
        Put16(out, 240);      // 12 points, in twentieths
        Put16(out, 0);        // plain
        Put16(out, 0x7FFF);   // the window text colour
        Put16(out, 400);      // normal weight
        Put16(out, 0);        // no super- or subscript
        out.push_back('\0');  // no underline
        out.push_back('\0');  // family
        out.push_back(static_cast<char>(kGb2312CharSet));
        out.push_back('\0');
        out.push_back(static_cast<char>(nameLength));
        out.push_back('\1');  // UTF-16
        for (std::size_t i = 0; i < nameLength; ++i)
            Put16(out, static_cast<std::uint16_t>(kFontName[i]));
    }

    // A style format (the fifteen every workbook starts with) or the cell format: font 0,
    // number format General, aligned to the bottom.
    static void PutXf(std::string& out, bool style) {
        PutRecordHead(out, kXf, 20);
        Put16(out, 0);                        // font
        Put16(out, 0);                        // number format
        Put16(out, style ? 0xFFF5 : 0x0001);  // locked; a style, or a cell of style XF 0
        out.push_back(0x20);                  // bottom aligned
        out.push_back('\0');
        out.push_back('\0');
        out.push_back(style ? static_cast<char>(0xF4) : '\0');  // the attributes a style leaves to its cells
        Put32(out, 0);                                          // no borders
        Put32(out, 0);
        Put16(out, 0x20C0);  // pattern colours: the window's foreground and background
    }

    // A text cell: LABELSST naming the text's string in the table; an empty text is an empty
    // cell (BLANK), as null is: FreeXL refuses a string of no characters in the table or a cell.
    void PutLabel(std::uint16_t row, std::uint16_t column, std::string_view utf8, bool* cut) {
        if (utf8.empty()) {
            CellRecord(kBlank, 6, row, column).AppendTo(rec_);
            return;
        }
        CellRecord label(kLabelSst, 10, row, column);
        label.Add32(strings_.Add(utf8, cut));
        label.AppendTo(rec_);
    }

    // An RK record where the integer fits its 30 bits, else a NUMBER record.
    void PutNumber(std::uint16_t row, std::uint16_t column, long long value) {
        if (value >= kRkMin && value <= kRkMax) {
            CellRecord rk(kRk, 10, row, column);
            rk.Add32(static_cast<std::uint32_t>(value * 4 + 2));
            rk.AppendTo(rec_);
            return;
        }
        CellRecord number(kNumber, 14, row, column);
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
    SharedStringTable strings_;
    const std::vector<ExportedColumn>* columns_ = nullptr;
    std::size_t sheetOffsetAt_ = 0;  // of the BOUNDSHEET's stream offset, in the globals
    std::uint32_t rows_ = 1;
    std::string rec_;
    std::string scratch_;
};

}  // namespace

ExportResult WriteXls(RowSource& source, const QString& path, const ExportProgress& progress) {
    return WriteSheetFiles(
        source, path, kXlsRecordsPerFile,
        [](const QString& target) { return std::make_unique<XlsFile>(target); }, progress);
}

}  // namespace torvane

// The .xlsx writer: the worksheet's XML is built row by row and streamed through deflate into the
// file's zip container, so memory stays flat however many records there are. Cells hold inline
// strings and numbers; the workbook's other parts are small and fixed.
#include <QDateTime>

#include <array>
#include <cctype>
#include <charconv>
#include <string>

#include "export/exportfile.h"
#include "export/sheetfiles.h"
#include "export/zipwriter.h"
#include "util/text.h"

namespace torvane {
namespace {

// The longest text a cell holds, in characters, and the most columns a worksheet has.
constexpr std::size_t kMaxCellCharacters = 32767;
constexpr std::size_t kMaxColumns = 16384;
// Fast deflate: the worksheet's XML is repetitive, and the export's time goes to compressing it.
constexpr int kCompressionLevel = 1;

// An XML declaration is valid at the very start of a document and nowhere else, so the part
// builders below put it before anything else.
constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                             "\n";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The part names here are the entry names the XlsxFile constructor gives the zip, with a slash in
// front. Renaming or adding an entry means changing this list too, along with the relationship
// that points to it. The relationship parts need no override, as the default for "rels" covers
// them.
std::string ContentTypes() {
    return std::string(kXmlDeclaration) +
           R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
           R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
           R"(<Default Extension="xml" ContentType="application/xml"/>)"
           R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
           R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
           R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
           R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
           R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
           R"(</Types>)";
}

// Where a reader starts: it follows rId1 to the workbook, whose own relationships lead to the
// worksheet and styles. Targets are relative to the package root.
std::string PackageRelationships() {
    return std::string(kXmlDeclaration) +
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
           R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
           R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
           R"(</Relationships>)";
}

std::string AppProperties() {
    return std::string(kXmlDeclaration) +
           R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" )"
           R"(xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)"
           R"(<Application>Torvane</Application></Properties>)";
}

std::string CoreProperties() {
    // The time must be taken in UTC, because the "Z" in the pattern is literal text that declares
    // it so. It is read once, so that the created and modified times agree.
    const std::string now =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
    return std::string(kXmlDeclaration) +
           R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
           R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
           R"(xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
           R"(<dcterms:created xsi:type="dcterms:W3CDTF">)" +
           now + R"(</dcterms:created><dcterms:modified xsi:type="dcterms:W3CDTF">)" + now +
           R"(</dcterms:modified></cp:coreProperties>)";
}

// The sheet's r:id must match the Id of the worksheet in WorkbookRelationships; the reader finds
// the sheet's part through it, not by its name.
std::string Workbook() {
    return std::string(kXmlDeclaration) + R"(<workbook xmlns=")" + std::string(kMainNs) + R"(" xmlns:r=")" +
           std::string(kRelNs) +
           R"("><bookViews><workbookView/></bookViews>)"
           R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
}

// Targets are relative to the folder of the workbook part, so "worksheets/sheet1.xml" means the
// zip entry "xl/worksheets/sheet1.xml".
std::string WorkbookRelationships() {
    return std::string(kXmlDeclaration) +
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
           R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
           R"(</Relationships>)";
}

// Cells are written without a style index and so take cellXfs entry 0, the General number format.
// The indexes (fontId, fillId, borderId, xfId) count from zero into the lists here, and each count
// attribute must match its list. The first two fills are reserved by spreadsheet readers, which is
// why gray125 is present though no format uses it.
std::string Styles() {
    return std::string(kXmlDeclaration) + R"(<styleSheet xmlns=")" + std::string(kMainNs) +
           R"(">)"
           R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
           R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
           R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
           R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
           R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
           R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
           R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
           R"(</styleSheet>)";
}

// Leaves the worksheet and sheetData elements open for the rows; kSheetEnd closes them.
std::string SheetStart() {
    return std::string(kXmlDeclaration) + R"(<worksheet xmlns=")" + std::string(kMainNs) + R"(" xmlns:r=")" +
           std::string(kRelNs) +
           R"("><sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>)"
           R"(<sheetFormatPr defaultRowHeight="15"/><sheetData>)";
}

// The page margins come after the rows because the worksheet's schema fixes the order of its child
// elements.
constexpr std::string_view kSheetEnd =
    R"(</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)"
    R"(</worksheet>)";

// "A", "B", ..., "Z", "AA", ...: the letters of a column's cell references.
std::string ColumnLetters(std::size_t column) {
    std::string letters;
    // The letters are digits 1 to 26 with no zero, hence the n - 1 before each division. They come
    // out last letter first, so each goes in at the front. Column 27 starts with n = 28: 27 % 26 =
    // 1 gives "B", then n = 27 / 26 = 1 gives "A", so "AB". The last column allowed, 16383, gives
    // "XFD".
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

// Bytes a cell's text shows as they are: everything but the XML's special characters, control
// characters (written in the "_xHHHH_" form readers decode), the underscore that could start such
// a form, and the lead byte 0xEF of U+FFFE and U+FFFF, which XML does not allow either.
constexpr std::array<bool, 256> PlainBytes() {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 256; ++c)
        plain[static_cast<std::size_t>(c)] = c != '&' && c != '<' && c != '>' && c != '_' && c != 0xEF;
    // Tab and line feed are the control characters XML text can carry unchanged. Carriage return
    // stays out of the table: an XML parser would turn a raw one into a line feed, so it is
    // written as "_x000D_".
    plain['\t'] = plain['\n'] = true;
    return plain;
}
constexpr std::array<bool, 256> kPlain = PlainBytes();

// A literal "_xHHHH_" in the text, which a reader would take for an escaped character.
bool StartsEscapeForm(std::string_view text, std::size_t i) {
    // The caller has already seen the underscore at i, so it is not tested here. The form is seven
    // bytes long, and the length test must come first to keep the indexes up to i + 6 inside the
    // text.
    if (i + 7 > text.size() || text[i + 1] != 'x' || text[i + 6] != '_')
        return false;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        // Hex digits of either case count. The cast matters: isxdigit is undefined for the
        // negative values a plain char may have.
        if (!std::isxdigit(static_cast<unsigned char>(text[k])))
            return false;
    }
    return true;
}

// U+FFFE or U+FFFF (EF BF BE, EF BF BF) at i: characters XML does not allow.
bool StartsNonCharacter(std::string_view text, std::size_t i) {
    // The bytes are compared with char literals, not with numbers such as 0xEF, so the test holds
    // whether char is signed or not.
    return i + 2 < text.size() && text[i] == '\xEF' && text[i + 1] == '\xBF' &&
           (text[i + 2] == '\xBE' || text[i + 2] == '\xBF');
}

// The longest prefix of valid UTF-8 text holding at most max characters.
std::string_view CutToCharacters(std::string_view text, std::size_t max) {
    if (text.size() <= max)
        return text;  // never more characters than bytes
    // Steps from lead byte to lead byte, so a cut never falls inside a character. With max 2,
    // "aéb" (4 bytes) counts "a" at 0 and "é" at 1, exceeds the limit at 3 and returns the first 3
    // bytes. The text must be valid UTF-8 for the steps to land on lead bytes.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); i += Utf8SeqLen(static_cast<unsigned char>(text[i])))
        if (++characters > max)
            return text.substr(0, i);
    return text;
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// An inline-string cell's <t> element for the text: valid UTF-8 of at most 32767 characters,
// escaped for XML, with its leading and trailing white space kept.
void AppendTextElement(std::string& xml, std::string_view text, std::string& scratch) {
    // Sanitizing comes before the cut, which needs valid UTF-8. From here the view may point into
    // scratch, so scratch must stay unchanged until the end of the method.
    if (!IsValidUtf8(text)) {
        scratch = SanitizeUtf8(text);
        text = scratch;
    }
    text = CutToCharacters(text, kMaxCellCharacters);
    // Tested after the cut, since cutting can leave a space at the end. Without the attribute a
    // reader may drop white space at either end.
    const bool keepSpace = !text.empty() && (IsXmlSpace(text.front()) || IsXmlSpace(text.back()));
    xml += keepSpace ? std::string_view(R"(<t xml:space="preserve">)") : std::string_view("<t>");
    // Start of the plain bytes not yet copied; they are appended in one piece when a special byte
    // or the end is reached. For "a<b", "a" is copied at i = 1, run becomes 2, "&lt;" is added,
    // and "b" follows after the loop.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Of the characters led by 0xEF (full-width punctuation among them), only U+FFFE and
        // U+FFFF need the escaped form.
        if (kPlain[c] || (c == 0xEF && !StartsNonCharacter(text, i)))
            continue;
        xml.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '&':
                xml += "&amp;";
                break;
            case '<':
                xml += "&lt;";
                break;
            case '>':
                xml += "&gt;";
                break;
            case '_':
                // Escaping the underscore alone is enough: the literal text "_x0041_" becomes
                // "_x005F_x0041_", which a reader decodes back to "_x0041_" instead of "A". Other
                // underscores stay as they are.
                xml += StartsEscapeForm(text, i) ? std::string_view("_x005F_") : std::string_view("_");
                break;
            case 0xEF:
                xml += text[i + 2] == '\xBE' ? std::string_view("_xFFFE_") : std::string_view("_xFFFF_");
                // The escape stands for all three bytes. The loop's own increment passes the last
                // one, and run has to move as well, or the two trailing bytes would be copied
                // after the escape.
                i += 2;
                run = i + 1;
                break;
            default: {
                // What is left here are control characters below 0x20, so the first two hex digits
                // are always 00: a vertical tab, 0x0B, gives "_x000B_".
                static constexpr char kHex[] = "0123456789ABCDEF";
                const char escaped[] = {'_', 'x', '0', '0', kHex[c >> 4], kHex[c & 15], '_'};
                xml.append(escaped, sizeof escaped);
            }
        }
    }
    xml.append(text.data() + run, text.size() - run);
    xml += "</t>";
}

// Writes one workbook file in a fixed order of calls. The constructor stores the small parts and
// opens the worksheet's entry, which stays open while Start adds the heading row and AddRow the
// records; Finish closes the XML, the entry, the container and the file. Each row is built in xml_
// and passed to the zip when it ends.
class XlsxFile : public SheetFile {
public:
    explicit XlsxFile(const QString& target) : zip_(out_) {
        if (!out_.Create(target))
            return;
        zip_.AddStored("[Content_Types].xml", ContentTypes());
        zip_.AddStored("_rels/.rels", PackageRelationships());
        zip_.AddStored("docProps/app.xml", AppProperties());
        zip_.AddStored("docProps/core.xml", CoreProperties());
        zip_.AddStored("xl/workbook.xml", Workbook());
        zip_.AddStored("xl/_rels/workbook.xml.rels", WorkbookRelationships());
        zip_.AddStored("xl/styles.xml", Styles());
        // The worksheet has to come last, as its entry stays open until Finish.
        zip_.BeginEntry("xl/worksheets/sheet1.xml", kCompressionLevel);
        zip_.Write(SheetStart());
    }

    OutputFile& output() override { return out_; }

    void Start(const std::vector<ExportedColumn>& columns) override {
        if (columns.size() > kMaxColumns) {
            out_.Fail(QStringLiteral("a worksheet holds at most %1 columns, not %2")
                          .arg(kMaxColumns)
                          .arg(columns.size()));
            // Leaves columns_ null and letters_ empty. AddRow needs both, so no row may follow a
            // failed Start.
            return;
        }
        // Only the address is kept: the caller's vector must outlive the last AddRow.
        columns_ = &columns;
        letters_.clear();
        for (std::size_t c = 0; c < columns.size(); ++c)
            letters_.push_back(ColumnLetters(c));
        // The heading takes row 0, shown as row 1, so records have to be numbered from 1.
        BeginRow(0);
        for (std::size_t c = 0; c < columns.size(); ++c)
            AppendText(c, HeadingOf(columns[c]));
        EndRow();
    }

    void AddRow(std::uint32_t row, const ExportRow& values) override {
        BeginRow(row);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const ExportValue& value = values[i];
            long long number = 0;
            // Leaving the cell out shifts nothing, because cells carry their own references: the
            // values 5, null, 8 at row 6 become A7 and C7.
            if (value.type == ExportValue::Type::Null)
                continue;  // an empty cell
            if (CellInteger((*columns_)[i], value, &number)) {
                AppendCellStart(i);
                xml_ += "><v>";
                // The longest long long, with its sign, has 20 characters, so the conversion
                // cannot run out of room. It writes no terminating zero, hence the append up to
                // end.
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
                xml_.append(digits, end);
                xml_ += "</v></c>";
            } else {
                AppendText(i, value.AsText(scratch_));
            }
        }
        EndRow();
    }

    // The steps depend on their order: the closing tags belong to the worksheet's entry, and the
    // container can be finished once that entry has ended. The file is closed here only if nothing
    // has failed.
    void Finish() override {
        zip_.Write(kSheetEnd);
        zip_.EndEntry();
        zip_.Finish();
        if (out_.ok())
            out_.Close();
    }

private:
    // Turns the zero-based row into the one-based number of the sheet and keeps its digits, which
    // AppendCellStart reuses for the cells of the row.
    void BeginRow(std::uint32_t row) {
        const auto end = std::to_chars(rowNumber_, rowNumber_ + sizeof rowNumber_, row + 1).ptr;
        rowDigits_ = static_cast<std::size_t>(end - rowNumber_);
        xml_ += R"(<row r=")";
        xml_.append(rowNumber_, rowDigits_);
        xml_ += R"(">)";
    }
    void EndRow() {
        xml_ += "</row>";
        zip_.Write(xml_);
        // Emptied after the hand-over, so the buffer holds no more than one row at a time.
        xml_.clear();
    }
    // "<c r="B7"": the rest of the start tag follows.
    void AppendCellStart(std::size_t column) {
        xml_ += R"(<c r=")";
        xml_ += letters_[column];
        xml_.append(rowNumber_, rowDigits_);
        xml_ += '"';
    }
    // An empty text still gets a cell, with an empty <t>, unlike a null value, for which AddRow
    // writes none.
    void AppendText(std::size_t column, std::string_view text) {
        AppendCellStart(column);
        xml_ += R"( t="inlineStr"><is>)";
        // The text may be a view into scratch_, which AddRow hands to AsText, so sanitizing needs
        // a buffer of its own.
        AppendTextElement(xml_, text, sanitized_);
        xml_ += "</is></c>";
    }

    // Must be declared before zip_, which is constructed from it.
    OutputFile out_;
    ZipWriter zip_;
    const std::vector<ExportedColumn>* columns_ = nullptr;
    std::vector<std::string> letters_;
    // Room for the 10 digits of the largest 32-bit row number. It is not zero-terminated;
    // rowDigits_ tells how many are in use.
    char rowNumber_[12] = {};
    std::size_t rowDigits_ = 0;
    std::string xml_;
    std::string scratch_;
    std::string sanitized_;
};

}  // namespace

// The factory makes a fresh XlsxFile for the target it is given, so no row buffer, column letters
// or open zip entry carries over from one file to another.
ExportResult WriteXlsx(RowSource& source, const QString& path, const ExportProgress& progress) {
    return WriteSheetFiles(
        source, path, kXlsxRecordsPerFile,
        [](const QString& target) { return std::make_unique<XlsxFile>(target); }, progress);
}

}  // namespace torvane

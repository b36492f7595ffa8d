// .xlsx workbooks: the zip container through libzip, its XML parts through Qt's streaming XML
// reader. The shared strings are held in memory; a worksheet is read as it is inflated, one row
// at a time, after a first pass that checks its XML and finds its widest row.
#include <zip.h>

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <string>
#include <vector>

#include "import/importparts.h"

namespace torvane::importfiles {
namespace {

// The most text inflated at once for a streamed part. PartStream hands each chunk to the XML
// reader, so memory use does not grow with the size of a worksheet.
constexpr zip_uint64_t kChunk = 256 * 1024;
// Parts other than worksheets (the shared strings, the workbook) are read whole; none of a real
// workbook comes near this.
constexpr zip_uint64_t kPartLimit = 512ull << 20;

// Owns the libzip handle. Copying is deleted because two copies would discard the same handle
// twice. PartStream and SheetReader keep references to an Archive, so it has to outlive them and
// stay at one address.
class Archive {
public:
    Archive() = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive() {
        // The archive is opened read-only, so there are no changes to lose by discarding it. The
        // handle is still null when Open failed or was not called.
        if (zip_)
            zip_discard(zip_);
    }

    // Has, Read and PartStream pass the handle to libzip without checking it, so this must have
    // succeeded before they are used.
    Status Open(const QString& path) {
        path_ = path;
        int code = 0;
        zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
        if (zip_)
            return Status::Ok();
        // With no archive handle to ask, the numeric code is all zip_open leaves behind, and a
        // temporary zip_error_t turns it into text. That text is copied into reason before
        // zip_error_fini releases it.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = code == ZIP_ER_NOZIP ? QStringLiteral("not an .xlsx workbook (no zip archive)")
                                                    : QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return Failure(path, reason);
    }

    // With no flags given the name has to match exactly, including its case and its folder.
    bool Has(const QString& name) const { return zip_name_locate(zip_, name.toUtf8().constData(), 0) >= 0; }

    // Returns the whole inflated part. The size comes from the archive's directory and is held
    // against the limit before a buffer of that size is allocated.
    Result<QByteArray> Read(const QString& name) const {
        zip_stat_t st;
        if (zip_stat(zip_, name.toUtf8().constData(), 0, &st) != 0)
            return Failure(path_, QStringLiteral("the workbook has no part %1").arg(name));
        if (st.size > kPartLimit)
            return Failure(path_, QStringLiteral("the part %1 is too large").arg(name));
        zip_file_t* file = zip_fopen(zip_, name.toUtf8().constData(), 0);
        if (!file)
            return Failure(path_, QStringLiteral("%1: %2").arg(name, QString::fromUtf8(zip_strerror(zip_))));
        QByteArray bytes(static_cast<qsizetype>(st.size), '\0');
        // One call asks for the full size, and any other count, including -1, is treated as a
        // failure, so callers do not get a part cut short.
        const zip_int64_t got = zip_fread(file, bytes.data(), st.size);
        // The text belongs to the open file and has to be copied before zip_fclose frees it.
        const QString reason = QString::fromUtf8(zip_file_strerror(file));
        zip_fclose(file);
        if (got != static_cast<zip_int64_t>(st.size))
            return Failure(path_, QStringLiteral("%1: %2").arg(name, reason));
        return bytes;
    }

    zip_t* zip() const { return zip_; }
    const QString& path() const { return path_; }

private:
    zip_t* zip_ = nullptr;
    QString path_;
};

// A part of the archive fed to an XML reader as it is inflated.
class PartStream {
public:
    PartStream(const Archive& archive, QString name) : archive_(archive), name_(std::move(name)) {}
    PartStream(const PartStream&) = delete;
    PartStream& operator=(const PartStream&) = delete;
    ~PartStream() {
        if (file_)
            zip_fclose(file_);
    }

    // Must succeed once before ReadNext, which reads from file_ unchecked. A stream cannot be
    // rewound here; a second pass over a part needs a new PartStream.
    Status Open() {
        file_ = zip_fopen(archive_.zip(), name_.toUtf8().constData(), 0);
        if (!file_)
            return Failure(archive_.path(), QStringLiteral("%1: %2").arg(
                                                name_, QString::fromUtf8(zip_strerror(archive_.zip()))));
        return Status::Ok();
    }

    // The next token; Invalid with error() set on damaged XML or a read error.
    QXmlStreamReader::TokenType ReadNext() {
        // Qt reports PrematureEndOfDocumentError when the data added so far runs out, and parsing
        // resumes after addData. The first call starts that way too, with no data yet. Other
        // errors are final and go to the caller, as does a premature end once atEnd_ is set, which
        // means the XML really is cut off.
        while (true) {
            const auto token = xml_.readNext();
            if (token != QXmlStreamReader::Invalid ||
                xml_.error() != QXmlStreamReader::PrematureEndOfDocumentError || atEnd_)
                return token;
            QByteArray chunk(static_cast<qsizetype>(kChunk), '\0');
            const zip_int64_t got = zip_fread(file_, chunk.data(), kChunk);
            // The XML reader knows only that its data ran out, so the reason from libzip is kept
            // separately for error().
            if (got < 0) {
                readError_ = QString::fromUtf8(zip_file_strerror(file_));
                return QXmlStreamReader::Invalid;
            }
            // The loop still goes round once more, to let the XML reader have its last word on the
            // data it holds.
            if (got == 0)
                atEnd_ = true;
            // Only the bytes actually read may reach the parser; the zero bytes filling the rest
            // of the buffer would count as damaged XML.
            chunk.truncate(static_cast<qsizetype>(got));
            xml_.addData(chunk);
        }
    }

    QXmlStreamReader& xml() { return xml_; }

    // Meaningful only after ReadNext returned Invalid. A read error wins over the XML error, which
    // would merely say that the document ended too early.
    QString error() const {
        const QString reason =
            readError_.isEmpty()
                ? QStringLiteral("damaged XML in line %1: %2").arg(xml_.lineNumber()).arg(xml_.errorString())
                : readError_;
        return QStringLiteral("%1: %2").arg(name_, reason);
    }

private:
    const Archive& archive_;
    QString name_;
    zip_file_t* file_ = nullptr;
    QXmlStreamReader xml_;
    bool atEnd_ = false;
    QString readError_;
};

// Text with the "_xHHHH_" escapes of the format undone.
std::string Unescape(const QString& text) {
    // Most texts hold no escape and are converted directly, without the copy made character by
    // character below.
    if (!text.contains(QLatin1String("_x")))
        return text.toStdString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape is seven characters long, so the last one, at i + 6, must still lie inside the
        // text. The bounds test comes first because the later tests index up to that position.
        if (text[i] == QLatin1Char('_') && i + 6 < text.size() && text[i + 1] == QLatin1Char('x') &&
            text[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                // In "a_x000D_b" the escape starts at 1, the digits 000D give a carriage return,
                // and i moves to 7 so that the loop goes on at "b". The result is not scanned
                // again: "_x005F_x0041_" becomes the literal text "_x0041_", since 005F is the
                // underscore itself.
                out += QChar(static_cast<char16_t>(code));
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out.toStdString();
}

// Compares the local name only, so a file that writes its elements with a namespace prefix, such
// as <x:row>, is read the same way.
bool IsElement(const QXmlStreamReader& xml, const char* name) {
    return xml.name() == QLatin1String(name);
}

// The text of the current element, read through the part's stream: QXmlStreamReader's own
// readElementText stops at the end of the data added so far.
Result<QString> ElementText(PartStream& part, const QString& path) {
    // Call it with the reader on the start tag, which depth already counts as 1. Text may arrive
    // in several Characters tokens, so it is appended. Nested elements contribute their text too,
    // and the reader is left on the matching end tag.
    QString text;
    int depth = 1;
    while (true) {
        const auto token = part.ReadNext();
        if (token == QXmlStreamReader::Invalid)
            return Failure(path, part.error());
        if (token == QXmlStreamReader::Characters)
            text += part.xml().text();
        else if (token == QXmlStreamReader::StartElement)
            ++depth;
        else if (token == QXmlStreamReader::EndElement && --depth == 0)
            return text;
    }
}

// The text of the <t> elements inside the current element (a shared string or an inline string),
// leaving out phonetic runs; the reader ends on the element's end.
Result<std::string> RichText(PartStream& part, const QString& path) {
    // Walks the whole element by depth and collects from <t> only. For
    // <si><r><t>ab</t></r><rPh><t>x</t></rPh></si> the result is "ab", because phonetic is 1 when
    // the second <t> starts and its text is passed over.
    QXmlStreamReader& xml = part.xml();
    QString text;
    int depth = 1;
    int phonetic = 0;
    while (depth > 0) {
        const auto token = part.ReadNext();
        if (token == QXmlStreamReader::Invalid)
            return Failure(path, part.error());
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (IsElement(xml, "rPh"))
                ++phonetic;
            else if (IsElement(xml, "t") && phonetic == 0) {
                const auto run = ElementText(part, path);
                if (!run)
                    return run.status();
                text += *run;
                // ElementText has already consumed the </t>, so the level added for its start tag
                // is taken back here; otherwise the loop would run past the end of the element.
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (IsElement(xml, "rPh"))
                --phonetic;
        }
    }
    return Unescape(text);
}

// Column index (0-based) of a reference such as "AB12"; -1 when it has no letters.
int ColumnOfReference(QStringView ref) {
    // Letters are digits in base 26 with A as 1, not 0. For "AB12", A gives 1, B gives 1 * 26 + 2
    // = 28, the digit stops the loop, and 27 is returned.
    int column = 0;
    for (QChar ch : ref) {
        const char16_t c = ch.unicode();
        if (c < u'A' || c > u'Z')
            break;
        column = column * 26 + (c - u'A' + 1);
        // Past XFD, the 16384th column, the reference is refused at once, which also keeps a long
        // run of letters from overflowing the int.
        if (column > 16384)
            return -1;
    }
    return column - 1;
}

// Row number of a reference, 12 for "AB12". A reference without a valid number gives 0, which can
// never equal a current row because rows start at 1.
long long RowOfReference(QStringView ref) {
    qsizetype i = 0;
    while (i < ref.size() && ref[i].unicode() >= u'A' && ref[i].unicode() <= u'Z')
        ++i;
    bool ok = false;
    const long long row = ref.mid(i).toLongLong(&ok);
    return ok ? row : 0;
}

// Matches the local name whatever the prefix and returns the first hit. A missing attribute and an
// empty one both come back as an empty string, and callers treat them alike.
QString AttributeNamed(const QXmlStreamReader& xml, const char* localName) {
    for (const QXmlStreamAttribute& a : xml.attributes()) {
        if (a.name() == QLatin1String(localName))
            return a.value().toString();
    }
    return {};
}

struct SheetPart {
    QString name;
    QString part;  // "xl/worksheets/sheet1.xml"
};

// The workbook's sheets in order, with the parts that hold them.
Result<std::vector<SheetPart>> WorkbookSheets(const Archive& archive) {
    // The relationships come first because workbook.xml names a sheet's part only by relationship
    // id; this table turns the id into a path in the archive.
    const auto rels = archive.Read(QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (!rels)
        return rels.status();
    QHash<QString, QString> targets;
    QXmlStreamReader relsXml(*rels);
    while (!relsXml.atEnd()) {
        relsXml.readNext();
        if (relsXml.isStartElement() && IsElement(relsXml, "Relationship")) {
            QString target = AttributeNamed(relsXml, "Target");
            // Zip entries have no leading slash, and relative targets count from the xl folder.
            // Both "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" become
            // "xl/worksheets/sheet1.xml".
            target = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
            targets.insert(AttributeNamed(relsXml, "Id"), target);
        }
    }
    // An XML error also makes atEnd() true and ends the loop, so only this check tells a damaged
    // part from a finished one.
    if (relsXml.hasError())
        return Failure(archive.path(),
                       QStringLiteral("xl/_rels/workbook.xml.rels: %1").arg(relsXml.errorString()));
    const auto book = archive.Read(QStringLiteral("xl/workbook.xml"));
    if (!book)
        return book.status();
    std::vector<SheetPart> sheets;
    QXmlStreamReader xml(*book);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && IsElement(xml, "sheet")) {
            QString id;
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                // The relationship id is the attribute with a namespace prefix, usually r:id. The
                // prefix itself is up to the writer of the file, so it is only required to be
                // there.
                if (a.name() == QLatin1String("id") && !a.prefix().isEmpty())
                    id = a.value().toString();
            }
            // value() gives an empty string for an id that is not in the table, so an unknown id
            // and a missing one are both reported here.
            const QString part = targets.value(id);
            if (part.isEmpty())
                return Failure(
                    archive.path(),
                    QStringLiteral("the sheet \"%1\" has no part").arg(AttributeNamed(xml, "name")));
            sheets.push_back({AttributeNamed(xml, "name"), part});
        }
    }
    if (xml.hasError())
        return Failure(archive.path(), QStringLiteral("xl/workbook.xml: %1").arg(xml.errorString()));
    return sheets;
}

Result<std::vector<std::string>> SharedStrings(const Archive& archive) {
    std::vector<std::string> strings;
    const QString name = QStringLiteral("xl/sharedStrings.xml");
    // A workbook without shared strings may leave the part out, so that yields an empty list, not
    // an error. A cell that still refers to a shared string then fails in ValueOf.
    if (!archive.Has(name))
        return strings;
    PartStream part(archive, name);
    if (Status opened = part.Open(); !opened)
        return opened;
    while (true) {
        const auto token = part.ReadNext();
        if (token == QXmlStreamReader::Invalid)
            return Failure(archive.path(), part.error());
        if (token == QXmlStreamReader::EndDocument)
            return strings;
        // Cells refer to these strings by position, so every <si> adds an entry, even an empty
        // one; skipping one would shift all that follow. RichText leaves the reader on </si>,
        // ready for the next.
        if (token == QXmlStreamReader::StartElement && IsElement(part.xml(), "si")) {
            auto text = RichText(part, archive.path());
            if (!text)
                return text.status();
            strings.push_back(std::move(*text));
        }
    }
}

// Reads a worksheet's rows: each <row> as its cells' texts by column.
class SheetReader {
public:
    // Keeps references to the archive and to the shared strings, so both must outlive the reader.
    SheetReader(const Archive& archive, const QString& part, const std::vector<std::string>& shared)
        : archive_(archive), part_(archive, part), shared_(shared) {}

    Status Open() { return part_.Open(); }

    // The next <row>: its number (1-based) and cells; false at the end of the sheet or on an error.
    bool NextRow(long long& number, std::vector<std::pair<int, std::string>>& cells) {
        cells.clear();
        QXmlStreamReader& xml = part_.xml();
        while (true) {
            const auto token = part_.ReadNext();
            if (token == QXmlStreamReader::Invalid)
                return Fail(part_.error());
            if (token == QXmlStreamReader::EndDocument)
                return false;
            if (token != QXmlStreamReader::StartElement || !IsElement(xml, "row"))
                continue;
            const QString r = AttributeNamed(xml, "r");
            // A row without a number follows the one before it. Text that is not a number converts
            // to 0 and is refused by the next check.
            number = r.isEmpty() ? lastRow_ + 1 : r.toLongLong();
            // Row numbers must rise strictly, which XlsxSource relies on to fill gaps by counting.
            // After row 3, row 7 is accepted and a second row 3 is not. 1048576 is the last row of
            // the format.
            if (number <= lastRow_ || number > 1048576)
                return Fail(QStringLiteral("row %1 is out of order").arg(r));
            lastRow_ = number;
            return ReadCells(cells);
        }
    }

    const QString& error() const { return error_; }
    // NextRow returns false both at the end and on an error, so callers have to ask this after
    // their loop.
    bool failed() const { return !error_.isEmpty(); }

private:
    bool ReadCells(std::vector<std::pair<int, std::string>>& cells) {
        QXmlStreamReader& xml = part_.xml();
        // Starts one before column A, so that a first cell without a reference lands in column 0.
        // A later one goes to the right of its predecessor: after C5, column 2, it gets column 3.
        int column = -1;
        while (true) {
            const auto token = part_.ReadNext();
            if (token == QXmlStreamReader::Invalid)
                return Fail(part_.error());
            if (token == QXmlStreamReader::EndElement && IsElement(xml, "row"))
                return true;
            if (token != QXmlStreamReader::StartElement || !IsElement(xml, "c"))
                continue;
            const QString ref = AttributeNamed(xml, "r");
            column = ref.isEmpty() ? column + 1 : ColumnOfReference(ref);
            // Catches the -1 of an unusable reference as well as a count that has run past the
            // last column.
            if (column < 0 || column >= 16384)
                return Fail(QStringLiteral("the cell reference \"%1\" is out of range").arg(ref));
            if (!ref.isEmpty() && RowOfReference(ref) != lastRow_)
                return Fail(QStringLiteral("the cell %1 lies outside its row %2").arg(ref).arg(lastRow_));
            const QString type = AttributeNamed(xml, "t");
            std::string value;
            if (!ReadCell(type, value))
                return false;
            // Cells without text, such as those that carry only formatting, are dropped here, so
            // they do not widen the table in the first pass either.
            if (!value.empty())
                cells.emplace_back(column, std::move(value));
        }
    }

    // The value of the current <c> element; the reader ends on its end.
    bool ReadCell(const QString& type, std::string& value) {
        // Elements other than <is> and <v> are passed over, so a formula contributes its stored
        // result and not the text of its <f>. A cell with neither leaves value as it came in,
        // which is empty.
        QXmlStreamReader& xml = part_.xml();
        while (true) {
            const auto token = part_.ReadNext();
            if (token == QXmlStreamReader::Invalid)
                return Fail(part_.error());
            if (token == QXmlStreamReader::EndElement && IsElement(xml, "c"))
                return true;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (IsElement(xml, "is")) {
                auto text = RichText(part_, archive_.path());
                if (!text)
                    return Fail(text.status().reason());
                value = std::move(*text);
            } else if (IsElement(xml, "v")) {
                const auto text = ElementText(part_, archive_.path());
                if (!text)
                    return Fail(text.status().reason());
                if (!ValueOf(type, *text, value))
                    return false;
            }
        }
    }

    bool ValueOf(const QString& type, const QString& text, std::string& value) {
        if (type == QLatin1String("s")) {
            bool ok = false;
            // A negative or malformed index fails the conversion and one past the list fails the
            // size test, so the lookup below stays in bounds.
            const qulonglong index = text.toULongLong(&ok);
            if (!ok || index >= shared_.size())
                return Fail(
                    QStringLiteral("a cell names the shared string %1, which does not exist").arg(text));
            // Copied, not moved, because many cells may name the same string.
            value = shared_[index];
        } else if (type == QLatin1String("b")) {
            value = text == QLatin1String("1") ? "TRUE" : "FALSE";
        } else if (type.isEmpty() || type == QLatin1String("n")) {
            bool ok = false;
            const double number = text.toDouble(&ok);
            // Numbers go through double and NumberText so that they get one common form; text that
            // does not parse is kept as it stands.
            value = ok ? NumberText(number) : text.toStdString();
        } else {
            value = Unescape(text);  // "str" (a formula's text), "e" (an error such as #N/A)
        }
        return true;
    }

    // Returns false so that a caller can record the reason and leave in one statement.
    bool Fail(const QString& reason) {
        error_ = reason;
        return false;
    }

    const Archive& archive_;
    PartStream part_;
    const std::vector<std::string>& shared_;
    long long lastRow_ = 0;
    QString error_;
};

// Delivers the sheet as an unbroken sequence of rows, although the file may leave rows out. At
// most one row read from the sheet is held back until its number comes up.
class XlsxSource final : public RowSource {
public:
    // The reader is bound to the member shared_, not to the parameter, which has been moved from
    // by then. width must come from a full pass over the same part, since it decides how many
    // values a row has.
    XlsxSource(std::unique_ptr<Archive> archive, std::vector<std::string> shared, const QString& part,
               int width)
        : archive_(std::move(archive)),
          shared_(std::move(shared)),
          reader_(*archive_, part, shared_),
          columns_(NumberedColumns(width)) {}

    // Call once before the first Next; it starts the sheet from its beginning again.
    Status Open() { return reader_.Open(); }

    const std::vector<ExportedColumn>& columns() const override { return columns_; }

    Fetch Next(ExportRow& row) override {
        // Reads on only when the last row has been handed out. After the end atEnd_ stops further
        // reads, and each later call returns End.
        if (!havePending_ && !atEnd_) {
            if (reader_.NextRow(pendingNumber_, pendingCells_))
                havePending_ = true;
            else if (reader_.failed()) {
                error_ = archive_->path() + QStringLiteral(": ") + reader_.error();
                return Fetch::Failed;
            } else
                atEnd_ = true;
        }
        if (!havePending_)
            return Fetch::End;
        row.resize(columns_.size());
        // The caller may pass the same row again, so old values are cleared first; columns the
        // sheet does not mention stay null.
        for (ExportValue& value : row)
            value.SetNull();
        ++emitted_;
        // With rows 1 and 4 in the sheet, the second call reads row 4 and holds it. Calls two and
        // three return empty rows, the fourth returns row 4 and the fifth End.
        if (emitted_ < pendingNumber_)
            return Fetch::Row;  // a row the sheet leaves out is empty
        // The column fits because the first pass saw the same cells and took the largest column
        // plus one as the width.
        for (auto& [column, text] : pendingCells_)
            row[static_cast<std::size_t>(column)].SetText(text);
        havePending_ = false;
        return Fetch::Row;
    }

    std::string error() const override { return error_.toStdString(); }

private:
    // The order of these members matters: reader_ refers to archive_ and shared_, so it is built
    // after them and destroyed before them, closing its part while the archive is still open.
    std::unique_ptr<Archive> archive_;
    std::vector<std::string> shared_;
    SheetReader reader_;
    std::vector<ExportedColumn> columns_;
    long long emitted_ = 0;
    long long pendingNumber_ = 0;
    std::vector<std::pair<int, std::string>> pendingCells_;
    bool havePending_ = false;
    bool atEnd_ = false;
    QString error_;
};

// An open workbook and its sheets.
struct Workbook {
    // Held by pointer because an Archive cannot be moved, while its ownership has to pass on to
    // the XlsxSource.
    std::unique_ptr<Archive> archive;
    std::vector<SheetPart> sheets;

    QStringList names() const {
        QStringList list;
        for (const SheetPart& sheet : sheets)
            list << sheet.name;
        return list;
    }
};

// Reads just the relationships and the workbook part, no worksheet, so listing the sheets of a
// large file stays cheap. When a step fails, the archive closes as book goes out of scope.
Result<Workbook> OpenWorkbook(const QString& path) {
    Workbook book{std::make_unique<Archive>(), {}};
    if (Status opened = book.archive->Open(path); !opened)
        return opened;
    auto sheets = WorkbookSheets(*book.archive);
    if (!sheets)
        return sheets.status();
    book.sheets = std::move(*sheets);
    return book;
}

}  // namespace

Result<QStringList> XlsxSheets(const QString& path) {
    const auto book = OpenWorkbook(path);
    if (!book)
        return book.status();
    return book->names();
}

Result<std::unique_ptr<RowSource>> OpenXlsx(const QString& path, const QString& sheet) {
    auto book = OpenWorkbook(path);
    if (!book)
        return book.status();
    const auto index = PickTable(path, book->names(), sheet);
    if (!index)
        return index.status();
    // A copy, which outlives book, as the source opens the part once more by this name.
    const QString part = book->sheets[static_cast<std::size_t>(*index)].part;
    std::unique_ptr<Archive> archive = std::move(book->archive);
    auto shared = SharedStrings(*archive);
    if (!shared)
        return shared.status();

    // A first pass checks the sheet and finds its widest row.
    int width = 0;
    {
        // The braces end the scan's life before the archive and the strings it refers to are moved
        // into the source.
        SheetReader scan(*archive, part, *shared);
        if (Status opened = scan.Open(); !opened)
            return opened;
        long long number = 0;
        std::vector<std::pair<int, std::string>> cells;
        while (scan.NextRow(number, cells)) {
            // Cells in A and D give columns 0 and 3, hence a width of 4. A sheet without any text
            // keeps 0.
            for (const auto& cell : cells)
                width = std::max(width, cell.first + 1);
        }
        // Damage anywhere in the sheet is reported here, before the caller has received a single
        // row.
        if (scan.failed())
            return Failure(path, scan.error());
    }
    // The rows found by the scan were not kept, so the source inflates and parses the sheet a
    // second time; that costs time but spares the memory for all its rows.
    auto source = std::make_unique<XlsxSource>(std::move(archive), std::move(*shared), part, width);
    if (Status opened = source->Open(); !opened)
        return opened;
    return std::unique_ptr<RowSource>(std::move(source));
}

}  // namespace torvane::importfiles

// .xls workbooks (BIFF5 and BIFF8) through FreeXL, which holds the workbook's cells in memory
// while it is open: the cells of one worksheet, at most 65536 rows.
#include <freexl.h>

#include <QFile>

#include "import/importparts.h"

namespace torvane::importfiles {
namespace {

// Gives only the reason part of a failure; the callers add the path, and Next also the row. Codes
// that come to the same thing for a user share one text, and the number is shown only for codes
// not listed here.
QString FreexlReason(int code) {
    switch (code) {
        case FREEXL_FILE_NOT_FOUND:
            return QStringLiteral("the file cannot be opened");
        case FREEXL_INSUFFICIENT_MEMORY:
            return QStringLiteral("not enough memory to read the workbook");
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE:
            return QStringLiteral("not an Excel 97-2003 workbook");
        case FREEXL_CFBF_READ_ERROR:
        case FREEXL_CFBF_SEEK_ERROR:
            return QStringLiteral("the file cannot be read");
        case FREEXL_UNSUPPORTED_CHARSET:
        case FREEXL_INVALID_CHARACTER:
            return QStringLiteral("the workbook's text is in a code page that cannot be read");
        default:
            return QStringLiteral("the workbook is damaged (FreeXL error %1)").arg(code);
    }
}

// An open workbook, closed with its owner.
class Workbook {
public:
    Workbook() = default;
    // A copy would hold the same FreeXL handle and close it a second time, so a workbook is passed
    // on by moving the unique_ptr that owns it.
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;
    ~Workbook() {
        // The handle stays null when Open was never called.
        if (handle_)
            freexl_close(handle_);
    }

    // Call it once per object: a second call would overwrite handle_ without closing the first
    // workbook. The encoded path is a temporary that lives until freexl_open returns.
    int Open(const QString& path) { return freexl_open(QFile::encodeName(path).constData(), &handle_); }
    const void* handle() const { return handle_; }

    // The names come in workbook order, so a name's position in the list is the sheet index FreeXL
    // expects; OpenXls relies on this. The path serves only the failure text.
    Result<QStringList> Sheets(const QString& path) const {
        unsigned int count = 0;
        if (int rc = freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK)
            return Failure(path, FreexlReason(rc));
        QStringList names;
        for (unsigned short i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (int rc = freexl_get_worksheet_name(handle_, i, &name); rc != FREEXL_OK)
                return Failure(path, FreexlReason(rc));
            // A missing name is kept as an empty one, since leaving it out would shift the index
            // of every later sheet.
            names << QString::fromUtf8(name ? name : "");
        }
        return names;
    }

private:
    const void* handle_ = nullptr;
};

// Reads the worksheet that is active in the workbook's handle, so the sheet must be selected
// before the first Next. Owning the workbook keeps FreeXL's cells in memory for as long as rows
// are read.
class XlsSource final : public RowSource {
public:
    XlsSource(QString path, std::unique_ptr<Workbook> book, unsigned int rows, unsigned short width)
        : path_(std::move(path)), book_(std::move(book)), rows_(rows), columns_(NumberedColumns(width)) {}

    const std::vector<ExportedColumn>& columns() const override { return columns_; }

    Fetch Next(ExportRow& row) override {
        if (next_ >= rows_)
            return Fetch::End;
        // The caller may pass the same row again: each cell below is either set or made null, so
        // no value of an earlier row remains.
        row.resize(columns_.size());
        for (unsigned short c = 0; c < columns_.size(); ++c) {
            FreeXL_CellValue cell;
            const int rc = freexl_get_cell_value(book_->handle(), next_, c, &cell);
            if (rc != FREEXL_OK) {
                // next_ counts from 0 and the message from 1: a failure at next_ 4 is told as row
                // 5.
                error_ = QStringLiteral("%1: row %2: %3").arg(path_).arg(next_ + 1).arg(FreexlReason(rc));
                return Fetch::Failed;
            }
            switch (cell.type) {
                case FREEXL_CELL_INT:
                    row[c].SetText(std::to_string(cell.value.int_value));
                    break;
                case FREEXL_CELL_DOUBLE:
                    row[c].SetText(NumberText(cell.value.double_value));
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                // FreeXL delivers dates and times already formatted as text, so they are read from
                // text_value like strings.
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    // An empty string becomes null, the same as a blank cell.
                    if (cell.value.text_value && *cell.value.text_value)
                        row[c].SetText(cell.value.text_value);
                    else
                        row[c].SetNull();
                    break;
                default:
                    row[c].SetNull();
            }
        }
        // Advanced only after the whole row was read; with 3 rows, next_ runs through 0, 1 and 2,
        // and at 3 each call returns End.
        ++next_;
        return Fetch::Row;
    }

    std::string error() const override { return error_.toStdString(); }

private:
    QString path_;
    std::unique_ptr<Workbook> book_;
    unsigned int rows_;
    unsigned int next_ = 0;
    std::vector<ExportedColumn> columns_;
    QString error_;
};

Result<std::unique_ptr<Workbook>> OpenWorkbook(const QString& path) {
    auto book = std::make_unique<Workbook>();
    if (int rc = book->Open(path); rc != FREEXL_OK)
        return Failure(path, FreexlReason(rc));
    return book;
}

}  // namespace

// Opens the workbook just for its names; it is closed again on return.
Result<QStringList> XlsSheets(const QString& path) {
    auto book = OpenWorkbook(path);
    if (!book)
        return book.status();
    return (*book)->Sheets(path);
}

Result<std::unique_ptr<RowSource>> OpenXls(const QString& path, const QString& sheet) {
    auto book = OpenWorkbook(path);
    if (!book)
        return book.status();
    const auto names = (*book)->Sheets(path);
    if (!names)
        return names.status();
    const auto index = PickTable(path, *names, sheet);
    if (!index)
        return index.status();
    unsigned int rows = 0;
    unsigned short columns = 0;
    // The selection is kept in the handle, and both the dimensions and the later cell reads refer
    // to the selected sheet, so this has to come first.
    int rc = freexl_select_active_worksheet((*book)->handle(), static_cast<unsigned short>(*index));
    if (rc == FREEXL_OK)
        rc = freexl_worksheet_dimensions((*book)->handle(), &rows, &columns);
    if (rc != FREEXL_OK)
        return Failure(path, FreexlReason(rc));
    // Only the pointer moves, so the source reads through the same handle with its sheet still
    // selected. On the earlier returns the local owner closes the workbook.
    return std::unique_ptr<RowSource>(std::make_unique<XlsSource>(path, std::move(*book), rows, columns));
}

}  // namespace torvane::importfiles

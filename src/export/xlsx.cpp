// The .xlsx writer: libxlsxwriter in constant-memory mode, which keeps one row in memory and
// the worksheet's XML in a temporary file (in the target's folder) until the workbook is closed.
#include <xlsxwriter.h>

#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cstdio>
#include <string>

#include "export/exportfile.h"
#include "export/sheetfiles.h"
#include "util/text.h"

namespace torvane {
namespace {

// The longest text a cell holds, in characters.
constexpr std::size_t kMaxCellCharacters = 32767;

// The text as a cell holds it: valid UTF-8, at most 32767 characters. A literal "_xHHHH_" gets
// its underscore escaped, since readers take that form for an escaped control character (which
// is how the library writes control characters).
const char* CellText(std::string_view text, std::string& scratch) {
    if (IsValidUtf8(text))
        scratch.assign(text);
    else
        scratch = SanitizeUtf8(text);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < scratch.size(); i += Utf8SeqLen(static_cast<unsigned char>(scratch[i]))) {
        if (++characters > kMaxCellCharacters) {
            scratch.resize(i);
            break;
        }
    }
    if (scratch.find("_x") != std::string::npos) {
        std::string escaped;
        for (std::size_t i = 0; i < scratch.size(); ++i) {
            const bool pattern = scratch.compare(i, 2, "_x") == 0 && i + 7 <= scratch.size() &&
                                 scratch[i + 6] == '_' &&
                                 std::isxdigit(static_cast<unsigned char>(scratch[i + 2])) &&
                                 std::isxdigit(static_cast<unsigned char>(scratch[i + 3])) &&
                                 std::isxdigit(static_cast<unsigned char>(scratch[i + 4])) &&
                                 std::isxdigit(static_cast<unsigned char>(scratch[i + 5]));
            escaped += pattern ? std::string_view("_x005F_") : std::string_view(&scratch[i], 1);
        }
        scratch.swap(escaped);
    }
    return scratch.c_str();
}

class XlsxFile : public SheetFile {
public:
    explicit XlsxFile(const QString& target) {
        if (!out_.Create(target))
            return;
        tmpdir_ = QFile::encodeName(QFileInfo(target).absolutePath());
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpdir_.data();
        options.use_zip64 = LXW_FALSE;
        book_ = workbook_new_opt(QFile::encodeName(out_.temporaryPath()).constData(), &options);
        if (book_)
            sheet_ = workbook_add_worksheet(book_, nullptr);
        if (!sheet_)
            out_.Fail(QStringLiteral("cannot start the workbook (temporary files in %1)")
                          .arg(QString::fromLocal8Bit(tmpdir_)));
    }
    ~XlsxFile() override {
        if (!book_)
            return;
        // Abandoned: nothing more is written. Freeing the workbook leaves the worksheet's
        // temporary file open (it is already unlinked), so it is closed here.
        if (sheet_ && sheet_->optimize_tmpfile) {
            std::fclose(sheet_->optimize_tmpfile);
            sheet_->optimize_tmpfile = nullptr;
        }
        lxw_workbook_free(book_);
    }

    OutputFile& output() override { return out_; }

    void Start(const std::vector<ExportedColumn>& columns) override {
        if (columns.size() > LXW_COL_MAX) {
            out_.Fail(QStringLiteral("a worksheet holds at most %1 columns, not %2")
                          .arg(LXW_COL_MAX)
                          .arg(columns.size()));
            return;
        }
        columns_ = &columns;
        for (std::size_t c = 0; c < columns.size(); ++c)
            Check(worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(c), HeadingOf(columns[c]).c_str(),
                                         nullptr));
    }

    void AddRow(std::uint32_t row, const ExportRow& values) override {
        for (std::size_t i = 0; i < values.size() && out_.ok(); ++i) {
            const ExportValue& value = values[i];
            const auto c = static_cast<lxw_col_t>(i);
            long long number = 0;
            if (value.type == ExportValue::Type::Null)
                continue;  // an empty cell
            if (CellInteger((*columns_)[i], value, &number))
                Check(worksheet_write_number(sheet_, row, c, static_cast<double>(number), nullptr));
            else
                Check(
                    worksheet_write_string(sheet_, row, c, CellText(value.AsText(scratch_), text_), nullptr));
        }
    }

    void Finish() override {
        // The library does not check its writes to the worksheet's temporary file; a failed one
        // (a full disk) shows in the stream's error flag.
        if (sheet_->optimize_tmpfile &&
            (std::fflush(sheet_->optimize_tmpfile) != 0 || std::ferror(sheet_->optimize_tmpfile)))
            out_.Fail(QStringLiteral("cannot write the worksheet's temporary file in %1")
                          .arg(QString::fromLocal8Bit(tmpdir_)));
        if (!out_.ok())
            return;
        const lxw_error error = workbook_close(book_);
        book_ = nullptr;
        if (error != LXW_NO_ERROR)
            out_.Fail(QString::fromUtf8(lxw_strerror(error)));
        else
            out_.Close();
    }

private:
    void Check(lxw_error error) {
        if (error != LXW_NO_ERROR)
            out_.Fail(QString::fromUtf8(lxw_strerror(error)));
    }

    OutputFile out_;
    QByteArray tmpdir_;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    const std::vector<ExportedColumn>* columns_ = nullptr;
    std::string scratch_;
    std::string text_;
};

}  // namespace

ExportResult WriteXlsx(RowSource& source, const QString& path, const ExportProgress& progress) {
    return WriteSheetFiles(
        source, path, kXlsxRecordsPerFile,
        [](const QString& target) { return std::make_unique<XlsxFile>(target); }, progress);
}

}  // namespace torvane

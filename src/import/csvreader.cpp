// .csv files: RFC 4180 fields separated by commas, quoted fields holding commas, line breaks and
// doubled quotes; records end with CR LF, LF or CR (files written on any system). The text is
// UTF-8 when the file starts with a byte-order mark or is valid UTF-8 throughout, else GB18030
// (GBK files of Chinese spreadsheet programs). A first pass checks the whole file and finds the
// widest record, so that a malformed file is refused before any row is handed out, and only one
// record is held in memory at a time.
#include <QFile>

#include <vector>

#include "import/importparts.h"
#include "util/text.h"

namespace torvane::importfiles {
namespace {

constexpr qsizetype kChunk = 1 << 20;

class CsvParser {
public:
    explicit CsvParser(QFile& file) : file_(file) {}

    // Skips a UTF-8 byte-order mark; true when there was one.
    bool SkipByteOrderMark() {
        if (!Fill(3) || buffer_.size() - pos_ < 3)
            return false;
        if (buffer_.mid(pos_, 3) != QByteArrayLiteral("\xEF\xBB\xBF"))
            return false;
        pos_ += 3;
        return true;
    }

    // The next record's raw fields; false at the end of the file or on an error (error() says).
    bool Next(std::vector<std::string>& fields) {
        fields.clear();
        if (!Fill(1))
            return false;
        ++record_;
        std::string field;
        while (true) {
            int c = Get();
            if (c == '"' && field.empty()) {
                if (!ReadQuoted(field))
                    return false;
                c = Get();
                while (c >= 0 && c != ',' && c != '\r' && c != '\n') {
                    field += static_cast<char>(c);  // text after the closing quote is kept as it is
                    c = Get();
                }
            } else {
                while (c >= 0 && c != ',' && c != '\r' && c != '\n') {
                    field += static_cast<char>(c);
                    c = Get();
                }
            }
            fields.push_back(std::move(field));
            field.clear();
            if (c == ',')
                continue;
            if (c == '\r' && Peek() == '\n')
                Get();
            return !failed_;
        }
    }

    bool failed() const { return failed_; }
    const QString& error() const { return error_; }
    long long record() const { return record_; }

private:
    bool ReadQuoted(std::string& field) {
        const long long start = record_;
        while (true) {
            const int c = Get();
            if (c < 0) {
                if (!failed_)
                    Fail(QStringLiteral("the quoted field of record %1 is never closed").arg(start));
                return false;
            }
            if (c == '"') {
                if (Peek() != '"')
                    return true;
                Get();
            }
            field += static_cast<char>(c);
        }
    }

    // At least n bytes ahead unless the file ends first; false when none is left.
    bool Fill(qsizetype n) {
        if (buffer_.size() - pos_ >= n)
            return true;
        if (!atEnd_) {
            buffer_.remove(0, pos_);
            pos_ = 0;
            const QByteArray more = file_.read(kChunk);
            if (more.isEmpty()) {
                atEnd_ = true;
                if (file_.error() != QFileDevice::NoError)
                    Fail(file_.errorString());
            }
            buffer_ += more;
        }
        return buffer_.size() > pos_;
    }

    int Get() {
        if (!Fill(1))
            return -1;
        return static_cast<unsigned char>(buffer_[pos_++]);
    }

    int Peek() {
        if (!Fill(1))
            return -1;
        return static_cast<unsigned char>(buffer_[pos_]);
    }

    void Fail(const QString& reason) {
        failed_ = true;
        error_ = reason;
    }

    QFile& file_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
    QString error_;
    long long record_ = 0;
};

class CsvSource final : public RowSource {
public:
    CsvSource(QString path, int width, bool gb18030)
        : path_(std::move(path)), file_(path_), columns_(NumberedColumns(width)), gb18030_(gb18030) {}

    Status Open() {
        if (!file_.open(QIODevice::ReadOnly))
            return Failure(path_, file_.errorString());
        parser_ = std::make_unique<CsvParser>(file_);
        parser_->SkipByteOrderMark();
        return Status::Ok();
    }

    const std::vector<ExportedColumn>& columns() const override { return columns_; }

    Fetch Next(ExportRow& row) override {
        if (!parser_->Next(fields_)) {
            if (!parser_->failed())
                return Fetch::End;
            error_ = path_ + QStringLiteral(": ") + parser_->error();
            return Fetch::Failed;
        }
        row.resize(columns_.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i >= fields_.size() || fields_[i].empty())
                row[i].SetNull();
            else if (gb18030_)
                row[i].SetText(GbkToUtf8(fields_[i]));
            else
                row[i].SetText(fields_[i]);
        }
        return Fetch::Row;
    }

    std::string error() const override { return error_.toStdString(); }

private:
    QString path_;
    QFile file_;
    std::vector<ExportedColumn> columns_;
    bool gb18030_;
    std::unique_ptr<CsvParser> parser_;
    std::vector<std::string> fields_;
    QString error_;
};

}  // namespace

Result<std::unique_ptr<RowSource>> OpenCsv(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure(path, file.errorString());
    CsvParser parser(file);
    const bool byteOrderMark = parser.SkipByteOrderMark();
    bool utf8 = true;
    std::size_t width = 0;
    std::vector<std::string> fields;
    while (parser.Next(fields)) {
        width = std::max(width, fields.size());
        for (const std::string& field : fields)
            utf8 = utf8 && IsValidUtf8(field);
    }
    if (parser.failed())
        return Failure(path, parser.error());
    if (byteOrderMark && !utf8)
        return Failure(path, QStringLiteral("starts with a UTF-8 byte-order mark but is not UTF-8 text"));
    if (width > 16384)
        return Failure(path, QStringLiteral("a record of %1 fields is wider than a worksheet").arg(width));
    auto source = std::make_unique<CsvSource>(path, static_cast<int>(width), !utf8);
    if (Status opened = source->Open(); !opened)
        return opened;
    return std::unique_ptr<RowSource>(std::move(source));
}

}  // namespace torvane::importfiles

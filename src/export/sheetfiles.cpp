/*
 * Pulls records from a RowSource into one or more SheetFile objects and gives the finished files
 * their real names at the end. WriteSheetFiles is the core: it opens a file, adds rows until that
 * file is full, splits into the next, and holds them all until the source ends, because the record
 * total decides between the plain path and numbered names. SpreadsheetFileNames is the one naming
 * rule, used both at a split and at the final rename. An error or a cancel on the way goes through
 * one exit that drops the files held.
 */
#include "export/sheetfiles.h"

#include <QFileInfo>

#include <charconv>

#include "store/company.h"

namespace torvane {
namespace {

// Puts n in front of the last suffix: "out.xls" with 2 becomes "out2.xls", and a path without a
// suffix gets the number at its end.
QString NumberedName(const QString& path, long long n) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    QString base = path.left(path.size() - (suffix.isEmpty() ? 0 : suffix.size() + 1));
    base += QString::number(n);
    return suffix.isEmpty() ? base : base + QLatin1Char('.') + suffix;
}

}  // namespace

// recordsPerFile must be above zero, as it becomes the divisor below. No records still gives the
// plain path.
QStringList SpreadsheetFileNames(const QString& path, long long records, long long recordsPerFile) {
    if (records <= recordsPerFile)
        return {path};
    QStringList names;
    // Rounds up: with 100 per file, 250 records give 349 / 100 = 3 files and 200 give 299 / 100 =
    // 2.
    const long long files = (records + recordsPerFile - 1) / recordsPerFile;
    for (long long i = 1; i <= files; ++i)
        names << NumberedName(path, i);
    return names;
}

// Use *number only when this returns true: text such as "12a" stores 12 before it is turned down.
bool CellInteger(const ExportedColumn& column, const ExportValue& value, long long* number) {
    if (value.type == ExportValue::Type::Integer) {
        *number = value.integer;
        return true;
    }
    if (value.type != ExportValue::Type::Text || column.kind != ColumnKind::Integer || value.text.empty())
        return false;
    const char* begin = value.text.data();
    const char* end = begin + value.text.size();
    // from_chars skips no blanks, takes no plus sign and reports a number too large for long long;
    // the test for ptr catches trailing characters.
    const auto [ptr, ec] = std::from_chars(begin, end, *number);
    return ec == std::errc() && ptr == end;
}

std::string HeadingOf(const ExportedColumn& column) {
    if (!column.heading.empty())
        return column.heading;
    return HeadingCaption(column.name);
}

ExportResult WriteSheetFiles(RowSource& source, const QString& path, long long recordsPerFile,
                             const SheetFileFactory& newFile, const ExportProgress& progress) {
    ExportResult result;
    const std::vector<ExportedColumn>& columns = source.columns();
    std::vector<std::unique_ptr<SheetFile>> files;  // complete ones wait here for their names
    // The file is kept even when it could not be opened, so that the caller can read the error
    // from files.back().
    auto start = [&](const QString& target) {
        files.push_back(newFile(target));
        if (files.back()->output().ok())
            files.back()->Start(columns);
        return files.back()->output().ok();
    };
    // Copies the error before clearing files, since the text may belong to one of the files being
    // destroyed.
    auto failed = [&](ExportResult::Status status, const QString& error) {
        result.status = status;
        result.error = error;
        files.clear();  // removes every temporary file
        return result;
    };

    // The first name that cannot be replaced, among names.
    auto refusal = [](const QStringList& names) {
        for (const QString& name : names) {
            if (QString why = OutputFile::ReplaceRefusal(name); !why.isEmpty())
                return why;
        }
        return QString();
    };

    if (!start(path))
        return failed(ExportResult::Status::Failed, files.back()->output().error());
    ExportRow row;
    long long inFile = 0;
    std::vector<std::size_t> cutFiles;  // the file of each listed cut
    while (true) {
        const RowSource::Fetch fetch = source.Next(row);
        if (fetch == RowSource::Fetch::End)
            break;
        if (fetch == RowSource::Fetch::Failed)
            return failed(ExportResult::Status::Failed,
                          QStringLiteral("%1: %2").arg(path, QString::fromStdString(source.error())));
        if (row.size() != columns.size())
            return failed(ExportResult::Status::Failed,
                          QStringLiteral("%1: a record has %2 values for %3 columns")
                              .arg(path)
                              .arg(row.size())
                              .arg(columns.size()));
        // Tested before a row is added, not after, so a source that ends exactly at the limit
        // leaves no extra file with only a header.
        if (inFile == recordsPerFile) {
            files.back()->Finish();
            if (!files.back()->output().ok())
                return failed(ExportResult::Status::Failed, files.back()->output().error());
            // A split: the numbered names so far must be free before more work goes into them.
            const QStringList names = SpreadsheetFileNames(path, result.records + 1, recordsPerFile);
            // The first split turns the plain path into two numbered names, neither checked yet;
            // later splits add one name, so only the last needs the check.
            if (QString why = refusal(files.size() == 1 ? names : names.mid(names.size() - 1));
                !why.isEmpty())
                return failed(ExportResult::Status::Failed, why);
            if (!start(names.back()))
                return failed(ExportResult::Status::Failed, files.back()->output().error());
            inFile = 0;
        }
        // Raised before use, so records start at row 1, below the header, in each file.
        files.back()->AddRow(static_cast<std::uint32_t>(++inFile), row);
        if (!files.back()->output().ok())
            return failed(ExportResult::Status::Failed, files.back()->output().error());
        for (std::size_t column : files.back()->cutColumns()) {
            if (result.cuts.size() < ExportResult::kListedCuts) {
                result.cuts.push_back({result.records + 1, columns[column].name, {}});
                // Kept in step with result.cuts as an index, because the file's final name is not
                // known yet.
                cutFiles.push_back(files.size() - 1);
            }
            ++result.cutCount;
        }
        ++result.records;
        if (progress && progress(result.records) == ExportReply::Cancel)
            return failed(ExportResult::Status::Cancelled, QStringLiteral("%1: cancelled").arg(path));
    }
    files.back()->Finish();
    if (!files.back()->output().ok())
        return failed(ExportResult::Status::Failed, files.back()->output().error());

    // One name for each file held, in the same order; a source without records gives the plain
    // path and a file with just its header.
    const QStringList names = SpreadsheetFileNames(path, result.records, recordsPerFile);
    if (QString why = refusal(names); !why.isEmpty())
        return failed(ExportResult::Status::Failed, why);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const QString& name = names[static_cast<qsizetype>(i)];
        // If the second of three renames fails, the first name is already in result.files, and the
        // second and third go to oldFiles when they exist on disk.
        if (!files[i]->output().Commit(name)) {
            // Files before this one are replaced already: say which, and which targets are old.
            for (const QString& old : names.mid(static_cast<qsizetype>(i))) {
                if (QFileInfo::exists(old))
                    result.oldFiles << old;
            }
            return failed(ExportResult::Status::Failed, files[i]->output().error());
        }
        result.files << name;
    }
    result.written = result.records;
    for (std::size_t i = 0; i < result.cuts.size(); ++i)
        result.cuts[i].file = names[static_cast<qsizetype>(cutFiles[i])];
    result.status = ExportResult::Status::Written;
    return result;
}

}  // namespace torvane

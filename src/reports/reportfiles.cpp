/*
 * Maps print commands to template files and log texts, loads and saves those files, and builds the
 * column report from the grid's columns. Loading fills a LoadedTemplate: the report on Loaded, an
 * error text on Invalid and Unreadable, neither on Missing. Saving returns the error text itself,
 * empty on success. ColumnReport touches no file; it turns pixel widths into millimetres.
 */
#include "reports/reportfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace torvane::reports {
namespace {

constexpr qint64 kMaxTemplateBytes = 1024 * 1024;
// At 96 pixels per inch, a column 100 pixels wide becomes about 26.5 mm.
constexpr double kMillimetresPerPixel = 25.4 / 96;

}  // namespace

QString TemplateFileName(TemplateKind kind) {
    return kind == TemplateKind::Labels ? QStringLiteral("rpt.rmf") : QStringLiteral("cover.rmf");
}

QString TemplateFilePath(const QString& dataFolder, TemplateKind kind) {
    return dataFolder + QLatin1Char('/') + TemplateFileName(kind);
}

QString PrintLogType(TemplateKind kind, RecordRange range) {
    if (kind == TemplateKind::Labels)
        return QStringLiteral("打印标签");
    return range == RecordRange::Current ? QStringLiteral("打印信封") : QStringLiteral("打印所有信封");
}

LoadedTemplate LoadTemplateFile(const QString& path) {
    LoadedTemplate loaded;
    const QFileInfo info(path);
    if (!info.exists()) {
        loaded.outcome = LoadedTemplate::Missing;
        return loaded;
    }
    if (info.isFile() && info.size() > kMaxTemplateBytes) {
        loaded.outcome = LoadedTemplate::Invalid;
        loaded.error = QStringLiteral("%1：文件太大，不是报表模板").arg(path);
        return loaded;
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        loaded.outcome = LoadedTemplate::Unreadable;
        loaded.error = QStringLiteral("%1：%2").arg(
            path, info.isFile() ? file.errorString() : QStringLiteral("不是文件"));
        return loaded;
    }
    const QByteArray bytes = file.read(kMaxTemplateBytes + 1);
    // A failed read can still return some bytes, so error() decides and not the length; an empty
    // file goes on to the parser.
    if (file.error() != QFileDevice::NoError) {
        loaded.outcome = LoadedTemplate::Unreadable;
        loaded.error = QStringLiteral("%1：%2").arg(path, file.errorString());
        return loaded;
    }
    ParsedTemplate parsed =
        ParseReportTemplate(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!parsed.report) {
        loaded.outcome = LoadedTemplate::Invalid;
        loaded.error = QStringLiteral("%1：%2").arg(path, parsed.error.text());
        return loaded;
    }
    loaded.outcome = LoadedTemplate::Loaded;
    loaded.report = std::move(parsed.report);
    return loaded;
}

QString SaveTemplateFile(const QString& path, const ReportTemplate& report) {
    // Checked before the file is opened, so a refused report leaves the file on disk untouched.
    if (const auto error = CheckReportTemplate(report))
        return QStringLiteral("%1：%2").arg(path, error->text());
    const std::string text = WriteReportTemplate(report);
    // QSaveFile writes to a temporary file and replaces the target only in commit(). After a short
    // write commit() is not reached, so the former template stays.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1：%2").arg(path, file.errorString());
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit())
        return QStringLiteral("%1：%2").arg(path, file.errorString());
    return {};
}

ReportTemplate ColumnReport(const std::vector<ReportColumn>& columns) {
    ReportTemplate t;  // A4 portrait, 10 mm margins
    std::vector<double> widths;
    double total = 0;
    for (const ReportColumn& c : columns) {
        if (!c.visible)
            continue;
        widths.push_back(std::max(c.width, 8) * kMillimetresPerPixel);
        total += widths.back();
    }
    // Fitting takes two steps: landscape first, then shrinking all columns by one factor. Eight
    // columns of 100 pixels make 211.7 mm, too wide for 190 mm, but fit the 277 mm of the turned
    // page. Twelve make 317.5 mm, so they are also scaled by 277 / 317.5, about 0.87.
    if (total > t.printableWidth())
        std::swap(t.pageWidth, t.pageHeight);
    const double scale = total > t.printableWidth() ? t.printableWidth() / total : 1.0;
    const double rowHeight = 25 * kMillimetresPerPixel;
    ReportBand header{BandKind::Header, rowHeight + 2};
    ReportBand data{BandKind::Data, rowHeight};
    double x = 0;
    size_t i = 0;
    for (const ReportColumn& c : columns) {
        if (!c.visible)
            continue;
        // widths holds the visible columns only, so i counts apart from the loop, which must skip
        // the same columns as the first one.
        const double w = widths[i++] * scale;
        ReportCell caption;
        caption.x = x;
        caption.width = w;
        caption.height = rowHeight;
        caption.text = c.caption;
        caption.fontSize = 9;
        caption.bold = true;
        caption.frame = true;
        header.cells.push_back(caption);
        // Copying the caption keeps position, size and frame equal in both bands, so the values
        // line up under their headings.
        ReportCell value = caption;
        value.text.clear();
        value.field = c.column;
        value.bold = false;
        data.cells.push_back(value);
        x += w;
    }
    t.bands = {std::move(header), std::move(data)};
    return t;
}

}  // namespace torvane::reports

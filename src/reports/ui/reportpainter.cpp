/*
 * Turns a laid-out report into output on a paged device, a printer or a PDF writer. SetReportPage
 * has to run before PaintReport, which opens one painter, walks the pages in order and hands each
 * item to PaintItem with the device's dots per millimetre. WriteReportPdf drives both over a
 * memory buffer and touches the target file only afterwards. Failures travel back as text, an
 * empty string meaning success.
 */
#include "reports/ui/reportpainter.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QSaveFile>

namespace torvane::reports {
namespace {

constexpr double kMillimetresPerInch = 25.4;
// Text keeps this distance from the frame of a framed item.
constexpr double kFramePadding = 1.0;

Qt::Alignment Alignment(CellAlign align) {
    switch (align) {
        case CellAlign::Center:
            return Qt::AlignHCenter;
        case CellAlign::Right:
            return Qt::AlignRight;
        case CellAlign::Left:
            break;
    }
    return Qt::AlignLeft;
}

// Positions and lengths scale with dotsPerMm, while the font size stays in points, which Qt scales
// for the device. At 300 dpi the factor is 300 / 25.4 = 11.81, so x = 10 mm lands on dot 118 and
// the 0.25 mm frame is about 3 dots wide.
void PaintItem(QPainter& painter, const PlacedItem& item, double dotsPerMm) {
    const QRectF rect(item.x * dotsPerMm, item.y * dotsPerMm, item.width * dotsPerMm,
                      item.height * dotsPerMm);
    if (item.framed) {
        QPen pen(Qt::black);
        pen.setWidthF(0.25 * dotsPerMm);
        painter.setPen(pen);
        painter.drawRect(rect);
    }
    if (item.text.empty())
        return;
    QFont font = painter.font();
    font.setPointSizeF(item.fontSize);
    font.setBold(item.bold);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const double pad = item.framed ? kFramePadding * dotsPerMm : 0;
    const QRectF inner = rect.adjusted(pad, 0, -pad, 0);
    const QString text = QString::fromStdString(item.text);
    const int wrapped = static_cast<int>(Alignment(item.align) | Qt::AlignVCenter | Qt::TextWordWrap);
    // Text that its lines do not hold is cut short on one line ("…") rather than running out of its
    // cell into the next one.
    if (painter.boundingRect(inner, wrapped, text).height() <= inner.height() + 0.5) {
        // Half a dot of excess height still counts as fitting, so rounding does not cut a text
        // that just fills its box.
        painter.drawText(inner, wrapped, text);
        return;
    }
    const QString oneLine = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The metrics are taken for the painter's device; screen metrics would measure the width at
    // another resolution and cut at the wrong place.
    const QString elided =
        QFontMetricsF(painter.font(), painter.device()).elidedText(oneLine, Qt::ElideRight, inner.width());
    painter.drawText(inner, static_cast<int>(Alignment(item.align) | Qt::AlignVCenter), elided);
}

}  // namespace

void SetReportPage(QPagedPaintDevice* device, const ReportLayout& layout) {
    // A page wider than high is set as a turned portrait page, which every printer driver understands.
    const bool landscape = layout.pageWidth > layout.pageHeight;
    // A label 90 wide and 50 high becomes a 50 × 90 page turned to landscape; a square page stays
    // portrait. ExactMatch keeps a size near a standard one from being swapped for it.
    const QSizeF portrait =
        landscape ? QSizeF(layout.pageHeight, layout.pageWidth) : QSizeF(layout.pageWidth, layout.pageHeight);
    const QPageLayout page(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                           landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                           QPageLayout::Millimeter);
    device->setPageLayout(page);
}

QString PaintReport(QPagedPaintDevice* device, const ReportLayout& layout) {
    QPainter painter;
    if (!painter.begin(device))
        return QStringLiteral("无法开始打印");
    const double dotsPerMm = device->logicalDpiX() / kMillimetresPerInch;
    for (size_t p = 0; p < layout.pages.size(); ++p) {
        if (p > 0 && !device->newPage()) {
            painter.end();
            return QStringLiteral("无法开始第 %1 页").arg(p + 1);
        }
        for (const PlacedItem& item : layout.pages[p].items)
            PaintItem(painter, item, dotsPerMm);
    }
    if (!painter.end())
        return QStringLiteral("无法完成打印");
    return {};
}

QString WriteReportPdf(const QString& path, const ReportLayout& layout) {
    // The whole PDF is built in memory, so a painting error returns before the target file is
    // opened.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        SetReportPage(&writer, layout);
        if (const QString error = PaintReport(&writer, layout); !error.isEmpty())
            return QStringLiteral("%1：%2").arg(path, error);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1：%2").arg(path, file.errorString());
    // QSaveFile replaces the target only in commit(); after a short write commit() is skipped and
    // the old file stays.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("%1：%2").arg(path, file.errorString());
    return {};
}

}  // namespace torvane::reports

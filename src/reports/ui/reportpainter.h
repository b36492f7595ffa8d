// Painting a laid-out report on a printer or a PDF file: every item at its place in millimetres, its
// text in its font size (points) with word wrap, framed items inside a thin rectangle.
#pragma once

#include <QString>

#include "reports/reportlayout.h"

class QPagedPaintDevice;

namespace torvane::reports {

// Sets the device's page to the layout's size with no margins (the layout places everything itself).
void SetReportPage(QPagedPaintDevice* device, const ReportLayout& layout);

// Paints the pages on the device, whose page SetReportPage has set: a new page before each page after
// the first. Returns the reason when painting cannot start or a new page cannot be begun, empty text
// otherwise.
QString PaintReport(QPagedPaintDevice* device, const ReportLayout& layout);

// Writes the report as a PDF file, replacing the file whole or not at all. Returns the file and the
// reason when it cannot be written, empty text otherwise.
QString WriteReportPdf(const QString& path, const ReportLayout& layout);

}  // namespace torvane::reports

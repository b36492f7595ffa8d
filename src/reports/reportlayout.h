// Laying out a report: the records a print command covers, placed by a template into pages of
// positioned items, in millimetres from each page's top left corner. Pure: no fonts, no device; the
// painter of the windows draws the items as they stand.
#pragma once

#include <string>
#include <vector>

#include "reports/reportdata.h"
#include "reports/reporttemplate.h"

namespace torvane::reports {

// One thing to draw: a text in a rectangle (with a frame when framed). A box cell becomes one
// framed item per box, each holding one character.
struct PlacedItem {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::string text;
    double fontSize = 10;
    bool bold = false;
    CellAlign align = CellAlign::Left;
    bool framed = false;

    bool operator==(const PlacedItem&) const = default;
};

struct LaidOutPage {
    std::vector<PlacedItem> items;
};

struct ReportLayout {
    double pageWidth = 210;
    double pageHeight = 297;
    std::vector<LaidOutPage> pages;
};

// How many copies of the data band one page holds (across times the rows that fit between the
// header and the footer); at least 1.
int RecordsPerPage(const ReportTemplate& report);

// The records in order, each record's values in the order of columns. The template must pass
// CheckReportTemplate. Every page carries the header and the footer; the data band is placed once
// a record, filling each page across or down as the band says. No records give one page with the
// header and the footer only.
ReportLayout LayoutReport(const ReportTemplate& report, const std::vector<ReportColumn>& columns,
                          const std::vector<const ReportRecord*>& records);

// LayoutReport over the records of data that the range covers.
ReportLayout LayoutReport(const ReportTemplate& report, const ReportData& data, RecordRange range);

}  // namespace torvane::reports

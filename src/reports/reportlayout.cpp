/*
 * Turns a template and a list of records into pages of positioned items. LayoutReport works out
 * how many records a page holds, then places the header, one copy of the data band per record and
 * the footer on each page. PlaceBand serves all three bands and takes each cell's text from
 * CellText; the header and footer pass no record. The page count and the place of a slot both rest
 * on RowsPerPage, so they must stay in step.
 */
#include "reports/reportlayout.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>

namespace torvane::reports {
namespace {

double BandHeight(const ReportTemplate& t, BandKind kind) {
    const ReportBand* b = t.band(kind);
    return b ? b->height : 0;
}

// Rows of data bands between the header and the footer (at least 1).
int RowsPerPage(const ReportTemplate& t, const ReportBand& data) {
    const double room =
        t.printableHeight() - BandHeight(t, BandKind::Header) - BandHeight(t, BandKind::Footer);
    // n rows need n heights but n - 1 gaps, so one gap is added to the room before dividing. With
    // 273 mm of room, height 37 and no gap, 273 / 37 = 7.38 gives 7 rows. The 1e-6 keeps a row
    // that fits exactly from being lost to rounding.
    const int rows = static_cast<int>(std::floor((room + data.gapY + 1e-6) / (data.height + data.gapY)));
    return std::max(rows, 1);
}

// The text a cell shows for a record (records == nullptr: the header and footer, which have none).
std::string CellText(const ReportCell& cell, const std::vector<ReportColumn>& columns,
                     const ReportRecord* record) {
    if (cell.field.empty())
        return cell.text;
    return record ? FieldValue(columns, *record, cell.field) : std::string();
}

void PlaceBand(const ReportBand& band, double left, double top, const std::vector<ReportColumn>& columns,
               const ReportRecord* record, LaidOutPage* page) {
    for (const ReportCell& cell : band.cells) {
        const std::string text = CellText(cell, columns, record);
        if (cell.kind == CellKind::Text) {
            page->items.push_back(PlacedItem{left + cell.x, top + cell.y, cell.width, cell.height, text,
                                             cell.fontSize, cell.bold, cell.align, cell.frame});
            continue;
        }
        // One box a character; characters beyond the boxes are not shown, missing ones leave a box empty.
        const QList<uint> chars = QString::fromStdString(text).toUcs4();
        // The gaps come off first and the boxes share the rest: width 40, count 6 and gap 1 give
        // (40 - 5) / 6 = 5.83 mm a box.
        const double boxWidth = (cell.width - cell.gap * (cell.count - 1)) / cell.count;
        for (int i = 0; i < cell.count; ++i) {
            std::string ch;
            if (i < chars.size()) {
                const char32_t c = chars[i];
                ch = QString::fromUcs4(&c, 1).toStdString();
            }
            page->items.push_back(PlacedItem{left + cell.x + i * (boxWidth + cell.gap), top + cell.y,
                                             boxWidth, cell.height, ch, cell.fontSize, cell.bold,
                                             CellAlign::Center, true});
        }
    }
}

}  // namespace

int RecordsPerPage(const ReportTemplate& report) {
    const ReportBand* data = report.band(BandKind::Data);
    return data ? data->across * RowsPerPage(report, *data) : 1;
}

ReportLayout LayoutReport(const ReportTemplate& t, const std::vector<ReportColumn>& columns,
                          const std::vector<const ReportRecord*>& records) {
    ReportLayout layout;
    layout.pageWidth = t.pageWidth;
    layout.pageHeight = t.pageHeight;
    const ReportBand* header = t.band(BandKind::Header);
    const ReportBand* footer = t.band(BandKind::Footer);
    const ReportBand* data = t.band(BandKind::Data);
    const int rows = data ? RowsPerPage(t, *data) : 1;
    const int perPage = RecordsPerPage(t);
    // Rounds up: 15 records at 14 a page give (15 + 13) / 14 = 2.
    const size_t pageCount = std::max<size_t>(1, (records.size() + perPage - 1) / perPage);
    const double dataTop = t.marginTop + (header ? header->height : 0);
    for (size_t p = 0; p < pageCount; ++p) {
        LaidOutPage page;
        if (header)
            PlaceBand(*header, t.marginLeft, t.marginTop, columns, nullptr, &page);
        for (int slot = 0; data && slot < perPage; ++slot) {
            const size_t index = p * perPage + slot;
            if (index >= records.size())
                break;
            // With 2 across and 7 rows, slot 8 is column 0, row 4 when filling across, but column
            // 1, row 1 when filling down.
            const int column = data->order == FillOrder::Across ? slot % data->across : slot / rows;
            const int row = data->order == FillOrder::Across ? slot / data->across : slot % rows;
            const double left = t.marginLeft + column * (t.bandWidth(*data) + data->gapX);
            const double top = dataTop + row * (data->height + data->gapY);
            PlaceBand(*data, left, top, columns, records[index], &page);
        }
        // Measured from the bottom edge, so the footer stays put on a page that is partly filled.
        if (footer)
            PlaceBand(*footer, t.marginLeft, t.pageHeight - t.marginBottom - footer->height, columns, nullptr,
                      &page);
        layout.pages.push_back(std::move(page));
    }
    return layout;
}

ReportLayout LayoutReport(const ReportTemplate& report, const ReportData& data, RecordRange range) {
    return LayoutReport(report, data.columns, RecordsInRange(data, range));
}

}  // namespace torvane::reports

// Report templates: the label template "rpt.rmf", the envelope template "cover.rmf" and the column
// report built in memory. A template is a page (size and margins, in millimetres) with up to three
// bands: a header printed at the top of every page, a data band printed once for every record
// (repeated across and down, as labels on a sheet), and a footer at the bottom of every page. A band
// holds cells: a text cell shows fixed text or a field of the record; a box cell shows the
// characters of its text or field one per box, as a post code is written into the boxes of an
// envelope.
//
// The file format is a text of our own, one statement a line (docs/report-templates.md):
//
//   report version=1
//   page width=210 height=297
//   margins left=8 top=12 right=8 bottom=12
//   band data height=37 width=97 across=2 gap-x=0 gap-y=0 order=across
//   text x=4 y=3 width=89 height=8 size=12 bold=yes field=name
//   box x=4 y=28 width=40 height=7 count=6 gap=1 field=postcode
//
// ParseReportTemplate reads it and refuses, naming the line and the reason, anything it does not
// know or that cannot be laid out; WriteReportTemplate writes it back so that parsing gives the same
// template again.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::reports {

enum class CellKind { Text, Box };
enum class CellAlign { Left, Center, Right };

// One cell of a band. Positions and sizes are millimetres from the band's top left corner.
struct ReportCell {
    CellKind kind = CellKind::Text;
    double x = 0;
    double y = 0;
    double width = 20;
    double height = 6;
    std::string text;      // fixed text, shown when field is empty (UTF-8; may hold line breaks)
    std::string field;     // the record column shown, such as "name"; empty for fixed text
    double fontSize = 10;  // points
    bool bold = false;
    CellAlign align = CellAlign::Left;
    bool frame = false;  // a rectangle around a text cell (box cells always draw their boxes)
    int count = 6;       // box cells: how many boxes
    double gap = 0;      // box cells: space between two boxes

    bool operator==(const ReportCell&) const = default;
};

enum class BandKind { Header, Data, Footer };
// Data bands fill a page row by row (across) or column by column (down).
enum class FillOrder { Across, Down };

struct ReportBand {
    BandKind kind = BandKind::Data;
    double height = 10;
    double width = 0;  // 0: the page's width between its margins
    int across = 1;    // data band: copies side by side
    double gapX = 0;   // data band: space between two copies side by side
    double gapY = 0;   // data band: space between two rows of copies
    FillOrder order = FillOrder::Across;
    std::vector<ReportCell> cells;

    bool operator==(const ReportBand&) const = default;
};

struct ReportTemplate {
    double pageWidth = 210;  // millimetres (A4 portrait by default)
    double pageHeight = 297;
    double marginLeft = 10;
    double marginTop = 10;
    double marginRight = 10;
    double marginBottom = 10;
    std::vector<ReportBand> bands;  // at most one of each kind; exactly one data band

    bool operator==(const ReportTemplate&) const = default;

    double printableWidth() const { return pageWidth - marginLeft - marginRight; }
    double printableHeight() const { return pageHeight - marginTop - marginBottom; }
    // The band of the kind, or nullptr.
    const ReportBand* band(BandKind kind) const;
    ReportBand* band(BandKind kind);
    // A band's width on the page (its own, or the printable width when it has none).
    double bandWidth(const ReportBand& band) const { return band.width > 0 ? band.width : printableWidth(); }
};

// Why a template cannot be used: the 1-based line of the file (0 when no line is to blame, as for a
// template built in memory) and the reason as the user reads it.
struct TemplateError {
    int line = 0;
    QString reason;
    int band = -1;  // the index of the band to blame, or -1
    int cell = -1;  // the index of the cell of that band to blame, or -1
    // "第 3 行：…" (or the reason alone when no line is to blame).
    QString text() const;
};

struct ParsedTemplate {
    std::optional<ReportTemplate> report;  // set when the text is a valid template
    TemplateError error;                   // why not, otherwise
};

// Reads a template from its text (UTF-8, lines ending in LF or CR LF).
ParsedTemplate ParseReportTemplate(std::string_view text);

// The text of a template, in the form ParseReportTemplate reads.
std::string WriteReportTemplate(const ReportTemplate& report);

// Whether the template can be laid out: its page leaves room between the margins, it has exactly one
// data band, no kind of band twice, its bands fit on the page and every cell lies inside its band.
// The error names the first fault (line 0).
std::optional<TemplateError> CheckReportTemplate(const ReportTemplate& report);

// The names of the statements and values of the file format, for messages and the writer.
const char* BandKindName(BandKind kind);  // "header", "data", "footer"
// What the user calls a band: "页眉", "记录区", "页脚".
QString BandCaption(BandKind kind);

}  // namespace torvane::reports

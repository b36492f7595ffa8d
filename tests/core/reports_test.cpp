// Report templates: the text format read and written back, the faults it refuses with their line
// and reason, the template files, the shipped label and envelope layouts, the column report, and the
// layout of records into pages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <vector>

#include "reports/reportfiles.h"
#include "reports/reportlayout.h"
#include "reports/reporttemplate.h"

using namespace torvane::reports;

namespace {

// Qt's toStdString gives UTF-8, which gtest can stream into a failure message; a QString has no
// such output of its own here.
std::string Utf8(const QString& s) {
    return s.toStdString();
}

// A refused text records a non-fatal failure with the parser's message and the text itself, then
// yields a default template, because ASSERT cannot be used in a function that returns a value. The
// calling test therefore goes on running after a failed parse.
ReportTemplate Parse(const std::string& text) {
    ParsedTemplate parsed = ParseReportTemplate(text);
    EXPECT_TRUE(parsed.report.has_value()) << Utf8(parsed.error.text()) << "\n" << text;
    return parsed.report.value_or(ReportTemplate{});
}

// Opened without text mode, so line ends and a byte order mark reach the parser as stored. A file
// that does not open is recorded as a failure and read as empty. The round-trip suite also calls
// this while its parameter list is being built, before the body of a test runs.
std::string ReadFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Utf8(path);
    return f.readAll().toStdString();
}

// The source folder must be a string literal from the build, since it is joined to the path at
// compile time. The tests thus read the files in the source tree, whatever the working directory
// is.
QString Shipped(const char* name) {
    return QStringLiteral(TORVANE_SOURCE_DIR "/data/reports/") + QLatin1String(name);
}

// A page of records with the columns name, tel and postcode.
ReportData Records(int count) {
    // Each record holds its values by position, in the order of these columns. A column is given
    // as key, caption, width in pixels and whether it is visible; the hidden postcode is what the
    // column report test expects to be left out.
    ReportData data;
    data.columns = {
        {"name", "单位名称", 120, true}, {"tel", "电话", 80, true}, {"postcode", "邮政编码", 60, false}};
    // Counting from 1 makes the number in a name one more than the record's index: index 11 is
    // 公司12. The remainder keeps the postcode at six characters, so record 10 gets 100080 and not
    // 1000810.
    for (int i = 1; i <= count; ++i)
        data.records.push_back(
            {"公司" + std::to_string(i), "010-" + std::to_string(i), "10008" + std::to_string(i % 10)});
    return data;
}

// The texts of a laid-out page, in drawing order.
std::vector<std::string> Texts(const LaidOutPage& page) {
    // Empty texts are kept, so a box without a character still shows up in the comparison.
    std::vector<std::string> out;
    for (const PlacedItem& item : page.items)
        out.push_back(item.text);
    return out;
}

// The margins leave 80 x 80 mm. Two columns of 40 and four rows of 20 fill that exactly, giving 8
// records a page, and with one cell per record the number of items equals the number of records.
constexpr char kOneCellLabels[] =
    "report version=1\n"
    "page width=100 height=100\n"
    "margins left=10 top=10 right=10 bottom=10\n"
    "band data height=20 width=40 across=2 gap-x=0 gap-y=0 order=across\n"
    "text x=0 y=0 width=40 height=20 field=name\n";

}  // namespace

// ---------------------------------------------------------------------------------------------
// The format: what is written reads back as the same template.

struct RoundTripCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* label;
    std::string text;
};

// Carries no state; it only ties the parameter type to the suite, so each case runs as a test of
// its own name.
class ReportRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The templates are compared rather than the input text, because comments, blank lines, spacing
// and line ends of the input need not come back. Writing the second template must then give the
// same text again, which shows that the written form is stable.
TEST_P(ReportRoundTrip, WrittenTextReadsBackTheSame) {
    const ReportTemplate first = Parse(GetParam().text);
    const std::string written = WriteReportTemplate(first);
    const ReportTemplate second = Parse(written);
    EXPECT_EQ(first, second) << written;
    EXPECT_EQ(WriteReportTemplate(second), written);
}

// The inline cases cover what the shipped files may not: CRLF line ends, escaped quotes and
// backslashes, a quoted field name, fractional sizes, and a text that starts with a byte order
// mark. In that last literal the mark must be followed by a character that is no hex digit, or the
// compiler would read it as part of the \xBF escape.
INSTANTIATE_TEST_SUITE_P(
    Templates, ReportRoundTrip,
    ::testing::Values(
        RoundTripCase{"shipped_labels", ReadFile(Shipped("rpt.rmf"))},
        RoundTripCase{"shipped_envelope", ReadFile(Shipped("cover.rmf"))},
        RoundTripCase{"every_setting",
                      "report version=1\r\n"
                      "page width=297.5 height=210.25\r\n"
                      "margins left=1 top=2 right=3 bottom=4\r\n"
                      "band header height=10\r\n"
                      "text x=0 y=0 width=50 height=8 size=14 bold=yes align=center frame=yes text=\"页 "
                      "\\\"头\\\" \\\\ \"\r\n"
                      "band data height=30 width=60 across=3 gap-x=2.5 gap-y=1 order=down\r\n"
                      "box x=1 y=1 width=30 height=8 size=12 count=4 gap=1 field=postcode\r\n"
                      "text x=1 y=10 width=50 height=18 align=right text=\"第一行\\n第二行\"\r\n"
                      "band footer height=5 width=100\r\n"
                      "text x=0 y=0 width=100 height=5 field=\"lxr\"\r\n"},
        RoundTripCase{"comments_blank_lines_and_bom",
                      "\xEF\xBB\xBF# 注释\n\n  report   version=1  \n\tpage width=100 height=50\n"
                      "# 区域\nband data height=10\ntext x=0 y=0 width=10 height=10 text=\"\"\n"}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.label); });

// A round trip alone would pass if reading and writing shared the same mistake, such as two
// settings swapped both ways. This test compares the parsed fields with known values instead.
TEST(ReportFormat, ReadsEveryValueAsWritten) {
    const ReportTemplate t = Parse(
        "report version=1\n"
        "page width=297.5 height=210\n"
        "band data height=30 width=60 across=3 gap-x=2.5 gap-y=1 order=down\n"
        "box x=1 y=2 width=30 height=8 size=12 bold=yes count=4 gap=1 field=postcode\n"
        "text x=1 y=10 width=50 height=18 align=right frame=yes text=\"a \\\"b\\\"\\nc\"\n");
    // Exact comparison of doubles is fine here, since 297.5 and 2.5 have exact binary forms.
    EXPECT_EQ(t.pageWidth, 297.5);
    EXPECT_EQ(t.marginLeft, 10);  // margins not given keep their default
    // Must stop the test when the count is wrong, because the next line takes a reference to the
    // first band.
    ASSERT_EQ(t.bands.size(), 1u);
    const ReportBand& band = t.bands[0];
    EXPECT_EQ(band.kind, BandKind::Data);
    EXPECT_EQ(band.across, 3);
    EXPECT_EQ(band.gapX, 2.5);
    EXPECT_EQ(band.order, FillOrder::Down);
    // Guards the indexing below. The cells are expected in the order of their lines, the box
    // before the text.
    ASSERT_EQ(band.cells.size(), 2u);
    EXPECT_EQ(band.cells[0].kind, CellKind::Box);
    EXPECT_EQ(band.cells[0].count, 4);
    EXPECT_EQ(band.cells[0].field, "postcode");
    EXPECT_TRUE(band.cells[0].bold);
    EXPECT_EQ(band.cells[1].kind, CellKind::Text);
    // In the template the quotes and the line break are two-character escapes; the parsed text
    // holds the real characters, so a line break in a cell does not break the statement's line.
    EXPECT_EQ(band.cells[1].text, "a \"b\"\nc");
    EXPECT_EQ(band.cells[1].align, CellAlign::Right);
    EXPECT_TRUE(band.cells[1].frame);
}

// ---------------------------------------------------------------------------------------------
// What the format refuses: the line and the reason.

struct ErrorCase {
    const char* label;
    std::string text;
    // Counted from 1, with comments and blank lines included. It is 0 for a fault that belongs to
    // no single line, such as an empty text or a missing page statement.
    int line;
    const char* reason;  // a part of the reason
};

class ReportFormatError : public ::testing::TestWithParam<ErrorCase> {};

// The template must be absent altogether, not partly filled. The reason is matched by a fragment,
// so its wording may change around that part, while the line number must match exactly.
TEST_P(ReportFormatError, NamesTheLineAndTheReason) {
    const ErrorCase& c = GetParam();
    const ParsedTemplate parsed = ParseReportTemplate(c.text);
    ASSERT_FALSE(parsed.report.has_value());
    EXPECT_EQ(parsed.error.line, c.line) << Utf8(parsed.error.text());
    EXPECT_TRUE(parsed.error.reason.contains(QString::fromUtf8(c.reason))) << Utf8(parsed.error.text());
    // A fault without a line has no number to show, so the prefix is checked only for the others.
    if (c.line > 0) {
        EXPECT_TRUE(parsed.error.text().startsWith(QStringLiteral("第 %1 行：").arg(c.line)));
    }
}

const std::string kHead = "report version=1\npage width=100 height=100\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, ReportFormatError,
    ::testing::Values(
        ErrorCase{"empty", "", 0, "空的"},
        ErrorCase{"no_version_line", "page width=100 height=100\n", 1, "report version=1"},
        ErrorCase{"later_version", "report version=2\n", 1, "版本 2"},
        ErrorCase{"no_page", "report version=1\nband data height=10\n", 0, "缺少 page"},
        ErrorCase{"unknown_statement", kHead + "picture x=1\n", 3, "不认识的语句 \"picture\""},
        ErrorCase{"unknown_setting", kHead + "band data height=10 colour=red\n", 3, "没有设置 \"colour\""},
        ErrorCase{"not_a_number", kHead + "band data height=ten\n", 3, "不是数字"},
        ErrorCase{"quoted_number", kHead + "band data height=\"10\"\n", 3, "不是数字"},
        ErrorCase{"out_of_range", "report version=1\npage width=5 height=100\n", 2, "应在 10 到 2000 之间"},
        ErrorCase{"fractional_count",
                  kHead + "band data height=10\nbox x=0 y=0 width=9 height=5 count=2.5 text=\"\"\n", 4,
                  "整数"},
        ErrorCase{"no_equals", kHead + "band data height\n", 3, "名称=值"},
        ErrorCase{"twice", kHead + "band data height=10 height=12\n", 3, "写了两次"},
        ErrorCase{"open_quote", kHead + "band data height=10\ntext x=0 y=0 width=5 height=5 text=\"abc\n", 4,
                  "引号"},
        ErrorCase{"bad_escape", kHead + "band data height=10\ntext x=0 y=0 width=5 height=5 text=\"a\\tb\"\n",
                  4, "转义"},
        ErrorCase{"unknown_band", kHead + "band middle height=10\n", 3, "\"middle\""},
        ErrorCase{"band_without_kind", kHead + "band height=10\n", 3, "header、data 或 footer"},
        ErrorCase{"band_without_height", kHead + "band data\n", 3, "缺少 \"height\""},
        ErrorCase{"cell_before_band", kHead + "text x=0 y=0 width=5 height=5 text=\"a\"\n", 3, "先有 band"},
        ErrorCase{"cell_without_content", kHead + "band data height=10\ntext x=0 y=0 width=5 height=5\n", 4,
                  "text 或 field"},
        ErrorCase{"cell_with_both",
                  kHead + "band data height=10\ntext x=0 y=0 width=5 height=5 text=\"a\" field=name\n", 4,
                  "之一"},
        ErrorCase{"cell_without_width", kHead + "band data height=10\ntext x=0 y=0 height=5 text=\"a\"\n", 4,
                  "缺少 \"width\""},
        ErrorCase{"frame_on_box",
                  kHead + "band data height=10\nbox x=0 y=0 width=5 height=5 frame=yes text=\"\"\n", 4,
                  "没有设置 \"frame\""},
        ErrorCase{"bad_choice",
                  kHead + "band data height=10\ntext x=0 y=0 width=5 height=5 align=middle text=\"\"\n", 4,
                  "left、center、right"},
        ErrorCase{"no_data_band", kHead + "band header height=10\n", 0, "缺少记录区"},
        ErrorCase{"two_data_bands", kHead + "band data height=10\nband data height=10\n", 4, "只能有一个"},
        ErrorCase{"cell_outside_band",
                  kHead + "band data height=10\n\ntext x=70 y=0 width=20 height=5 text=\"a\"\n", 5,
                  "超出了所在的记录区"},
        ErrorCase{"band_too_wide", kHead + "band data height=10 width=50 across=2 gap-x=1\n", 3,
                  "超出页边距"},
        ErrorCase{"bands_too_tall", kHead + "band header height=50\nband data height=40\n", 4,
                  "各区域共高 90 毫米"},
        ErrorCase{"margins_fill_the_page", kHead + "margins left=60 right=40\nband data height=10\n", 2,
                  "没有可打印的地方"},
        ErrorCase{"boxes_without_room",
                  kHead + "band data height=10\nbox x=0 y=0 width=10 height=5 count=6 gap=2 text=\"\"\n", 4,
                  "间距占满"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------
// Template files.

TEST(ReportFiles, MissingInvalidAndSavedFiles) {
    // The folder and all that the test puts into it are removed when this object goes out of
    // scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString labels = TemplateFilePath(dir.path(), TemplateKind::Labels);
    EXPECT_TRUE(labels.endsWith(QStringLiteral("/rpt.rmf")));
    EXPECT_TRUE(TemplateFilePath(dir.path(), TemplateKind::Envelopes).endsWith(QStringLiteral("/cover.rmf")));

    // Nothing has been written yet. A missing file has an outcome of its own, apart from a file
    // that is there but cannot be used.
    EXPECT_EQ(LoadTemplateFile(labels).outcome, LoadedTemplate::Missing);

    QFile bad(labels);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("report version=1\npage width=100 height=100\nband data height=x\n");
    // Closing writes out the buffered text; without it the loader, which opens the file itself,
    // could find it empty.
    bad.close();
    LoadedTemplate loaded = LoadTemplateFile(labels);
    EXPECT_EQ(loaded.outcome, LoadedTemplate::Invalid);
    // The user needs both the file and the place in it, so the message must carry the path as well
    // as the parser's line.
    EXPECT_TRUE(loaded.error.contains(labels)) << Utf8(loaded.error);
    EXPECT_TRUE(loaded.error.contains(QStringLiteral("第 3 行"))) << Utf8(loaded.error);

    const ReportTemplate labelsTemplate = Parse(ReadFile(Shipped("rpt.rmf")));
    // An empty string means the save worked; otherwise the result is the error text. The save also
    // has to replace the invalid file that is still there.
    EXPECT_EQ(SaveTemplateFile(labels, labelsTemplate), QString());
    loaded = LoadTemplateFile(labels);
    // Stops here on failure, since the next line dereferences the loaded template.
    ASSERT_EQ(loaded.outcome, LoadedTemplate::Loaded) << Utf8(loaded.error);
    EXPECT_EQ(*loaded.report, labelsTemplate);

    // A folder where the file should be cannot be read.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("cover.rmf")));
    loaded = LoadTemplateFile(TemplateFilePath(dir.path(), TemplateKind::Envelopes));
    EXPECT_EQ(loaded.outcome, LoadedTemplate::Unreadable);

    // A file that cannot be written names itself and leaves nothing behind; a template that cannot
    // be laid out is not written at all.
    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/rpt.rmf"));
    const QString error = SaveTemplateFile(nowhere, labelsTemplate);
    EXPECT_TRUE(error.startsWith(nowhere)) << Utf8(error);
    // A copy, so that labelsTemplate stays valid for the comparison at the end.
    ReportTemplate broken = labelsTemplate;
    broken.bands[0].cells[0].x = 500;
    // The layout check must come before the file is touched. The load that follows proves it: the
    // template saved earlier is still there unchanged.
    EXPECT_TRUE(SaveTemplateFile(labels, broken).contains(QStringLiteral("超出了所在的记录区")));
    EXPECT_EQ(*LoadTemplateFile(labels).report, labelsTemplate);
}

// The range matters for envelopes only: printing all of them has its own log type, while labels
// are logged the same way for one record or for all.
TEST(ReportFiles, LogTypesOfThePrintCommands) {
    EXPECT_EQ(PrintLogType(TemplateKind::Labels, RecordRange::Current), QStringLiteral("打印标签"));
    EXPECT_EQ(PrintLogType(TemplateKind::Labels, RecordRange::All), QStringLiteral("打印标签"));
    EXPECT_EQ(PrintLogType(TemplateKind::Envelopes, RecordRange::Current), QStringLiteral("打印信封"));
    EXPECT_EQ(PrintLogType(TemplateKind::Envelopes, RecordRange::All), QStringLiteral("打印所有信封"));
}

// ---------------------------------------------------------------------------------------------
// Layout.

TEST(ReportLayout, LabelsFillPagesAcrossThenBreak) {
    const ReportTemplate t = Parse(kOneCellLabels);  // 2 across, 4 rows of 20 mm in 80 mm
    EXPECT_EQ(RecordsPerPage(t), 8);
    // 19 records at 8 a page give pages of 8, 8 and 3, so the last page is only partly filled.
    const ReportData data = Records(19);
    const ReportLayout layout = LayoutReport(t, data, RecordRange::All);
    ASSERT_EQ(layout.pages.size(), 3u);
    EXPECT_EQ(layout.pages[0].items.size(), 8u);
    EXPECT_EQ(layout.pages[1].items.size(), 8u);
    EXPECT_EQ(layout.pages[2].items.size(), 3u);
    EXPECT_EQ(Texts(layout.pages[2]), (std::vector<std::string>{"公司17", "公司18", "公司19"}));
    // Across: the second record beside the first, the third below the first.
    const auto& p = layout.pages[0].items;
    // The left column starts at the 10 mm margin and the right one at 10 + 40 = 50; the second row
    // starts at 10 + 20 = 30.
    EXPECT_EQ(std::vector<double>({p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y}),
              std::vector<double>({10, 10, 50, 10, 10, 30}));
    // Filling goes on with the ninth record, so none is repeated or lost at the page break.
    EXPECT_EQ(layout.pages[1].items[0].text, "公司9");
}

TEST(ReportLayout, DownOrderGapsHeaderAndFooter) {
    // The numbers fit exactly: 2 x 40 + 10 = 90 mm across and 3 x 20 + 2 x 5 = 70 mm down, so a
    // gap counted after the last row or column would cost a row or column. The field is written as
    // NAME while the column is called name, so fields must be matched without regard to case.
    const ReportTemplate t = Parse(
        "report version=1\npage width=100 height=100\nmargins left=5 top=5 right=5 bottom=5\n"
        "band header height=10\ntext x=0 y=0 width=90 height=10 text=\"名单\"\n"
        "band data height=20 width=40 across=2 gap-x=10 gap-y=5 order=down\n"
        "text x=1 y=2 width=30 height=10 field=NAME\n"
        "band footer height=10\ntext x=0 y=0 width=90 height=10 text=\"完\"\n");
    // 70 mm between header and footer: three rows of 20 with 5 between them.
    EXPECT_EQ(RecordsPerPage(t), 6);
    // One record more than a page holds, which forces a second page and shows that header and
    // footer are repeated there.
    const ReportLayout layout = LayoutReport(t, Records(7), RecordRange::All);
    ASSERT_EQ(layout.pages.size(), 2u);
    EXPECT_EQ(Texts(layout.pages[0]),
              (std::vector<std::string>{"名单", "公司1", "公司2", "公司3", "公司4", "公司5", "公司6", "完"}));
    EXPECT_EQ(Texts(layout.pages[1]), (std::vector<std::string>{"名单", "公司7", "完"}));
    // Item 0 is the header, so records start at item 1. The first text lies at x = 5 + 1 = 6 and y
    // = 5 + 10 + 2 = 17. Each further row adds 20 + 5, giving 42 and 67, and the second column
    // starts 40 + 10 further right, at 56.
    const auto& p = layout.pages[0].items;
    // Down: the second record below the first, the fourth at the top of the next column.
    EXPECT_EQ(std::vector<double>({p[1].x, p[1].y, p[2].x, p[2].y, p[3].y, p[4].x, p[4].y}),
              std::vector<double>({6, 17, 6, 42, 67, 56, 17}));
    // 100 mm less the 5 mm margin and the 10 mm of the footer itself.
    EXPECT_EQ(p[7].y, 85);  // the footer sits on the bottom margin
}

TEST(ReportLayout, RangeCurrentRecordOrNone) {
    const ReportTemplate t = Parse(kOneCellLabels);
    ReportData data = Records(30);
    // An index counted from 0, so 11 picks the twelfth record.
    data.currentRecord = 11;
    ReportLayout layout = LayoutReport(t, data, RecordRange::Current);
    ASSERT_EQ(layout.pages.size(), 1u);
    EXPECT_EQ(Texts(layout.pages[0]), std::vector<std::string>{"公司12"});
    // 30 records at 8 a page need four pages; the current record has no effect on this range.
    EXPECT_EQ(LayoutReport(t, data, RecordRange::All).pages.size(), 4u);

    // No current record and no records: one empty page, not none.
    data.currentRecord = -1;
    // The 30 records are still there, so the empty page comes from the missing current record and
    // not from a lack of data.
    layout = LayoutReport(t, data, RecordRange::Current);
    ASSERT_EQ(layout.pages.size(), 1u);
    EXPECT_TRUE(layout.pages[0].items.empty());
}

TEST(ReportLayout, ShippedTemplatesLabelsPerPageAndEnvelopeBoxes) {
    const ReportTemplate labels = Parse(ReadFile(Shipped("rpt.rmf")));
    // The count the 72 sheets below rest on: 1000 / 14 is a little over 71.
    EXPECT_EQ(RecordsPerPage(labels), 14);
    ReportData data = Records(1000);
    data.currentRecord = 999;
    // A page of 1000 records gives 1000 labels (72 sheets of 14, rounded up); the current record one.
    auto labelCount = [](const ReportLayout& layout) {
        // Counts the items whose text begins with the prefix of the generated names; rfind with
        // position 0 compares at the start only. Each true result adds 1. This works as long as a
        // label shows the name in one cell.
        int names = 0;
        for (const LaidOutPage& page : layout.pages)
            for (const PlacedItem& item : page.items)
                names += item.text.rfind("公司", 0) == 0;
        return names;
    };
    const ReportLayout all = LayoutReport(labels, data, RecordRange::All);
    EXPECT_EQ(all.pages.size(), 72u);
    EXPECT_EQ(labelCount(all), 1000);
    const ReportLayout current = LayoutReport(labels, data, RecordRange::Current);
    EXPECT_EQ(current.pages.size(), 1u);
    EXPECT_EQ(labelCount(current), 1);

    const ReportTemplate envelope = Parse(ReadFile(Shipped("cover.rmf")));
    EXPECT_EQ(RecordsPerPage(envelope), 1);
    EXPECT_EQ(envelope.pageWidth, 220);
    // The columns are added at the end, so the record set below must list its values in the order
    // name, tel, postcode, address, lxr. The generated records have only three values and are
    // replaced.
    data.columns.push_back({"address", "地址", 200, true});
    data.columns.push_back({"lxr", "联系人", 60, true});
    data.records = {{"北京某某科技有限公司", "010-1", "100080", "北京市海淀区中关村大街1号", "王先生"}};
    // Only one record is left, so the old index 999 would lie outside the list.
    data.currentRecord = 0;
    const ReportLayout layout = LayoutReport(envelope, data, RecordRange::Current);
    ASSERT_EQ(layout.pages.size(), 1u);
    // The post code's six boxes first, one digit each, left to right and framed.
    std::vector<PlacedItem> boxes(layout.pages[0].items.begin(), layout.pages[0].items.begin() + 6);
    std::string digits;
    for (size_t i = 0; i < boxes.size(); ++i) {
        digits += boxes[i].text;
        EXPECT_TRUE(boxes[i].framed);
        // The first box has no left neighbour. For the rest the strict comparison asks for a
        // visible gap, not just for rising positions.
        if (i > 0) {
            EXPECT_GT(boxes[i].x, boxes[i - 1].x + boxes[i - 1].width);
        }
    }
    EXPECT_EQ(digits, "100080");
    // These are searched for rather than indexed, so cells may be reordered in the shipped file.
    // The last expected text is not among the record's values: it must come from the template
    // itself.
    const std::vector<std::string> texts = Texts(layout.pages[0]);
    for (const char* expected : {"北京市海淀区中关村大街1号", "北京某某科技有限公司", "王先生", "收"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
}

TEST(ReportLayout, BoxesTakeOneCharacterEachAndDropTheRest) {
    const ReportTemplate t = Parse(kHead +
                                   "band data height=10\n"
                                   "box x=0 y=0 width=30 height=5 count=3 gap=0 field=name\n");
    ReportData data = Records(1);
    // Five characters of three UTF-8 bytes each, for three boxes: cutting by bytes would put
    // broken characters into the boxes, and the last two characters have to be dropped.
    data.records[0][0] = "中文字太长";
    const ReportLayout layout = LayoutReport(t, data, RecordRange::All);
    EXPECT_EQ(Texts(layout.pages[0]), (std::vector<std::string>{"中", "文", "字"}));
    EXPECT_EQ(layout.pages[0].items[2].x, 30);  // 10 mm margin + two boxes of 10 mm
    // A text shorter than the boxes still places all three, the rest empty, so their frames can be
    // drawn.
    data.records[0][0] = "a";
    EXPECT_EQ(Texts(LayoutReport(t, data, RecordRange::All).pages[0]),
              (std::vector<std::string>{"a", "", ""}));
}

TEST(ReportLayout, ColumnReportOfTheVisibleColumns) {
    ReportData data = Records(3);
    const ReportTemplate t = ColumnReport(data.columns);
    // A generated template has to pass the same check as one read from a file.
    EXPECT_FALSE(CheckReportTemplate(t).has_value());
    EXPECT_EQ(t.pageWidth, 210);  // 200 pixels fit a portrait page
    const ReportLayout layout = LayoutReport(t, data, RecordRange::All);
    ASSERT_EQ(layout.pages.size(), 1u);
    // The captions of the visible columns, then each record's values; the hidden post code is absent.
    EXPECT_EQ(Texts(layout.pages[0]), (std::vector<std::string>{"单位名称", "电话", "公司1", "010-1", "公司2",
                                                                "010-2", "公司3", "010-3"}));
    // Items 0 and 1 are the two captions, so the distance between them is the width of the first
    // column: 120 pixels at 96 to the inch are 31.75 mm.
    const auto& items = layout.pages[0].items;
    EXPECT_NEAR(items[1].x - items[0].x, 120 * 25.4 / 96, 1e-9);  // as wide as the grid column

    // Columns wider than a portrait page turn it; wider than a landscape one, they are narrowed.
    data.columns = {{"name", "单位名称", 900, true}, {"tel", "电话", 300, true}};
    ReportTemplate wide = ColumnReport(data.columns);
    // 900 + 300 pixels are 317.5 mm, more than even the 297 mm of a landscape page, so this case
    // covers both the turning and the narrowing.
    EXPECT_EQ(wide.pageWidth, 297);
    EXPECT_FALSE(CheckReportTemplate(wide).has_value());
    const auto& cells = wide.band(BandKind::Data)->cells;
    // After narrowing, the last column ends exactly at the right margin. The next check shows that
    // all widths shrink by the same factor, as 900 to 300 stays 3 to 1. The tolerance allows for
    // rounding in the scaling.
    EXPECT_NEAR(cells[1].x + cells[1].width, wide.printableWidth(), 1e-9);
    EXPECT_NEAR(cells[0].width / cells[1].width, 3.0, 1e-9);
}

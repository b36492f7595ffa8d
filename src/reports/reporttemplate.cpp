/*
 * Reads, checks and writes the text form of report templates. ParseReportTemplate goes line by
 * line: SplitLine cuts a line into a statement and its settings, a SettingReader moves these into
 * the template being built, and SourceLines notes where each band and cell came from. Check then
 * tests the finished template as a whole, and CheckReportTemplate runs the same test on one built
 * in memory. The first fault ends the parse and no template is returned. WriteReportTemplate is
 * the counterpart, so a setting added to one side needs its place in the other.
 */
#include "reports/reporttemplate.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <utility>

namespace torvane::reports {
namespace {

// The largest page side we accept, in millimetres (a roll of labels is long, a poster is not).
constexpr double kMaxPageSide = 2000;
// In points. This limit and the two below are applied while settings are read; Check does not look
// at them.
constexpr double kMaxFontSize = 200;
constexpr int kMaxAcross = 50;
constexpr int kMaxBoxes = 40;

// The size is passed along because a string_view need not end in a zero byte.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

struct Setting {
    std::string key;
    std::string value;
    // Kept apart from the value so that number() can refuse x="4" while text() takes either form.
    bool quoted = false;
};

struct Statement {
    std::string word;      // the statement: report, page, margins, band, text, box
    std::string argument;  // band: its kind
    // In the order of the line and with no key twice, as SplitLine refuses a repeated one; find()
    // may therefore stop at the first match.
    std::vector<Setting> settings;
};

// Splits one line into its statement and key=value settings. A value may be quoted ("…"); inside the
// quotes a backslash escapes a quote or a backslash, and "\n" is a line break. Returns the reason
// when the line cannot be split.
QString SplitLine(std::string_view line, Statement* out) {
    // The read position shared by skipSpace and word, which both leave it on the first byte they
    // did not take.
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
    };
    auto word = [&] {
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '=' && line[i] != '"')
            ++i;
        return std::string(line.substr(start, i - start));
    };
    skipSpace();
    out->word = word();
    skipSpace();
    // A band names its kind right after the statement.
    if (out->word == "band" && i < line.size() && line.find('=', i) != i) {
        // In "band height=37" the next word is a key, not a kind. The position then goes back so
        // that the loop below reads it as a setting, and the empty argument lets
        // ParseReportTemplate ask for the kind.
        const size_t save = i;
        const std::string kind = word();
        if (i < line.size() && line[i] == '=')
            i = save;
        else
            out->argument = kind;
    }
    while (true) {
        skipSpace();
        if (i >= line.size())
            return {};
        Setting s;
        s.key = word();
        // The '=' must follow the key directly: in "x = 4" the word x is followed by a space, and
        // the line is refused.
        if (s.key.empty() || i >= line.size() || line[i] != '=') {
            const std::string shown = s.key.empty() ? std::string(line.substr(i, 1)) : s.key;
            return QStringLiteral("\"%1\" 应写成 名称=值").arg(Q(shown));
        }
        ++i;
        if (i < line.size() && line[i] == '"') {
            s.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // The escaped character is consumed with its backslash, so an escaped quote does
                // not reach the test for the closing quote. A backslash that ends the line is kept
                // as text, and the line then fails for want of a closing quote.
                if (c == '\\' && i < line.size()) {
                    const char e = line[i++];
                    if (e == 'n')
                        s.value += '\n';
                    else if (e == '"' || e == '\\')
                        s.value += e;
                    else
                        return QStringLiteral("\"%1\" 的值里有未知的转义 \"\\%2\"")
                            .arg(Q(s.key), QChar::fromLatin1(e));
                } else {
                    s.value += c;
                }
            }
            if (!closed)
                return QStringLiteral("\"%1\" 的值缺少结束的引号").arg(Q(s.key));
            // Refuses text="a"bold=yes, where the next setting would start without a blank.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t')
                return QStringLiteral("\"%1\" 的值在引号之后还有文字").arg(Q(s.key));
        } else {
            // An unquoted value runs to the next blank and may be empty; quotes and backslashes in
            // it are taken as they stand.
            const size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                ++i;
            s.value = std::string(line.substr(start, i - start));
        }
        for (const Setting& seen : out->settings)
            if (seen.key == s.key)
                return QStringLiteral("\"%1\" 写了两次").arg(Q(s.key));
        out->settings.push_back(std::move(s));
    }
}

// Reads the settings of one statement into their targets, refusing unknown keys and bad values.
class SettingReader {
public:
    // Holds a reference, so the statement must outlive the reader. Call the reading methods first
    // and error() last, since a key counts as known once a method has asked for it.
    explicit SettingReader(const Statement& statement) : statement_(statement) {}

    // A missing key or a refused value leaves the target at its default. Once a fault is recorded,
    // this does no more than register the key, so the first fault is the one reported.
    void number(const char* key, double* target, double low, double high) {
        known_.insert(key);
        const Setting* s = find(key);
        if (!s || !error_.isEmpty())
            return;
        double v = 0;
        const char* begin = s->value.data();
        const char* end = begin + s->value.size();
        const auto [ptr, ec] = std::from_chars(begin, end, v);
        // from_chars stops at the first byte that is not part of the number, so ptr != end refuses
        // "12mm". It also reads "inf" and "nan", hence the isfinite test.
        if (s->quoted || ec != std::errc() || ptr != end || !std::isfinite(v)) {
            // Both texts go into one arg() call, so a "%2" inside the user's value is not taken
            // for a placeholder.
            error_ = QStringLiteral("\"%1\" 的值 \"%2\" 不是数字").arg(QLatin1String(key), Q(s->value));
            return;
        }
        if (v < low || v > high) {
            error_ =
                QStringLiteral("\"%1\" 的值应在 %2 到 %3 之间").arg(QLatin1String(key)).arg(low).arg(high);
            return;
        }
        *target = v;
    }
    // Goes through number() so that the range is tested before the cast to int. v starts as the
    // current target, so a missing key writes the same value back. 2.5 can pass the range test and
    // is then refused by the floor comparison.
    void integer(const char* key, int* target, int low, int high) {
        double v = *target;
        number(key, &v, low, high);
        if (error_.isEmpty() && v != std::floor(v))
            error_ = QStringLiteral("\"%1\" 的值应为整数").arg(QLatin1String(key));
        *target = static_cast<int>(v);
    }
    void text(const char* key, std::string* target) {
        known_.insert(key);
        if (const Setting* s = find(key))
            *target = s->value;
    }
    void flag(const char* key, bool* target) { choice(key, target, {{"yes", true}, {"no", false}}); }
    template <typename T>
    void choice(const char* key, T* target, const std::vector<std::pair<const char*, T>>& values) {
        known_.insert(key);
        const Setting* s = find(key);
        if (!s || !error_.isEmpty())
            return;
        // Gathers the names that did not match, so that the message can list the accepted values
        // when none does.
        QStringList names;
        for (const auto& [name, value] : values) {
            if (s->value == name) {
                *target = value;
                return;
            }
            names << QLatin1String(name);
        }
        error_ = QStringLiteral("\"%1\" 的值 \"%2\" 应为 %3")
                     .arg(QLatin1String(key), Q(s->value), names.join(QStringLiteral("、")));
    }
    // Reports the first missing key in the order given. It does not register the keys as known, so
    // each must also be read by one of the methods above.
    void required(std::initializer_list<const char*> keys) {
        for (const char* key : keys)
            if (error_.isEmpty() && !find(key))
                error_ = QStringLiteral("%1 缺少 \"%2\"").arg(Q(statement_.word), QLatin1String(key));
    }
    bool has(const char* key) const { return find(key) != nullptr; }
    // The first fault: a bad value, a missing key, or a key the statement does not know.
    QString error() const {
        if (!error_.isEmpty())
            return error_;
        // What counts as unknown depends on the calls made before: gap-x on a header band is
        // refused because ParseReportTemplate reads it for data bands alone.
        for (const Setting& s : statement_.settings)
            if (!known_.count(s.key))
                return QStringLiteral("%1 没有设置 \"%2\"").arg(Q(statement_.word), Q(s.key));
        return {};
    }

private:
    const Setting* find(const char* key) const {
        for (const Setting& s : statement_.settings)
            if (s.key == key)
                return &s;
        return nullptr;
    }
    const Statement& statement_;
    std::set<std::string> known_;
    QString error_;
};

// The cell's kind must be set before the call, as it decides which keys are read: frame on a box
// cell, or count on a text cell, ends up as an unknown setting.
void ReadCell(SettingReader& r, ReportCell* cell) {
    r.required({"x", "y", "width", "height"});
    r.number("x", &cell->x, 0, kMaxPageSide);
    r.number("y", &cell->y, 0, kMaxPageSide);
    // The lower limit of 0.1 refuses zero and negative sizes.
    r.number("width", &cell->width, 0.1, kMaxPageSide);
    r.number("height", &cell->height, 0.1, kMaxPageSide);
    r.text("text", &cell->text);
    r.text("field", &cell->field);
    r.number("size", &cell->fontSize, 1, kMaxFontSize);
    r.flag("bold", &cell->bold);
    r.choice<CellAlign>(
        "align", &cell->align,
        {{"left", CellAlign::Left}, {"center", CellAlign::Center}, {"right", CellAlign::Right}});
    if (cell->kind == CellKind::Text) {
        r.flag("frame", &cell->frame);
    } else {
        r.integer("count", &cell->count, 1, kMaxBoxes);
        r.number("gap", &cell->gap, 0, kMaxPageSide);
    }
}

// Where each part of a template came from, so that a check can name the line.
struct SourceLines {
    int page = 0;
    // bands[b] and cells[b][c] run parallel to the template's bands and their cells; Check uses
    // the same indexes for both.
    std::vector<int> bands;
    std::vector<std::vector<int>> cells;
};

std::optional<TemplateError> Check(const ReportTemplate& t, const SourceLines* lines) {
    auto bandLine = [&](size_t b) { return lines ? lines->bands[b] : 0; };
    auto cellLine = [&](size_t b, size_t c) { return lines ? lines->cells[b][c] : 0; };
    if (t.printableWidth() <= 0 || t.printableHeight() <= 0)
        return TemplateError{lines ? lines->page : 0, QStringLiteral("页边距占满了整页，没有可打印的地方")};
    std::set<BandKind> kinds;
    double bandsHeight = 0;
    for (size_t b = 0; b < t.bands.size(); ++b) {
        const ReportBand& band = t.bands[b];
        const QString name = BandCaption(band.kind);
        if (!kinds.insert(band.kind).second)
            return TemplateError{bandLine(b), QStringLiteral("%1只能有一个").arg(name), static_cast<int>(b)};
        const double width = t.bandWidth(band);
        // The copies plus the gaps between them: two of 97 mm without a gap make 194, exactly what
        // a 210 mm page with side margins of 8 leaves. The 1e-6 below lets such exact fits pass
        // despite rounding.
        const double rowWidth = width * band.across + band.gapX * (band.across - 1);
        if (rowWidth > t.printableWidth() + 1e-6)
            return TemplateError{bandLine(b),
                                 QStringLiteral("%1一行宽 %2 毫米，超出页边距之间的 %3 毫米")
                                     .arg(name)
                                     .arg(rowWidth)
                                     .arg(t.printableWidth()),
                                 static_cast<int>(b)};
        // The data band counts once, as a single row; the layout works out how many rows a page
        // takes.
        bandsHeight += band.height;
        for (size_t c = 0; c < band.cells.size(); ++c) {
            const ReportCell& cell = band.cells[c];
            // Compared with one copy of the band, not the whole row, since x and y start at the
            // copy's own corner.
            if (cell.x + cell.width > width + 1e-6 || cell.y + cell.height > band.height + 1e-6)
                return TemplateError{cellLine(b, c),
                                     QStringLiteral("单元格超出了所在的%1（宽 %2 毫米，高 %3 毫米）")
                                         .arg(name)
                                         .arg(width)
                                         .arg(band.height),
                                     static_cast<int>(b), static_cast<int>(c)};
            // Keeps the width of a box above zero when the layout divides the cell: six boxes with
            // gaps of 8 mm use up 5 * 8 = 40, so a cell 40 mm wide is refused.
            if (cell.kind == CellKind::Box && cell.gap * (cell.count - 1) >= cell.width)
                return TemplateError{cellLine(b, c), QStringLiteral("方格之间的间距占满了单元格的宽度"),
                                     static_cast<int>(b), static_cast<int>(c)};
        }
    }
    // Has to come before the height test, which uses bands.size() - 1: once a data band is known
    // to exist, the list is not empty.
    if (!kinds.count(BandKind::Data))
        return TemplateError{0, QStringLiteral("缺少记录区（band data）")};
    // The sum is no single band's fault, so the line of the last band is given and the band index
    // stays at -1. Passing this test means one data row fits beside the header and footer.
    if (bandsHeight > t.printableHeight() + 1e-6)
        return TemplateError{bandLine(t.bands.size() - 1),
                             QStringLiteral("各区域共高 %1 毫米，超出页边距之间的 %2 毫米")
                                 .arg(bandsHeight)
                                 .arg(t.printableHeight())};
    return std::nullopt;
}

std::string Number(double v) {
    // Up to two decimals, without trailing zeros: 12, 12.5, 12.25.
    QString s = QString::number(v, 'f', 2);
    // The test for a point ends the chopping at the whole number: 100.00 shrinks to "100." and
    // then to "100", whose own zeros stay.
    while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
        s.chop(1);
    return s.toStdString();
}

// The reverse of the quoted branch in SplitLine; a quote or backslash gets a backslash in front.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        // A raw line break would cut the statement in two, as the parser splits the text at each
        // LF before it looks at quotes.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        // Left out, so a CR LF inside a text is written as a single \n.
        if (c == '\r')
            continue;
        out += c;
    }
    return out + '"';
}

}  // namespace

// The pointer leads into bands, so adding or removing bands can leave it dangling.
const ReportBand* ReportTemplate::band(BandKind kind) const {
    for (const ReportBand& b : bands)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

ReportBand* ReportTemplate::band(BandKind kind) {
    for (ReportBand& b : bands)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

QString BandCaption(BandKind kind) {
    switch (kind) {
        case BandKind::Header:
            return QStringLiteral("页眉");
        case BandKind::Data:
            return QStringLiteral("记录区");
        case BandKind::Footer:
            return QStringLiteral("页脚");
    }
    return {};
}

QString TemplateError::text() const {
    // The reason goes in last, so a percent sign with a digit in it is not taken for a
    // placeholder.
    return line > 0 ? QStringLiteral("第 %1 行：%2").arg(line).arg(reason) : reason;
}

// ParseReportTemplate compares a band's argument with the same words, so a change here has to be
// made there too.
const char* BandKindName(BandKind kind) {
    switch (kind) {
        case BandKind::Header:
            return "header";
        case BandKind::Data:
            return "data";
        case BandKind::Footer:
            return "footer";
    }
    return "data";
}

ParsedTemplate ParseReportTemplate(std::string_view text) {
    ParsedTemplate result;
    ReportTemplate t;
    SourceLines lines;
    bool versionSeen = false;
    bool pageSeen = false;
    bool marginsSeen = false;
    int lineNo = 0;
    // Captures lineNo by reference, so a failure carries the line being read at that moment.
    auto fail = [&](QString reason) {
        result.error = TemplateError{lineNo, std::move(reason)};
        return result;
    };
    // A UTF-8 byte order mark would otherwise become part of the first word, and "report" would
    // not be recognised.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    size_t pos = 0;
    // With <=, an empty text, or the end after a final LF, counts as one more empty line and is
    // skipped; pos then moves past the size and the loop ends.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t first = line.find_first_not_of(" \t");
        // '#' starts a comment only as the first character after blanks; further along a line it
        // is read like other text.
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        Statement st;
        if (const QString reason = SplitLine(line, &st); !reason.isEmpty())
            return fail(reason);
        SettingReader r(st);
        if (!versionSeen) {
            // No other statement is interpreted until the version is accepted.
            if (st.word != "report")
                return fail(QStringLiteral("模板应以 \"report version=1\" 开头"));
            int version = 0;
            r.required({"version"});
            // The wide range lets version 2 reach its own message below instead of being reported
            // as out of range.
            r.integer("version", &version, 1, 1000000);
            // Asked here because this branch leaves by continue and does not reach the error()
            // call at the end of the loop.
            if (!r.error().isEmpty())
                return fail(r.error());
            if (version != 1)
                return fail(QStringLiteral("不认识的模板版本 %1（只认识版本 1）").arg(version));
            versionSeen = true;
            continue;
        }
        if (st.word == "page") {
            if (pageSeen)
                return fail(QStringLiteral("page 写了两次"));
            pageSeen = true;
            lines.page = lineNo;
            r.required({"width", "height"});
            r.number("width", &t.pageWidth, 10, kMaxPageSide);
            r.number("height", &t.pageHeight, 10, kMaxPageSide);
        } else if (st.word == "margins") {
            if (marginsSeen)
                return fail(QStringLiteral("margins 写了两次"));
            marginsSeen = true;
            // Each margin may be left out and then stays at 10 mm, as do all four without a
            // margins statement.
            r.number("left", &t.marginLeft, 0, kMaxPageSide);
            r.number("top", &t.marginTop, 0, kMaxPageSide);
            r.number("right", &t.marginRight, 0, kMaxPageSide);
            r.number("bottom", &t.marginBottom, 0, kMaxPageSide);
        } else if (st.word == "band") {
            ReportBand band;
            if (st.argument == "header")
                band.kind = BandKind::Header;
            else if (st.argument == "data")
                band.kind = BandKind::Data;
            else if (st.argument == "footer")
                band.kind = BandKind::Footer;
            else if (st.argument.empty())
                return fail(QStringLiteral("band 之后应写区域的种类：header、data 或 footer"));
            else
                return fail(QStringLiteral("不认识的区域种类 \"%1\"（应为 header、data 或 footer）")
                                .arg(Q(st.argument)));
            r.required({"height"});
            r.number("height", &band.height, 0.1, kMaxPageSide);
            // 0, also the default, stands for the width between the margins. It is not worked out
            // here because page and margins may come later in the text; bandWidth() does so when
            // asked.
            r.number("width", &band.width, 0, kMaxPageSide);
            if (band.kind == BandKind::Data) {
                r.integer("across", &band.across, 1, kMaxAcross);
                r.number("gap-x", &band.gapX, 0, kMaxPageSide);
                r.number("gap-y", &band.gapY, 0, kMaxPageSide);
                r.choice<FillOrder>("order", &band.order,
                                    {{"across", FillOrder::Across}, {"down", FillOrder::Down}});
            }
            // Stored before the settings are checked at the end of the loop; a fault there still
            // discards t, which reaches the result only after the whole text has passed.
            t.bands.push_back(std::move(band));
            lines.bands.push_back(lineNo);
            lines.cells.emplace_back();
        } else if (st.word == "text" || st.word == "box") {
            if (t.bands.empty())
                return fail(QStringLiteral("单元格之前应先有 band"));
            ReportCell cell;
            cell.kind = st.word == "text" ? CellKind::Text : CellKind::Box;
            ReadCell(r, &cell);
            // error() is asked first so that a bad value is reported ahead of a clash between the
            // two. has() looks for the key alone, so text="" counts as given.
            if (r.error().isEmpty() && r.has("text") && r.has("field"))
                return fail(QStringLiteral("单元格只能有 text 或 field 之一"));
            if (r.error().isEmpty() && !r.has("text") && !r.has("field"))
                return fail(QStringLiteral("单元格缺少 text 或 field"));
            // A cell joins the band opened last, so the order of lines decides where it belongs.
            t.bands.back().cells.push_back(std::move(cell));
            lines.cells.back().push_back(lineNo);
        } else if (st.word == "report") {
            return fail(QStringLiteral("report 写了两次"));
        } else {
            return fail(QStringLiteral("不认识的语句 \"%1\"").arg(Q(st.word)));
        }
        if (const QString reason = r.error(); !reason.isEmpty())
            return fail(reason);
    }
    // What fails from here on concerns the whole text, so fail() names no line.
    lineNo = 0;
    if (!versionSeen)
        return fail(QStringLiteral("模板是空的"));
    if (!pageSeen)
        return fail(QStringLiteral("缺少 page"));
    // Runs after the last line because it needs the final page size and margins, which may follow
    // the bands.
    if (auto error = Check(t, &lines)) {
        result.error = *error;
        return result;
    }
    result.report = std::move(t);
    return result;
}

std::optional<TemplateError> CheckReportTemplate(const ReportTemplate& report) {
    return Check(report, nullptr);
}

std::string WriteReportTemplate(const ReportTemplate& t) {
    std::string out = "report version=1\n";
    out += "page width=" + Number(t.pageWidth) + " height=" + Number(t.pageHeight) + "\n";
    out += "margins left=" + Number(t.marginLeft) + " top=" + Number(t.marginTop) +
           " right=" + Number(t.marginRight) + " bottom=" + Number(t.marginBottom) + "\n";
    for (const ReportBand& band : t.bands) {
        out += "\nband ";
        out += BandKindName(band.kind);
        out += " height=" + Number(band.height);
        // A width of 0 is left out and comes back as 0 through the default, so the band still
        // follows the margins.
        if (band.width > 0)
            out += " width=" + Number(band.width);
        // The parser refuses these keys on a header or footer, so they are written for the data
        // band alone.
        if (band.kind == BandKind::Data) {
            out += " across=" + std::to_string(band.across);
            out += " gap-x=" + Number(band.gapX) + " gap-y=" + Number(band.gapY);
            out += band.order == FillOrder::Across ? " order=across" : " order=down";
        }
        out += '\n';
        for (const ReportCell& c : band.cells) {
            out += c.kind == CellKind::Text ? "text" : "box";
            out += " x=" + Number(c.x) + " y=" + Number(c.y) + " width=" + Number(c.width) +
                   " height=" + Number(c.height);
            out += " size=" + Number(c.fontSize);
            // bold, align and frame are written when they differ from the defaults in ReportCell,
            // so changing a default there also changes how files without the setting are read.
            if (c.bold)
                out += " bold=yes";
            if (c.align != CellAlign::Left)
                out += c.align == CellAlign::Center ? " align=center" : " align=right";
            if (c.kind == CellKind::Text && c.frame)
                out += " frame=yes";
            if (c.kind == CellKind::Box)
                out += " count=" + std::to_string(c.count) + " gap=" + Number(c.gap);
            // One of the two is written, never both, as the parser refuses both together and
            // neither. field wins when both are set, as in the layout, and a cell with neither
            // gets text="".
            if (!c.field.empty())
                out += " field=" + Quoted(c.field);
            else
                out += " text=" + Quoted(c.text);
            out += '\n';
        }
    }
    return out;
}

}  // namespace torvane::reports

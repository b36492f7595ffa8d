// Import readers: files our export writers wrote read back whole, and outside files in the forms
// other programs write them (.csv dialects and encodings, .xlsx parts written by other spreadsheet
// programs, SQLite tables), with damaged files refused before any row is handed out.
#include <gtest/gtest.h>

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

#include <sstream>

#include "cli/cli.h"
#include "export/exportfile.h"
#include "import/importfile.h"
#include "support/test_context.h"
#include "support/text_source.h"
#include "util/text.h"

namespace torvane {
namespace {

using testing::Cell;
using testing::Rows;
using testing::TextSource;

// Every row of the file's first (or named) table, values as text; an error fails the test.
Rows ReadAllRows(const QString& path, const QString& table = {}) {
    // ASSERT_* needs a function that returns void, so a failed open is recorded with EXPECT_TRUE
    // and followed by an explicit return. The caller then gets an empty list and its own row count
    // check fails as well.
    auto source = OpenImportSource(path, table);
    EXPECT_TRUE(source.ok()) << source.status().message().toStdString();
    if (!source.ok())
        return {};
    Rows rows;
    // The row and the scratch buffer are reused for the whole file. The text of a value is copied
    // into a std::string as soon as AsText returns it, so nothing kept in rows depends on what the
    // following Next call does to them.
    ExportRow row;
    std::string scratch;
    while (true) {
        const auto fetch = (*source)->Next(row);
        if (fetch == RowSource::Fetch::End)
            break;
        // End leaves the loop quietly above; a result other than Row fails the test here with the
        // reader's own error text and stops the loop, which would otherwise go on asking a broken
        // source.
        EXPECT_EQ(fetch, RowSource::Fetch::Row) << (*source)->error();
        if (fetch != RowSource::Fetch::Row)
            break;
        // A reader has to pad short rows itself: each row it hands out is as wide as columns().
        // The ragged .csv case and the sheet with cells left out rely on this check.
        EXPECT_EQ(row.size(), (*source)->columns().size());
        auto& out = rows.emplace_back();
        // A null becomes a Cell without a value and an empty text a Cell holding "". The two
        // compare as different, so a test that wants them equal has to fold them together itself,
        // as the records export test does.
        for (const ExportValue& v : row)
            out.push_back(v.type == ExportValue::Type::Null ? Cell() : Cell(std::string(v.AsText(scratch))));
    }
    return rows;
}

// A short write counts as a failure, and flush is part of the result because QFile buffers:
// without it a full disk would show up only when the destructor closes the file, where nobody
// looks.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// A zip of the given entries, written with libzip.
bool WriteZip(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& entries) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    for (const auto& [name, data] : entries) {
        // The last argument 0 leaves the bytes with the caller, and libzip reads them only when
        // zip_close writes the archive. The entries must therefore outlive that call, which holds
        // because they are a parameter of this function.
        zip_source_t* src =
            zip_source_buffer(zip, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        // zip_file_add takes over the source only when it succeeds, so after a failure it is still
        // freed here. zip_discard then drops the archive without writing anything to the path.
        if (!src || zip_file_add(zip, name, src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            zip_discard(zip);
            return false;
        }
    }
    // The archive is written at this point, not while entries are added, so its result decides
    // whether there is a file to test.
    return zip_close(zip) == 0;
}

// The cells of a record follow this order, so a column added here needs a cell in kRecords and in
// the records the .xlsx and .xls tests build for themselves.
const std::vector<ExportedColumn> kColumns = {{"name", ColumnKind::Text},
                                              {"address", ColumnKind::Text},
                                              {"tel", ColumnKind::Text},
                                              {"postcode", ColumnKind::Text}};

// Values that break careless readers and writers: separators, quotes, line breaks, leading zeros,
// long digit strings, characters outside the basic plane, empty values.
const Rows kRecords = {
    {Cell("北京某某科技有限公司"), Cell("北京市海淀区, 中关村\"大街\"1号"), Cell("010-62345678"),
     Cell("100080")},
    {Cell("𠀀测试😀公司€"), Cell("第一行\r\n第二行"), Cell("13800138000"), Cell("0571")},
    {Cell("普通公司"), Cell(), Cell("021-87654321, 021-87654322"), Cell()},
};

// The parameter is the file suffix. WriteExportFile and OpenImportSource get nothing but the path
// to choose a format by, so the suffix selects both the writer and the reader.
class ExportedFiles : public ::testing::TestWithParam<const char*> {};

// Writes kRecords with the export writer and compares what the reader returns cell by cell. A
// format passes when "0571" keeps its zero, the phone numbers keep their digits, line breaks stay
// inside their cell and an empty value comes back as a null.
TEST_P(ExportedFiles, ReadBackWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.") + QString::fromLatin1(GetParam()));
    TextSource source(kColumns, kRecords);
    const ExportResult written = WriteExportFile(source, path);
    ASSERT_TRUE(written.ok()) << written.error.toStdString();

    const Rows rows = ReadAllRows(path);
    // Three records give four rows. This has to be an ASSERT, since the loop below indexes rows[r
    // + 1] and would run past the end of a short result.
    ASSERT_EQ(rows.size(), kRecords.size() + 1);  // the heading row, then the records
    EXPECT_EQ(rows[0].size(), kColumns.size());
    // The wording of the headings is left open; what counts is that each of the four columns has
    // one.
    for (const Cell& heading : rows[0])
        EXPECT_TRUE(heading.has_value());
    for (std::size_t r = 0; r < kRecords.size(); ++r)
        EXPECT_EQ(rows[r + 1], kRecords[r]) << "record " << r;
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportedFiles, ::testing::Values("xlsx", "csv"));

// A worksheet much larger than one read of its part: values split between two reads survive.
TEST(ImportXlsx, LargeSheetReadWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.xlsx"));
    Rows records;
    // Each row differs from the others by its number, so a lost, doubled or cut value shows at its
    // own index. The phone number for i = 1 is 13800000001, which does not fit 32 bits, hence the
    // LL.
    for (int i = 1; i <= 30000; ++i)
        records.push_back({Cell("公司" + std::to_string(i)), Cell("地址" + std::to_string(i) + "号"),
                           Cell(std::to_string(13800000000LL + i)), Cell()});
    TextSource source(kColumns, records);
    ASSERT_TRUE(WriteXlsx(source, path).ok());
    const Rows rows = ReadAllRows(path);
    ASSERT_EQ(rows.size(), records.size() + 1);
    // ASSERT rather than EXPECT: after one lost row the rest would be shifted, and up to 30000
    // failures would bury the first.
    for (std::size_t r = 0; r < records.size(); ++r)
        ASSERT_EQ(rows[r + 1], records[r]) << "record " << r;
}

TEST(ImportXls, ReadsWhatTheWriterWrote) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.xls"));
    Rows records = {{Cell("北京某某科技有限公司"), Cell("海淀区"), Cell("010-62345678"), Cell("0571")},
                    {Cell("上海公司"), Cell(), Cell("13800138000"), Cell("200000")}};
    TextSource source(kColumns, records);
    ASSERT_TRUE(WriteXls(source, path).ok());
    const auto sheets = ImportTables(path);
    ASSERT_TRUE(sheets.ok()) << sheets.status().message().toStdString();
    // The writer puts everything on one sheet, so the later read without a table name can mean no
    // other.
    ASSERT_EQ(sheets->size(), 1);
    const Rows rows = ReadAllRows(path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], records[0]);
    EXPECT_EQ(rows[2], records[1]);
}

// One file as raw bytes and the rows it must give. The reader does not set the first line apart,
// so the expected rows begin with the headings. The name becomes part of the test's name, so it
// must be unique and made of letters, digits and underscores.
struct CsvCase {
    const char* name;
    QByteArray bytes;
    Rows rows;
};

class CsvDialects : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvDialects, Reads) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    ASSERT_TRUE(WriteFile(path, GetParam().bytes));
    EXPECT_EQ(ReadAllRows(path), GetParam().rows);
}

// These GBK bytes are also valid GB18030. The file has no mark that names its encoding, so the
// reader can tell it from the bytes alone, here from a sequence that is not valid UTF-8.
const QByteArray kGbkName = QByteArray::fromStdString(Utf8ToGbk("单位名称"));

// A final line break adds no row, and a last line without one still counts. In RaggedRowsPadded
// the widest row has three cells, so the lone "a" is filled up with two nulls. In the quoted case
// a doubled quote stands for one quote, and CR LF between quotes belongs to the value. An empty
// file opens and has no rows.
INSTANTIATE_TEST_SUITE_P(
    Files, CsvDialects,
    ::testing::Values(CsvCase{"BomCrLf",
                              "\xEF\xBB\xBF单位名称,电话\r\n甲公司,010-1\r\n",
                              {{Cell("单位名称"), Cell("电话")}, {Cell("甲公司"), Cell("010-1")}}},
                      CsvCase{"Utf8LineFeeds", "a,b\nc,d", {{Cell("a"), Cell("b")}, {Cell("c"), Cell("d")}}},
                      CsvCase{"LoneCarriageReturns", "a\rb\r", {{Cell("a")}, {Cell("b")}}},
                      CsvCase{"Gb18030", kGbkName + ",x\r\n", {{Cell("单位名称"), Cell("x")}}},
                      CsvCase{"QuotedSeparatorsAndBreaks",
                              "\"a,\"\"b\"\"\",\"l1\r\nl2\"\r\n",
                              {{Cell("a,\"b\""), Cell("l1\r\nl2")}}},
                      CsvCase{"RaggedRowsPadded",
                              "a\r\nb,c,d\r\n",
                              {{Cell("a"), Cell(), Cell()}, {Cell("b"), Cell("c"), Cell("d")}}},
                      CsvCase{"EmptyFile", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImportCsv, UnclosedQuoteRefusedBeforeAnyRow) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.csv"));
    ASSERT_TRUE(WriteFile(path, "a,b\r\n\"never closed,c\r\n"));
    // Records count from 1 with the heading line included, so the open quote is in record 2. It
    // runs on to the end of the file, which means the open call has to go through the whole file
    // before it can succeed.
    const auto source = OpenImportSource(path);
    ASSERT_FALSE(source.ok());
    EXPECT_TRUE(source.status().message().contains(QStringLiteral("record 2")))
        << source.status().message().toStdString();
}

// An .xlsx as other spreadsheet programs write it: shared rich text with a phonetic run, inline
// strings, numbers, booleans, a row left out and cells without references.
TEST(ImportXlsx, OtherWritersForms) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.xlsx"));
    const QByteArray workbook =
        "<?xml version=\"1.0\"?><workbook "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"名录\" sheetId=\"1\" r:id=\"rId7\"/><sheet name=\"其他\" sheetId=\"2\" r:id=\"rId8\"/>"
        "</sheets></workbook>";
    // The relationships stand in the opposite order to the sheets, and one target is absolute
    // while the other is relative to xl/. A reader that pairs them by position, or joins paths
    // blindly, opens the wrong part or none.
    const QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId8\" Type=\"x\" Target=\"worksheets/b.xml\"/>"
        "<Relationship Id=\"rId7\" Type=\"x\" Target=\"/xl/worksheets/a.xml\"/></Relationships>";
    // Index 0 is plain. Index 1 joins its two runs to "北京 公司", keeping the blank and leaving out
    // the phonetic text in rPh. In index 2 the escape _x000D_ stands for a carriage return, which
    // gives "a\rb".
    const QByteArray shared =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>单位名称</t></si>"
        "<si><r><t>北京</t></r><r><t xml:space=\"preserve\"> 公司</t></r><rPh><t>ぺきん</t></rPh></si>"
        "<si><t>a_x000D_b</t></si></sst>";
    // Row 1 has no B1 and row 2 is left out, so both must come back as nulls for later cells to
    // keep their places. 1.3800138E10 has to read as 13800138000. The last row and its cells have
    // no references, so they follow on as row 4, columns A to C, and the boolean 1 reads as TRUE.
    const QByteArray sheetA =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" "
        "t=\"inlineStr\"><is><t>电话</t></is></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c><c r=\"B3\"><v>100080</v></c><c "
        "r=\"C3\"><v>1.3800138E10</v></c></row>"
        "<row><c t=\"b\"><v>1</v></c><c><v>2.5</v></c><c t=\"s\"><v>2</v></c></row>"
        "</sheetData></worksheet>";
    const QByteArray sheetB =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>其他表</v></c></row></sheetData></worksheet>";
    ASSERT_TRUE(WriteZip(path, {{"xl/workbook.xml", workbook},
                                {"xl/_rels/workbook.xml.rels", rels},
                                {"xl/sharedStrings.xml", shared},
                                {"xl/worksheets/a.xml", sheetA},
                                {"xl/worksheets/b.xml", sheetB}}));

    const auto sheets = ImportTables(path);
    ASSERT_TRUE(sheets.ok()) << sheets.status().message().toStdString();
    // The names come in the order of the workbook part, not of the relationships, and the first of
    // them is what a read without a table name uses.
    EXPECT_EQ(*sheets, (QStringList{QStringLiteral("名录"), QStringLiteral("其他")}));
    const Rows expected = {{Cell("单位名称"), Cell(), Cell("电话")},
                           {Cell(), Cell(), Cell()},
                           {Cell("北京 公司"), Cell("100080"), Cell("13800138000")},
                           {Cell("TRUE"), Cell("2.5"), Cell("a\rb")}};
    EXPECT_EQ(ReadAllRows(path), expected);
    EXPECT_EQ(ReadAllRows(path, QStringLiteral("其他")), (Rows{{Cell("其他表")}}));

    // An unknown name has to be an error; falling back to the first sheet would import the wrong
    // rows without a word.
    const auto missing = OpenImportSource(path, QStringLiteral("无此表"));
    EXPECT_FALSE(missing.ok());
}

TEST(ImportXlsx, DamagedSheetRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.xlsx"));
    // The cell refers to shared string 5 although the archive has no shared strings part, and the
    // sheet's XML breaks off after the row. The message checked below has to name the string
    // index, and it has to come from opening, before a row is read.
    ASSERT_TRUE(WriteZip(
        path, {{"xl/workbook.xml",
                "<workbook xmlns:r=\"urn:r\"><sheets><sheet name=\"s\" r:id=\"rId1\"/></sheets></workbook>"},
               {"xl/_rels/workbook.xml.rels",
                "<Relationships><Relationship Id=\"rId1\" Target=\"s.xml\"/></Relationships>"},
               {"xl/s.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>"}}));
    const auto source = OpenImportSource(path);
    ASSERT_FALSE(source.ok());
    EXPECT_TRUE(source.status().message().contains(QStringLiteral("shared string 5")))
        << source.status().message().toStdString();
}

// A table of another SQLite file, its name quoted as an identifier, values in their own types.
TEST(ImportSqlite, ReadsTablesByName) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.db"));
    {
        // A named connection keeps this database apart from the application's own. The inner block
        // matters: db and q must be gone before removeDatabase below, because Qt warns about a
        // connection still in use and leaves queries on it broken.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("import_test"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE \"公司信息\" (id INTEGER, name TEXT, tel TEXT)")));
        // Inside a quoted SQL identifier a quote is doubled, so the table's real name is a"; DROP
        // TABLE x; --. A reader that pastes the name into its SELECT without doubling the quote
        // again would end the identifier early and fail.
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE \"a\"\"; DROP TABLE x; --\" (v TEXT)")));
        ASSERT_TRUE(
            q.exec(QStringLiteral("INSERT INTO \"公司信息\" VALUES (7, '甲公司', '010-1'), (8, NULL, '2')")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO \"a\"\"; DROP TABLE x; --\" VALUES ('kept')")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("import_test"));

    const auto tables = ImportTables(path);
    ASSERT_TRUE(tables.ok()) << tables.status().message().toStdString();
    EXPECT_EQ(*tables, (QStringList{QStringLiteral("公司信息"), QStringLiteral("a\"; DROP TABLE x; --")}));
    auto source = OpenImportSource(path);
    ASSERT_TRUE(source.ok());
    // For a database table the field names are in columns() and not in a first row, so the two
    // inserted records give exactly two rows below.
    ASSERT_EQ((*source)->columns().size(), 3u);
    EXPECT_EQ((*source)->columns()[1].name, "name");
    EXPECT_EQ(ReadAllRows(path),
              (Rows{{Cell("7"), Cell("甲公司"), Cell("010-1")}, {Cell("8"), Cell(), Cell("2")}}));
    EXPECT_EQ(ReadAllRows(path, (*tables)[1]), (Rows{{Cell("kept")}}));
}

// A real Jet 4 file (see tests/data/import/README.md): its table by name, fields by their names,
// numbers, texts and dates as text.
TEST(ImportMdb, ReadsAJetTable) {
    // TORVANE_TEST_DATA is a macro that expands to a string literal, joined with the rest of the
    // path at compile time.
    const QString path = QStringLiteral(TORVANE_TEST_DATA "/import/monitor.mdb");
    const auto tables = ImportTables(path);
    ASSERT_TRUE(tables.ok()) << tables.status().message().toStdString();
    EXPECT_EQ(*tables, QStringList{QStringLiteral("Monitor_Authenticate")});
    auto source = OpenImportSource(path);
    ASSERT_TRUE(source.ok()) << source.status().message().toStdString();
    std::vector<std::string> names;
    for (const ExportedColumn& c : (*source)->columns())
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "LineNumber", "LinePassword", "LineSpeed",
                                               "EMail_Address", "Graph_Day", "Graph_Week", "Graph_Month",
                                               "Graph_Year", "Graph_EMail", "LastVisit", "Comment"}));
    const Rows rows = ReadAllRows(path);
    // The field names are not handed out as a row, so the table's one record is row 0. The indexes
    // below follow the list of names above: 4 is EMail_Address, 10 is LastVisit and 11 is Comment.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], Cell("1"));
    EXPECT_EQ(rows[0][2], Cell("12345678"));
    EXPECT_EQ(rows[0][4], Cell("nobody@sunnyline.co.za"));
    EXPECT_EQ(rows[0][10], Cell("2000-06-17 20:36:24"));
    EXPECT_EQ(rows[0][11], Cell("Example Circuit Added For Monitor Example To Potential New Clients"));
}

TEST(ImportFiles, RefusedBeforeReading) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    const QString fakeXlsx = dir.filePath(QStringLiteral("fake.xlsx"));
    const QString fakeXls = dir.filePath(QStringLiteral("fake.xls"));
    const QString fakeDb = dir.filePath(QStringLiteral("fake.db"));
    const QString fakeMdb = dir.filePath(QStringLiteral("fake.mdb"));
    const QString folder = dir.filePath(QStringLiteral("folder.csv"));
    // 4096 bytes are enough to hold a file header, so these files are refused for what they
    // contain and not for being too short. The same bytes in a .csv would be plain text, which is
    // why that suffix is tried with a folder and a missing file instead.
    for (const QString& p : {text, fakeXlsx, fakeXls, fakeDb, fakeMdb})
        ASSERT_TRUE(WriteFile(p, QByteArray(4096, 'x')));
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const QString& p :
         {text, fakeXlsx, fakeXls, fakeDb, fakeMdb, folder, dir.filePath(QStringLiteral("none.csv"))}) {
        const auto source = OpenImportSource(p);
        EXPECT_FALSE(source.ok()) << p.toStdString();
        // The message begins with the path, so that a user who picked several files can tell which
        // one was refused.
        EXPECT_TRUE(source.status().message().startsWith(p)) << source.status().message().toStdString();
    }
}

// What torvane-cli records export writes, in each format the readers take, reads back whole: the
// same records, in id order, with the heading row first in the spreadsheets and .csv files.
TEST(ImportFiles, RecordsExportOfEachFormatReadsBack) {
    testing::TestFolder folder;
    ASSERT_TRUE(folder.installed());
    // SQLite's string literals have no escapes, so the line break is put together from char(13)
    // and char(10). The second record has a NULL postcode and an empty jj, the two kinds of
    // nothing that the comparison below treats as one.
    ASSERT_TRUE(folder.execCominfo(QStringLiteral(
        "INSERT INTO cominfo (name, tel, postcode, jj, engineid) VALUES "
        "('甲公司', '010-62345678', '0571', '第一行' || char(13) || char(10) || '第二行, \"引号\"', 1), "
        "('乙公司', '13800138000', NULL, '', 1)")));
    QTemporaryDir out;
    const Rows records = {
        {Cell("甲公司"), Cell("010-62345678"), Cell("0571"), Cell("第一行\r\n第二行, \"引号\"")},
        {Cell("乙公司"), Cell("13800138000"), Cell(), Cell()}};
    for (const char* suffix : {"xls", "xlsx", "csv", "db"}) {
        SCOPED_TRACE(suffix);
        const QString path = out.filePath(QStringLiteral("r.") + QString::fromLatin1(suffix));
        std::ostringstream o, e;
        std::istringstream in;
        cli::Context ctx{o, e, in, false};
        // The titles given to --fields choose the columns and their order, which has to be the
        // order of the cells in records above.
        ASSERT_EQ(cli::Run({"--data-dir", folder.path().toStdString(), "records", "export", "--fields",
                            "公司名称,联系电话,邮编,公司简介", path.toStdString()},
                           ctx),
                  0)
            << e.str();
        Rows rows = ReadAllRows(path);
        // In the .db file the titles are column names, so there is no heading row to take off. In
        // the other formats the first row is checked and removed, and the rest is compared alike
        // for the four files.
        if (std::string_view(suffix) != "db") {
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.front().front(), Cell("公司名称"));
            rows.erase(rows.begin());
        }
        for (auto& row : rows) {  // an empty text and a null are one to a spreadsheet
            for (Cell& cell : row) {
                if (cell && cell->empty())
                    cell.reset();
            }
        }
        EXPECT_EQ(rows, records);
    }
}

}  // namespace
}  // namespace torvane

// Engine files (.cpt) and engine record files (<id>.xml): round trips, refused lines, import messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "authoring/enginefile.h"
#include "authoring/engineio.h"
#include "util/text.h"

namespace torvane {

void PrintTo(const EngineRecordColumn& c, std::ostream* os) {
    *os << c.name.toStdString() << '=' << (c.value ? '"' + c.value->toStdString() + '"' : "null");
}

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Every field an engine file carries, by column, so that a difference names the field.
Fields CarriedFields(const TEngine& e) {
    Fields f = {
        {"name", e.NAME},
        {"tabletemplate", e.TABLETEMPLATE},
        {"tableurl", e.tableurl},
        {"comname", e.ComName},
        {"comlxr", e.ComLxr},
        {"comzw", e.ComZW},
        {"comjyfw", e.ComJYFW},
        {"comtel", e.ComTel},
        {"comfax", e.ComFax},
        {"comaddress", e.ComAddress},
        {"compostcode", e.ComPostCode},
        {"comemail", e.ComEmail},
        {"comurl", e.ComUrl},
        {"jj", e.jj},
        {"pagecount", std::to_string(e.PAGECOUNT)},
        {"commobile", e.commobile},
        {"cookie", e.cookie},
        {"pagecs", e.pagecs},
        {"refererbz", e.refererbz ? "true" : "false"},
        {"bm", std::to_string(e.bm)},
        {"PageNorefererbz", e.PageNorefererbz ? "true" : "false"},
    };
    for (int i = 0; i < 6; ++i)
        f.emplace_back("cs" + std::to_string(i + 1), e.cs[i]);
    return f;
}

// An engine whose every text field holds a "[^...]" class, "^" between values, CR LF and LF line
// breaks, runs of spaces, a tab and Chinese text, each field different from the others.
TEngine TrickyEngine(const std::string& tag, bool refererbz, bool pageNorefererbz) {
    auto t = [&](const char* field) {
        return std::string(field) + tag + "：<a href=\"mailto:([^\"]+)\">\r\n  电话 (.*?)</a>\n\t[^<]*^尾";
    };
    TEngine e;
    e.NAME = "示例 引擎 " + tag;
    e.TABLETEMPLATE = t("list") + "$$<li>(.*?)</li>||^http://h/c.asp?id=(ID)";
    e.tableurl = "http://h/a.asp?p=(PAGENUM)^http://h/b.asp?p=<(PAGENUM)*20>&k=(KEY)";
    e.ComName = t("name");
    e.ComLxr = t("lxr");
    e.ComZW = t("zw");
    e.ComJYFW = t("jyfw");
    e.ComTel = t("tel");
    e.ComFax = t("fax");
    e.ComAddress = t("address");
    e.ComPostCode = t("postcode");
    e.ComEmail = "<a href=\"mailto:([^\"]+)\">||邮箱：(:SP:)<br>";
    e.ComUrl = t("url");
    e.jj = t("jj");
    e.PAGECOUNT = 37;
    e.commobile = t("mobile");
    e.cookie = "ASPSESSIONID=x y; a=^b";
    e.pagecs = "共 ([^<]+) 条||int((ID)/20)+1";
    e.refererbz = refererbz;
    e.bm = 2;
    for (int i = 0; i < 6; ++i)
        e.cs[i] = t(("cs" + std::to_string(i + 1)).c_str());
    e.cs[6] = "not carried";
    e.PageNorefererbz = pageNorefererbz;
    return e;
}

TEST(EngineFile, EveryFieldSurvivesAFileOfOneEngineAndAListFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<TEngine> engines = {TrickyEngine("甲", true, false), TrickyEngine("乙", false, true),
                                          TrickyEngine("丙", true, true)};

    const std::string line = BuildEngineLine(engines[0]);
    EXPECT_EQ(line.find_first_of("\r\n "), std::string::npos);
    EXPECT_EQ(std::count(line.begin(), line.end(), '^'), 26);  // only the 26 separators

    const QString one = dir.filePath(QStringLiteral("one.cpt"));
    ASSERT_TRUE(WriteEngineFile(one, {engines[1]}).ok());
    const EngineFileContents single = ReadEngineFile(one);
    ASSERT_TRUE(single.fileRead);
    EXPECT_TRUE(single.unrecognized.empty());
    ASSERT_EQ(single.engines.size(), 1u);
    EXPECT_EQ(CarriedFields(single.engines[0]), CarriedFields(engines[1]));

    const QString list = dir.filePath(QStringLiteral("list.cpt"));
    ASSERT_TRUE(ExportEngineList(list, engines).ok());
    const EngineFileContents all = ReadEngineFile(list);
    ASSERT_TRUE(all.fileRead);
    EXPECT_TRUE(all.unrecognized.empty());
    ASSERT_EQ(all.engines.size(), engines.size());
    for (size_t i = 0; i < engines.size(); ++i) {
        SCOPED_TRACE(engines[i].NAME);
        EXPECT_EQ(CarriedFields(all.engines[i]), CarriedFields(engines[i]));
        EXPECT_EQ(all.engines[i].cs[6], "");  // cs7 and cs8 are not carried
    }
}

TEST(EngineFile, LinesOfOlderWritersAndShortLines) {
    // Older files escaped "^" only in the list template and the list-page address; they read the same.
    const std::string old =
        "旧\x14引擎^<a\x14href=(.*?)>\x0c$$x^http://h/?p=(PAGENUM)\x0chttp://h/2^"
        "<h1>(.*?)</h1>^^^^电话：(:SP:)<br>\x1e^^^^^^^8^^^^1^0";
    const TEngine e = ParseEngineLine(old);
    EXPECT_EQ(e.NAME, "旧 引擎");
    EXPECT_EQ(e.TABLETEMPLATE, "<a href=(.*?)>^$$x");
    EXPECT_EQ(e.tableurl, "http://h/?p=(PAGENUM)^http://h/2");
    EXPECT_EQ(e.ComTel, "电话：(:SP:)<br>\r\n");
    EXPECT_EQ(e.PAGECOUNT, 8);
    EXPECT_TRUE(e.refererbz);
    EXPECT_EQ(e.bm, 0);

    // A short line: missing fields empty, bm read as 1 from an empty field, flags false.
    const TEngine shortLine = ParseEngineLine("名^t^u^n^^^^^^^^^^^5");
    EXPECT_EQ(shortLine.PAGECOUNT, 5);
    EXPECT_EQ(shortLine.bm, 1);
    EXPECT_FALSE(shortLine.refererbz);
    EXPECT_FALSE(shortLine.PageNorefererbz);
    EXPECT_EQ(shortLine.cs[0], "");
}

TEST(EngineFile, LinesThatCannotBeEnginesAreRefusedOneByOne) {
    const std::string good = Utf8ToGbk(BuildEngineLine(TrickyEngine("好", true, false)));
    auto with = [](const std::function<void(TEngine&)>& set) {
        TEngine e;
        e.tableurl = "http://h/?p=(PAGENUM)";
        set(e);
        return Utf8ToGbk(BuildEngineLine(e));
    };
    auto named = [&](const std::string& name) { return with([&](TEngine& e) { e.NAME = name; }); };
    auto repeat = [](const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += text;
        return out;
    };
    struct Line {
        std::string bytes;
        const char* reason;  // nullptr: the line is an engine
    };
    const char withNul[] = "名^<a>\0(.*)^http://h/";
    // The engine editor's limits: a name of 30 characters, a cookie of 250, a template of 1500.
    const std::vector<Line> lines = {
        {good, nullptr},
        {Utf8ToGbk(std::string_view(withNul, sizeof withNul - 1)), "含有二进制数据（控制字符 0x00）"},
        {Utf8ToGbk("名^<a>\x01^http://h/"), "含有二进制数据（控制字符 0x01）"},
        {Utf8ToGbk("名^<a>\x7f^http://h/"), "含有二进制数据（控制字符 0x7F）"},
        {"\xff\xfe\xfd^x^y", "不是GBK编码的文本"},
        {Utf8ToGbk("名^x^y") + "\xd6", "不是GBK编码的文本"},  // its last character cut in half
        {named(std::string(30, 'n')), nullptr},
        {named(repeat("名", 30)), nullptr},
        {named(std::string(31, 'n')), "引擎名称超过30个字符"},
        {named(repeat("名", 31)), "引擎名称超过30个字符"},
        {with([&](TEngine& e) { e.cookie = std::string(250, 'c'); }), nullptr},
        {with([&](TEngine& e) { e.cookie = repeat("饼", 251); }), "Cookie超过250个字符"},
        {with([&](TEngine& e) { e.jj = repeat("简", 1500); }), nullptr},
        {with([&](TEngine& e) { e.jj = std::string(1501, 'j'); }), "简介模板超过1500个字符"},
        {with([&](TEngine& e) { e.ComName = std::string(1501, 'n'); }), "公司名称模板超过1500个字符"},
        {with([&](TEngine& e) { e.cs[5] = std::string(1501, 'x'); }), "附加6模板超过1500个字符"},
        // The list template and the list-page addresses have no limit in the editor.
        {with([&](TEngine& e) { e.TABLETEMPLATE = std::string(5000, 't'); }), nullptr},
        {Utf8ToGbk("无列表^^^<h1>(.*?)</h1>"), "没有列表模板，也没有列表页地址"},
        {"\x14\x14", "没有列表模板，也没有列表页地址"},
        {Utf8ToGbk("只有模板^<a\x14href=(.*?)>\t\r"), nullptr},  // tab and a bare CR are text of a field
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        TEngine e;
        const EngineLineRefusal refusal = ReadEngineLine(lines[i].bytes, false, &e);
        EXPECT_EQ(refusal.refused(), lines[i].reason != nullptr);
        EXPECT_EQ(EngineLineReasonText(refusal), lines[i].reason ? lines[i].reason : "");
    }

    // In a file: empty lines are skipped but numbered; the first refused lines are kept with their
    // numbers and reasons, the rest counted.
    std::string file;
    for (const Line& l : lines)
        file += l.bytes + "\r\n\r\n";
    file += "\n";
    const EngineFileContents contents = ParseEngineFile(file);
    EXPECT_TRUE(contents.fileRead);
    EXPECT_FALSE(contents.utf8);
    std::vector<std::pair<int, std::string>> expectedRefused;
    int refused = 0;
    size_t expectedEngines = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].reason) {
            ++expectedEngines;
        } else if (refused++ < static_cast<int>(kShownRefusedLines)) {
            expectedRefused.emplace_back(static_cast<int>(2 * i + 1), lines[i].reason);
        }
    }
    std::vector<std::pair<int, std::string>> kept;
    for (const UnrecognizedEngineLine& u : contents.unrecognized)
        kept.emplace_back(u.line, EngineLineReasonText(u.refusal));
    EXPECT_EQ(kept, expectedRefused);
    EXPECT_EQ(contents.refusedCount, refused);
    EXPECT_EQ(contents.lines, static_cast<int>(lines.size()));
    ASSERT_EQ(contents.engines.size(), expectedEngines);
    EXPECT_EQ(contents.engineCount, static_cast<int>(expectedEngines));
    EXPECT_EQ(CarriedFields(contents.engines.front()), CarriedFields(TrickyEngine("好", true, false)));
    EXPECT_EQ(contents.engines.back().TABLETEMPLATE, "<a href=(.*?)>\t\r");
    EXPECT_TRUE(contents.mostlyRefused());  // most lines of this table are refused ones

    // A file that is not text at all: every line refused, nothing read; a missing file is not read.
    const char png[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0";
    const EngineFileContents image = ParseEngineFile(std::string_view(png, sizeof png - 1));
    EXPECT_TRUE(image.engines.empty());
    EXPECT_EQ(image.refusedCount, 3);
    EXPECT_TRUE(image.mostlyRefused());
    const EngineFileContents missing = ReadEngineFile(QStringLiteral("/nonexistent/engines.cpt"));
    EXPECT_FALSE(missing.fileRead);
    EXPECT_TRUE(missing.fileError.startsWith(QStringLiteral("/nonexistent/engines.cpt: ")));
}

// An engine file written in UTF-8 (by another editor, or converted) is read as UTF-8, with or without
// a byte order mark, never decoded as GBK into other characters; GBK files read as before.
TEST(EngineFile, Utf8FilesAreReadAsUtf8) {
    const TEngine engine = TrickyEngine("甲", true, false);
    const std::string line = BuildEngineLine(engine);
    const std::string utf8 = line + "\r\n" + line + "\r\n";
    const std::string gbk = Utf8ToGbk(line) + "\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
        size_t engines;
    };
    const Case cases[] = {
        {"UTF-8", utf8, true, 2},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + utf8, true, 2},
        {"GBK", gbk, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EngineFileContents contents = ParseEngineFile(c.bytes);
        EXPECT_EQ(contents.utf8, c.utf8);
        EXPECT_EQ(contents.refusedCount, 0);
        ASSERT_EQ(contents.engines.size(), c.engines);
        for (const TEngine& e : contents.engines)
            EXPECT_EQ(CarriedFields(e), CarriedFields(engine));
    }
    // A line of a UTF-8 file that is not UTF-8 is refused as such.
    const EngineFileContents broken = ParseEngineFile("\xEF\xBB\xBF" + line + "\r\n" + gbk);
    EXPECT_EQ(broken.engineCount, 1);
    ASSERT_EQ(broken.unrecognized.size(), 1u);
    EXPECT_EQ(broken.unrecognized[0].line, 2);
    EXPECT_EQ(broken.unrecognized[0].refusal.problem, EngineLineProblem::NotUtf8Text);
    EXPECT_EQ(EngineLineReasonText(broken.unrecognized[0].refusal), "不是UTF-8编码的文本");
}

// Only regular files of a size an engine file has are read.
TEST(EngineFile, FilesBeyondTheBoundsAreRefusedUnread) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray line =
        QByteArray::fromStdString(Utf8ToGbk(BuildEngineLine(TrickyEngine("乙", false, false))));
    auto write = [&](const char* name, const QByteArray& bytes, qint64 size = -1) {
        QFile f(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        if (size >= 0) {
            EXPECT_TRUE(f.resize(size));
        }
        return f.fileName();
    };
    const QString atLimit = write("lines.cpt", line + QByteArray(kMaxEngineFileLines, '\n'));
    const QString overLines = write("more-lines.cpt", line + QByteArray(kMaxEngineFileLines + 1, '\n'));
    const QString overBytes = write("big.cpt", line + '\n', static_cast<qint64>(kMaxEngineFileBytes) + 1);
    const QString fifo = dir.filePath(QStringLiteral("pipe.cpt"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString path;
        std::string error;  // empty: read
    };
    const Case cases[] = {
        {atLimit, ""},
        {overLines, ": more than 100000 lines, more than an engine file holds"},
        {overBytes, ": larger than 32 MB, more than an engine file holds"},
        {dir.path(), ": not a regular file (a folder)"},
        {QStringLiteral("/dev/zero"), ": not a regular file (a device)"},
        {fifo, ": not a regular file (a pipe)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const EngineFileContents contents = ReadEngineFile(c.path);
        if (c.error.empty()) {
            EXPECT_TRUE(contents.fileRead) << contents.fileError.toStdString();
            EXPECT_EQ(contents.engineCount, 1);
            continue;
        }
        EXPECT_FALSE(contents.fileRead);
        EXPECT_EQ(contents.fileError.toStdString(), c.path.toStdString() + c.error);
    }
}

TEST(EngineFile, ImportMessages) {
    EngineImportResult unread;
    unread.fileError = QStringLiteral("/x/a.cpt: No such file or directory");
    EngineImportResult clean;
    clean.fileRead = true;
    clean.lines = 2;
    clean.newIds = {5, 6};
    EngineImportResult partly = clean;
    partly.lines = 4;
    partly.refusedCount = 2;
    partly.unrecognizedLines = {{3, {.problem = EngineLineProblem::NotGbkText}},
                                {7, {.problem = EngineLineProblem::NameTooLong, .limit = 30}}};
    EngineImportResult unsaved = clean;
    unsaved.unsavedLines = 1;
    unsaved.saveError = QStringLiteral("disk I/O error");
    EngineImportResult nothing;
    nothing.fileRead = true;
    nothing.lines = 1;
    nothing.refusedCount = 1;
    nothing.notAnEngineFile = true;
    nothing.unrecognizedLines = {{1, {.problem = EngineLineProblem::BinaryData, .byte = 0}}};
    EngineImportResult many = nothing;
    many.lines = 3842;
    many.refusedCount = 3841;
    many.unrecognizedLines = {
        {1, {.problem = EngineLineProblem::NotUtf8Text}},
        {2, {.problem = EngineLineProblem::BinaryData, .byte = 0x7F}},
        {4, {.problem = EngineLineProblem::CookieTooLong, .limit = 250}},
        {5, {.problem = EngineLineProblem::TemplateTooLong, .field = CompanyField::Tel, .limit = 1500}},
        {6, {.problem = EngineLineProblem::NoListTemplate}}};
    EngineImportResult empty;
    empty.fileRead = true;

    const std::vector<std::pair<EngineImportResult, std::string>> cases = {
        {unread, "引擎导入失败!\n/x/a.cpt: No such file or directory"},
        {clean, "引擎导入成功!"},
        {partly,
         "引擎导入完成，已导入 2 个引擎，2 行无法识别，已跳过。\n第 3 行：不是GBK编码的文本\n第 7 "
         "行：引擎名称超过30个字符"},
        {unsaved, "引擎导入完成，已导入 2 个引擎，1 个引擎未能存入数据库，已跳过。\n数据库：disk I/O error"},
        {nothing,
         "引擎导入失败!\n文件的 1 行中有 1 行无法识别，这不是引擎文件，没有导入任何引擎。\n第 1 "
         "行：含有二进制数据（控制字符 0x00）"},
        {many,
         "引擎导入失败!\n文件的 3842 行中有 3841 行无法识别，这不是引擎文件，没有导入任何引擎。\n第 1 "
         "行：不是UTF-8编码的文本\n第 2 行：含有二进制数据（控制字符 0x7F）\n"
         "第 4 行：Cookie超过250个字符\n第 5 行：联系电话模板超过1500个字符\n第 6 "
         "行：没有列表模板，也没有列表页地址\n"
         "另有 3836 行无法识别。"},
        {empty, "引擎导入失败!\n文件中没有引擎。"},
    };
    for (const auto& [result, message] : cases)
        EXPECT_EQ(EngineImportMessage(result), message);
}

// ---- Engine record files ----------------------------------------------------------------------

TEST(EngineRecordFile, EveryColumnComesBackExactly) {
    const std::vector<EngineRecordRow> rows = {
        {
            {QStringLiteral("id"), QStringLiteral("12")},
            {QStringLiteral("name"), QStringLiteral("示例 引擎")},
            {QStringLiteral("tabletemplate"),
             QStringLiteral("<a href=\"(.*?)\">\r\n\t&amp; x\r\ny\nz\r^$$<b>")},
            {QStringLiteral("comemail"), QStringLiteral("mailto:([^\"]+)\"\r\n")},
            {QStringLiteral("comtel"), QStringLiteral("\r\n  电话：(:SP:)<br>  \n")},
            {QStringLiteral("cookie"), QStringLiteral("a\x0c"
                                                      "b\x01\x1f")},  // no XML text can hold these
            {QStringLiteral("pagecs"), QString()},
            {QStringLiteral("note"), std::nullopt},
            {QStringLiteral("cs1"), QStringLiteral(" ")},
        },
        {
            {QStringLiteral("id"), QStringLiteral("13")},
            {QStringLiteral("name"), QStringLiteral("示例 引擎")},
            {QStringLiteral("note"), QStringLiteral("\r")},
        },
    };
    const QByteArray xml = EngineRecordXml(rows);
    EXPECT_FALSE(xml.contains('\r'));
    const Result<std::vector<EngineRecordRow>> back = ParseEngineRecordXml(xml);
    ASSERT_TRUE(back.ok()) << back.status().message().toStdString();
    EXPECT_EQ(*back, rows);

    // Through a file, as the export writes it and the engine updater reads it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("12.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(xml), xml.size());
    file.close();
    const Result<std::vector<EngineRecordRow>> read = ReadEngineRecordFile(path);
    ASSERT_TRUE(read.ok()) << read.status().message().toStdString();
    EXPECT_EQ(*read, rows);
}

TEST(EngineRecordFile, TextsThatAreNotRecordFilesAreRefused) {
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"not XML", QByteArray("engine^x^y")},
        {"another document", QByteArray("<?xml version=\"1.0\"?><html/>")},
        {"cut short", QByteArray("<rows><row><id>1</id><name>x")},
        {"nested column", QByteArray("<rows><row><id><b>1</b></id></row></rows>")},
        {"bad base64", QByteArray("<rows><row><id encoding=\"base64\">*</id></row></rows>")},
    };
    for (const auto& [what, xml] : cases) {
        SCOPED_TRACE(what);
        const Result<std::vector<EngineRecordRow>> rows = ParseEngineRecordXml(xml);
        EXPECT_FALSE(rows.ok());
        EXPECT_FALSE(rows.status().reason().isEmpty());
    }
    const Result<std::vector<EngineRecordRow>> missing =
        ReadEngineRecordFile(QStringLiteral("/nonexistent/1.xml"));
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.status().message().startsWith(QStringLiteral("/nonexistent/1.xml: ")));
}

}  // namespace
}  // namespace torvane

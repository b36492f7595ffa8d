/*
 * Converts engines to and from text lines, and reads and writes files of such lines. Reading
 * starts with a size-limited load; the scan then picks one encoding for the whole file, cuts it
 * into lines and lets ReadEngineLine turn each non-empty one into an engine or a reason for
 * refusal. Writing builds each line, encodes it as GBK and replaces the file in one step. Fields
 * are known only by position, so BuildEngineLine and ParseEngineLine must agree on their order.
 */
#include "authoring/enginefile.h"

#include <algorithm>
#include <optional>

#include <QFile>
#include <QSaveFile>

#include "authoring/engineform.h"
#include "store/engine.h"
#include "util/numbers.h"
#include "util/strings.h"
#include "util/text.h"

namespace torvane {
namespace {

// Positions run from 0 to 26, the last one ParseEngineLine reads; a new field needs a change here
// and in both functions.
constexpr int kFieldCount = 27;

// A byte that no engine line holds: a control character other than tab and carriage return (which
// a field may hold) and the escapes of "^" (12), space (20), CR LF (30) and LF (31).
bool IsBinaryByte(unsigned char byte) {
    // DEL is the one ASCII control character outside the range below 0x20. Bytes from 0x80 up
    // pass, as they belong to multi-byte characters.
    if (byte == 0x7F)
        return true;
    return byte < 0x20 && byte != '\t' && byte != '\r' && byte != 0x0C && byte != 0x14 && byte != 0x1E &&
           byte != 0x1F;
}

std::string Number(const std::vector<std::string>& f, size_t i) {
    return i < f.size() ? f[i] : std::string();
}

// A missing field is read as an empty string, so it gives the same number as a field without
// digits.
int ReadNumber(const std::vector<std::string>& f, size_t i) {
    return DigitsToInt(Number(f, i));
}

bool ReadFlag(const std::vector<std::string>& f, size_t i) {
    return i < f.size() && f[i] == "1";
}

bool IsAscii(std::string_view bytes) {
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and pass
    // as ASCII.
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The editor counts its limits in characters as it holds them (UTF-16 code units).
bool Longer(const std::string& utf8, int limit) {
    // Counting bytes would be too strict: a common Chinese character takes three bytes in UTF-8
    // but one UTF-16 unit.
    return QString::fromStdString(utf8).size() > limit;
}

// Which field of an engine is longer than the engine editor lets it be typed; None when none is.
EngineLineRefusal OverEditorLimits(const TEngine& e) {
    // The first field over its limit is the one reported: name, then cookie, then the templates in
    // the order of CompanyFields.
    if (Longer(e.NAME, kEngineNameLimit))
        return {.problem = EngineLineProblem::NameTooLong, .limit = kEngineNameLimit};
    if (Longer(e.cookie, kCookieLimit))
        return {.problem = EngineLineProblem::CookieTooLong, .limit = kCookieLimit};
    for (const CompanyFieldInfo& info : CompanyFields()) {
        if (*info.templateColumn && Longer(TemplateOf(e, info.field), kTemplateLimit))
            return {
                .problem = EngineLineProblem::TemplateTooLong, .field = info.field, .limit = kTemplateLimit};
    }
    return {};
}

}  // namespace

std::string BuildEngineLine(const TEngine& e) {
    // The order is the file format: inserting a field in the middle would shift the meaning of
    // each later one for the reader.
    const std::string fields[kFieldCount] = {
        e.NAME,
        e.TABLETEMPLATE,
        e.tableurl,
        e.ComName,
        e.ComLxr,
        e.ComZW,
        e.ComJYFW,
        e.ComTel,
        e.ComFax,
        e.ComAddress,
        e.ComPostCode,
        e.ComEmail,
        e.ComUrl,
        e.jj,
        std::to_string(e.PAGECOUNT),
        e.commobile,
        e.cookie,
        e.pagecs,
        e.refererbz ? "1" : "0",
        std::to_string(e.bm),
        e.cs[0],
        e.cs[1],
        e.cs[2],
        e.cs[3],
        e.cs[4],
        e.cs[5],
        e.PageNorefererbz ? "1" : "0",
    };
    std::string line;
    for (int i = 0; i < kFieldCount; ++i) {
        if (i)
            line += '^';
        // Carets are replaced field by field before joining, so the only ones left in the line are
        // separators.
        line += CaretToFormFeed(fields[i]);
    }
    return EscapeLineBreaks(line);
}

TEngine ParseEngineLine(std::string_view line) {
    // The split must come before unescaping, or a caret restored inside a field would cut that
    // field in two.
    std::vector<std::string> f = SplitText(std::string(line), "^");
    for (std::string& s : f)
        s = UnescapeEngineText(s);
    auto text = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    TEngine e;
    e.NAME = text(0);
    e.TABLETEMPLATE = text(1);
    e.tableurl = text(2);
    e.ComName = text(3);
    e.ComLxr = text(4);
    e.ComZW = text(5);
    e.ComJYFW = text(6);
    e.ComTel = text(7);
    e.ComFax = text(8);
    e.ComAddress = text(9);
    e.ComPostCode = text(10);
    e.ComEmail = text(11);
    e.ComUrl = text(12);
    e.jj = text(13);
    e.PAGECOUNT = ReadNumber(f, 14);
    e.commobile = text(15);
    e.cookie = text(16);
    e.pagecs = text(17);
    e.refererbz = ReadFlag(f, 18);
    e.bm = ReadNumber(f, 19);
    // Positions 20 to 25 fill cs[0] to cs[5].
    for (int i = 0; i < 6; ++i)
        e.cs[i] = text(20 + static_cast<size_t>(i));
    e.PageNorefererbz = ReadFlag(f, 26);
    return e;
}

// Checks run from encoding to control characters, lengths and list template, and the first failure
// is returned. *engine is written only on success.
EngineLineRefusal ReadEngineLine(std::string_view bytes, bool utf8, TEngine* engine) {
    std::optional<std::string> line;
    if (!utf8)
        line = GbkToUtf8IfValid(bytes);
    else if (IsValidUtf8(bytes))
        line = std::string(bytes);
    if (!line)
        return {.problem = utf8 ? EngineLineProblem::NotUtf8Text : EngineLineProblem::NotGbkText};
    // This has to look at the line while it is still escaped, because the check accepts the file's
    // own escape bytes.
    for (const char c : *line) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsBinaryByte(byte))
            return {.problem = EngineLineProblem::BinaryData, .byte = byte};
    }
    TEngine e = ParseEngineLine(*line);
    if (const EngineLineRefusal tooLong = OverEditorLimits(e); tooLong.refused())
        return tooLong;
    // Either one of the two is enough for the line to count as an engine.
    if (e.TABLETEMPLATE.empty() && e.tableurl.empty())
        return {.problem = EngineLineProblem::NoListTemplate};
    *engine = std::move(e);
    return {};
}

EngineFileContents ScanEngineFile(std::string_view bytes, const std::function<void(TEngine&&)>& onEngine) {
    EngineFileContents contents;
    contents.fileRead = true;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kByteOrderMark)) {
        // The mark settles the encoding even if later bytes are not valid UTF-8; such lines are
        // then refused one by one. It is cut off so that it does not end up in the first engine's
        // name.
        contents.utf8 = true;
        bytes.remove_prefix(kByteOrderMark.size());
    } else {
        // Pure ASCII is treated as GBK, which makes no difference to the text because both
        // encodings share those bytes.
        contents.utf8 = !IsAscii(bytes) && IsValidUtf8(bytes);
    }
    int number = 0;
    while (!bytes.empty()) {
        ++number;
        // Byte 10 is never part of a GBK or UTF-8 character, so the lines can be cut before decoding.
        const size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // A last line without LF gives npos, and npos + 1 would wrap to 0 and remove nothing, so
        // the loop would never end; that case takes all remaining bytes instead.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        ++contents.lines;
        TEngine engine;
        const EngineLineRefusal refusal = ReadEngineLine(line, contents.utf8, &engine);
        if (!refusal.refused()) {
            ++contents.engineCount;
            if (onEngine)
                onEngine(std::move(engine));
        } else if (contents.refusedCount++ < static_cast<int>(kShownRefusedLines)) {
            // Each refusal raises refusedCount in the condition above, but only the first five are
            // stored; the sixth makes the count 6 and adds no entry.
            contents.unrecognized.push_back({number, refusal});
        }
    }
    return contents;
}

EngineFileContents ParseEngineFile(std::string_view bytes) {
    // Collected in a separate vector because contents does not exist until the scan has returned.
    std::vector<TEngine> engines;
    EngineFileContents contents =
        ScanEngineFile(bytes, [&engines](TEngine&& e) { engines.push_back(std::move(e)); });
    contents.engines = std::move(engines);
    return contents;
}

BoundedRead ReadEngineFileBytes(const QString& path) {
    BoundedRead read =
        ReadBoundedFile(QFile::encodeName(path).toStdString(), kMaxEngineFileBytes, "an engine file");
    // The limit counts LF bytes: 100000 of them pass and 100001 are refused, with the bytes
    // dropped so that no caller parses them.
    if (read.ok() && std::count(read.bytes.begin(), read.bytes.end(), '\n') > kMaxEngineFileLines) {
        read.error = path.toStdString() + ": more than " + std::to_string(kMaxEngineFileLines) +
                     " lines, more than an engine file holds";
        read.bytes.clear();
    }
    return read;
}

Status ReplaceFile(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and puts it in place of the target only on commit, so a
    // failure before that leaves the old file as it was.
    QSaveFile file(path);
    // A short write counts as a failure too, not only an error result.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        const Status failed = Status::Error(path, file.errorString());
        file.cancelWriting();
        return failed;
    }
    if (!file.commit())
        return Status::Error(path, file.errorString());
    return Status::Ok();
}

Status WriteEngineFile(const QString& path, const std::vector<TEngine>& engines) {
    std::string data;
    for (const TEngine& e : engines) {
        data += Utf8ToGbk(BuildEngineLine(e));
        // BuildEngineLine has escaped the line breaks inside fields, so a real CR LF marks only
        // the end of an engine. An empty list writes an empty file.
        data += "\r\n";
    }
    return ReplaceFile(path, QByteArray::fromStdString(data));
}

EngineFileContents ReadEngineFile(const QString& path) {
    const BoundedRead read = ReadEngineFileBytes(path);
    if (!read.ok()) {
        // fileRead keeps its default of false here; only the scan sets it to true.
        EngineFileContents contents;
        contents.fileError = QString::fromStdString(read.error);
        return contents;
    }
    return ParseEngineFile(read.bytes);
}

}  // namespace torvane

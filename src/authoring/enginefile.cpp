#include "authoring/enginefile.h"

#include <cstdio>
#include <optional>

#include <QFile>
#include <QSaveFile>

#include "util/numbers.h"
#include "util/strings.h"
#include "util/text.h"

namespace torvane {
namespace {

constexpr int kFieldCount = 27;
constexpr std::size_t kMaxNameBytes = 255;

// A byte that no engine line holds: a control character other than tab and carriage return (which
// a field may hold) and the escapes of "^" (12), space (20), CR LF (30) and LF (31).
bool IsBinaryByte(unsigned char byte) {
    if (byte == 0x7F)
        return true;
    return byte < 0x20 && byte != '\t' && byte != '\r' && byte != 0x0C && byte != 0x14 && byte != 0x1E &&
           byte != 0x1F;
}

std::string Number(const std::vector<std::string>& f, size_t i) {
    return i < f.size() ? f[i] : std::string();
}

int ReadNumber(const std::vector<std::string>& f, size_t i) {
    return DigitsToInt(Number(f, i));
}

bool ReadFlag(const std::vector<std::string>& f, size_t i) {
    return i < f.size() && f[i] == "1";
}

}  // namespace

std::string BuildEngineLine(const TEngine& e) {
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
        line += CaretToFormFeed(fields[i]);
    }
    return EscapeLineBreaks(line);
}

TEngine ParseEngineLine(std::string_view line) {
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
    for (int i = 0; i < 6; ++i)
        e.cs[i] = text(20 + static_cast<size_t>(i));
    e.PageNorefererbz = ReadFlag(f, 26);
    return e;
}

std::string ReadEngineLine(std::string_view gbkLine, TEngine* engine) {
    const std::optional<std::string> line = GbkToUtf8IfValid(gbkLine);
    if (!line)
        return "不是GBK编码的文本";
    for (const char c : *line) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsBinaryByte(byte)) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", byte);
            return std::string("含有二进制数据（控制字符 ") + code + "）";
        }
    }
    TEngine e = ParseEngineLine(*line);
    if (GbkWidth(e.NAME) > kMaxNameBytes)
        return "引擎名称超过" + std::to_string(kMaxNameBytes) + "字节";
    if (e.TABLETEMPLATE.empty() && e.tableurl.empty())
        return "没有列表模板，也没有列表页地址";
    *engine = std::move(e);
    return {};
}

EngineFileContents ParseEngineFile(std::string_view bytes) {
    EngineFileContents contents;
    contents.fileRead = true;
    int number = 0;
    while (!bytes.empty()) {
        ++number;
        // Byte 10 is never part of a GBK character, so the lines can be cut before decoding.
        const size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        TEngine engine;
        std::string reason = ReadEngineLine(line, &engine);
        if (reason.empty())
            contents.engines.push_back(std::move(engine));
        else
            contents.unrecognized.push_back({number, std::move(reason)});
    }
    return contents;
}

bool WriteEngineFile(const QString& path, const std::vector<TEngine>& engines, QString* error) {
    std::string data;
    for (const TEngine& e : engines) {
        data += Utf8ToGbk(BuildEngineLine(e));
        data += "\r\n";
    }
    QSaveFile file(path);
    auto failed = [&] {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    if (file.write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size()))
        return failed();
    if (!file.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

EngineFileContents ReadEngineFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        EngineFileContents contents;
        contents.fileError = path + QStringLiteral(": ") + file.errorString();
        return contents;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        EngineFileContents contents;
        contents.fileError = path + QStringLiteral(": ") + file.errorString();
        return contents;
    }
    return ParseEngineFile(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

}  // namespace torvane

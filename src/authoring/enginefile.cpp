#include "authoring/enginefile.h"

#include <QFile>
#include <QSaveFile>

#include "util/numbers.h"
#include "util/strings.h"
#include "util/text.h"

namespace torvane {
namespace {

constexpr int kFieldCount = 27;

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
        CaretToFormFeed(e.TABLETEMPLATE),
        CaretToFormFeed(e.tableurl),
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
        line += fields[i];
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

bool WriteEngineFile(const QString& path, const std::vector<TEngine>& engines) {
    std::string data;
    for (const TEngine& e : engines) {
        data += Utf8ToGbk(BuildEngineLine(e));
        data += "\r\n";
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool ReadEngineFile(const QString& path, std::vector<TEngine>* engines) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const std::string text =
        GbkToUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    engines->clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            engines->push_back(ParseEngineLine(line));
        start = end + 1;
    }
    return true;
}

}  // namespace torvane

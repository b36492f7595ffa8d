#include "authoring/templatetest.h"

#include "crawl/match.h"
#include "fetch/decode.h"
#include "store/engine.h"
#include "util/regex.h"
#include "util/strings.h"

namespace torvane {

std::string FetchTestPage(const std::string& url, bool referer, bool pageNoReferer, int bm,
                          const FetchOptions& options) {
    const std::string raw =
        referer && !pageNoReferer ? SocketDownloadPage(url, false, options) : DownloadPage(url, options);
    return DecodePage(raw, bm, PageKind::Company);
}

std::string MatchTestResult(const std::string& page, const std::string& storedTemplate) {
    return CleanField(MatchTest(page, DecodeTemplateText(storedTemplate)), kMatchTestLimit);
}

std::optional<QString> CheckTemplateTest(bool typedText, const QString& text, const QString& storedTemplate) {
    if (typedText && text.trimmed().isEmpty())
        return QStringLiteral("输入字符不能为空");
    if (storedTemplate.trimmed().isEmpty())
        return QStringLiteral("采集模板不能为空");
    return std::nullopt;
}

std::string FetchTemplateTestPage(const std::string& url, bool socketWay, bool utf8,
                                  const FetchOptions& options) {
    const std::string raw = socketWay ? SocketDownloadPage(url, true, options) : DownloadPage(url, options);
    return DecodePage(raw, utf8 ? kEncodingUtf8 : kEncodingGbk, PageKind::Company);
}

QString TemplateTestResult(const std::string& input, const QString& storedTemplate) {
    const std::string decoded = DecodeTemplateText(storedTemplate.toStdString());
    for (const std::string& alternative : SplitText(decoded, "||")) {
        const auto compiled = regex::Compile(alternative);
        if (!compiled)
            continue;
        std::string joined;
        bool first = true;
        regex::ForEachMatch(*compiled, input, [&](const regex::RegexMatch& m) {
            if (!first)
                joined += '^';
            joined += m.Group(1);
            first = false;
            return true;
        });
        if (!joined.empty())
            return QString::fromStdString(joined);
    }
    return QStringLiteral("匹配失败");
}

}  // namespace torvane

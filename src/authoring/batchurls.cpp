/*
 * Turns text into lists of list-page addresses and back, and generates numbered or lettered series
 * of them. The functions keep no state between calls, and refusals come back as values rather than
 * exceptions. Pasted text goes through PastedUrls and then CheckPastedUrls, while a series goes
 * through CheckUrlSeries and then ExpandUrlSeries. Both series functions take their count from
 * SeriesLength, so the limit checked and the number generated agree.
 */
#include "authoring/batchurls.h"

#include <algorithm>

#include "util/strings.h"

namespace torvane {
namespace {

const QString kWildcard = QStringLiteral("(*)");

// Counts the addresses without generating them; 0 means the bounds or step give no series. Numbers
// 1 to 10 by 4 make (10 - 1) / 4 = 2 steps, so 3 addresses: 1, 5, 9. A numeric count above the
// limit is reported as kMaxSeriesUrls + 1, which avoids converting a huge unsigned count.
long long SeriesLength(const UrlSeries& s) {
    if (s.numbers) {
        if (s.step <= 0 || s.end < s.start)
            return 0;
        // The distance in unsigned arithmetic: end - start may not fit in a signed number.
        const unsigned long long steps =
            (static_cast<unsigned long long>(s.end) - static_cast<unsigned long long>(s.start)) /
            static_cast<unsigned long long>(s.step);
        return steps >= static_cast<unsigned long long>(kMaxSeriesUrls) ? kMaxSeriesUrls + 1
                                                                        : static_cast<long long>(steps) + 1;
    }
    const QString from = s.fromLetter.trimmed();
    const QString to = s.toLetter.trimmed();
    if (from.isEmpty() || to.isEmpty())
        return 0;
    return std::max<long long>(0, static_cast<long long>(to[0].unicode()) - from[0].unicode() + 1);
}

// isSpace covers Unicode white space too, so an ideographic space also separates entries.
bool IsPasteSeparator(QChar c) {
    return c == QLatin1Char(',') || c.isSpace();
}

}  // namespace

QStringList SplitUrlList(const QString& text) {
    QStringList urls;
    for (const std::string& url : SplitText(text.toStdString(), "^"))
        urls << QString::fromStdString(url);
    return urls;
}

QString JoinUrlList(const QStringList& urls) {
    return urls.join(QLatin1Char('^'));
}

// Only the verdict is returned, not the trimmed address: a caller that appends must trim it
// itself, or later exact comparisons miss the duplicate.
std::optional<QString> CheckAddUrl(const QStringList& list, const QString& typed) {
    const QString url = typed.trimmed();
    if (url.isEmpty())
        return QStringLiteral("网址不能为空");
    if (url.contains(QLatin1Char('^')))
        return QString::fromUtf8(kCaretInUrl);
    if (list.contains(url))
        return QStringLiteral("该网址已经在列表中存在");
    return std::nullopt;
}

std::optional<QString> CheckPastedUrls(const QStringList& urls) {
    for (const QString& url : urls)
        if (url.contains(QLatin1Char('^')))
            return QString::fromUtf8(kCaretInUrl);
    return std::nullopt;
}

QStringList PastedUrls(const QString& text) {
    QStringList urls;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && IsPasteSeparator(text[i]))
            ++i;
        if (i >= n)
            break;
        QString entry;
        // A quote is special only at the start of an entry; inside an unquoted one it is an
        // ordinary character. An unclosed quote takes the rest of the text, separators included.
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    // The doubled quote must be tested before the closing one: "a""b" gives the
                    // single entry a"b.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        entry += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                entry += text[i++];
            }
        } else {
            while (i < n && !IsPasteSeparator(text[i]))
                entry += text[i++];
        }
        if (!entry.isEmpty())
            urls << entry;
    }
    return urls;
}

std::optional<UrlSeriesRefusal> CheckUrlSeries(const UrlSeries& s) {
    using F = UrlSeriesField;
    if (s.url.trimmed().isEmpty())
        return UrlSeriesRefusal{QStringLiteral("网址不能为空，请重新输入"), F::Url};
    if (!s.url.contains(kWildcard))
        return UrlSeriesRefusal{QStringLiteral("网址中必须包含通配符"), F::Url};
    if (s.url.contains(QLatin1Char('^')))
        return UrlSeriesRefusal{QString::fromUtf8(kCaretInUrl), F::Url};
    if (s.numbers) {
        if (s.end < s.start)
            return UrlSeriesRefusal{QStringLiteral("数字起始值必须小于结束值"), F::Start};
        if (s.width <= 0)
            return UrlSeriesRefusal{QStringLiteral("通配符长度必须大于0"), F::Width};
        if (s.step <= 0)
            return UrlSeriesRefusal{QStringLiteral("步进值必须大于0"), F::Step};
    } else {
        if (s.fromLetter.trimmed().isEmpty())
            return UrlSeriesRefusal{QStringLiteral("字母起始值或结束值不能为空"), F::FromLetter};
        if (s.toLetter.trimmed().isEmpty())
            return UrlSeriesRefusal{QStringLiteral("字母起始值或结束值不能为空"), F::ToLetter};
        // Indexing [0] relies on the two emptiness checks above.
        const char16_t from = s.fromLetter.trimmed()[0].unicode();
        const char16_t to = s.toLetter.trimmed()[0].unicode();
        if (to < from)
            return UrlSeriesRefusal{QStringLiteral("字母起始值必须小于结束值"), F::FromLetter};
        // The range can cross the caret though neither end is one: A (65) to z (122) passes over
        // 94.
        if (from <= u'^' && u'^' <= to)
            return UrlSeriesRefusal{QString::fromUtf8(kCaretInUrl), F::FromLetter};
    }
    // Comes last because SeriesLength gives 0 for invalid bounds, which would pass here.
    if (SeriesLength(s) > kMaxSeriesUrls)
        return UrlSeriesRefusal{QStringLiteral("一次最多生成10000个网址"), s.numbers ? F::End : F::ToLetter};
    return std::nullopt;
}

QStringList ExpandUrlSeries(const UrlSeries& s) {
    QStringList urls;
    const long long count = SeriesLength(s);
    // An oversized series yields nothing rather than a truncated list.
    if (count <= 0 || count > kMaxSeriesUrls)
        return urls;
    for (long long i = 0; i < count; ++i) {
        QString value;
        if (s.numbers) {
            // Cannot pass s.end, since i stays below the count: with 1 to 10 by 4, the last i is 2
            // and gives 9.
            value = QString::number(s.start + i * s.step);
            while (value.size() < s.width)
                value.prepend(QLatin1Char('0'));
        } else {
            value = QChar(static_cast<char16_t>(s.fromLetter.trimmed()[0].unicode() + i));
        }
        // A fresh copy for each value, because replace changes the string in place and would use
        // up the wildcard.
        QString url = s.url.trimmed();
        urls << url.replace(kWildcard, value);
    }
    return urls;
}

}  // namespace torvane

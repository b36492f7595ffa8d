// The list-page addresses of an engine as the URL list dialog "批量网址" keeps them (one engine may
// walk several list-page URL templates, joined by "^" in its tableurl), and the address series of
// the wildcard dialog "批量添加".
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace torvane {

// The entries of the editor's "企业列表模板：" text, split at "^" (an empty text gives none).
QStringList SplitUrlList(const QString& text);
// The editor's text for a list: the entries joined by "^" (an empty list gives an empty text).
QString JoinUrlList(const QStringList& urls);

// "^" joins the addresses in the engine's tableurl, so an address holding one would come back as two:
// every way into the list refuses it with this message.
inline constexpr char kCaretInUrl[] = "网址中不能包含\"^\"";

// "添加(&A)": why the typed address cannot be appended ("网址不能为空" for an empty trimmed address,
// kCaretInUrl for one holding "^", "该网址已经在列表中存在" for one the list holds already); nullopt
// when it can (trimmed).
std::optional<QString> CheckAddUrl(const QStringList& list, const QString& typed);

// "粘贴": kCaretInUrl when one of the pasted entries holds "^" (nothing is pasted then); nullopt when
// they can replace the list.
std::optional<QString> CheckPastedUrls(const QStringList& urls);

// "粘贴": the entries of a clipboard text, split at commas and white space (spaces, tabs, line
// breaks); a part in double quotes is one entry without its quotes (two double quotes inside it
// stand for one). Empty entries are left out.
QStringList PastedUrls(const QString& text);

// The wildcard dialog's values.
struct UrlSeries {
    QString url;          // "网址：", holding "(*)" where the values go
    bool numbers = true;  // "数字 从", else "字母 从"
    long long start = 1;  // number series
    long long end = 1;
    int width = 2;       // "通配符长度：" (1 to 100)
    int step = 1;        // "步进值：" (1 to 10000)
    QString fromLetter;  // letter series: one character each
    QString toLetter;
};

// The most addresses one series may give: more would only flood the list (and the memory).
inline constexpr long long kMaxSeriesUrls = 10000;

enum class UrlSeriesField { Url, Start, End, Width, Step, FromLetter, ToLetter };
struct UrlSeriesRefusal {
    QString message;
    UrlSeriesField field;
    bool operator==(const UrlSeriesRefusal&) const = default;
};

// The checks of "确定(&O)", in their order: empty trimmed address "网址不能为空，请重新输入"; no "(*)"
// "网址中必须包含通配符"; numbers: end below start "数字起始值必须小于结束值", width not above 0
// "通配符长度必须大于0", step not above 0 "步进值必须大于0"; letters: an empty trimmed letter
// "字母起始值或结束值不能为空", end letter's code below the start's "字母起始值必须小于结束值", letters
// that run over "^" kCaretInUrl; then a series of more than kMaxSeriesUrls addresses
// "一次最多生成10000个网址". An address holding "^" is refused with kCaretInUrl after the wildcard check.
std::optional<UrlSeriesRefusal> CheckUrlSeries(const UrlSeries& series);

// The addresses of a series that passed the checks, in order: every "(*)" of the address replaced
// by the value. Numbers from start by step while not beyond end, in decimal, padded on the left
// with "0" to the width (a longer number is kept whole); letters every character code from the
// start letter's to the end letter's.
QStringList ExpandUrlSeries(const UrlSeries& series);

}  // namespace torvane

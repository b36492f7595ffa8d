// The list-page addresses of the URL list dialog "批量网址" and the series of the wildcard dialog
// "批量添加": splitting and joining, adding, pasting, the checks in their order and the series.
#include <gtest/gtest.h>

#include <limits>

#include "authoring/batchurls.h"

namespace torvane {
namespace {

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// An empty field gives a list of no entries, not one empty entry, while an empty part between two
// "^" is kept: "a^b^^c" has four entries.
TEST(BatchUrlsTest, ListOfTheEditorsField) {
    EXPECT_EQ(SplitUrlList(QString()), QStringList());
    EXPECT_EQ(SplitUrlList(Q("a^b^^c")), (QStringList{Q("a"), Q("b"), Q(""), Q("c")}));
    EXPECT_EQ(JoinUrlList({Q("a"), Q("b")}), Q("a^b"));
    EXPECT_EQ(JoinUrlList({}), QString());  // an emptied list clears the field
}

// The address is compared after trimming, so spaces around a listed one do not hide the duplicate.
// Blank input is refused as empty, and a caret is refused anywhere in the address, even alone.
TEST(BatchUrlsTest, AddingRefusesEmptyAndDuplicateAddresses) {
    const QStringList list{Q("http://a/1.html"), Q("http://a/2.html")};
    EXPECT_EQ(CheckAddUrl(list, Q("  ")), Q("网址不能为空"));
    EXPECT_EQ(CheckAddUrl(list, Q(" http://a/1.html ")), Q("该网址已经在列表中存在"));  // the first entry too
    EXPECT_EQ(CheckAddUrl(list, Q("http://a/2.html")), Q("该网址已经在列表中存在"));
    EXPECT_EQ(CheckAddUrl(list, Q("http://a/3.html")), std::nullopt);
    // "^" joins the addresses in the engine's field: one holding it would come back as two.
    EXPECT_EQ(CheckAddUrl(list, Q("http://a/3^4.html")), Q("网址中不能包含\"^\""));
    EXPECT_EQ(CheckAddUrl(list, Q("^")), Q("网址中不能包含\"^\""));
}

// One bad address refuses the whole paste. Quotes do not protect a caret: the quoted "a^b" is one
// address and still holds it. An empty paste passes this check.
TEST(BatchUrlsTest, PastedAddressesWithACaretAreRefused) {
    EXPECT_EQ(CheckPastedUrls(PastedUrls(Q("http://a/1 http://a/2"))), std::nullopt);
    EXPECT_EQ(CheckPastedUrls(PastedUrls(Q("http://a/1 http://a/2^http://a/3"))), Q("网址中不能包含\"^\""));
    EXPECT_EQ(CheckPastedUrls(PastedUrls(Q("\"a^b\""))), Q("网址中不能包含\"^\""));
    EXPECT_EQ(CheckPastedUrls({}), std::nullopt);
}

TEST(BatchUrlsTest, PasteSplitsAtCommasAndWhiteSpace) {
    EXPECT_EQ(
        PastedUrls(Q("http://a/1.html,http://a/2.html http://a/3.html\thttp://a/4.html\r\nhttp://a/5.html")),
        (QStringList{Q("http://a/1.html"), Q("http://a/2.html"), Q("http://a/3.html"), Q("http://a/4.html"),
                     Q("http://a/5.html")}));
    // Quoting works as in CSV: a quoted address may hold a space, and a doubled quote inside it
    // stands for one. The empty entry between the two commas is dropped.
    EXPECT_EQ(PastedUrls(Q("\"http://a/x y.html\", b ,,\"c\"\"d\"")),
              (QStringList{Q("http://a/x y.html"), Q("b"), Q("c\"d")}));
    EXPECT_EQ(PastedUrls(Q(" \n ")), QStringList());
}

// The last two arguments are the minimum number of digits and the step, in that order.
UrlSeries Numbers(const char* url, long long start, long long end, int width, int step) {
    UrlSeries s;
    s.url = Q(url);
    s.start = start;
    s.end = end;
    s.width = width;
    s.step = step;
    return s;
}

// Turning numbers off makes the letter pair count; the numeric fields keep their defaults.
UrlSeries Letters(const char* url, const char* from, const char* to) {
    UrlSeries s;
    s.url = Q(url);
    s.numbers = false;
    s.fromLetter = Q(from);
    s.toLetter = Q(to);
    return s;
}

TEST(BatchUrlsTest, Series) {
    struct Case {
        UrlSeries series;
        QStringList urls;
    };
    // The width is a minimum that pads with zeros, so 8 to 12 at width 1 runs on to "p10". A step
    // that misses the end stops before it: 1, 5, 9, since 13 is past 10. A minus sign counts
    // towards the width, so -1 at width 2 stays "-1" while 0 becomes "00". Each "(*)" in an
    // address takes the same value, and equal start and end give one address.
    const Case cases[] = {
        {Numbers("list_(*).html", 1, 3, 2, 1), {Q("list_01.html"), Q("list_02.html"), Q("list_03.html")}},
        {Numbers("p(*)", 8, 12, 1, 1), {Q("p8"), Q("p9"), Q("p10"), Q("p11"), Q("p12")}},
        {Numbers("p(*)", 1, 10, 1, 4), {Q("p1"), Q("p5"), Q("p9")}},
        {Numbers("p(*)", 7, 7, 3, 1), {Q("p007")}},
        {Numbers("a(*)b(*)", 1, 2, 1, 1), {Q("a1b1"), Q("a2b2")}},
        {Numbers(" p(*) ", -1, 0, 2, 1), {Q("p-1"), Q("p00")}},
        {Letters("cat_(*).html", "a", "c"), {Q("cat_a.html"), Q("cat_b.html"), Q("cat_c.html")}},
        {Letters("(*)", "甲", "甲"), {Q("甲")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckUrlSeries(c.series), std::nullopt) << c.series.url.toStdString();
        EXPECT_EQ(ExpandUrlSeries(c.series), c.urls) << c.series.url.toStdString();
    }
}

TEST(BatchUrlsTest, SeriesChecksInTheirOrder) {
    using F = UrlSeriesField;
    struct Case {
        UrlSeries series;
        const char* message;
        F field;
    };
    // Most rows break several rules at once, so the message shows which check comes first: the
    // blank address also has a start above its end, a width of 0 and a step of 0. The full int
    // range holds 4294967296 numbers, more than 32 bits can count. "Z" to "a" is refused because
    // "^" lies between them in the character table.
    const Case cases[] = {
        {Numbers("  ", 3, 1, 0, 0), "网址不能为空，请重新输入", F::Url},
        {Numbers("list_1.html", 3, 1, 0, 0), "网址中必须包含通配符", F::Url},
        {Numbers("(*)", 3, 1, 0, 0), "数字起始值必须小于结束值", F::Start},
        {Numbers("(*)", 1, 3, 0, 0), "通配符长度必须大于0", F::Width},
        {Numbers("(*)", 1, 3, 2, 0), "步进值必须大于0", F::Step},
        {Numbers("(*)", 1, 10001, 2, 1), "一次最多生成10000个网址", F::End},
        {Numbers("(*)", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 1, 1),
         "一次最多生成10000个网址", F::End},
        {Letters("(*)", " ", "c"), "字母起始值或结束值不能为空", F::FromLetter},
        {Letters("(*)", "a", ""), "字母起始值或结束值不能为空", F::ToLetter},
        {Letters("(*)", "c", "a"), "字母起始值必须小于结束值", F::FromLetter},
        // "^" joins the addresses of an engine: a series may neither hold one nor make one.
        {Numbers("a^(*)", 3, 1, 0, 0), "网址中不能包含\"^\"", F::Url},
        {Letters("l(*)", "Z", "a"), "网址中不能包含\"^\"", F::FromLetter},
        {Letters("l(*)", "^", "^"), "网址中不能包含\"^\"", F::FromLetter},
    };
    for (const Case& c : cases) {
        const auto refused = CheckUrlSeries(c.series);
        // The result is dereferenced next, so an accepted series has to end the test here.
        ASSERT_TRUE(refused) << c.message;
        EXPECT_EQ(refused->message, Q(c.message));
        EXPECT_EQ(refused->field, c.field) << c.message;
    }
    // Exactly 10000 addresses are still allowed; 10001 are refused above.
    EXPECT_EQ(ExpandUrlSeries(Numbers("(*)", 1, 10000, 1, 1)).size(), 10000);
}

}  // namespace
}  // namespace torvane

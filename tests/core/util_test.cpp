// Small helpers: splitting and escapes, URLs, numbers, the template cipher.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/company.h"
#include "util/boundedfile.h"
#include "util/cipher.h"
#include "util/deployment.h"
#include "util/expr.h"
#include "util/find.h"
#include "util/littleendian.h"
#include "util/log.h"
#include "util/numbers.h"
#include "util/strings.h"
#include "util/text.h"
#include "util/url.h"

namespace torvane {
namespace {

using Pieces = std::vector<std::string>;

// ---- splitting and lists -------------------------------------------------------------------------

TEST(SplitText, PiecesBetweenSeparators) {
    // The expected pieces are written out in full, so a kept empty piece, a dropped one and a
    // missing one stay three different results.
    struct Case {
        const char* text;
        const char* sep;
        Pieces pieces;
    };
    // Only one empty last piece is dropped: "^^" has three pieces by plain counting and gives two.
    // An empty text gives no pieces at all, not one empty piece, and an empty separator gives the
    // whole text as one piece. With "||" a single "|" is ordinary text.
    const Case cases[] = {
        {"a^^b^", "^", {"a", "", "b"}},  // empty pieces kept, an empty last piece dropped
        {"", "^", {}},
        {"^", "^", {""}},
        {"^^", "^", {"", ""}},
        {"^a", "^", {"", "a"}},
        {"a", "^", {"a"}},
        {"a^b^c", "^", {"a", "b", "c"}},
        {"x||y||", "||", {"x", "y"}},
        {"a|b||c", "||", {"a|b", "c"}},
        {"中^文^", "^", {"中", "文"}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.sep);
        EXPECT_EQ(SplitText(c.text, c.sep), c.pieces);
    }
}

// The block search reads candidates many bytes at a time; whatever the needle's length and where a
// match lies against the blocks, it finds what the plain search finds.
TEST(FindText, AgreesWithThePlainSearch) {
    // The fixed seed gives the same rounds in every run, so a failing round can be repeated.
    std::mt19937 random(7);
    // Few distinct bytes (UTF-8 lead and continuation bytes among them), so that matches and near
    // misses are frequent.
    const std::string alphabet = "abB<[{\xE5\x85\xAC\xE5\x8F\xB8";
    // Bytes are picked one by one, so a text may begin, end or break in the middle of a UTF-8
    // character. The search must work on plain bytes.
    const auto pick = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i)
            s += alphabet[random() % alphabet.size()];
        return s;
    };
    // Texts of 0 to 149 bytes and needles of 1 to 40 include needles longer than the text, which
    // must not be found and must not be read past the end.
    for (int round = 0; round < 3000; ++round) {
        const std::string text = pick(random() % 150);
        std::string needle = pick(1 + random() % 40);
        if (round % 3 == 0 && !text.empty()) {
            // A needle the text holds, often near its end.
            const std::size_t at = random() % text.size();
            // Near the end of the text substr returns fewer bytes than asked for. The needle still
            // holds at least one, as at is below the size.
            needle = text.substr(at, 1 + random() % 40);
        }
        // The start ranges up to size + 1, one past the last valid start, where the plain search
        // gives npos.
        const std::size_t from = random() % (text.size() + 2);
        ASSERT_EQ(FindText(text, needle, from), std::string_view(text).find(needle, from))
            << "text " << text << " needle " << needle << " from " << from;
        // Without case: the same search on both texts in one case.
        const auto lower = [](std::string s) {
            // std::tolower is undefined for negative values, and a plain char above 0x7F may be
            // negative, so each byte passes through unsigned char first.
            for (char& c : s)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        // The needle given to FindTextNoCase has letters raised at random, while the expected
        // position comes from the needle before that. The two differ in case only, so the answer
        // must be the same.
        std::string mixed = needle;
        for (char& c : mixed)
            if (random() % 2)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ASSERT_EQ(FindTextNoCase(text, mixed, from), lower(text).find(lower(needle), from))
            << "text " << text << " needle " << mixed << " from " << from;
    }
    // An empty needle matches where the search starts, as long as that lies within the text or
    // exactly at its end: start 3 in "abc" is found, start 4 is not.
    EXPECT_EQ(FindText("abc", ""), 0u);
    EXPECT_EQ(FindText("abc", "", 3), 3u);
    EXPECT_EQ(FindText("abc", "", 4), std::string_view::npos);
    // The only match begins at byte 5000. A search from 5001 starts inside its first character and
    // must find nothing.
    const std::string page = std::string(5000, 'x') + "联系人：王" + std::string(5000, 'x');
    EXPECT_EQ(FindText(page, "联系人："), 5000u);
    EXPECT_EQ(FindText(page, "联系人：", 5001), std::string_view::npos);
    // This needle is 40 times "x" and one more character. Every earlier position agrees on the 40
    // bytes and fails on the next, so the first full match is at 5000 - 40 = 4960.
    EXPECT_EQ(FindText(page, std::string(40, 'x') + "联"), 5000u - 40u);
}

// Only the 26 ASCII capitals change: every byte of UTF-8 text beyond ASCII stays as it is.
TEST(AsciiCase, OnlyAsciiCapitalsAreLowered) {
    // The counter is an int because a char could not hold 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char expected = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c;
        EXPECT_EQ(AsciiLower(c), expected) << b;
    }
    // "@", "[" and "`" are the neighbours of the letter ranges: 0x40 lies just before "A", 0x5B
    // just after "Z", 0x60 just before "a". A range wrong by one would change one of them.
    const struct {
        std::string text;
        std::string lower;
    } cases[] = {
        {"HREF", "href"},       {"Content-Type", "content-type"}, {"公司NAME", "公司name"},         {"", ""},
        {"a1_Z@[`", "a1_z@[`"}, {"\xC3\x84", "\xC3\x84"},         {"HTTPS://A.B/", "https://a.b/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsciiLower(c.text), c.lower) << c.text;
        // The copying form and the in-place form are held to the same result.
        std::string inPlace = c.text;
        AsciiLowerInPlace(inPlace);
        EXPECT_EQ(inPlace, c.lower) << c.text;
    }
    EXPECT_TRUE(EqualsNoCase("Script", "sCRIPT"));
    EXPECT_TRUE(EqualsNoCase("", ""));
    EXPECT_FALSE(EqualsNoCase("script", "scripts"));
    EXPECT_FALSE(EqualsNoCase("[", "{"));  // 0x5B and 0x7B differ by the case bit but are no letters
    // The second bytes, 0x84 and 0xA4, differ by 0x20 just as "A" and "a" do, but bytes beyond
    // ASCII are compared exactly.
    EXPECT_FALSE(EqualsNoCase("\xC3\x84", "\xC3\xA4"));
}

// Each call appends to the string, so the three numbers follow each other without gaps: 2 + 4 + 8
// = 14 bytes, with 0x1234 stored as 34 12.
TEST(LittleEndian, NumbersLeastSignificantByteFirst) {
    std::string out;
    Put16(out, 0x1234);
    Put32(out, 0x89ABCDEF);
    Put64(out, 0x0102030405060708ULL);
    EXPECT_EQ(out, std::string("\x34\x12\xEF\xCD\xAB\x89\x08\x07\x06\x05\x04\x03\x02\x01", 14));
}

// A missing piece and an empty piece both come back as "": index 1 is the empty piece between the
// two carets, index 3 is past the end and -1 before the start. A caller that must tell them apart
// has to use SplitText and its size.
TEST(SplitText, ItemsByIndex) {
    EXPECT_EQ(SplitTextItem("a^^b^", "^", 0), "a");
    EXPECT_EQ(SplitTextItem("a^^b^", "^", 1), "");
    EXPECT_EQ(SplitTextItem("a^^b^", "^", 2), "b");
    EXPECT_EQ(SplitTextItem("a^^b^", "^", 3), "");
    EXPECT_EQ(SplitTextItem("a^^b^", "^", -1), "");
    EXPECT_EQ(SplitTextItem("公司^电话", "^", 1), "电话");
    // A separator that is one character never matches inside another character.
    EXPECT_EQ(SplitTextItem("中文|英文", "文", 1), "|英");

    // The list version follows the same rule: any index outside the list, also in an empty list,
    // gives "" and reads nothing out of range.
    const Pieces list = {"x", "y"};
    EXPECT_EQ(ListItemOrEmpty(list, 1), "y");
    EXPECT_EQ(ListItemOrEmpty(list, 2), "");
    EXPECT_EQ(ListItemOrEmpty(list, -1), "");
    EXPECT_EQ(ListItemOrEmpty({}, 0), "");
}

// Field names are matched without regard to case. A name without a caption comes back in lower
// case, not as it was written: "Notefrom" gives "notefrom". The numbered fields have captions for
// cs1 to cs6 only, so "cs7" and a bare "cs" fall under the same rule.
TEST(CompanyFieldTable, SpreadsheetHeadings) {
    const std::pair<const char*, const char*> cases[] = {
        {"name", "公司名称"}, {"NAME", "公司名称"},     {"lxr", "联系人"},     {"zw", "职务"},
        {"jyfw", "经营范围"}, {"Tel", "联系电话"},      {"mobile", "手机"},    {"fax", "传真"},
        {"address", "地址"},  {"postcode", "邮编"},     {"email", "电子邮件"}, {"url", "网址"},
        {"jj", "公司简介"},   {"cs1", "附加1"},         {"CS6", "附加6"},      {"cs7", "cs7"},
        {"cs9", "cs9"},       {"Notefrom", "notefrom"}, {"cs", "cs"},          {"LoadDate", "loaddate"},
    };
    for (const auto& [field, caption] : cases) {
        SCOPED_TRACE(field);
        EXPECT_EQ(HeadingCaption(field), caption);
    }
}

TEST(TextHelpers, Cp936HasOneOrTwoBytesACharacter) {
    // The euro sign is the single byte 0x80 here, while "中" takes the two bytes D6 D0.
    EXPECT_EQ(Utf8ToCp936("a中€"), "a\xD6\xD0\x80");
    // Outside code page 936 (GB18030 would give four bytes each), and an invalid byte: "?".
    EXPECT_EQ(Utf8ToCp936("😀b"), "?b");
    // One invalid byte costs one "?" and nothing more: the character right after it is still
    // encoded.
    EXPECT_EQ(Utf8ToCp936("\xFF中"), "?\xD6\xD0");
}

// The encoders look characters up in tables read from the converter; every character below
// U+10000, alone and between others, must come out as the converter gives it.
TEST(TextHelpers, EncodersAgreeWithTheConverterOnEveryCharacter) {
    // Utf8ToGbk is compared with the GB18030 converter, so it may give four bytes for a character
    // where Utf8ToCp936 gives "?".
    for (const char* encoding : {"CP936", "GB18030"}) {
        SCOPED_TRACE(encoding);
        const auto encode = std::string(encoding) == "CP936" ? Utf8ToCp936 : Utf8ToGbk;
        iconv_t cd = iconv_open(encoding, "UTF-8");
        // iconv_open reports failure as the value -1 cast to iconv_t, not as a null pointer.
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        // These gather each character followed by "a", for one long conversion after the loop. It
        // catches an encoder that is right on single characters but loses its place between them.
        std::string all, expectedAll;
        int differing = 0;
        for (char32_t cp = 0x20; cp < 0x10000; ++cp) {
            // Surrogates are no characters of their own and have no valid UTF-8 form, so they are
            // left out.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            const std::string utf8 = QString::fromUcs4(&cp, 1).toStdString();
            std::string in = utf8;
            char out[16];
            char* inPtr = in.data();
            char* outPtr = out;
            size_t inLeft = in.size(), outLeft = sizeof out;
            // The call without buffers puts the converter back to its initial state, so a
            // character refused in the last round cannot affect this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
            // iconv lowers outLeft as it writes, so sizeof out - outLeft is the number of bytes
            // produced. A refused character is expected as "?".
            const std::string expected = ok ? std::string(out, sizeof out - outLeft) : std::string("?");
            // All differences are counted but only the first five are reported, so a wrong table
            // does not flood the output with thousands of messages. The count rises only when the
            // comparison before && has failed.
            if (encode(utf8) != expected && ++differing <= 5)
                ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
            all += utf8 + "a";
            expectedAll += expected + "a";
        }
        iconv_close(cd);
        EXPECT_EQ(differing, 0);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both long texts.
        EXPECT_TRUE(encode(all) == expectedAll);
    }
}

// Only #13 and #10 are decoded in template text, each on its own and in any order; "#9" stays as
// written.
TEST(TextHelpers, TemplateAndEngineFileEscapes) {
    EXPECT_EQ(DecodeTemplateText("a#13#10b"), "a\r\nb");
    EXPECT_EQ(DecodeTemplateText("#10#13#9"), "\n\r#9");

    const std::string raw = "a b\r\nc\nd\re";
    // A blank becomes 0x14, CR LF together 0x1E and a lone LF 0x1F; a lone CR stays. The pair
    // needs its own code, or the way back could not tell it from a lone LF. The literals are cut
    // after each escape because a hex escape takes in every hex digit that follows: "\x14b" would
    // be one escape.
    const std::string escaped =
        "a\x14"
        "b\x1e"
        "c\x1f"
        "d\re";
    EXPECT_EQ(EscapeLineBreaks(raw), escaped);
    EXPECT_EQ(UnescapeLineBreaks(escaped), raw);
    // LF followed by CR LF becomes 0x1F 0x1E and comes back as the same three characters.
    EXPECT_EQ(UnescapeLineBreaks(EscapeLineBreaks("公司 名称\n\r\n")), "公司 名称\n\r\n");

    EXPECT_EQ(CaretToFormFeed("a^b^"),
              "a\x0c"
              "b\x0c");
    // UnescapeEngineText undoes both escapes in one pass: 0x0C gives "^", 0x1E gives CR LF and
    // 0x14 a blank.
    EXPECT_EQ(UnescapeEngineText("a\x0c"
                                 "b\x1e"
                                 "c\x14"
                                 "d"),
              "a^b\r\nc d");
    // A field holding "^" survives being one piece of a "^"-joined line.
    const std::string line = CaretToFormFeed("x^y") + "^" + CaretToFormFeed("z");
    // The line holds "x", 0x0C, "y", "^", "z", so splitting finds two fields. Without the escape
    // it would find three.
    const Pieces fields = SplitText(line, "^");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(UnescapeEngineText(fields[0]), "x^y");
}

// The result is empty as soon as one byte fails, so a caller can tell GBK from other text. Control
// bytes such as 0x01 count as characters and pass.
TEST(TextHelpers, GbkTextDecodedOnlyWhenEveryByteBelongsToACharacter) {
    EXPECT_EQ(GbkToUtf8IfValid(""), std::optional<std::string>(""));
    EXPECT_EQ(GbkToUtf8IfValid("\xd6\xd0\xce\xc4 a\t\x01"), std::optional<std::string>("中文 a\t\x01"));
    EXPECT_EQ(GbkToUtf8IfValid(Utf8ToGbk("示例引擎")), std::optional<std::string>("示例引擎"));
    EXPECT_EQ(GbkToUtf8IfValid("\xd6\xd0\xce"), std::nullopt);  // the last character cut in half
    EXPECT_EQ(GbkToUtf8IfValid("ab\xff"), std::nullopt);
    // 0x80 is refused here although Utf8ToCp936 writes the euro sign as that byte: text in code
    // page 936 does not always pass as valid GBK.
    EXPECT_EQ(GbkToUtf8IfValid("\x80x"), std::nullopt);
}

// Page decoding looks two-byte characters up in a table read once from the converter; it must give
// what the converter gives, for every two-byte character, for four-byte sequences and for broken
// bytes anywhere in a page.
TEST(TextHelpers, GbkDecodingMatchesTheConverterOnEveryCharacterAndBrokenBytes) {
    // The ranges cover more than the real characters: 126 lead bytes with 191 trail bytes each,
    // among them 0x7F, which ends no character. Refused pairs are therefore tested as well.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            // The letters on both sides show whether a pair takes in a byte too many or too few.
            const std::string pair = {'a', static_cast<char>(lead), static_cast<char>(trail), 'z'};
            const std::optional<std::string> converter = GbkToUtf8IfValid(pair);
            // A valid pair must decode to exactly the reference text. For a refused one only the
            // "a" before it is checked here; the exact replacement is settled by the cases below.
            if (converter)
                ASSERT_EQ(GbkToUtf8(pair), *converter) << lead << " " << trail;
            else
                ASSERT_EQ(GbkToUtf8(pair).substr(0, 1), "a") << lead << " " << trail;
        }
    }
    struct Case {
        std::string gbk;
        std::string utf8;
    };
    // The four-byte sequences stand for U+0080 and U+10000, the second beyond what two bytes can
    // reach. Decoding goes on right after a broken byte, so 0x80 costs one U+FFFD and the "A"
    // behind it is kept. Literals are cut where the next letter is a hex digit and would be taken
    // into the escape.
    const Case cases[] = {
        {"\x81\x30\x81\x30", "\u0080"},  // four bytes
        {"ab\x90\x30\x81\x30"
         "c\xd6\xd0",
         "ab\U00010000c中"},                     // four bytes among others
        {"\xd6\xd0\xff\xd6\xd0", "中\uFFFD中"},  // a byte that starts nothing
        {"x\xd6", "x\uFFFD"},                    // a character cut at the end
        {"\x80"
         "A\xce\xc4",
         "\uFFFDA文"},  // the byte after a broken one
    };
    for (const Case& c : cases)
        EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << c.gbk;
    // A page of Chinese text and markup, as a crawl decodes it.
    const std::string page = Utf8ToGbk(std::string(300, 'x') + "<td>联系人：</td><td>张先生</td>" + "€©");
    // This has to hold before the optional is dereferenced in the next check. "©" is not among the
    // two-byte characters, so the page mixes sequences of one, two and four bytes.
    ASSERT_TRUE(GbkToUtf8IfValid(page));
    EXPECT_EQ(GbkToUtf8(page), *GbkToUtf8IfValid(page));
}

// A text full of bytes the converter refuses (a page of garbage, a broken field in an export) costs
// the converter work in step with its length: its output buffer is not prepared again after every
// refused byte, which made a 16 MB page take minutes.
TEST(TextHelpers, BrokenTextCostsConverterWorkInStepWithItsLength) {
    constexpr std::size_t kLength = 64 * 1024;
    std::mt19937 random(7);
    std::string garbage(kLength, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random() & 0xFF);
    // Six valid bytes are followed by 65536 that can begin no UTF-8 character, so the converter
    // refuses a byte at every step.
    const std::string brokenField = "名称" + std::string(kLength, '\xFF');
    struct Case {
        const char* name;
        std::string (*convert)(std::string_view);
        // The reference saves copying the inputs; garbage and brokenField are declared earlier in
        // the test and outlive the cases.
        const std::string& input;
        // The lambdas below capture nothing, which is what lets them convert to plain function
        // pointers.
        bool (*resultOk)(const std::string&);
    };
    const auto brokenBytesReplaced = [](const std::string& r) {
        // Random bytes have no simple expected text, so only two things are asked: the result is
        // valid UTF-8, and broken bytes left their mark.
        return IsValidUtf8(r) && r.find("\uFFFD") != std::string::npos;
    };
    // Each refused byte must give its own "?", so the result ends with exactly as many as there
    // were 0xFF bytes, or more.
    const auto brokenBytesAsked = [](const std::string& r) { return r.ends_with(std::string(kLength, '?')); };
    const Case cases[] = {
        {"page decoding", GbkToUtf8, garbage, brokenBytesReplaced},
        {"GBK encoding", Utf8ToGbk, brokenField, brokenBytesAsked},
        {"code page 936 encoding", Utf8ToCp936, brokenField, brokenBytesAsked},
    };
    for (const Case& c : cases) {
        // The counter keeps running across conversions, so the work of one is the difference
        // between two readings. Counting bytes instead of time keeps the result independent of the
        // speed of the machine.
        const std::size_t before = ConverterOutputBytes();
        const std::string result = c.convert(c.input);
        const std::size_t work = ConverterOutputBytes() - before;
        // Without this, a conversion that never reached the counter would meet the upper bound
        // with 0.
        EXPECT_GT(work, 0u) << c.name << ": the converter took no part";
        // For the garbage page the bound is 8 * 65536 + 64 = 524352 bytes. Work growing with the
        // square of the length would pass it by far.
        EXPECT_LE(work, 8 * c.input.size() + 64) << c.name;
        EXPECT_TRUE(c.resultOk(result)) << c.name;
    }
}

// ---- URLs ----------------------------------------------------------------------------------------

TEST(Url, PathsAndRoots) {
    // The path runs up to and including the last slash, and the parent drops one more folder. A
    // text without any slash gives "".
    EXPECT_EQ(ExtractUrlPath("http://h/a/b.html"), "http://h/a/");
    EXPECT_EQ(ExtractUrlPath("b.html"), "");
    EXPECT_EQ(ParentUrlPath("http://h/a/b/c.html"), "http://h/a/");
    EXPECT_EQ(ParentUrlPath("nothing"), "");
    EXPECT_EQ(ExtractSiteRoot("http://h/a/b"), "http://h");
    EXPECT_EQ(ExtractSiteRoot("http://www.h.com"), "http://www.h.com");
    EXPECT_EQ(ExtractSiteRoot("http://"), "http://");
    EXPECT_EQ(ExtractSiteRoot("https://h/a"), "https://h");
    // "h.com/a" is seven characters long, so the slash that ends the root is the second one.
    EXPECT_EQ(ExtractSiteRoot("h.com/a/b"), "h.com/a");  // no scheme: from the 8th character on
}

TEST(Url, JoinUrl) {
    struct Case {
        const char* base;
        const char* link;
        const char* joined;
    };
    // The link is joined to the folder of the base, without the page name and query. That holds
    // for a bare query too: "?p=3" follows ".../a/b/", not "list.asp". "./" is left in place, and
    // only the first "../" is resolved: "/a/b/" becomes "/a/" and the second "../" stays in the
    // text. "//cdn.h/x.js" takes over the scheme of the base.
    const Case cases[] = {
        {"http://h/a/b/list.asp?p=2", "show.asp?id=5", "http://h/a/b/show.asp?id=5"},
        {"http://h/a/b/list.asp?p=2", "/co/5.html", "http://h/co/5.html"},
        {"http://h/a/b/list.asp?p=2", "../c/5.html", "http://h/a/c/5.html"},
        {"http://h/a/b/list.asp?p=2", "HTTP://x/y", "HTTP://x/y"},
        {"http://h/a/b/list.asp?p=2", "http://x/y", "http://x/y"},
        {"http://h/a/b/list.asp?p=2", "https://x/y", "https://x/y"},
        {"http://h/a/b/list.asp?p=2", "?p=3", "http://h/a/b/?p=3"},
        {"http://h/a/b/list.asp?p=2", "./x.html", "http://h/a/b/./x.html"},
        {"http://h/a/b/list.asp?p=2", "../../x.html", "http://h/a/../x.html"},  // one level only
        {"http://h", "/x", "http://h/x"},
        {"https://h/a/b.html", "/c", "https://h/c"},
        {"https://h/a/b.html", "//cdn.h/x.js", "https://cdn.h/x.js"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.link);
        EXPECT_EQ(JoinUrl(c.base, c.link), c.joined);
    }
}

// A kept address comes back whole, including the words in front of it; nothing is cut out or put
// in order.
TEST(Url, CheckUrl) {
    for (const char* kept : {"x.y.z", "192.168.0.1/x", "网址：www.abc.com.cn", "http://a.b.c/d"}) {
        SCOPED_TRACE(kept);
        EXPECT_EQ(CheckUrl(kept), kept);
    }
    for (const char* dropped : {"没有", "abc", "a.b", "", "1.2.3/x"}) {
        SCOPED_TRACE(dropped);
        EXPECT_EQ(CheckUrl(dropped), "");
    }
}

TEST(Url, Encoding) {
    // UrlEncode writes the GBK bytes of a character and UrlEncodeUtf8 its UTF-8 bytes, both with
    // lower-case hex digits. "中" is %d6%d0 in one and %e4%b8%ad in the other, so the two cannot be
    // exchanged for one site.
    EXPECT_EQ(UrlEncode("a b&c"), "a+b%26c");
    EXPECT_EQ(UrlEncode("中"), "%d6%d0");
    EXPECT_EQ(UrlEncode("北京 a"), "%b1%b1%be%a9+a");
    EXPECT_EQ(UrlEncodeUtf8("中"), "%e4%b8%ad");
    EXPECT_EQ(UrlEncodeUtf8("a b"), "a+b");
    EXPECT_EQ(UrlEncode("AZaz09!$'()*-.@_"), "AZaz09!$'()*-.@_");
    // "+" must be escaped because a blank is written as "+". "%" is escaped too, so encoding a
    // text twice changes it again.
    EXPECT_EQ(UrlEncode("~/?=%+"), "%7e%2f%3f%3d%25%2b");
    EXPECT_EQ(UrlEncode(""), "");
}

TEST(Url, ExpandPageUrl) {
    struct Case {
        const char* url;
        int page;
        const char* expanded;
    };
    // The page number is put in and the parts between "<" and ">" are calculated: for page 3,
    // ((PAGENUM)-1)*20 is (3-1)*20 = 40. int cuts the fraction: for page 4, (4+1)/2 = 2.5 gives 2.
    // Blanks and line ends around the address are removed. A "<" with no ">" after it is ordinary
    // text, and an unknown name gives nothing instead of an error.
    const Case cases[] = {
        {"p=(PAGENUM)&q=<(PAGENUM)*10>", 2, "p=2&q=20"},
        {"list.asp?start=<((PAGENUM)-1)*20>", 3, "list.asp?start=40"},
        {"  a<%##PAGENUM##%>b(PAGENUM)\r\n", 7, "a7b7"},
        {"a<1+1>b<1+1>c", 0, "a2b2c"},
        {"x<2*3>y<4>", 0, "x6y4"},
        {"a<b", 1, "a<b"},
        {"a>b<c", 1, "a>b<c"},
        {"p=<int(((PAGENUM)+1)/2)>", 4, "p=2"},
        {"n=<unknown>", 1, "n="},
        {"no placeholders", 5, "no placeholders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ExpandPageUrl(c.url, c.page), c.expanded);
    }
    // A broken expression throws and no half-expanded address is returned: a division by zero, a
    // bracket left open because "(PAGENUM" is no complete placeholder, and two names with no
    // operator between them.
    EXPECT_THROW(ExpandPageUrl("p=<1/0>", 1), ExprError);
    EXPECT_THROW(ExpandPageUrl("p=<(PAGENUM>", 1), ExprError);
    EXPECT_THROW(ExpandPageUrl("p=<a b>", 1), ExprError);
}

TEST(Url, ExpandSearchUrl) {
    // KEY and DQ1 are filled in as they are, the ones ending in 2 as encoded GBK and the ones
    // ending in 3 as encoded UTF-8. DQ takes the code from the lookup. The blanks at both ends
    // must go.
    const std::string url = " q=(KEY)&k2=(KEY2)&k3=(KEY3)&d=(DQ)&d1=(DQ1)&d2=(DQ2)&d3=(DQ3) ";
    SearchUrlContext ctx;
    ctx.searchKey = "中 a";
    ctx.searchRegion = "北京";
    ctx.searchMode = 1;
    // Counts the lookups, so the test also sees a call whose result is not used.
    int asked = 0;
    ctx.regionCode = [&asked](const std::string& region, int engineId) {
        ++asked;
        return region == "北京" ? "bj" + std::to_string(engineId) : std::string("?");
    };
    // The lookup receives the engine number 12 together with the region, which gives "bj12".
    EXPECT_EQ(ExpandSearchUrl(url, 12, ctx),
              "q=中 a&k2=%d6%d0+a&k3=%e4%b8%ad+a&d=bj12&d1=北京&d2=%b1%b1%be%a9&d3=%e5%8c%97%e4%ba%ac");
    EXPECT_EQ(asked, 1);

    // Category search: the region placeholders stay and no region code is looked up.
    ctx.searchMode = 0;
    EXPECT_EQ(ExpandSearchUrl(url, 12, ctx),
              "q=中 a&k2=%d6%d0+a&k3=%e4%b8%ad+a&d=(DQ)&d1=(DQ1)&d2=(DQ2)&d3=(DQ3)");
    EXPECT_EQ(asked, 1);

    SearchUrlContext empty;
    empty.searchMode = 1;  // no key, no region, no region lookup plugged in
    // An unset regionCode must not be called; its placeholder becomes empty text like the missing
    // key.
    EXPECT_EQ(ExpandSearchUrl("s?k=(KEY)&d=(DQ)", 1, empty), "s?k=&d=");
}

TEST(Url, ShortenUrl) {
    const std::string shortUrl = "http://www.h.com/a/b.html";
    EXPECT_EQ(ShortenUrl(shortUrl, 70), shortUrl);
    const std::string exactly70 = "http://www.h.com/" + std::string(70 - 17, 'x');
    ASSERT_EQ(exactly70.size(), 70u);

    // The address of exactly 70 characters belongs with the long ones: the result must be shorter
    // than the limit, not just within it.
    const std::string longUrls[] = {
        exactly70,
        "http://www.example.com/company/list/beijing/haidian/industry/software/page-0001/detail.html",
        "http://www.example.com/" + std::string(200, 'p'),
        "http://www.example.com/公司/" + std::string(40, 'q') + "/中文名称" + std::string(30, 'r') + ".html",
        "http://www.example.com/a/" + std::string(120, 'z') + "/",
    };
    for (const std::string& url : longUrls) {
        SCOPED_TRACE(url);
        for (std::size_t limit : {70u, 30u, 10u}) {
            std::string s = ShortenUrl(url, limit);
            // The limit counts characters, not bytes: each Chinese character takes three bytes in
            // UTF-8 but counts as one here.
            std::size_t chars = QString::fromStdString(s).toUcs4().size();
            EXPECT_LT(chars, limit) << s;
            EXPECT_TRUE(IsValidUtf8(s)) << s;
            EXPECT_EQ(s.compare(0, 7, "http://"), 0) << s;  // keeps the beginning
        }
        std::string s = ShortenUrl(url, 70);
        // With 70 characters there is room for the whole site root. rfind with position 0 looks
        // only at the start, so a result of 0 means "begins with".
        EXPECT_EQ(s.rfind(ExtractSiteRoot(url), 0), 0u) << s;
        for (std::size_t limit : {3u, 1u, 0u}) {
            std::string tiny = ShortenUrl(url, limit);
            // The max gives limit 0 a bound that can be met: limits 1 and 0 both demand empty
            // text, and limit 3 allows two bytes.
            EXPECT_LT(tiny.size(), std::max<std::size_t>(limit, 1)) << tiny;
            // At these sizes the result must be a plain beginning of the address, with no mark for
            // the part left out. The empty text counts as one.
            EXPECT_EQ(url.rfind(tiny, 0), 0u) << tiny;
        }
    }
}

// ---- numbers -------------------------------------------------------------------------------------

TEST(Numbers, DigitsToInt) {
    // Digits are gathered from the whole text and everything between them is skipped: "1,234"
    // gives 1234, "a0b7" is read as 07, and the sign of "-5" is lost. No digits, or a number
    // beyond int, gives 1, so 1 may also mean that nothing usable was found. A real 0 stays 0.
    const std::pair<const char*, int> cases[] = {
        {"共 1,234 条", 1234},      {"无", 1}, {"", 1}, {"0", 0}, {"a0b7", 7}, {"007", 7}, {"99999999999", 1},
        {"2147483647", 2147483647}, {"-5", 5},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DigitsToInt(text), value);
    }
}

TEST(Numbers, StrToIntOrMinus1) {
    // Unlike DigitsToInt this takes the text as a whole: blanks around the number and one sign are
    // accepted, anything else gives -1. A caller cannot tell a written "-1" from a failure.
    const std::pair<const char*, int> cases[] = {
        {"42", 42}, {"-7", -7},          {" 8 ", 8}, {"+5", 5},   {"0", 0},    {"abc", -1}, {"1.5", -1},
        {"", -1},   {"99999999999", -1}, {"-", -1},  {"--1", -1}, {"+-1", -1}, {"1 2", -1}, {"１２", -1},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(StrToIntOrMinus1(text), value);
    }
}

TEST(Numbers, IsDigits) {
    // The empty text passes because it holds no byte that is not a digit. Code that needs a number
    // has to check for empty text itself.
    EXPECT_TRUE(IsDigits(""));
    EXPECT_TRUE(IsDigits("0123"));
    EXPECT_FALSE(IsDigits("12a"));
    EXPECT_FALSE(IsDigits("-1"));
    EXPECT_FALSE(IsDigits("１２"));  // full-width digits are not ASCII digits
}

TEST(Numbers, ElapsedText) {
    using namespace std::chrono;
    // One starting point serves all checks, so the differences are exact and do not depend on how
    // long the test runs.
    const steady_clock::time_point start = steady_clock::now();
    EXPECT_EQ(ElapsedText(start, start), "0:0:0");
    EXPECT_EQ(ElapsedText(start, start + seconds(7)), "0:0:7");
    EXPECT_EQ(ElapsedText(start, start + seconds(5 * 60 + 7)), "0:5:7");
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5. The 999 milliseconds are cut off, not rounded up,
    // and no part gets a leading zero.
    EXPECT_EQ(ElapsedText(start, start + seconds(3725) + milliseconds(999)), "1:2:5");
    // Hours are not turned into days, and an end before the start counts as no time at all instead
    // of a negative one.
    EXPECT_EQ(ElapsedText(start, start + hours(100)), "100:0:0");
    EXPECT_EQ(ElapsedText(start, start - seconds(3)), "0:0:0");
}

TEST(Numbers, SqlTypeName) {
    // The length passed in shows up only in the CHAR types; the numeric, counter and memo types
    // ignore it. A kind with no type of its own falls back to CHAR.
    const std::pair<FieldKind, const char*> cases[] = {
        {FieldKind::SmallInt, "INT"},    {FieldKind::Integer, "INT"},     {FieldKind::Word, "INT"},
        {FieldKind::Bytes, "INT"},       {FieldKind::Float, "FLOAT"},     {FieldKind::Currency, "FLOAT"},
        {FieldKind::Bcd, "FLOAT"},       {FieldKind::AutoInc, "counter"}, {FieldKind::Memo, "MEMO"},
        {FieldKind::String, "CHAR(50)"}, {FieldKind::Other, "CHAR(50)"},
    };
    for (const auto& [kind, name] : cases)
        EXPECT_EQ(SqlTypeName(kind, 50), name);
    EXPECT_EQ(SqlTypeName(FieldKind::String, 255), "CHAR(255)");
}

// ---- cipher --------------------------------------------------------------------------------------

std::string FromHex(std::string_view hex) {
    std::string out;
    // Comparing i + 1 with the size skips an odd last digit, and for an empty text it avoids
    // size() - 1, which would wrap round to a huge number.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

TEST(HexDes, KnownAnswer) {
    // The classic DES example: key 0123456789abcdef, "Now is the time for all ".
    const std::string key = FromHex("0123456789abcdef");
    // 24 bytes are three whole blocks and give 48 hex digits: no extra block is added when the
    // text already fills its last one.
    EXPECT_EQ(HexDesEncrypt("Now is the time for all ", key),
              "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53");
    EXPECT_EQ(HexDesDecrypt("3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53", key),
              "Now is the time for all ");
    // Upper-case digits are read as well, and the first 16 digits decipher on their own to the
    // first eight characters.
    EXPECT_EQ(HexDesDecrypt("3FA40E8A984D4815", key), "Now is t");
}

TEST(HexDes, KeysArePaddedCutAndParityFree) {
    const std::string text = "company <b>(.*?)</b>";
    const std::string hex = HexDesEncrypt(text, "12345678");
    EXPECT_EQ(HexDesEncrypt(text, "12345678 and more"), hex);  // only the first 8 bytes count
    // A short key is filled up with zero bytes. The length 8 has to be given, or the string would
    // end at the first zero and the test would compare "abc" with itself.
    EXPECT_EQ(HexDesEncrypt(text, "abc"), HexDesEncrypt(text, std::string("abc\0\0\0\0\0", 8)));
    EXPECT_NE(HexDesEncrypt(text, "abc"), hex);
    // The low bit of every key byte is parity, which DES ignores.
    std::string flipped = "12345678";
    // Flipping the lowest bit changes every byte of the key, yet the 56 bits DES works with stay
    // the same.
    for (char& c : flipped)
        c = static_cast<char>(c ^ 1);
    EXPECT_EQ(HexDesEncrypt(text, flipped), hex);
}

TEST(HexDes, WeakKeysStillEncipher) {
    // An empty installation key pads to all zero bytes: a weak key, for which enciphering twice gives
    // the text back. nettle reports such keys but they must work all the same.
    const std::string text = "abcdefgh";
    // Leaving out the parity bits, the first two keys are all zeros and the third is all ones.
    for (const std::string& key : {std::string(), std::string(8, '\x01'), std::string(8, '\xfe')}) {
        const std::string hex = HexDesEncrypt(text, key);
        ASSERT_EQ(hex.size(), 16u);
        EXPECT_NE(FromHex(hex), text);
        // The result of the first pass goes in as raw bytes, so the second gives the original
        // text, here as the hex digits of "abcdefgh". This holds only for weak keys.
        EXPECT_EQ(HexDesEncrypt(FromHex(hex), key), "6162636465666768");
        EXPECT_EQ(HexDesDecrypt(hex, key), text);
    }
}

TEST(HexDes, BlocksAndPadding) {
    const std::string key = "k3y!k3y?";
    EXPECT_EQ(HexDesEncrypt("", key), "");
    EXPECT_EQ(HexDesDecrypt("", key), "");
    // Three bytes are padded to one block of 8, written as 16 digits. Eight bytes need no padding,
    // and nine take two blocks, 32 digits.
    EXPECT_EQ(HexDesEncrypt("abc", key).size(), 16u);
    EXPECT_EQ(HexDesEncrypt("12345678", key).size(), 16u);
    EXPECT_EQ(HexDesEncrypt("123456789", key).size(), 32u);

    // A zero byte inside the text survives, since only zeros at the end are taken for padding. The
    // 100 letters fill 12 blocks and half of a 13th.
    for (const std::string& text : {std::string("abc"), std::string("12345678"), std::string("a\0b", 3),
                                    std::string("\xd6\xd0\xce\xc4 gbk"), std::string(100, 'x')}) {
        const std::string hex = HexDesEncrypt(text, key);
        EXPECT_EQ(HexDesDecrypt(hex, key), text);
        std::string upper = hex;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(HexDesDecrypt(upper, key), text);
        EXPECT_EQ(HexDesDecrypt(hex + "f", key), text);   // an odd last character is ignored
        EXPECT_EQ(HexDesDecrypt(hex + "0a", key), text);  // so is a part block
    }
    // Deciphering removes zero bytes at the end as padding, so "ab" followed by 0 would come back
    // as "ab". Such a text is refused before anything is written.
    try {
        HexDesEncrypt(std::string("ab\0", 3), key);
        ADD_FAILURE() << "no error for a trailing byte 0";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
    }
}

// The key comes from the deployment file of a data folder, as the programs read it at start.
class TemplateCipher : public ::testing::Test {
protected:
    // A failed assertion here ends the setup and gtest does not run the test body, so no test
    // works with an empty key by accident.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QFile ini(dir_.filePath(DeploymentFileName()));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[deployment]\nEngineTemplateKey=A1B2C3D4E5F60718\n");
        // QFile buffers what is written. The file must be closed before ReadDeploymentSettings
        // opens it, or the key might not be on disk yet.
        ini.close();
        key_ = ReadDeploymentSettings(dir_.path()).engineTemplateKey;
    }
    std::string encipher(std::string_view text) const { return EncipherText(text, key_); }
    std::string decipher(std::string_view text) const { return DecipherText(text, key_); }

    // The folder and the settings file in it are deleted when the fixture is destroyed, so every
    // test starts with its own.
    QTemporaryDir dir_;
    std::string key_;
};

TEST_F(TemplateCipher, RoundTripKeepsChineseText) {
    // The settings give the key whole, all 16 characters; cutting it to eight is left to the
    // cipher.
    ASSERT_EQ(key_, "A1B2C3D4E5F60718");
    // The tab and line ends must survive deciphering although other control bytes make it refuse a
    // text. "ß" has no two-byte form and needs four bytes in the enciphered text.
    for (const char* text : {"公司名称：<td>(.*?)</td>", "a", "12345678", "名称\t<b>\r\n(.*?)</b>", "€ß"}) {
        SCOPED_TRACE(text);
        const std::string hex = encipher(text);
        EXPECT_EQ(hex.size() % 16, 0u);
        // Without this a cipher that handed the text through would pass the round trip.
        EXPECT_NE(hex, text);
        EXPECT_EQ(decipher(hex), text);
    }
}

TEST_F(TemplateCipher, EnciphersTheGbkBytesWithTheFirstEightKeyCharacters) {
    EXPECT_EQ(encipher("中文"), HexDesEncrypt("\xd6\xd0\xce\xc4", "A1B2C3D4"));
    EXPECT_EQ(HexDesDecrypt(encipher("中文"), "A1B2C3D4"), "\xd6\xd0\xce\xc4");
    // An engine written with GBK text deciphers to the same UTF-8 text.
    EXPECT_EQ(decipher(HexDesEncrypt("\xb9\xab\xcb\xbe", "A1B2C3D4")), "公司");
}

TEST_F(TemplateCipher, InvalidTextComesBackUnchanged) {
    const std::string valid = encipher("公司名称");
    // DecipherText is stricter than HexDesDecrypt: one digit too many is ignored there, but here
    // the whole text counts as not enciphered. Even whole blocks of hex digits are refused when
    // the deciphered bytes hold control bytes or are not complete GBK characters. A plain template
    // therefore passes through as it is.
    const std::string cases[] = {
        "",
        "公司名称：<td>(.*?)</td>",
        "0123456789abcde",                         // 15 digits
        "0123456789abcdeg",                        // not hexadecimal
        valid + "0",                               // not whole blocks
        valid.substr(0, valid.size() - 2) + "  ",  // blanks
        HexDesEncrypt("\x01\x02"
                      "abcdef",
                      "A1B2C3D4"),  // control bytes
        HexDesEncrypt("ab\x1b[0m", "A1B2C3D4"),
        HexDesEncrypt("\xff\xfe\xfd", "A1B2C3D4"),  // not GBK
        HexDesEncrypt("abc\xd6", "A1B2C3D4"),       // cut inside a character
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decipher(text), text);
    }
}

// ---- log file ------------------------------------------------------------------------------------

TEST(LogFile, WarningsGoToTheFolderAndTheFileIsRotatedWhenFull) {
    QTemporaryDir dir;
    // With false as the second argument the debug message below must not reach the file, while the
    // warning must.
    ASSERT_TRUE(InstallLogFile(dir.path(), false));
    const QString log = QDir(dir.path()).filePath(QString::fromLatin1(kLogFileName));
    qCWarning(logStore) << "cominfo.jdb: database or disk is full";
    qCDebug(logFetch) << "not without --verbose";
    {
        // The file is read while the log is still installed, so a warning has to be in the file as
        // soon as it is issued. The inner block closes this handle before the rotation starts.
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(
            text.contains(QStringLiteral("warning torvane.store: cominfo.jdb: database or disk is full")))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("not without")));
    }
    // Neither the group nor other users may read the log.
    EXPECT_EQ(QFileInfo(log).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // Past its limit the file moves aside, keeping a bounded number of older files.
    const QString line(1000, QLatin1Char('x'));
    // Only the message itself is counted, not the date and category in front of it, so more is
    // written than the current file and all kept ones can hold. The oldest text has to be dropped.
    for (qint64 written = 0; written < kLogFileLimit * (kLogFilesKept + 1); written += line.size())
        qCWarning(logCrawl).noquote() << line;
    // After this no further message can change the files while they are measured.
    UninstallLogFile();
    EXPECT_LE(QFileInfo(log).size(), kLogFileLimit);
    for (int i = 1; i < kLogFilesKept; ++i)
        EXPECT_TRUE(QFileInfo::exists(log + QStringLiteral(".%1").arg(i))) << i;
    EXPECT_FALSE(QFileInfo::exists(log + QStringLiteral(".%1").arg(kLogFilesKept + 1)));
    // The sum takes in every file in the folder, so a leftover under an unexpected name would
    // count against the bound too.
    qint64 total = 0;
    for (const QFileInfo& f : QDir(dir.path()).entryInfoList(QDir::Files))
        total += f.size();
    EXPECT_LE(total, kLogFileLimit * (kLogFilesKept + 1));
}

// ---- bounded file reading --------------------------------------------------------------------

TEST(BoundedFile, ReadsRegularFilesWithinTheBoundOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    // The checks are EXPECT because ASSERT returns without a value, which a lambda returning a
    // path cannot do. The file is closed when f goes out of scope, so its bytes are complete
    // before anything reads them.
    auto write = [&](const char* name, const std::string& bytes) {
        const std::string path = folder + "/" + name;
        QFile f(QFile::decodeName(path.c_str()));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())),
                  static_cast<qint64>(bytes.size()));
        return path;
    };
    // The bound itself is allowed: 100 bytes fit, 101 are refused.
    const std::string fits = write("fits.txt", std::string(100, 'a'));
    const std::string over = write("over.txt", std::string(101, 'a'));
    const std::string empty = write("empty.txt", "");
    // Opening a pipe for reading normally waits until somebody writes to it, and nobody does here.
    // The kind of file must be recognised without such a wait, or the test would hang.
    const std::string fifo = folder + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string bytes;  // read when error is empty
        std::string error;
    };
    // Each message begins with the path, and the last argument of ReadBoundedFile is worked into
    // the text on size. /dev/zero never ends, so reading until the end would not return.
    const Case cases[] = {
        {fits, std::string(100, 'a'), ""},
        {empty, "", ""},
        {over, "", over + ": larger than 100 bytes, more than a test file holds"},
        {folder, "", folder + ": not a regular file (a folder)"},
        {"/dev/zero", "", "/dev/zero: not a regular file (a device)"},
        {fifo, "", fifo + ": not a regular file (a pipe)"},
        {folder + "/missing", "", folder + "/missing: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const BoundedRead r = ReadBoundedFile(c.path, 100, "a test file");
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.ok(), c.error.empty());
        // After an error no bytes are handed over, so a caller cannot take the beginning of a file
        // for the whole.
        EXPECT_EQ(r.bytes, c.bytes);
    }
}

// A stream does not tell its size beforehand, so the excess shows only while reading. What was
// read by then is thrown away.
TEST(BoundedFile, StreamsAreCutOffPastTheBound) {
    std::istringstream fits(std::string(200000, 'x'));
    const BoundedRead read = ReadBoundedStream(fits, 200000, "standard input", "a page");
    EXPECT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.bytes.size(), 200000u);
    std::istringstream over(std::string(200001, 'x'));
    const BoundedRead refused = ReadBoundedStream(over, 200000, "standard input", "a page");
    EXPECT_EQ(refused.error, "standard input: larger than 200000 bytes, more than a page holds");
    EXPECT_TRUE(refused.bytes.empty());
    // 16 << 20 is 16777216, a whole number of megabytes. One byte more is written out exactly, as
    // "16 MB" would hide the difference.
    EXPECT_EQ(SizeText(std::size_t{16} << 20), "16 MB");
    EXPECT_EQ(SizeText((std::size_t{16} << 20) + 1), "16777217 bytes");
}

// Two programs write one log at once with a small limit, so that both rotate it over and over:
// every line of each arrives exactly once, whole, naming its program and process, and no file
// grows past the limit. The programs are this test program, started twice in a helper mode.

constexpr int kLogChildLines = 1500;
// A line takes about 80 bytes, so a file holds some 50 of them and the 3000 lines of both programs
// need around 60 files.
constexpr qint64 kLogChildLimit = 4096;

// gtest leaves out tests whose name begins with DISABLED_ unless it is told to run them, so a
// normal run does not start the writer.
TEST(LogChild, DISABLED_Writer) {
    const QString dir = qEnvironmentVariable("TORVANE_CHILD_DIR");
    const QString program = qEnvironmentVariable("TORVANE_CHILD_PROGRAM");
    // Without the folder the test was not started by its parent, for instance in a run of all
    // disabled tests, and there is nothing to write to.
    if (dir.isEmpty())
        GTEST_SKIP() << "helper of TwoProgramsWritingAndRotatingAtOnceLoseNoLine";
    LogFileOptions options;
    options.program = program;
    options.limit = kLogChildLimit;
    options.kept = 100000;  // no line is dropped as an old file: every one can be counted
    ASSERT_TRUE(InstallLogFile(dir, false, options));
    for (int i = 0; i < kLogChildLines; ++i)
        qCWarning(logApp).noquote() << QStringLiteral("line %1 of %2").arg(i).arg(program);
    UninstallLogFile();
}

TEST(LogFile, TwoProgramsWritingAndRotatingAtOnceLoseNoLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString programs[] = {QStringLiteral("torvane"), QStringLiteral("morlet")};
    QProcess children[2];
    for (int i = 0; i < 2; ++i) {
        // The child gets the whole environment plus two variables, so whatever this program needs
        // to run is there for it too.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TORVANE_CHILD_DIR"), dir.path());
        env.insert(QStringLiteral("TORVANE_CHILD_PROGRAM"), programs[i]);
        children[i].setProcessEnvironment(env);
        // Both outputs arrive in one stream, so the message below can show why a child failed.
        children[i].setProcessChannelMode(QProcess::MergedChannels);
        // The filter is essential: without it the child would run every test, this one included,
        // and start further children. Both are started before either is waited for, so that they
        // write at the same time.
        children[i].start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--gtest_also_run_disabled_tests"),
                           QStringLiteral("--gtest_filter=LogChild.DISABLED_Writer")});
    }
    std::map<QString, qint64> pidOf;
    for (int i = 0; i < 2; ++i) {
        // The process number is taken before the wait, because QProcess gives 0 once the child has
        // ended.
        pidOf[programs[i]] = children[i].processId();
        ASSERT_TRUE(children[i].waitForFinished(120000));
        EXPECT_EQ(children[i].exitCode(), 0) << children[i].readAll().toStdString();
    }
    std::map<QString, std::vector<int>> seen;
    int files = 0;
    // The pattern is tied to both ends of the line, so two lines run together or one cut short do
    // not match. It captures the program, its process, the line number and the program named in
    // the message.
    const QRegularExpression form(QStringLiteral(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} (\w+)\[(\d+)\] warning torvane\.app: line (\d+) of (\w+)$)"));
    for (const QFileInfo& info :
         QDir(dir.path()).entryInfoList({QStringLiteral("torvane.log*")}, QDir::Files)) {
        // The lock file matches the name pattern but holds no log lines, and it must not count as
        // a rotated file.
        if (info.fileName().endsWith(QLatin1String(".lock")))
            continue;
        ++files;
        EXPECT_LE(info.size(), kLogChildLimit) << info.fileName().toStdString();
        QFile f(info.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QRegularExpressionMatch m = form.match(line);
            ASSERT_TRUE(m.hasMatch()) << line.toStdString();
            // The name in front comes from the log options and the one at the end from the
            // message. If they differ, parts of two lines were mixed.
            EXPECT_EQ(m.captured(1), m.captured(4));
            EXPECT_EQ(m.captured(2).toLongLong(), pidOf[m.captured(1)]) << line.toStdString();
            seen[m.captured(1)].push_back(m.captured(3).toInt());
        }
    }
    EXPECT_GT(files, 20);  // both programs rotated the file many times
    std::vector<int> expected(kLogChildLines);
    for (int i = 0; i < kLogChildLines; ++i)
        expected[static_cast<size_t>(i)] = i;
    for (const QString& program : programs) {
        // A program with no lines gets an empty list here, which then fails the comparison.
        std::vector<int>& numbers = seen[program];
        // The files are read in order of name, not of age, so the numbers arrive out of order.
        // Once sorted they must be exactly 0 to 1499: a lost line and one written twice both show.
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers, expected) << program.toStdString();
    }
}

}  // namespace
}  // namespace torvane

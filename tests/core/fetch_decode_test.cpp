// DecodePage: the engine's encoding code decides how list and company pages become UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "fetch/decode.h"

namespace torvane {
namespace {

// A page, the encoding code it is read under and the text it gives.
struct PageCase {
    const char* name;
    std::string bytes;
    int bm;
    std::string text;
};

TEST(DecodePageTest, EncodingCodeChoosesUtf8PerPageKind) {
    struct Case {
        int bm;
        bool list;
        bool company;
    };
    const Case cases[] = {
        {0, false, false}, {1, true, true},   {2, true, false},
        {3, false, true},  {4, false, false}, {-1, false, false},  // unknown codes read as GBK, like 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsUtf8Page(c.bm, PageKind::List), c.list) << c.bm;
        EXPECT_EQ(IsUtf8Page(c.bm, PageKind::Company), c.company) << c.bm;
    }
}

TEST(DecodePageTest, GbkPagesDecodeWhole) {
    // "示例：堃镕" in GBK; 堃 and 镕 are not in GB2312, as on pages labelled gb2312 that use GBK.
    const std::string gbk = "\xCA\xBE\xC0\xFD\xA3\xBA\x88\xD2\xE9\x46";
    EXPECT_EQ(DecodePage(gbk, 0, PageKind::List), "示例：堃镕");
    EXPECT_EQ(DecodePage(gbk, 2, PageKind::Company), "示例：堃镕");
    EXPECT_EQ(DecodePage("ASCII only <br>&nbsp;", 0, PageKind::List), "ASCII only <br>&nbsp;");
}

TEST(DecodePageTest, Utf8PagesStayAsTheyAre) {
    const std::string utf8 = "<p>示例：堃镕</p>";
    EXPECT_EQ(DecodePage(utf8, 1, PageKind::Company), utf8);
    EXPECT_EQ(DecodePage(utf8, 3, PageKind::Company), utf8);
    EXPECT_EQ(DecodePage("\xEF\xBB\xBF" + utf8, 1, PageKind::List), utf8);  // byte-order mark dropped
}

TEST(DecodePageTest, BadBytesBecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    const PageCase cases[] = {
        {"stray bytes in UTF-8",
         "a\xFF"
         "b\xC3",
         1, "a" + r + "b" + r},
        {"GBK lead byte at the end", "ok\xB0", 0, "ok" + r},
        {"no GBK character", "x\xFFy", 0, "x" + r + "y"},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodePage(c.bytes, c.bm, PageKind::List), c.text);
        // The caller that asks learns that the page was not whole, and gets the same text.
        bool whole = true;
        EXPECT_EQ(DecodePage(c.bytes, c.bm, PageKind::List, &whole), c.text);
        EXPECT_FALSE(whole);
    }
    // A character cut at the end of the page: the text before it stays, the rest is replaced.
    const std::string cut = DecodePage("ab\xE7\xA4", 1, PageKind::List);
    EXPECT_EQ(cut.substr(0, 2), "ab");
    EXPECT_NE(cut.find(r), std::string::npos);
    EXPECT_EQ(DecodePage(cut, 1, PageKind::List), cut);
}

TEST(DecodePageTest, WrongEncodingStillGivesValidText) {
    // A UTF-8 page read as GBK (bm 2 on a company page) is garbled but remains valid UTF-8 text.
    const std::string utf8 = "示例企业名录";
    const std::string asGbk = DecodePage(utf8, 2, PageKind::Company);
    EXPECT_NE(asGbk, utf8);
    EXPECT_EQ(DecodePage(asGbk, 1, PageKind::Company), asGbk);  // already valid: unchanged
    EXPECT_EQ(DecodePage("", 0, PageKind::List), "");
    EXPECT_EQ(DecodePage("", 1, PageKind::List), "");
}

TEST(DecodePageTest, APageWhoseBytesAllFormCharactersIsWhole) {
    const PageCase cases[] = {
        {"GBK", "\xCA\xBE\xC0\xFD", 0, "示例"},
        {"UTF-8 with its byte-order mark", "\xEF\xBB\xBF示例", 1, "示例"},
        {"empty page", "", 0, ""},
        {"ASCII read as UTF-8", "<p>a</p>", 1, "<p>a</p>"},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool whole = false;
        EXPECT_EQ(DecodePage(c.bytes, c.bm, PageKind::List, &whole), c.text);
        EXPECT_TRUE(whole);
    }
}

}  // namespace
}  // namespace torvane

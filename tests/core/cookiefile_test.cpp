// The data folder's cookie file: its Netscape lines, atomic writes of mode 0600, the cookies an
// address carries, and the demo site's members' login whose cookie DownloadPage sends from the file.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "demo-site/demo_site.h"
#include "fetch/cookiefile.h"
#include "fetch/decode.h"
#include "fetch/fetch.h"
#include "support/demo_site_suite.h"

namespace torvane {
namespace {

// Builds a cookie in one call. The defaults give expiry 0, which the address test below still
// sends at a present-day time, and leave both flags off, so a test spells out only what it is
// about.
StoredCookie Cookie(const char* domain, bool sub, const char* path, const char* name, const char* value,
                    long long expires = 0, bool secure = false, bool httpOnly = false) {
    StoredCookie c;
    c.domain = domain;
    c.includeSubdomains = sub;
    c.path = path;
    c.name = name;
    c.value = value;
    c.expires = expires;
    c.secure = secure;
    c.httpOnly = httpOnly;
    return c;
}

TEST(CookieFileTest, LinesRoundTripAndForeignLinesAreSkipped) {
    const std::vector<StoredCookie> cookies = {
        Cookie("example.com", true, "/", "sid", "a1b2", 0, false, true),
        Cookie("127.0.0.1", false, "/members", "member", "x=y", 2000000000, true, false),
    };
    const std::string text = CookieFileText(cookies);
    // The HTTP-only flag has no column of its own: it is written as a "#HttpOnly_" prefix on the
    // domain. A reader that dropped every line starting with "#" as a comment would lose such
    // cookies.
    EXPECT_NE(text.find("#HttpOnly_.example.com\tTRUE\t/\tFALSE\t0\tsid\ta1b2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("127.0.0.1\tFALSE\t/members\tTRUE\t2000000000\tmember\tx=y\n"), std::string::npos)
        << text;
    EXPECT_EQ(ParseCookieFile(text), cookies);
    // Comments, short lines and bad expiry times are no cookies; CR LF line ends are read.
    EXPECT_EQ(ParseCookieFile("# comment\r\nshort\tline\r\na.com\tFALSE\t/\tFALSE\tsoon\tn\tv\r\n"
                              "a.com\tFALSE\t/\tFALSE\t0\tn\tv\r\n"),
              std::vector<StoredCookie>{Cookie("a.com", false, "/", "n", "v")});
    // An empty path is the whole site, as the file is written: the cookie reads back the same.
    const std::vector<StoredCookie> noPath = ParseCookieFile("a.com\tFALSE\t\tFALSE\t0\tn\tv\n");
    EXPECT_EQ(noPath, std::vector<StoredCookie>{Cookie("a.com", false, "/", "n", "v")});
    EXPECT_EQ(ParseCookieFile(CookieFileText(noPath)), noPath);
    // A domain with two leading dots names no host: the line is no cookie.
    EXPECT_EQ(ParseCookieFile("..a.com\tTRUE\t/\tFALSE\t0\tn\tv\n"), std::vector<StoredCookie>());
}

// A field that would break the line format makes its cookie unfit, and the writer leaves such a
// cookie out without escaping or cutting it.
TEST(CookieFileTest, CookiesThatWouldChangeTheLinesAreLeftOut) {
    // The line break in the value would end this cookie's line and start a second one for
    // other.com, so one stored value could forge another site's cookie.
    EXPECT_FALSE(CookieFits(Cookie("a.com", false, "/", "n", "v\nother.com\tTRUE")));
    EXPECT_FALSE(CookieFits(Cookie("a.com", false, "/", "", "v")));
    EXPECT_FALSE(CookieFits(Cookie("", false, "/", "n", "v")));
    // Written out, this domain would be read back as a.com with the HTTP-only flag set, which is a
    // different cookie.
    EXPECT_FALSE(CookieFits(Cookie("#HttpOnly_a.com", false, "/", "n", "v")));
    const std::string text = CookieFileText({Cookie("a.com", false, "/", "n", "v\tw")});
    EXPECT_EQ(ParseCookieFile(text), std::vector<StoredCookie>());
}

// Domain, path and name together identify a cookie. The value does not count, which is why the
// removal below finds its cookie with an empty value.
TEST(CookieFileTest, PutReplacesTheSameCookieAndRemoveDropsIt) {
    std::vector<StoredCookie> cookies;
    PutCookie(cookies, Cookie("a.com", false, "/", "n", "1"));
    PutCookie(cookies, Cookie("a.com", false, "/x", "n", "2"));
    PutCookie(cookies, Cookie("a.com", false, "/", "n", "3"));
    ASSERT_EQ(cookies.size(), 2u);
    // The third put overwrites "1" where it stands, so the order of the list is kept and the /x
    // cookie stays a separate entry.
    EXPECT_EQ(cookies[0].value, "3");
    EXPECT_TRUE(RemoveCookie(cookies, Cookie("a.com", false, "/x", "n", "")));
    EXPECT_FALSE(RemoveCookie(cookies, Cookie("b.com", false, "/", "n", "")));
    EXPECT_EQ(cookies.size(), 1u);
}

TEST(CookieFileTest, CookiesOfAnAddress) {
    // A fixed time keeps the expiry case stable: "old" ended one second before it, while cookies
    // with expiry 0 are still sent.
    const long long now = 1700000000;
    const std::vector<StoredCookie> cookies = {
        Cookie("example.com", true, "/", "all", "1"),
        Cookie("example.com", false, "/", "host", "2"),
        Cookie("example.com", false, "/shop", "shop", "3"),
        Cookie("example.com", false, "/", "secure", "4", 0, true),
        Cookie("example.com", false, "/", "old", "5", now - 1),
        Cookie("other.com", false, "/", "other", "6"),
    };
    struct Case {
        const char* url;
        const char* text;
    };
    // The port and the case of the host are ignored. Path /shop covers /shop/cart but not
    // /shopping. A subdomain gets only the cookie that includes subdomains, and badexample.com
    // gets none although its name ends in example.com. An address without a scheme does not count
    // as https, so the secure cookie stays out.
    const Case cases[] = {
        {"http://example.com/", "all=1; host=2"},
        {"http://EXAMPLE.com:8080/shop/cart?x=1", "all=1; host=2; shop=3"},
        {"http://example.com/shopping", "all=1; host=2"},
        {"https://example.com/", "all=1; host=2; secure=4"},
        {"http://www.example.com/", "all=1"},
        {"http://badexample.com/", ""},
        {"example.com/shop", "all=1; host=2; shop=3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CookieTextFor(cookies, c.url, now), c.text) << c.url;
}

TEST(CookieFileTest, WrittenAtomicallyForTheOwnerOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("cookies.txt")).toStdString();
    std::vector<StoredCookie> read;
    std::string error;
    ASSERT_TRUE(ReadCookieFile(path, &read, &error)) << error;  // no file: no cookies
    EXPECT_TRUE(read.empty());

    const std::vector<StoredCookie> cookies = {Cookie("a.com", false, "/", "n", "v")};
    ASSERT_TRUE(WriteCookieFile(path, cookies, &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask keeps only the permission bits, since st_mode also holds the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(ReadCookieFile(path, &read, &error));
    EXPECT_EQ(read, cookies);

    // A folder that cannot take the new file: the old one stays whole and nothing is left behind.
    if (geteuid() != 0) {
        // Mode 0500 forbids creating files in the folder, while cookies.txt itself stays writable.
        // The write must therefore fail because it needs a new file beside the old one. Root
        // passes such permission checks, hence the guard.
        ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0500), 0);
        EXPECT_FALSE(WriteCookieFile(path, {}, &error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        // Write permission has to come back before the temporary folder can be removed with its
        // content.
        chmod(dir.path().toLocal8Bit().constData(), 0700);
    }
    const std::string missingFolder = dir.filePath(QStringLiteral("gone/cookies.txt")).toStdString();
    EXPECT_FALSE(WriteCookieFile(missingFolder, cookies, &error));
    EXPECT_NE(error.find("gone/cookies.txt"), std::string::npos) << error;
    ASSERT_TRUE(ReadCookieFile(path, &read, &error));
    EXPECT_EQ(read, cookies);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("cookies.txt")});

    // A file that exists but cannot be read is an error, not an empty jar.
    EXPECT_FALSE(ReadCookieFile(dir.path().toStdString(), &read, &error));
    EXPECT_NE(error.find(dir.path().toStdString()), std::string::npos) << error;
}

class MemberLoginTest : public testing::DemoSiteSuite {};

TEST_F(MemberLoginTest, LoginSetsTheMemberCookieThatDownloadPageSendsFromTheFile) {
    httplib::Client client("127.0.0.1", site_->Port());
    const auto wrong = client.Post("/login", "user=demo&pass=nope", "application/x-www-form-urlencoded");
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(wrong->has_header("Set-Cookie"));
    const auto right = client.Post("/login", "user=demo&pass=demo", "application/x-www-form-urlencoded");
    ASSERT_TRUE(right);
    EXPECT_EQ(right->get_header_value("Set-Cookie"),
              std::string(demo::kMemberCookieName) + "=" + demo::kMemberCookieValue + "; Path=/");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder passed here decides options.cookieFile, the path the test later writes to. The
    // cookie file does not exist yet.
    FetchOptions options = CrawlFetchOptions(10, 0, dir.path().toStdString());
    const demo::Category& members = site_->directory().categories().front();
    const demo::Company& first = *site_->directory().Find(members.IdsOnPage(1).front());
    // Each call downloads the page anew with the same options, so a cookie file written between
    // two calls shows its effect without building the options again.
    auto listing = [&] {
        return DecodePage(DownloadPage(Url(demo::MembersListPath(1)), options), 0, PageKind::List);
    };
    // Without a cookie the site answers with a request to log in, and the first member company's
    // name must not appear.
    std::string page = listing();
    EXPECT_NE(page.find("请先"), std::string::npos);
    EXPECT_EQ(page.find(first.name), std::string::npos);

    std::string error;
    ASSERT_TRUE(WriteCookieFile(
        options.cookieFile,
        {Cookie("127.0.0.1", false, "/", demo::kMemberCookieName, demo::kMemberCookieValue)}, &error))
        << error;
    page = listing();
    EXPECT_NE(page.find(first.name), std::string::npos);
    EXPECT_NE(page.find("href=\"" + first.PagePath() + "\""), std::string::npos);
    // Both listings asked for this path, so the last record is the one made after the cookie file
    // was written.
    const auto requests = site_->RequestsFor(demo::MembersListPath(1));
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().Header("Cookie"),
              std::string(demo::kMemberCookieName) + "=" + demo::kMemberCookieValue);
}

}  // namespace
}  // namespace torvane

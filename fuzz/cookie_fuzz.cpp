// Fuzzes the reader of the cookie file: the input is the file's text. Besides crashes it checks that
// every cookie read can be written, that the written file reads back as the same cookies, and that
// the cookies a request carries form one header line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fetch/cookiefile.h"

#include "fuzz.h"

FUZZ_TARGET(cookie) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<torvane::StoredCookie> cookies = torvane::ParseCookieFile(text);
    for (const torvane::StoredCookie& cookie : cookies)
        FUZZ_CHECK(torvane::CookieFits(cookie));
    const std::string written = torvane::CookieFileText(cookies);
    FUZZ_CHECK(torvane::ParseCookieFile(written) == cookies);
    FUZZ_CHECK(torvane::CookieFileText(torvane::ParseCookieFile(written)) == written);

    for (const char* url :
         {"http://example.com/a/b", "https://www.example.com/", "http://127.0.0.1:8099/yp/"}) {
        const std::string header = torvane::CookieTextFor(cookies, url, 1700000000);
        FUZZ_CHECK(header.find_first_of("\r\n") == std::string::npos);
    }
    return 0;
}

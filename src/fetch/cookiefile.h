// The cookie file of a data folder ("cookies.txt", Netscape format): the one place where the
// embedded browser keeps the cookies of the sites a user logged into, and from which DownloadPage
// sends them (FetchOptions::cookieFile). Written atomically, readable by its owner only (0600).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane {

struct StoredCookie {
    std::string domain;              // host name, without a leading "."
    bool includeSubdomains = false;  // a domain cookie: sent to the hosts below domain too
    std::string path = "/";
    bool secure = false;    // sent over https only
    bool httpOnly = false;  // hidden from page scripts (written as "#HttpOnly_" before the domain)
    long long expires = 0;  // seconds since 1970; 0 for a session cookie
    std::string name;
    std::string value;
    bool operator==(const StoredCookie&) const = default;
};

// Whether a cookie can be written as one line of the file: a domain and a name, and no tab, line
// break or other control character in any field (such a cookie would change the file's lines); the
// domain starts neither with "#" (a comment) nor with "." (no host name does; the file's own "."
// marks a domain cookie).
bool CookieFits(const StoredCookie& cookie);

// The cookies of a file's text; comment lines and lines that are no cookie are skipped.
std::vector<StoredCookie> ParseCookieFile(std::string_view text);
// The file's text for the cookies, one line each (cookies that do not fit are left out).
std::string CookieFileText(const std::vector<StoredCookie>& cookies);

// Adds a cookie, replacing the one of the same domain, path and name.
void PutCookie(std::vector<StoredCookie>& cookies, StoredCookie cookie);
// Removes the cookie of that domain, path and name; false when there is none.
bool RemoveCookie(std::vector<StoredCookie>& cookies, const StoredCookie& cookie);

// Reads a cookie file; a file that does not exist holds no cookies. False (and the file and the
// reason in *error) when it exists but cannot be read.
bool ReadCookieFile(const std::string& path, std::vector<StoredCookie>* cookies, std::string* error);
// Replaces the file with the cookies: written to a new file of mode 0600 beside it and renamed over
// it, so that a reader sees the old or the new file whole. False (the file and the reason in *error,
// the old file untouched, no temporary file left) when it cannot be written.
bool WriteCookieFile(const std::string& path, const std::vector<StoredCookie>& cookies, std::string* error);

// The cookies a request to url would carry, as "name=value; name=value" (host and path match, not
// expired at now, secure ones only over https), in the order held.
std::string CookieTextFor(const std::vector<StoredCookie>& cookies, std::string_view url, long long now);

}  // namespace torvane

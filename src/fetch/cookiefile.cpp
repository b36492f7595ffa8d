/*
 * Converts cookies between StoredCookie lists and the tab-separated text of a cookie file, and
 * picks those that belong to a request. ReadCookieFile loads the bytes and leaves their meaning to
 * ParseCookieFile; WriteCookieFile gets its text from CookieFileText and swaps it in through a
 * temporary file. CookieFits guards both directions, so a cookie that would break the line format
 * is neither read nor written. The functions share no state: the caller owns the list, edits it
 * with PutCookie and RemoveCookie, and passes it on.
 */
#include "fetch/cookiefile.h"

#include "util/strings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace torvane {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// The cast keeps bytes from 0x80 up, such as those of UTF-8 text, from counting as negative and
// being refused as control characters.
bool Clean(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// Empty fields are kept, so a line with n tabs gives n + 1 fields: two tabs in a row have an empty
// one between them. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (true) {
        const size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            break;
        line.remove_prefix(tab + 1);
    }
    return fields;
}

// The comparison is exact, including letter case. includeSubdomains is not part of the identity,
// so a domain cookie and a host cookie of the same domain, path and name replace each other.
bool SameCookie(const StoredCookie& a, const StoredCookie& b) {
    return a.domain == b.domain && a.path == b.path && a.name == b.name;
}

std::string SystemError(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

}  // namespace

// An empty path or value is accepted; CookieFileText and CookieTextFor take an empty path as "/".
// The emptiness test on the domain comes first because front() needs a character.
bool CookieFits(const StoredCookie& c) {
    return !c.domain.empty() && !c.name.empty() && Clean(c.domain) && Clean(c.path) && Clean(c.name) &&
           Clean(c.value) && c.domain.front() != '#' && c.domain.front() != '.';
}

std::vector<StoredCookie> ParseCookieFile(std::string_view text) {
    std::vector<StoredCookie> cookies;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        StoredCookie c;
        // Tested before the comment check, since this prefix also starts with "#" and the cookie
        // would otherwise be dropped as a comment.
        if (line.substr(0, kHttpOnlyPrefix.size()) == kHttpOnlyPrefix) {
            c.httpOnly = true;
            line.remove_prefix(kHttpOnlyPrefix.size());
        } else if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string_view> f = Fields(line);
        // A tab inside a value makes an eighth field, so such a line is skipped rather than cut.
        if (f.size() != 7)
            continue;
        c.domain = std::string(f[0]);
        // One leading dot is only the file's mark; whether subdomains count is read from the
        // second field.
        if (!c.domain.empty() && c.domain.front() == '.')
            c.domain.erase(0, 1);
        c.includeSubdomains = f[1] == "TRUE";
        c.path = f[2].empty() ? std::string("/") : std::string(f[2]);  // as the file is written
        c.secure = f[3] == "TRUE";
        // The number must fill its field: an empty one, "12x" or a value too large for long long
        // drops the line.
        const auto [ptr, ec] = std::from_chars(f[4].data(), f[4].data() + f[4].size(), c.expires);
        if (ec != std::errc() || ptr != f[4].data() + f[4].size())
            continue;
        c.name = std::string(f[5]);
        c.value = std::string(f[6]);
        if (CookieFits(c))
            cookies.push_back(std::move(c));
    }
    return cookies;
}

std::string CookieFileText(const std::vector<StoredCookie>& cookies) {
    std::string text =
        "# Netscape HTTP Cookie File\n# Written by Torvane's browser; read by its page fetches.\n\n";
    for (const StoredCookie& c : cookies) {
        if (!CookieFits(c))
            continue;
        if (c.httpOnly)
            text += kHttpOnlyPrefix;
        // The dot and the TRUE both come from includeSubdomains, and the parser takes the dot off
        // again, so the domain survives a round trip.
        text += (c.includeSubdomains ? "." : "") + c.domain + '\t' +
                (c.includeSubdomains ? "TRUE" : "FALSE") + '\t' +
                (c.path.empty() ? std::string("/") : c.path) + '\t' + (c.secure ? "TRUE" : "FALSE") + '\t' +
                std::to_string(c.expires) + '\t' + c.name + '\t' + c.value + '\n';
    }
    return text;
}

// A replaced cookie keeps its place in the list, and with it its place in the text that
// CookieTextFor builds.
void PutCookie(std::vector<StoredCookie>& cookies, StoredCookie cookie) {
    for (StoredCookie& c : cookies) {
        if (SameCookie(c, cookie)) {
            c = std::move(cookie);
            return;
        }
    }
    cookies.push_back(std::move(cookie));
}

bool RemoveCookie(std::vector<StoredCookie>& cookies, const StoredCookie& cookie) {
    for (auto it = cookies.begin(); it != cookies.end(); ++it) {
        if (SameCookie(*it, cookie)) {
            cookies.erase(it);
            return true;
        }
    }
    return false;
}

bool ReadCookieFile(const std::string& path, std::vector<StoredCookie>* cookies, std::string* error) {
    // Cleared first, so after a failure, or when there is no file, the caller holds an empty list
    // and no leftovers.
    cookies->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        *error = SystemError(path);
        return false;
    }
    std::string text;
    char buffer[8192];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = SystemError(path);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    *cookies = ParseCookieFile(text);
    return true;
}

bool WriteCookieFile(const std::string& path, const std::vector<StoredCookie>& cookies, std::string* error) {
    const std::string text = CookieFileText(cookies);
    std::string temp = path + ".XXXXXX";
    // mkstemp fills in the X's inside temp itself, so from here on temp is the real name. Being
    // beside the target keeps both on one file system, which rename needs.
    const int fd = mkstemp(temp.data());  // created with mode 0600
    if (fd < 0) {
        *error = SystemError(path);
        return false;
    }
    auto fail = [&](const std::string& reason) {
        close(fd);
        unlink(temp.c_str());
        *error = reason;
        return false;
    };
    size_t written = 0;
    while (written < text.size()) {
        // write may take fewer bytes than offered, so the loop goes on from the count reached.
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The reason is built before fail runs, while errno is still write's; the close and
            // unlink in there could change it.
            return fail(SystemError(path));
        }
        written += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so that a crash cannot leave the final name on a file
    // whose contents never reached the disk.
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0 || fsync(fd) != 0)
        return fail(SystemError(path));
    // Does not go through fail, which would close the descriptor a second time.
    if (close(fd) != 0) {
        unlink(temp.c_str());
        *error = SystemError(path);
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        *error = SystemError(path);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

std::string CookieTextFor(const std::vector<StoredCookie>& cookies, std::string_view url, long long now) {
    std::string_view rest = url;
    bool https = false;
    if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
        // Without a "://" the address counts as not https, so secure cookies are held back.
        https = AsciiLower(rest.substr(0, scheme)) == "https";
        rest.remove_prefix(scheme + 3);
    }
    const size_t hostEnd = rest.find_first_of("/?#");
    std::string host = AsciiLower(rest.substr(0, hostEnd));
    if (const size_t at = host.rfind('@'); at != std::string::npos)
        host.erase(0, at + 1);
    // A bracketed IPv6 host is left as it is, since its own colons would be taken for the port's.
    if (!host.empty() && host.front() != '[') {
        if (const size_t colon = host.rfind(':'); colon != std::string::npos)
            host.erase(colon);
    }
    std::string path = hostEnd == std::string_view::npos || rest[hostEnd] != '/'
                           ? std::string("/")
                           : std::string(rest.substr(hostEnd, rest.find_first_of("?#", hostEnd) - hostEnd));
    std::string text;
    for (const StoredCookie& c : cookies) {
        const std::string domain = AsciiLower(c.domain);
        const bool hostMatches =
            host == domain || (c.includeSubdomains && host.size() > domain.size() &&
                               host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                               host[host.size() - domain.size() - 1] == '.');
        const std::string& cookiePath = c.path.empty() ? std::string("/") : c.path;
        // A prefix counts only at a segment border: "/a" matches "/a" and "/a/b" but not "/ab".
        const bool pathMatches =
            path.compare(0, cookiePath.size(), cookiePath) == 0 &&
            (path.size() == cookiePath.size() || cookiePath.back() == '/' || path[cookiePath.size()] == '/');
        // A cookie that expires exactly at now is still sent.
        if (!hostMatches || !pathMatches || (c.secure && !https) || (c.expires != 0 && c.expires < now))
            continue;
        if (!text.empty())
            text += "; ";
        text += c.name + '=' + c.value;
    }
    return text;
}

}  // namespace torvane

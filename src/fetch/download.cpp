/*
 * Fetches one file over HTTP to a local path. DownloadFile wraps Download, which sends a HEAD to
 * learn the size, then a GET whose blocks OnFileBlock writes to a part file, and at last flushes,
 * closes and renames that file. Both requests use one curl handle. The GET's callbacks share a
 * Receiving, where they leave the byte count and the reason for stopping; Download reads it once
 * the transfer is over. Failures come back as a DownloadResult with its error set, not as
 * exceptions.
 */
#include "fetch/download.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "fetch/wire.h"
#include "util/partfile.h"
#include "util/strings.h"

namespace torvane {
namespace {

struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlFree>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// curl_slist_append returns null on failure and leaves the old list alone, so that list is freed
// here before throwing. libcurl does not copy the list: the result must live until the transfer is
// done or the option is cleared.
HeaderList Headers(std::initializer_list<const char*> lines) {
    curl_slist* list = nullptr;
    for (const char* line : lines) {
        curl_slist* next = curl_slist_append(list, line);
        if (!next) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = next;
    }
    return HeaderList(list);
}

// What the callbacks of the GET share.
struct Receiving {
    // Borrowed from the PartFile, which also closes it.
    int fd = -1;
    std::uint64_t written = 0;
    std::uint64_t total = 0;  // announced size; 0 when unknown
    std::uint64_t maxBytes = 0;
    const DownloadOptions* options = nullptr;
    // Kept apart from error because curl reports a stop by a callback as a plain transfer error,
    // which would hide that the user asked for it.
    bool cancelled = false;
    std::string error;  // why a callback stopped the transfer
};

// Without a progress callback the transfer goes on. Once set, cancelled stays set.
bool GoOn(Receiving& r) {
    if (r.options->progress && !r.options->progress(r.written, r.total))
        r.cancelled = true;
    return !r.cancelled;
}

// Returning anything but n makes curl end the transfer with a write error, so the real reason is
// left in r->error or r->cancelled first.
size_t OnFileBlock(char* data, size_t size, size_t count, void* userdata) {
    auto* r = static_cast<Receiving*>(userdata);
    const size_t n = size * count;
    // Checked before writing, so the file never grows past the cap. With a cap of 100 and 90
    // written, a block of 10 passes and one of 11 stops the transfer.
    if (r->written + n > r->maxBytes) {
        r->error = "the file is larger than the download cap of " + std::to_string(r->maxBytes) + " bytes";
        return 0;
    }
    for (size_t done = 0; done < n;) {
        const ssize_t w = ::write(r->fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            r->error = std::string("cannot write the file (") + std::strerror(errno) + ")";
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    // Counted once the whole block is written, so a block that fails halfway adds nothing.
    r->written += n;
    return GoOn(*r) ? n : 0;
}

// curl calls this while no data arrives too, so a cancel does not have to wait for the next block.
// Its own counters are ignored in favour of those in Receiving.
int OnTick(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return GoOn(*static_cast<Receiving*>(userdata)) ? 0 : 1;
}

// Options both requests share: the address, no redirect loop past ten, the connection and silence
// bounds and no proxy.
void CommonOptions(CURL* curl, const std::string& url, const DownloadOptions& options, char* detail) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps a redirect from leading to another scheme, such as file.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Timeouts must not rely on signals, which do not go well with threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // An empty string also switches off proxies named in the environment, which leaving the option
    // unset would not.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectSeconds));
    // Less than one byte a second for silenceSeconds ends the transfer; a slow one that keeps
    // moving has no time limit from this.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.silenceSeconds));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
}

// The buffer holds the more exact text, but curl does not fill it for every error; the general
// text for the code stands in when it is empty.
std::string CurlReason(CURLcode rc, const char* detail) {
    return detail[0] ? std::string(detail) : std::string(curl_easy_strerror(rc));
}

// Works on a copy of the result, so a size or byte count found before the failure still reaches
// the caller.
DownloadResult Failed(DownloadResult result, std::string error) {
    result.error = std::move(error);
    return result;
}

DownloadResult Download(std::string_view address, const QString& localPath, const DownloadOptions& options) {
    DownloadResult result;
    InitFetching();
    const std::string_view trimmed = TrimBlanks(address);
    if (trimmed.empty())
        return Failed(result, "empty address");
    const std::string url =
        wire::StartsWithNoCase(trimmed, "http://") || wire::StartsWithNoCase(trimmed, "https://")
            ? wire::EscapeRequestBytes(trimmed)
            : "http://" + wire::EscapeRequestBytes(trimmed);
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return Failed(result, "cannot start a transfer (libcurl)");
    char detail[CURL_ERROR_SIZE] = "";
    const std::string userAgent = std::string("User-Agent: ") + kSocketUserAgent;

    // HEAD: the size, when the server announces it. A server that does not take HEAD still serves
    // the GET; one that says the file is missing ends here.
    {
        // "Accept:" with nothing after it removes the header curl would add by itself.
        const HeaderList head =
            Headers({"Pragma: no-cache", "Cache-Control: no-cache", userAgent.c_str(), "Accept:"});
        CommonOptions(curl.get(), url, options, detail);
        curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, head.get());
        // A HEAD has no body to wait for, so this limit covers the whole request.
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(options.silenceSeconds));
        const CURLcode rc = curl_easy_perform(curl.get());
        // The handle outlives this block and the list does not, so the pointer is taken back
        // before the list is freed.
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, nullptr);
        if (rc != CURLE_OK)
            return Failed(result, CurlReason(rc, detail));
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (status == 404 || status == 410)
            return Failed(result, "the server has no such file (HTTP " + std::to_string(status) + ")");
        // Other answers, such as a 405, leave total at 0, which stands for unknown, and the GET
        // goes ahead.
        if (status >= 200 && status < 300 && length > 0)
            result.total = static_cast<std::uint64_t>(length);
    }
    // Refuses before any file is created. An unknown size passes here, and OnFileBlock holds the
    // cap while the data arrives.
    if (result.total > options.maxBytes)
        return Failed(result, "the file has " + std::to_string(result.total) +
                                  " bytes, more than the download cap of " +
                                  std::to_string(options.maxBytes));

    PartFile part;
    if (!part.Create(localPath))
        return Failed(result, std::string("cannot create a file beside ") + localPath.toStdString() + " (" +
                                  std::strerror(part.error()) + ")");
    Receiving receiving;
    receiving.fd = part.fd();
    receiving.total = result.total;
    receiving.maxBytes = options.maxBytes;
    receiving.options = &options;

    // Drops the HEAD's settings, above all NOBODY and the overall time limit, which would cut off
    // a long download. The common options are lost with them and have to be set again.
    curl_easy_reset(curl.get());
    detail[0] = '\0';
    const HeaderList get =
        Headers({"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*", userAgent.c_str()});
    CommonOptions(curl.get(), url, options, detail);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, get.get());
    // Asks for the whole file as a range, so a server may answer 206 instead of 200; both are
    // accepted below.
    curl_easy_setopt(curl.get(), CURLOPT_RANGE, "0-");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, OnFileBlock);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &receiving);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, OnTick);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &receiving);
    // curl does not call the progress function unless this is turned off.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    // Only a complete answer is written: an error page is no file.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    const CURLcode rc = curl_easy_perform(curl.get());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, nullptr);
    // The header list and the buffer are declared after the handle and end before it, so it must
    // not keep pointers to them.
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, nullptr);
    result.bytes = receiving.written;
    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // The callbacks' reasons come before rc, since curl would only report a failed write or an
    // abort.
    if (receiving.cancelled) {
        result.cancelled = true;
        return Failed(result, kCancelledText);
    }
    if (!receiving.error.empty())
        return Failed(result, receiving.error);
    if (rc != CURLE_OK)
        return Failed(result, CurlReason(rc, detail));
    if (status != 200 && status != 206)
        return Failed(result, "the server answered HTTP " + std::to_string(status));
    // The GET's own length is what this answer carried; libcurl has checked it. Without one, the
    // HEAD's size is what the file must have.
    if (length < 0 && result.total > 0 && receiving.written != result.total)
        return Failed(result, "the file was cut short (" + std::to_string(receiving.written) + " of " +
                                  std::to_string(result.total) + " bytes)");
    // When the HEAD gave no size, the length of this answer becomes the total.
    if (result.total == 0 && length > 0)
        result.total = static_cast<std::uint64_t>(length);
    // errno is saved at once because Close may change it. Flushing, closing and checking both come
    // before the rename, so a file that did not reach the disk is not put in place.
    const int flushed = ::fsync(part.fd()) == 0 ? 0 : errno;
    const int closed = part.Close();
    if (flushed != 0 || closed != 0)
        return Failed(
            result, std::string("cannot write the file (") + std::strerror(flushed ? flushed : closed) + ")");
    if (!part.Rename(localPath))
        return Failed(result,
                      std::string("cannot put the file in place (") + std::strerror(part.error()) + ")");
    return result;
}

}  // namespace

// Keeps exceptions from reaching the caller. bad_alloc is caught first because it is a
// std::exception too and would otherwise give its own what() text; the result then starts afresh,
// without sizes.
DownloadResult DownloadFile(std::string_view address, const QString& localPath,
                            const DownloadOptions& options) {
    try {
        return Download(address, localPath, options);
    } catch (const std::bad_alloc&) {
        return Failed({}, "out of memory");
    } catch (const std::exception& e) {
        return Failed({}, e.what());
    }
}

}  // namespace torvane

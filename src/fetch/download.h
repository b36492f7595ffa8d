// Downloads of the updaters: a file from the update server into a local path, and the short texts
// they read there (the version reply, the server test page).
//
// A file is asked for twice, as the update server expects: a HEAD request learns its size, then a
// GET request brings it. The bytes go into a part file beside the target, which takes the target's
// name only once the file has arrived whole; a download that is cut, cancelled or refused leaves no
// file behind and the target (if any) as it was.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fetch/fetch.h"

namespace torvane {

// A file larger than this is refused (before its body when its size is announced).
inline constexpr std::uint64_t kDefaultMaxDownloadBytes = std::uint64_t{1} << 30;
// Longest silence of the server during a download; the download fails after it.
inline constexpr int kDownloadSilenceSeconds = 60;
// Longest wait for the connection.
inline constexpr int kDownloadConnectSeconds = 30;

struct DownloadOptions {
    std::uint64_t maxBytes = kDefaultMaxDownloadBytes;
    int silenceSeconds = kDownloadSilenceSeconds;
    int connectSeconds = kDownloadConnectSeconds;
    // Called as bytes arrive (and at least once a second while the server is silent) with the bytes
    // received and the file's size (0 while unknown). Returning false cancels the download.
    std::function<bool(std::uint64_t received, std::uint64_t total)> progress;
};

struct DownloadResult {
    std::uint64_t bytes = 0;  // bytes of the complete file
    std::uint64_t total = 0;  // size the server announced; 0 when it announced none
    bool cancelled = false;   // progress asked to stop
    std::string error;        // empty when the file is complete under its name

    bool ok() const { return error.empty(); }
};

// Downloads address ("http://HOST[:PORT]/PATH"; without a scheme "http://" is assumed; an address
// with nothing after the host asks for "/") into localPath. The size comes from the HEAD answer's
// Content-Length, else from the GET answer's; when neither announces one, the file is what arrives
// until the server ends it. An answer other than 200 or 206 to the GET, a body shorter than
// announced, a size over maxBytes, silence, a cancel or a file that cannot be written fail, and
// then nothing is left at localPath that was not there before. Never throws.
DownloadResult DownloadFile(std::string_view address, const QString& localPath,
                            const DownloadOptions& options);

// A short text of the update server: like FetchPage, but sending no user agent and always connecting
// directly (no proxy of the environment). The page's caps, time-out and cancel flag hold.
FetchResult FetchText(std::string_view address, const FetchOptions& options);

}  // namespace torvane

// The plain-socket request of SocketDownloadPage for "http://" addresses. Internal to the fetch
// library; fetch.h holds the contract.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fetch/fetch.h"

namespace torvane::socketpath {

struct SocketTarget {
    std::string host;      // name or address to resolve (no brackets)
    std::string port;      // decimal
    std::string hostLine;  // value of the Host line: the host as written, with its port when given
    std::string path;      // request target, starting with "/"
};

// Splits an address without scheme: host[:port] up to the first "/", "?" or "#", then the path.
// Nothing when there is no host or the port is not a number from 1 to 65535.
std::optional<SocketTarget> ParseSocketTarget(std::string_view rest);

// Sends the fixed request lines to target and reads the answer within the page's time-out and cap;
// a 206 or 416 answer to the Range line is asked again once without that line. A cancel flag that
// turns true stops every wait within kCancelCheckMs; the result is then empty with kCancelledText.
FetchResult SocketRequest(const SocketTarget& target, const std::string& referer, int timeoutSeconds,
                          size_t maxPageBytes, std::shared_ptr<const std::atomic<bool>> cancel = {});

}  // namespace torvane::socketpath

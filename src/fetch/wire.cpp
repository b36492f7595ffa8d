#include "fetch/wire.h"

#include "fetch/fetch.h"
#include "util/strings.h"

namespace torvane::wire {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i])
            return false;
    }
    return true;
}

std::string EscapeRequestBytes(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string TooLargeText(size_t cap) {
    return "page cut at the page cap of " + std::to_string(cap) + " bytes";
}

bool BoundedBody::Add(std::string_view data) {
    // Growing by doubling would copy the body at every step, holding the old and the new copy at
    // once (up to twice the cap, and a capacity past it). A body past its first megabyte gets room
    // for the whole cap at once instead: the room's pages take memory only as they are written.
    if (text_.size() + data.size() > text_.capacity() && text_.size() + data.size() > kEagerRoom)
        text_.reserve(cap_);
    if (data.size() > room()) {
        text_.append(data.substr(0, room()));
        cut_ = true;
        return false;
    }
    text_.append(data);
    return true;
}

bool HeaderBudget::Take(size_t lineBytes) {
    bytes_ += lineBytes;
    ++lines_;
    return bytes_ <= kMaxHeaderBytes && lines_ <= kMaxHeaderLines;
}

size_t HeaderBudget::room() const {
    return bytes_ < kMaxHeaderBytes ? kMaxHeaderBytes - bytes_ : 0;
}

std::string HeaderBudget::error() const {
    if (bytes_ > kMaxHeaderBytes)
        return "headers too large (more than " + std::to_string(kMaxHeaderBytes) + " bytes)";
    return "too many header lines (more than " + std::to_string(kMaxHeaderLines) + ")";
}

}  // namespace torvane::wire

// What both fetch paths share about the bytes on the wire: address text, the page cap and the header
// bounds. Internal to the fetch library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torvane::wire {

bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Spaces and control characters cannot travel in a request line: they are sent percent-encoded, as a
// browser sends them. Every other byte (also the bytes of Chinese text) goes out unchanged.
std::string EscapeRequestBytes(std::string_view text);

// "page cut at the page cap of N bytes".
std::string TooLargeText(size_t cap);

// The body of one answer, kept to the page cap.
class BoundedBody {
public:
    explicit BoundedBody(size_t cap) : cap_(cap) {}

    // Appends data as far as the cap allows. False when some of it did not fit: the body is then cut
    // and nothing more should be read.
    bool Add(std::string_view data);
    // Cuts the body where it stands: more bytes are due than the cap has room for. Returns false,
    // like an Add that did not fit.
    bool Overflow() {
        cut_ = true;
        return false;
    }
    size_t room() const { return cap_ - text_.size(); }
    size_t cap() const { return cap_; }
    bool cut() const { return cut_; }
    std::string& text() { return text_; }

private:
    static constexpr size_t kEagerRoom = size_t{1} << 20;
    size_t cap_;
    std::string text_;
    bool cut_ = false;
};

// The header block of one answer, line by line, against kMaxHeaderBytes and kMaxHeaderLines.
class HeaderBudget {
public:
    // Counts one line of lineBytes bytes (line end included). False when the block goes past either
    // bound; error() then says which (the size first).
    bool Take(size_t lineBytes);
    // Bytes a line may still take.
    size_t room() const;
    // A new answer begins (after a redirect or an interim answer).
    void Reset() {
        bytes_ = 0;
        lines_ = 0;
    }
    // Error text of the bound that was passed.
    std::string error() const;

private:
    size_t bytes_ = 0;
    int lines_ = 0;
};

}  // namespace torvane::wire

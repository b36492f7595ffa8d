/*
 * Reads a file or a stream whole into a string and hands back either the complete bytes or an
 * error text, never a part of the input: each failure clears what was gathered. Both readers work
 * in pieces of 64 KB and test the running total before a piece is appended, so bytes never grows
 * past the bound.
 */
#include "util/boundedfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torvane {
namespace {

std::string TooLarge(const std::string& name, std::size_t maxBytes, const std::string& what) {
    return name + ": larger than " + SizeText(maxBytes) + ", more than " + what + " holds";
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a file";
}

// Closes the descriptor when the read ends, whichever way.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::string SizeText(std::size_t bytes) {
    constexpr std::size_t kMB = std::size_t{1} << 20;
    // The first test keeps 0 from reading as "0 MB". 67108864 gives "64 MB", 1500000 gives
    // "1500000 bytes".
    if (bytes >= kMB && bytes % kMB == 0)
        return std::to_string(bytes / kMB) + " MB";
    return std::to_string(bytes) + " bytes";
}

BoundedRead ReadBoundedFile(const std::string& path, std::size_t maxBytes, const std::string& what) {
    BoundedRead r;
    // Without O_NONBLOCK, opening a pipe would wait for a writer before fstat could refuse it.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        r.error = path + ": " + std::strerror(errno);
        return r;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        // The reason is put together before the return, because closing the descriptor on the way
        // out may change errno.
        r.error = path + ": " + std::strerror(errno);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.error = path + ": not a regular file (" + KindOf(st.st_mode) + ")";
        return r;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        r.error = TooLarge(path, maxBytes, what);
        return r;
    }
    // The size only saves reallocations. The loop below reads until read() returns 0, whatever
    // fstat reported.
    r.bytes.reserve(static_cast<std::size_t>(st.st_size));
    // A file that grows while it is read is taken up to the bound and refused past it.
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            r.error = path + ": " + std::strerror(errno);
            r.bytes.clear();
            return r;
        }
        if (n == 0)
            return r;
        // With a bound of 100000, a first piece of 65536 bytes fits, and a second full one would
        // make 131072 and is refused.
        if (r.bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            r.error = TooLarge(path, maxBytes, what);
            r.bytes.clear();
            return r;
        }
        r.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

BoundedRead ReadBoundedStream(std::istream& in, std::size_t maxBytes, const std::string& name,
                              const std::string& what) {
    BoundedRead r;
    char buffer[64 * 1024];
    // The last, short read sets the stream's fail state and so ends the loop, yet its gcount()
    // bytes are still appended.
    while (in) {
        in.read(buffer, sizeof buffer);
        const auto n = static_cast<std::size_t>(in.gcount());
        if (r.bytes.size() + n > maxBytes) {
            r.error = TooLarge(name, maxBytes, what);
            r.bytes.clear();
            return r;
        }
        r.bytes.append(buffer, n);
    }
    // A failed state alone is the normal end of input; only bad() means that reading broke.
    if (in.bad()) {
        r.error = name + ": read error";
        r.bytes.clear();
    }
    return r;
}

}  // namespace torvane

/*
 * Converts text between encodings with iconv, carrying on past input it cannot convert.
 */
#include "demo-site/encoding.h"

#include <iconv.h>

#include <cerrno>

namespace torvane::demo {

std::string Iconv(const char* to, const char* from, std::string_view in) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(in);
    out.resize(in.size() * 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    size_t used = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1))
            break;
        // A full buffer is no bad input: iconv has moved inPtr past what it converted, so the loop
        // resumes there with more room.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {
            out.resize(used);
            out += '?';
            used = out.size();
            // used now counts the "?" too, and the buffer is sized afresh for the remaining input.
            out.resize(used + inLeft * 2 + 16);
            ++inPtr;
            --inLeft;
        }
    }
    out.resize(used);
    iconv_close(cd);
    return out;
}

}  // namespace torvane::demo

#include "util/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "util/find.h"

namespace torvane::regex {

class CompiledRegex {
public:
    CompiledRegex(pcre2_code* code, std::string pattern, std::uint32_t pairs, std::string literal,
                  bool caselessLiteral)
        : code_(code),
          pattern_(std::move(pattern)),
          pairs_(pairs),
          literal_(std::move(literal)),
          caselessLiteral_(caselessLiteral) {}
    ~CompiledRegex() {
        pcre2_code_free(code_);
        pcre2_code_free(watched_);  // accepts null
    }
    CompiledRegex(const CompiledRegex&) = delete;
    CompiledRegex& operator=(const CompiledRegex&) = delete;

    const pcre2_code* code() const { return code_; }
    // The same expression with a callout at every start position, for the careful path; built on
    // first use, since most expressions never need it. Null when it does not compile.
    const pcre2_code* watched() const;
    // Group 0 plus the capturing groups.
    std::uint32_t pairs() const { return pairs_; }
    // Bytes every match contains; empty when none is known.
    const std::string& literal() const { return literal_; }
    // Its ASCII letters match in either case.
    bool caselessLiteral() const { return caselessLiteral_; }

private:
    pcre2_code* code_;
    std::string pattern_;
    std::uint32_t pairs_;
    std::string literal_;
    bool caselessLiteral_;
    mutable std::once_flag watchedOnce_;
    mutable pcre2_code* watched_ = nullptr;
};

namespace {

// The dialect: case-sensitive, "." across line breaks, "$" only at the very end, no multiline;
// \d \w \s stay ASCII (no UCP, and a pattern may not switch it on). Subjects are matched as UTF-8;
// stray bytes never match anything but do not make the match fail.
// Matching runs span by span (PCRE2_USE_OFFSET_LIMIT), see ForEachMatch.
constexpr std::uint32_t kCompileOptions = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOTALL |
                                          PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C |
                                          PCRE2_USE_OFFSET_LIMIT;

// True when the library linked is older than major.minor.
bool LibraryBefore(int major, int minor) {
    char version[64] = {};
    if (pcre2_config(PCRE2_CONFIG_VERSION, version) < 0)
        return true;
    int libMajor = 0;
    int libMinor = 0;
    if (std::sscanf(version, "%d.%d", &libMajor, &libMinor) != 2)
        return true;
    return libMajor < major || (libMajor == major && libMinor < minor);
}

// The JIT of PCRE2 before 10.43 fails \S, \D and \W (outside a class) on every character beyond
// ASCII when invalid UTF is allowed: "(\S+)" would never match Chinese text. With such a library,
// patterns that use them run in the interpreter, which matches them right.
bool JitMissesNonAscii(std::string_view pattern) {
    static const bool affected = LibraryBefore(10, 43);
    if (!affected)
        return false;
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '\\')
            continue;
        const char next = pattern[++i];  // the escaped character; "\\S" is a backslash and an "S"
        if (next == 'S' || next == 'D' || next == 'W')
            return true;
    }
    return false;
}

// Compiles pattern in the dialect, with the JIT where it serves; null when it does not compile.
pcre2_code* CompileCode(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     kCompileOptions, &error, &errorOffset, nullptr);
    if (!code)
        return nullptr;
    // Without JIT support (or when it fails for this pattern) the interpreter runs instead.
    if (!JitMissesNonAscii(pattern))
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return code;
}

// Shorter texts are not worth a search of their own before the match.
constexpr std::size_t kMinLiteral = 3;

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The bytes of a UTF-8 character from its lead byte (1 for a stray byte).
std::size_t CharLength(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Caseless search of a required text is for ASCII letters only: the longest run keeps to characters
// whose other cases, if any, are ASCII too. That leaves out "k" and "s" (the Kelvin sign and the long
// s are their partners) and every letter beyond ASCII, but keeps CJK text (U+3000 to U+9FFF, all
// three bytes long in UTF-8, with no case).
bool CaselessByAsciiRule(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1)
        return lead < 0x80 &&
               std::string_view("kKsS").find(static_cast<char>(lead)) == std::string_view::npos;
    return character.size() == 3 && lead >= 0xE3 && lead <= 0xE9;
}

// The longest caseless text searched for: the search compares it byte by byte.
constexpr std::size_t kMaxCaselessLiteral = 32;

struct RequiredText {
    std::string text;       // empty: none known
    bool caseless = false;  // its ASCII letters match in either case
};

// Text that every match of pattern contains: the longest run of plain characters in the pattern's
// own sequence, outside groups, classes and quantified characters. A search for it tells a page
// that cannot match (most templates find nothing on most pages) far faster than the match itself
// does. A pattern that starts with "(?i)" is caseless throughout. Empty when the run is too short to
// be worth it, and whenever the pattern uses what this reading does not follow: alternatives outside
// a group, option settings elsewhere, quoting, escapes with arguments, verbs.
RequiredText RequiredLiteral(std::string_view p) {
    std::string best;
    std::string run;
    const bool caseless = p.starts_with("(?i)");
    const auto endRun = [&] {
        if (run.size() > best.size())
            best = run;
        run.clear();
    };
    std::size_t i = caseless ? 4 : 0;
    const std::size_t n = p.size();
    // Skips a quantifier at i, with its lazy or possessive mark; which one it was, or 0.
    const auto skipQuantifier = [&]() -> char {
        if (i >= n)
            return 0;
        const char q = p[i];
        if (q == '?' || q == '*' || q == '+') {
            ++i;
        } else if (q == '{') {
            std::size_t j = i + 1;
            bool digits = false;
            while (j < n && p[j] >= '0' && p[j] <= '9') {
                ++j;
                digits = true;
            }
            if (j < n && p[j] == ',') {
                ++j;
                while (j < n && p[j] >= '0' && p[j] <= '9') {
                    ++j;
                    digits = true;
                }
            }
            if (!digits || j >= n || p[j] != '}')
                return 0;  // a plain "{"
            i = j + 1;
        } else {
            return 0;
        }
        if (i < n && (p[i] == '?' || p[i] == '+'))
            ++i;
        return q;
    };
    // Passes over the class that starts at i; false when it is not closed.
    const auto skipClass = [&] {
        ++i;
        if (i < n && p[i] == '^')
            ++i;
        if (i < n && p[i] == ']')
            ++i;  // a "]" first is plain
        while (i < n && p[i] != ']') {
            const std::size_t posix =
                p[i] == '[' && i + 1 < n && p[i + 1] == ':' ? p.find(":]", i + 2) : std::string_view::npos;
            if (p[i] == '\\')
                i += 2;
            else if (posix != std::string_view::npos)
                i = posix + 2;
            else
                ++i;
        }
        if (i >= n)
            return false;
        ++i;
        return true;
    };
    // After a plain character of `length` bytes at the end of run: a quantifier makes it optional
    // (or repeated), so the run cannot go on through it.
    const auto afterChar = [&](std::size_t length) {
        const char q = skipQuantifier();
        if (q == 0)
            return;
        if (q != '+')
            run.resize(run.size() - length);
        endRun();
    };
    while (i < n) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c == '\\') {
            if (i + 1 >= n)
                return {};
            const auto e = static_cast<unsigned char>(p[i + 1]);
            if (e >= 0x80)
                return {};
            if (!IsAsciiAlnum(e)) {
                run += static_cast<char>(e);
                i += 2;
                afterChar(1);
                continue;
            }
            // Classes and assertions without arguments; any other escape ends the reading.
            if (std::string_view("dDsSwWhHvVRXbBAzZGK").find(static_cast<char>(e)) == std::string_view::npos)
                return {};
            i += 2;
            endRun();
            skipQuantifier();
            continue;
        }
        if (c == '(') {
            if (i + 1 < n && p[i + 1] == '*')
                return {};
            if (i + 2 < n && p[i + 1] == '?' &&
                (IsAsciiAlnum(static_cast<unsigned char>(p[i + 2])) || p[i + 2] == '-' || p[i + 2] == '^' ||
                 p[i + 2] == '#'))
                return {};
            // The group is passed over whole: it may be optional or hold alternatives.
            int depth = 0;
            while (i < n) {
                if (p[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (p[i] == '[') {
                    // A class inside the group: its ")" and "(" are plain.
                    if (!skipClass())
                        return {};
                    continue;
                }
                if (p[i] == '(')
                    ++depth;
                else if (p[i] == ')' && --depth == 0)
                    break;
                ++i;
            }
            if (i >= n)
                return {};
            ++i;
            endRun();
            skipQuantifier();
            continue;
        }
        if (c == '[') {
            if (!skipClass())
                return {};
            endRun();
            skipQuantifier();
            continue;
        }
        if (c == '|' || c == ')')
            return {};
        if (c == '.' || c == '^' || c == '$') {
            ++i;
            endRun();
            skipQuantifier();
            continue;
        }
        if (c == '?' || c == '*' || c == '+' || (c == '{' && skipQuantifier() != 0)) {
            // A quantifier after a group, class or escape, passed over above; or one the pattern
            // puts where nothing is repeated.
            if (c != '{')
                ++i;
            endRun();
            continue;
        }
        if (c == '{') {
            // A plain "{", not a quantifier.
            ++i;
            endRun();
            continue;
        }
        const std::size_t length = std::min(CharLength(c), n - i);
        if (caseless && !CaselessByAsciiRule(p.substr(i, length))) {
            i += length;
            endRun();
            skipQuantifier();
            continue;
        }
        run.append(p.substr(i, length));
        i += length;
        afterChar(length);
    }
    endRun();
    if (best.size() < kMinLiteral)
        return {};
    if (caseless && best.size() > kMaxCaselessLiteral)
        best.resize(kMaxCaselessLiteral);  // the start of a required text is required too
    return {best, caseless};
}

// Far more than the templates of all engines a search runs at once; when full, the cache starts over
// (expressions still in use stay alive through their shared pointers).
constexpr std::size_t kMaxCached = 1024;

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

class RegexCache {
public:
    std::shared_ptr<const CompiledRegex> Get(std::string_view pattern) {
        {
            std::shared_lock lock(mutex_);
            auto it = map_.find(pattern);
            if (it != map_.end())
                return it->second;
        }
        // Compile outside the lock; two threads may compile the same pattern, the first one stored wins.
        std::shared_ptr<const CompiledRegex> compiled = Build(pattern);
        std::unique_lock lock(mutex_);
        if (map_.size() >= kMaxCached)
            map_.clear();
        auto [it, inserted] = map_.try_emplace(std::string(pattern), std::move(compiled));
        return it->second;
    }

private:
    // Null when the pattern does not compile; that is cached too, so a bad template costs one attempt.
    static std::shared_ptr<const CompiledRegex> Build(std::string_view pattern) {
        pcre2_code* code = CompileCode(pattern);
        if (!code)
            return nullptr;
        std::uint32_t captures = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
        RequiredText required = RequiredLiteral(pattern);
        return std::make_shared<const CompiledRegex>(code, std::string(pattern), captures + 1,
                                                     std::move(required.text), required.caseless);
    }

    std::shared_mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const CompiledRegex>, StringHash, std::equal_to<>> map_;
};

RegexCache& Cache() {
    static RegexCache cache;
    return cache;
}

struct MatchDataFree {
    void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataFree>;

// Match blocks are reused per thread. A call takes the block out while it runs, so that a nested
// call (a callback that matches again) gets a block of its own.
thread_local MatchDataPtr tSpareMatchData;

MatchDataPtr TakeMatchData(std::uint32_t pairs) {
    MatchDataPtr md = std::move(tSpareMatchData);
    if (!md || pcre2_get_ovector_count(md.get()) < pairs)
        md.reset(pcre2_match_data_create(pairs, nullptr));
    return md;
}

// The offset of the character after the one at pos; past the end when pos is the end.
std::size_t NextCharOffset(std::string_view s, std::size_t pos) {
    if (pos >= s.size())
        return s.size() + 1;
    std::size_t next = pos + 1;
    for (int i = 0; i < 3 && next < s.size() && (static_cast<unsigned char>(s[next]) & 0xC0) == 0x80; ++i)
        ++next;
    return next;
}

// Matching runs on two paths. The quick one, which finds nearly every match of real templates,
// tries at most kQuickSpan bytes of start positions a call, giving up where a position needs more
// than kQuickMatchLimit steps: one call is bounded, and the budget is looked at between calls. The
// careful one takes over a span where the quick one gave up: the expression with a callout at
// every start position, which looks at the budget there, and PCRE2's own limits for the work one
// position may need. So the budget is never passed by more than one quick call or one position.
constexpr std::size_t kQuickSpan = 16 * 1024;
constexpr std::uint32_t kQuickMatchLimit = 1000;
// Per start position on the careful path: the match limit is PCRE2's usual one; the depth limit
// bounds the nesting of backtracking points (a lazy scan sets one a character), within reach of
// PCRE2's usual heap limit.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 250'000;

struct MatchContextFree {
    void operator()(pcre2_match_context* mc) const { pcre2_match_context_free(mc); }
};
using MatchContextPtr = std::unique_ptr<pcre2_match_context, MatchContextFree>;

int OnStartPosition(pcre2_callout_block*, void* budget) {
    return static_cast<MatchBudget*>(budget)->GoOn() ? 0 : PCRE2_ERROR_CALLOUT;
}

// The match settings of the two paths, per thread. Each call sets what varies (its span, its
// budget) before it runs, so that a nested call (a callback that matches again) may use them too.
struct MatchContexts {
    MatchContextPtr quick{pcre2_match_context_create(nullptr)};
    MatchContextPtr careful{pcre2_match_context_create(nullptr)};
    MatchContexts() {
        pcre2_set_match_limit(quick.get(), kQuickMatchLimit);
        pcre2_set_depth_limit(quick.get(), kQuickMatchLimit);
        pcre2_set_match_limit(careful.get(), kMatchLimit);
        pcre2_set_depth_limit(careful.get(), kDepthLimit);
    }
};

MatchContexts& ThreadMatchContexts() {
    thread_local MatchContexts contexts;
    return contexts;
}

// PCRE2 gave up on some start position for the work it needed.
bool IsLimit(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
           rc == PCRE2_ERROR_JIT_STACKLIMIT;
}

// The careful path over the start positions from offset to lastStart (PCRE2_UNSET: to the end).
// PCRE2_ERROR_CALLOUT when the budget ended, a limit error when one position needed too much.
int MatchCarefully(const CompiledRegex& regex, std::string_view subject, std::size_t offset,
                   PCRE2_SIZE lastStart, pcre2_match_data* md, MatchBudget& budget) {
    const pcre2_code* watched = regex.watched();
    if (!watched)
        return PCRE2_ERROR_MATCHLIMIT;  // no way to watch it: the expression counts as too costly
    pcre2_match_context* mc = ThreadMatchContexts().careful.get();
    pcre2_set_offset_limit(mc, lastStart);
    pcre2_set_callout(mc, OnStartPosition, &budget);
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int rc = pcre2_match(watched, text, subject.size(), offset, 0, md, mc);
    // The JIT's own stack is small; the interpreter keeps its frames on the heap.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(watched, text, subject.size(), offset, PCRE2_NO_JIT, md, mc);
    return rc;
}

}  // namespace

const pcre2_code* CompiledRegex::watched() const {
    std::call_once(watchedOnce_, [this] {
        // The callout goes first, after the verbs that must open a pattern; the group keeps it
        // before every alternative.
        std::size_t verbs = 0;
        while (pattern_.compare(verbs, 2, "(*") == 0) {
            const std::size_t close = pattern_.find(')', verbs);
            if (close == std::string::npos)
                break;
            verbs = close + 1;
        }
        const std::string head = pattern_.substr(0, verbs) + "(?C)";
        const std::string_view rest = std::string_view(pattern_).substr(verbs);
        watched_ = CompileCode(head + "(?:" + std::string(rest) + ")");
        if (!watched_)
            watched_ = CompileCode(head + std::string(rest));  // e.g. a \Q quoting to the end
    });
    return watched_;
}

MatchBudget::MatchBudget(const MatchLimits& limits)
    : deadline_(std::chrono::steady_clock::now() + limits.allowance), stop_(limits.stop) {}

bool MatchBudget::GoOn() {
    if (end_ != End::None)
        return false;
    if (stop_ && stop_->load(std::memory_order_relaxed))
        end_ = End::Stopped;
    else if (std::chrono::steady_clock::now() >= deadline_)
        end_ = End::RanOut;
    return end_ == End::None;
}

void MatchBudget::RunOut() {
    if (end_ == End::None)
        end_ = End::RanOut;
}

std::shared_ptr<const CompiledRegex> Compile(std::string_view pattern) {
    if (pattern.empty())
        return nullptr;
    return Cache().Get(pattern);
}

std::string CompileError(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     kCompileOptions, &error, &errorOffset, nullptr);
    if (code) {
        pcre2_code_free(code);
        return {};
    }
    PCRE2_UCHAR message[256] = {};
    if (pcre2_get_error_message(error, message, sizeof message) < 0)
        return "error " + std::to_string(error);
    // The offset counts bytes; people count characters.
    std::size_t character = 1;
    for (std::size_t i = 0; i < errorOffset && i < pattern.size(); ++i) {
        if ((static_cast<unsigned char>(pattern[i]) & 0xC0) != 0x80)
            ++character;
    }
    return std::string(reinterpret_cast<const char*>(message)) + " at character " + std::to_string(character);
}

std::string_view RegexMatch::Group(std::size_t n) const {
    if (n >= pairs_)
        return {};
    std::size_t start = ovector_[2 * n];
    std::size_t end = ovector_[2 * n + 1];
    if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start || end > subject_.size())
        return {};
    return subject_.substr(start, end - start);
}

void ForEachMatch(const CompiledRegex& regex, std::string_view subject, MatchBudget& budget,
                  const std::function<bool(const RegexMatch&)>& onMatch) {
    MatchDataPtr md = TakeMatchData(regex.pairs());
    if (!md)
        return;
    pcre2_match_context* quick = ThreadMatchContexts().quick.get();
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const std::string& literal = regex.literal();
    const auto findLiteral = [&](std::size_t from) {
        return regex.caselessLiteral() ? FindTextNoCase(subject, literal, from)
                                       : FindText(subject, literal, from);
    };
    // Where the text every match holds occurs next (npos: nowhere more); a match starting at offset
    // or later holds it at offset or later.
    std::size_t literalAt = literal.empty() ? 0 : findLiteral(0);
    std::size_t offset = 0;
    while (offset <= subject.size()) {
        if (!literal.empty() && literalAt < offset)
            literalAt = findLiteral(offset);
        if (literalAt == std::string_view::npos)
            break;
        if (!budget.GoOn())
            break;
        // The last start position of this call's span.
        const bool toEnd = subject.size() - offset <= kQuickSpan;
        const PCRE2_SIZE lastStart = toEnd ? PCRE2_UNSET : offset + kQuickSpan;
        pcre2_set_offset_limit(quick, lastStart);
        int rc = pcre2_match(regex.code(), text, subject.size(), offset, 0, md.get(), quick);
        if (IsLimit(rc)) {
            rc = MatchCarefully(regex, subject, offset, lastStart, md.get(), budget);
            if (rc == PCRE2_ERROR_CALLOUT)
                break;  // the budget has ended
            if (IsLimit(rc)) {
                budget.RunOut();
                break;
            }
        }
        if (rc == PCRE2_ERROR_NOMATCH && !toEnd) {
            offset = NextCharOffset(subject, lastStart);
            continue;
        }
        if (rc <= 0)
            break;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(md.get());
        const std::size_t start = ovector[0];
        const std::size_t end = ovector[1];
        if (!onMatch(RegexMatch(subject, ovector, static_cast<std::size_t>(rc))))
            break;
        std::size_t next = end > start ? end : NextCharOffset(subject, end);
        // \K can report a match that ends before the search started; never go backwards.
        if (next <= offset)
            next = NextCharOffset(subject, offset);
        offset = next;
    }
    tSpareMatchData = std::move(md);
}

void ForEachMatch(const CompiledRegex& regex, std::string_view subject,
                  const std::function<bool(const RegexMatch&)>& onMatch) {
    MatchBudget budget;
    ForEachMatch(regex, subject, budget, onMatch);
}

bool Test(std::string_view text, std::string_view expression) {
    if (text.empty() || expression.empty())
        return false;
    auto compiled = Compile(expression);
    if (!compiled)
        return false;
    bool found = false;
    ForEachMatch(*compiled, text, [&](const RegexMatch&) {
        found = true;
        return false;
    });
    return found;
}

std::string EscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace torvane::regex

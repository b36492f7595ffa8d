/*
 * Evaluates formulas given as text. The nested Parser cuts the text into tokens as it needs them
 * and builds a tree by operator strength; the nodes lie in one vector and link to each other by
 * index, as first operand and next sibling. Evaluate then walks the tree with values that may be
 * empty, integer, floating point or text. SetExpression comes first; Evaluate builds the tree if
 * Build has not, and keeps it for further runs. One table holds both word operators and functions.
 * Errors are thrown as ExprError, those of the parser with a position.
 */
#include "util/expr.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <limits>
#include <numbers>
#include <optional>

namespace torvane {
namespace {

bool IsAsciiDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool IsAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsHexDigit(unsigned char c) {
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(unsigned char c) {
    if (IsAsciiDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}
// Every byte from 0x80 up counts as a letter, so names in UTF-8 are read whole without being
// decoded.
bool IsIdentStart(unsigned char c) {
    return IsAsciiLetter(c) || c == '_' || c >= 0x80;
}
// Digits, "." and "@" may follow the first letter. A word operator therefore needs a blank beside
// a name or before a number: x大于3 is one single name.
bool IsIdentPart(unsigned char c) {
    return IsIdentStart(c) || IsAsciiDigit(c) || c == '.' || c == '@';
}

// Example: 0x20AC is below 0x10000 and gives three bytes, E2 82 AC. The caller has already refused
// surrogates and values above 0x10FFFF.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Keeps integers in the smallest type that holds them: 2147483647 stays 32-bit, 2147483648 becomes
// 64-bit.
ExprValue MakeInt(std::int64_t v) {
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
        return static_cast<std::int32_t>(v);
    return v;
}

// Reads a number token: "$" and hexadecimal digits; decimal digits (more than 9 characters give a
// 64-bit integer); with "." or "e" floating point. Anything else gives the empty value.
ExprValue ReadNumberToken(std::string_view t) {
    if (t.empty())
        return {};
    if (t[0] == '$') {
        std::string_view hex = t.substr(1);
        // Sixteen digits fill 64 bits exactly, so the loop below cannot overflow. Values past the
        // signed range are refused after it: $FF gives 255, and sixteen F digits give the empty
        // value.
        if (hex.empty() || hex.size() > 16)
            return {};
        std::uint64_t v = 0;
        for (unsigned char c : hex) {
            if (!IsHexDigit(c))
                return {};
            v = v * 16 + static_cast<std::uint64_t>(HexValue(c));
        }
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return {};
        return MakeInt(static_cast<std::int64_t>(v));
    }
    const char* first = t.data();
    const char* last = t.data() + t.size();
    if (t.find_first_of("#$") != std::string_view::npos)
        return {};
    // The whole token must be used up. For 1.2.3 from_chars stops after 1.2, and the result is the
    // empty value.
    if (t.find_first_of(".eE") != std::string_view::npos) {
        double d = 0;
        auto [ptr, ec] = std::from_chars(first, last, d);
        if (ec != std::errc() || ptr != last)
            return {};
        return d;
    }
    // Nine digits reach at most 999999999, which fits 32 bits; ten may not. A number beyond 64
    // bits gives the empty value here and does not become floating point.
    if (t.size() > 9) {
        std::int64_t v = 0;
        auto [ptr, ec] = std::from_chars(first, last, v);
        if (ec != std::errc() || ptr != last)
            return {};
        return v;
    }
    std::int32_t v = 0;
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || ptr != last)
        return {};
    return v;
}

// ---- numbers -------------------------------------------------------------------------------------

struct Num {
    // isFloat tells which of the two numbers counts; the other one stays 0. Integers beyond 2^53
    // may be rounded by AsDouble, which is why the arithmetic below stays with i as long as it
    // can.
    bool isFloat = false;
    std::int64_t i = 0;
    double f = 0;
    double AsDouble() const { return isFloat ? f : static_cast<double>(i); }
};

Num IntNum(std::int64_t v) {
    return Num{false, v, 0};
}
Num FloatNum(double v) {
    return Num{true, 0, v};
}

ExprValue FromNum(const Num& n) {
    return n.isFloat ? ExprValue(n.f) : MakeInt(n.i);
}

// A text that reads as a number: optional blanks, an optional sign, digits with an optional "." and
// exponent.
std::optional<Num> TextToNum(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars would also accept "inf", "nan" and a minus sign of its own, so "-inf" and "--5"
    // are turned away here.
    if (s.empty() || !(IsAsciiDigit(static_cast<unsigned char>(s.front())) || s.front() == '.'))
        return std::nullopt;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // Digits too many for 64 bits fall through to floating point. The digits were read without
    // their sign, so v is never negative and -v cannot overflow.
    if (s.find_first_not_of("0123456789") == std::string_view::npos) {
        std::int64_t v = 0;
        auto [ptr, ec] = std::from_chars(first, last, v);
        if (ec == std::errc() && ptr == last)
            return IntNum(negative ? -v : v);
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(first, last, d);
    if (ec != std::errc() || ptr != last)
        return std::nullopt;
    return FloatNum(negative ? -d : d);
}

// Shortens a text for an error message. When byte 40 lies inside a UTF-8 character, the cut moves
// back to that character's first byte, so no half character is shown.
std::string Quoted(const std::string& s) {
    constexpr std::size_t kShown = 40;
    if (s.size() <= kShown)
        return "'" + s + "'";
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    return "'" + s.substr(0, cut) + "...'";
}

// The case numbers follow the order of the alternatives in ExprValue, so a change there must be
// repeated here and in ExprValueToText. The empty value counts as 0, and a text must read as a
// number: ' 12 ' gives 12, 'abc' throws.
Num ToNum(const ExprValue& v) {
    switch (v.index()) {
        case 0:
            return IntNum(0);
        case 1:
            return IntNum(std::get<std::int32_t>(v));
        case 2:
            return IntNum(std::get<std::int64_t>(v));
        case 3:
            return FloatNum(std::get<double>(v));
        default: {
            const std::string& s = std::get<std::string>(v);
            if (auto n = TextToNum(s))
                return *n;
            throw ExprError("the text " + Quoted(s) + " is not a number");
        }
    }
}

bool IsText(const ExprValue& v) {
    return std::holds_alternative<std::string>(v);
}
bool IsEmpty(const ExprValue& v) {
    return std::holds_alternative<std::monostate>(v);
}

// The empty value and the text '0' are false; a text that is not a number throws instead of
// counting as true.
bool Truth(const ExprValue& v) {
    Num n = ToNum(v);
    return n.isFloat ? n.f != 0 : n.i != 0;
}

std::int64_t ToInteger(const Num& n) {
    if (!n.isFloat)
        return n.i;
    // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. The range test below is written as a
    // negation so that NaN, for which every comparison is false, is refused too.
    double t = std::trunc(n.f);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
        throw ExprError("the value " + ExprValueToText(n.f) + " is out of the integer range");
    return static_cast<std::int64_t>(t);
}

// Two integers stay exact as long as the sum fits 64 bits; past that the sum is taken again in
// floating point instead of wrapping around. 9223372036854775807 + 1 prints as
// 9.22337203685478e+18. NumSub and NumMul follow the same rule.
Num NumAdd(const Num& a, const Num& b) {
    if (a.isFloat || b.isFloat)
        return FloatNum(a.AsDouble() + b.AsDouble());
    std::int64_t r;
    if (__builtin_add_overflow(a.i, b.i, &r))
        return FloatNum(a.AsDouble() + b.AsDouble());
    return IntNum(r);
}

Num NumSub(const Num& a, const Num& b) {
    if (a.isFloat || b.isFloat)
        return FloatNum(a.AsDouble() - b.AsDouble());
    std::int64_t r;
    if (__builtin_sub_overflow(a.i, b.i, &r))
        return FloatNum(a.AsDouble() - b.AsDouble());
    return IntNum(r);
}

Num NumMul(const Num& a, const Num& b) {
    if (a.isFloat || b.isFloat)
        return FloatNum(a.AsDouble() * b.AsDouble());
    std::int64_t r;
    if (__builtin_mul_overflow(a.i, b.i, &r))
        return FloatNum(a.AsDouble() * b.AsDouble());
    return IntNum(r);
}

// The result is floating point even for two integers: 7 / 2 gives 3.5, and 6 / 3 gives a double
// that prints as "2".
Num NumFDiv(const Num& a, const Num& b) {
    double divisor = b.AsDouble();
    if (divisor == 0)
        throw ExprError("division by zero");
    return FloatNum(a.AsDouble() / divisor);
}

Num NumIDiv(const Num& a, const Num& b) {
    std::int64_t x = ToInteger(a);
    std::int64_t y = ToInteger(b);
    if (y == 0)
        throw ExprError("integer division by zero");
    // The one quotient that does not fit: 2^63 is one above the largest 64-bit integer, and the
    // plain division would be undefined.
    if (x == std::numeric_limits<std::int64_t>::min() && y == -1)
        return FloatNum(-static_cast<double>(x));
    return IntNum(x / y);
}

// The remainder takes the sign of the left operand: -7 % 3 gives -1.
Num NumMod(const Num& a, const Num& b) {
    std::int64_t x = ToInteger(a);
    std::int64_t y = ToInteger(b);
    if (y == 0)
        throw ExprError("remainder of a division by zero");
    // Any integer divides by -1 without remainder. Answering here avoids the smallest integer %
    // -1, which is undefined in C++.
    if (y == -1)
        return IntNum(0);
    return IntNum(x % y);
}

Num NumNeg(const Num& a) {
    if (a.isFloat)
        return FloatNum(-a.f);
    // The smallest integer has no positive counterpart in 64 bits, so its negation becomes
    // floating point. NumAbs relies on this as well.
    if (a.i == std::numeric_limits<std::int64_t>::min())
        return FloatNum(-static_cast<double>(a.i));
    return IntNum(-a.i);
}

Num NumAbs(const Num& a) {
    if (a.isFloat)
        return FloatNum(std::fabs(a.f));
    return a.i < 0 ? NumNeg(a) : a;
}

// The limit counts bytes. It is tested after each join, so a long chain stops at the first step
// that passes it.
void CheckLength(const std::string& s) {
    if (s.size() > TExprParser::kMaxTextLength)
        throw ExprError("text result too long");
}

// Sum: two texts (or a text and the empty value) are joined; otherwise the operands add as numbers.
ExprValue ValueAdd(const ExprValue& a, const ExprValue& b) {
    // '1' + '2' joins to '12', while '1' + 2 adds to 3 and 'a' + 2 throws, because a number beside
    // a text asks for addition. Two empty values add to 0.
    bool aText = IsText(a), bText = IsText(b);
    if ((aText && (bText || IsEmpty(b))) || (bText && IsEmpty(a))) {
        std::string r = ExprValueToText(a) + ExprValueToText(b);
        CheckLength(r);
        return r;
    }
    return FromNum(NumAdd(ToNum(a), ToNum(b)));
}

// -1, 0 or 1; nullopt when the operands are unordered (NaN).
std::optional<int> Compare(const ExprValue& a, const ExprValue& b) {
    auto textCompare = [](const std::string& x, const std::string& y) {
        int c = x.compare(y);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    // Two texts compare byte by byte. A text beside a number compares as a number if it reads as
    // one, so '10' is greater than 9. Otherwise both compare as text, and 'abc' against 9 is 'abc'
    // against '9'. The empty value is an empty text beside a text and 0 beside a number.
    bool aText = IsText(a), bText = IsText(b);
    if (aText && bText)
        return textCompare(std::get<std::string>(a), std::get<std::string>(b));
    if (IsEmpty(a) && IsEmpty(b))
        return 0;
    if (aText || bText) {
        const ExprValue& text = aText ? a : b;
        const ExprValue& other = aText ? b : a;
        if (IsEmpty(other))
            return textCompare(ExprValueToText(a), ExprValueToText(b));
        if (!TextToNum(std::get<std::string>(text)))
            return textCompare(ExprValueToText(a), ExprValueToText(b));
    }
    Num x = ToNum(a), y = ToNum(b);
    // Integers are compared as such, since large neighbours could become equal as doubles.
    if (!x.isFloat && !y.isFloat)
        return x.i < y.i ? -1 : (x.i > y.i ? 1 : 0);
    double dx = x.AsDouble(), dy = y.AsDouble();
    if (std::isnan(dx) || std::isnan(dy))
        return std::nullopt;
    return dx < dy ? -1 : (dx > dy ? 1 : 0);
}

std::string NowText() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf, n);
}

// The higher number binds tighter: in 1 + 2 * 3 the product is formed first. And and Or share one
// strength, so they group from the left, and 1 or 0 and 0 is (1 or 0) and 0. Prefix operators do
// not pass through here; ParseUnary binds them tighter than any of these.
int Strength(TExprOp op) {
    switch (op) {
        case TExprOp::Mul:
        case TExprOp::FDiv:
        case TExprOp::IDiv:
        case TExprOp::Mod:
            return 200;
        case TExprOp::Add:
        case TExprOp::Sub:
        case TExprOp::StrCat:
            return 100;
        case TExprOp::Gt:
        case TExprOp::Lt:
        case TExprOp::Eq:
        case TExprOp::Ge:
        case TExprOp::Le:
        case TExprOp::Ne:
            return 80;
        case TExprOp::And:
        case TExprOp::Or:
            return 70;
        case TExprOp::Pair:
            return 60;
        case TExprOp::Assign:
            return 50;
        case TExprOp::Comma:
            return 40;
        case TExprOp::IfThen:
            return 20;
        default:
            return 300;
    }
}

bool IsPrefix(TExprOp op) {
    return op == TExprOp::Neg || op == TExprOp::Abs || op == TExprOp::Not || op == TExprOp::IsNull;
}

// Operators whose chains fold into one node with any number of operands.
bool Folds(TExprOp op) {
    // A folded chain keeps the tree flat, so a sum of a thousand terms does not run into the depth
    // limit. Division and remainder are not folded, and each further one in a chain adds a level.
    return op == TExprOp::Add || op == TExprOp::Sub || op == TExprOp::Mul || op == TExprOp::StrCat ||
           op == TExprOp::And || op == TExprOp::Or || op == TExprOp::Comma;
}

TExprOp BinarySymbol(std::string_view s) {
    static const std::pair<std::string_view, TExprOp> kTable[] = {
        {"*", TExprOp::Mul},     {"/", TExprOp::FDiv},   {"\\", TExprOp::IDiv},   {"%", TExprOp::Mod},
        {"+", TExprOp::Add},     {"-", TExprOp::Sub},    {"||", TExprOp::StrCat}, {">", TExprOp::Gt},
        {"<", TExprOp::Lt},      {"=", TExprOp::Eq},     {"==", TExprOp::Eq},     {">=", TExprOp::Ge},
        {"<=", TExprOp::Le},     {"!=", TExprOp::Ne},    {"<>", TExprOp::Ne},     {":", TExprOp::Pair},
        {":=", TExprOp::Assign}, {"?", TExprOp::IfThen},
    };
    for (const auto& [sym, op] : kTable)
        if (sym == s)
            return op;
    // "!" and "::" end up here: both are operator tokens, but neither stands between two operands.
    return TExprOp::None;
}

TExprOp PrefixSymbol(std::string_view s) {
    if (s == "-")
        return TExprOp::Neg;
    // A leading plus takes the absolute value, so +-5 gives 5.
    if (s == "+")
        return TExprOp::Abs;
    if (s == "!")
        return TExprOp::Not;
    return TExprOp::None;
}

const char* FunctionName(TExprFunc f) {
    switch (f) {
        case TExprFunc::Now:
            return "now";
        case TExprFunc::Tick:
            return "tick";
        case TExprFunc::If:
            return "if";
        case TExprFunc::Case:
            return "case";
        case TExprFunc::Int:
            return "int";
        case TExprFunc::Frac:
            return "frac";
        case TExprFunc::Str:
            return "str";
        case TExprFunc::Pi:
            return "pi";
        default:
            return "?";
    }
}

}  // namespace

std::string ExprValueToText(const ExprValue& value) {
    switch (value.index()) {
        case 0:
            return {};
        case 1:
            return std::to_string(std::get<std::int32_t>(value));
        case 2:
            return std::to_string(std::get<std::int64_t>(value));
        case 3: {
            double d = std::get<double>(value);
            if (d == 0)
                return "0";  // also -0
            char buf[64];
            // Fifteen significant digits hide the rounding of binary fractions: 0.1 + 0.2 prints
            // as 0.3. Very large and very small values come out with an exponent, 1e20 as 1e+20.
            auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
            if (ec != std::errc())
                return {};
            return std::string(buf, ptr);
        }
        default:
            return std::get<std::string>(value);
    }
}

// ---- identifier table ----------------------------------------------------------------------------

std::string TIdenHash::Key(std::string_view name) {
    // Only ASCII letters are folded; bytes of other characters stay as they are. The names of
    // variables go through the same function, so Total and TOTAL are one variable.
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}

void TIdenHash::AddOperator(std::string_view name, TExprOp op) {
    // Sets just its own half of the entry. A word may thus be an operator and a function at once,
    // as IfThen is.
    map_[Key(name)].op = op;
}

void TIdenHash::AddFunction(std::string_view name, TExprFunc func) {
    map_[Key(name)].func = func;
}

const TIdenHash::Entry* TIdenHash::Find(std::string_view name) const {
    auto it = map_.find(Key(name));
    return it == map_.end() ? nullptr : &it->second;
}

// ---- tokens and tree -----------------------------------------------------------------------------

enum class TokKind { Number, Text, Ident, Op, LParen, RParen, Comma, Semicolon, LBracket, RBracket, End };

struct TExprParser::Token {
    // pos and len are byte offsets into the expression and feed the error messages. The End token
    // lies at the length of the text.
    TokKind kind = TokKind::End;
    std::size_t pos = 0;
    std::size_t len = 0;
    std::string text;  // symbol of an operator, name of an identifier
    ExprValue value;   // number or text constant
};

class TExprParser::Parser {
public:
    // Holds references to the owner and its text, so it must not outlive the Build call that
    // creates it, and the text must not change meanwhile.
    explicit Parser(TExprParser& owner) : p_(owner), s_(owner.text_) {}

    void Run() {
        // A text of only blanks and comments is valid; it has no root and evaluates to the empty
        // value.
        if (Peek().kind == TokKind::End) {  // no token at all
            p_.root_ = -1;
            return;
        }
        int root = ParseExpr(0, false, 0);
        // ParseExpr also stops at a closing bracket, so the surplus one in "1)" is found here.
        const Token& t = Peek();
        if (t.kind != TokKind::End)
            Unexpected(t);
        p_.root_ = root;
    }

private:
    // ---- tokenizer ----

    // Reads the next token (or End) into tokens_. Tokens are read as the parser asks for them, so
    // that a text which fails early is not read to its end.
    void ReadToken() {
        // i is a reference, so the scan position moves on with it. The loop skips blanks and
        // comments until exactly one token has been added.
        std::size_t& i = scan_;
        std::size_t n = s_.size();
        const std::size_t count = tokens_.size();
        while (i < n && tokens_.size() == count) {
            unsigned char c = static_cast<unsigned char>(s_[i]);
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++i;
            } else if (c == '/' && i + 1 < n && s_[i + 1] == '*') {
                // A comment that is never closed runs to the end of the text and is no error. The
                // comment forms are tested before ReadSymbol could take "/" as a division.
                std::size_t e = s_.find("*/", i + 2);
                i = e == std::string::npos ? n : e + 2;
            } else if (c == '/' && i + 1 < n && s_[i + 1] == '/') {
                std::size_t e = s_.find('\n', i + 2);
                i = e == std::string::npos ? n : e + 1;
            } else if (c == '{') {
                std::size_t e = s_.find('}', i + 1);
                i = e == std::string::npos ? n : e + 1;
            } else if (IsAsciiDigit(c) || c == '.' || c == '$') {
                i = ReadNumber(i);
            } else if (c == '\'' || c == '"' ||
                       (c == '#' && i + 1 < n &&
                        (IsAsciiDigit(static_cast<unsigned char>(s_[i + 1])) || s_[i + 1] == '$'))) {
                i = ReadText(i);
            } else if (IsIdentStart(c)) {
                std::size_t start = i;
                while (i < n && IsIdentPart(static_cast<unsigned char>(s_[i])))
                    ++i;
                // Words such as mod or if are not sorted out here. The parser looks them up,
                // because their meaning depends on where they stand.
                tokens_.push_back(Token{TokKind::Ident, start, i - start, s_.substr(start, i - start), {}});
            } else {
                i = ReadSymbol(i);
            }
        }
        if (tokens_.size() == count)
            tokens_.push_back(Token{TokKind::End, n, 0, {}, {}});
    }

    // Takes in more than a valid number may hold, including "#", "$" and further dots, so that a
    // misspelt number stays one token. ReadNumberToken then judges it as a whole, and 12#3 becomes
    // the empty value instead of 12 followed by something else.
    std::size_t ReadNumber(std::size_t i) {
        std::size_t start = i, n = s_.size();
        if (s_[i] == '$') {
            ++i;
            while (i < n) {
                unsigned char c = static_cast<unsigned char>(s_[i]);
                if (!(IsHexDigit(c) || c == '#' || c == '$' || c == '.'))
                    break;
                ++i;
            }
        } else {
            while (i < n) {
                unsigned char c = static_cast<unsigned char>(s_[i]);
                if (IsAsciiDigit(c) || c == '#' || c == '$' || c == '.') {
                    ++i;
                } else if (c == 'e' || c == 'E') {
                    ++i;
                    // A sign belongs to the number only when a digit follows: 1e+5 is one token,
                    // but in 2e+x the plus remains an operator.
                    if (i + 1 < n && (s_[i] == '-' || s_[i] == '+') &&
                        IsAsciiDigit(static_cast<unsigned char>(s_[i + 1])))
                        ++i;
                } else {
                    break;
                }
            }
        }
        std::string_view tok(s_.data() + start, i - start);
        tokens_.push_back(Token{TokKind::Number, start, i - start, std::string(tok), ReadNumberToken(tok)});
        return i;
    }

    // Quoted pieces ('...' or "...", a doubled quote standing for one) and character codes (#13,
    // #$0D), written next to each other, make one text.
    std::size_t ReadText(std::size_t i) {
        // 'it''s' gives it's, and 'a'#13#10'b' gives one text of four characters. Pieces must
        // touch: a blank between them ends the text, and the next piece is then reported as
        // lacking an operator before it.
        std::size_t start = i, n = s_.size();
        std::string out;
        while (i < n) {
            char c = s_[i];
            if (c == '\'' || c == '"') {
                std::size_t open = i++;
                while (true) {
                    if (i >= n)
                        p_.Fail("text without closing quote", open);
                    if (s_[i] == c) {
                        if (i + 1 < n && s_[i + 1] == c) {
                            out += c;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    out += s_[i++];
                }
            } else if (c == '#' && i + 1 < n &&
                       (IsAsciiDigit(static_cast<unsigned char>(s_[i + 1])) || s_[i + 1] == '$')) {
                std::size_t hash = i++;
                bool hex = s_[i] == '$';
                if (hex)
                    ++i;
                std::uint32_t code = 0;
                std::size_t digits = 0;
                while (i < n) {
                    unsigned char d = static_cast<unsigned char>(s_[i]);
                    if (hex ? !IsHexDigit(d) : !IsAsciiDigit(d))
                        break;
                    // Once past the largest code point the value stops growing, so any number of
                    // digits is read without overflow and the test below still refuses it.
                    if (code <= 0x10FFFF)
                        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(HexValue(d));
                    ++digits;
                    ++i;
                }
                if (digits == 0)
                    p_.Fail("character code without digits", hash);
                // Surrogates, D800 to DFFF, are not characters of their own and have no valid
                // UTF-8 form.
                if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    p_.Fail("invalid character code", hash);
                AppendUtf8(out, code);
            } else {
                break;
            }
        }
        tokens_.push_back(
            Token{TokKind::Text, start, i - start, s_.substr(start, i - start), std::move(out)});
        return i;
    }

    std::size_t ReadSymbol(std::size_t i) {
        // Pairs are tried first, as ">=" would otherwise be read as ">" and "=".
        static const char* const kPairs[] = {"!=", ":=", "<=", "==", ">=", "<>", "::", "||"};
        std::size_t n = s_.size();
        if (i + 1 < n) {
            for (const char* pair : kPairs) {
                if (s_[i] == pair[0] && s_[i + 1] == pair[1]) {
                    tokens_.push_back(Token{TokKind::Op, i, 2, pair, {}});
                    return i + 2;
                }
            }
        }
        char c = s_[i];
        TokKind kind;
        switch (c) {
            case '(':
                kind = TokKind::LParen;
                break;
            case ')':
                kind = TokKind::RParen;
                break;
            case ',':
                kind = TokKind::Comma;
                break;
            case ';':
                kind = TokKind::Semicolon;
                break;
            case '[':
                kind = TokKind::LBracket;
                break;
            case ']':
                kind = TokKind::RBracket;
                break;
            case '!':
            case '%':
            case '*':
            case '+':
            case '-':
            case '/':
            case ':':
            case '<':
            case '=':
            case '>':
            case '?':
            case '\\':
                kind = TokKind::Op;
                break;
            default: {
                unsigned char u = static_cast<unsigned char>(c);
                // A control character would not show in the message, so its number is given
                // instead.
                if (u < 0x20 || u == 0x7F)
                    p_.Fail("unexpected control character " + std::to_string(u), i);
                p_.Fail(std::string("unexpected character '") + c + "'", i);
            }
        }
        tokens_.push_back(Token{kind, i, 1, std::string(1, c), {}});
        return i + 1;
    }

    // ---- parser ----

    // References stay valid: tokens_ is a deque that only grows at its end.
    const Token& Peek() {
        while (next_ >= tokens_.size())
            ReadToken();
        return tokens_[next_];
    }
    const Token& Take() {
        // The End token is not passed over, so repeated calls keep returning it and nothing reads
        // beyond it.
        const Token& t = Peek();
        if (t.kind != TokKind::End)
            ++next_;
        return t;
    }

    [[noreturn]] void Unexpected(const Token& t) {
        switch (t.kind) {
            case TokKind::End:
                p_.Fail("unexpected end of the expression", t.pos);
            case TokKind::LBracket:
            case TokKind::RBracket:
            case TokKind::Semicolon:
                p_.Fail("'" + t.text + "' is not supported", t.pos);
            case TokKind::Op:
                if (t.text == "::")
                    p_.Fail("'::' is not supported", t.pos);
                [[fallthrough]];
            default:
                p_.Fail("unexpected '" + t.text + "'", t.pos);
        }
    }

    void CheckDepth(int depth, std::size_t pos) {
        if (depth > kMaxDepth)
            p_.Fail("expression nested too deeply", pos);
    }

    int NewNode(TExprNodeKind kind, TExprOp op, const Token& t) {
        // Callers get an index and not a reference, because adding a node may move the whole
        // vector. depths_ and lastOperands_ grow in step with nodes_, so one index serves all
        // three.
        int index = p_.NewNode();
        TExprNode& node = p_.nodes_[static_cast<std::size_t>(index)];
        node.kind = kind;
        node.op = op;
        node.pos = t.pos;
        node.len = t.len;
        node.text = t.text;
        depths_.push_back(1);
        lastOperands_.push_back(-1);
        return index;
    }

    TExprNode& Node(int index) { return p_.nodes_[static_cast<std::size_t>(index)]; }

    void SetDepth(int index, int depth, std::size_t pos) {
        // Limits the height of the finished tree, and with it the recursion of EvalNode.
        // CheckDepth on the parser's own depth limits the recursion while parsing; both are
        // needed, since a chain of divisions grows the tree without deepening the calls. The
        // stored height is only ever raised.
        CheckDepth(depth, pos);
        int& d = depths_[static_cast<std::size_t>(index)];
        if (depth > d)
            d = depth;
    }
    int DepthOf(int index) const { return depths_[static_cast<std::size_t>(index)]; }

    // The binary operator that token t stands for, or None when t ends the expression here.
    TExprOp BinaryOf(const Token& t, bool inArgs) {
        switch (t.kind) {
            case TokKind::Op: {
                TExprOp op = BinarySymbol(t.text);
                if (op == TExprOp::None)
                    Unexpected(t);
                return op;
            }
            case TokKind::Ident: {
                // Between two operands a name must be a word operator such as mod. A plain name, a
                // function or a prefix word there means that an operator was left out, as in "a
                // b".
                const TIdenHash::Entry* e = p_.idens_.Find(t.text);
                if (!e || e->op == TExprOp::None || IsPrefix(e->op))
                    p_.Fail("operator expected before '" + t.text + "'", t.pos);
                return e->op;
            }
            case TokKind::Comma:
                // Returning None for the comma ends the argument; ParseArguments then takes the
                // comma itself.
                return inArgs ? TExprOp::None : TExprOp::Comma;
            case TokKind::RParen:
            case TokKind::End:
                return TExprOp::None;
            case TokKind::Number:
            case TokKind::Text:
            case TokKind::LParen:
                p_.Fail("operator expected before '" + t.text + "'", t.pos);
            default:
                Unexpected(t);
        }
    }

    // Operators of at least minStrength, from the left. Inside the brackets of a function call ","
    // ends an argument instead of being an operator.
    int ParseExpr(int minStrength, bool inArgs, int depth) {
        // Precedence climbing: reads one operand, then takes operators as long as they are at
        // least minStrength strong. A weaker one is left for the caller. In 2 * 3 + 4 the call for
        // the right side of "*" stops at "+", and the outer loop makes the product the left side
        // of the sum.
        CheckDepth(depth, Peek().pos);
        int left = ParseUnary(depth + 1);
        while (true) {
            const Token& t = Peek();
            TExprOp op = BinaryOf(t, inArgs);
            if (op == TExprOp::None)
                break;
            int strength = Strength(op);
            if (strength < minStrength)
                break;
            const Token& opToken = Take();
            // Asking for one more than the operator's own strength groups equals from the left: in
            // 10 - 4 - 3 the right side is just 4, so the result is 3 and not 9.
            int right = ParseExpr(strength + 1, inArgs, depth + 1);
            // Fetched only after the right side is parsed, since that adds nodes and may move
            // them. NewNode below can do the same, so l is not used after it.
            TExprNode& l = Node(left);
            if (Folds(op) && l.kind == TExprNodeKind::Operator && l.op == op) {
                // Appends the operand to the existing chain: 10 - 4 - 3 becomes one node with
                // three operands. lastOperands_ spares a walk along the chain for each new one.
                int& last = lastOperands_[static_cast<std::size_t>(left)];
                Node(last).nextSibling = right;
                last = right;
                SetDepth(left, DepthOf(right) + 1, opToken.pos);
            } else {
                int node = NewNode(TExprNodeKind::Operator, op, opToken);
                Node(node).firstOperand = left;
                // The sibling link lies in the operand itself, so a node can be the operand of one
                // parent only.
                Node(left).nextSibling = right;
                lastOperands_[static_cast<std::size_t>(node)] = right;
                SetDepth(node, std::max(DepthOf(left), DepthOf(right)) + 1, opToken.pos);
                left = node;
            }
        }
        return left;
    }

    int ParseUnary(int depth) {
        const Token& t = Peek();
        CheckDepth(depth, t.pos);
        // A prefix applies to the next operand alone: -2 * 3 is (-2) * 3, and not a = b is (not a)
        // = b. Prefixes may be stacked, and --5 gives 5.
        TExprOp op = TExprOp::None;
        if (t.kind == TokKind::Op) {
            op = PrefixSymbol(t.text);
        } else if (t.kind == TokKind::Ident) {
            const TIdenHash::Entry* e = p_.idens_.Find(t.text);
            if (e && IsPrefix(e->op))
                op = e->op;
        }
        if (op == TExprOp::None)
            return ParsePrimary(depth);
        const Token& opToken = Take();
        int operand = ParseUnary(depth + 1);
        int node = NewNode(TExprNodeKind::Operator, op, opToken);
        Node(node).firstOperand = operand;
        SetDepth(node, DepthOf(operand) + 1, opToken.pos);
        return node;
    }

    int ParsePrimary(int depth) {
        const Token& t = Take();
        switch (t.kind) {
            case TokKind::Number:
            case TokKind::Text: {
                int node = NewNode(TExprNodeKind::Operand, TExprOp::None, t);
                Node(node).value = t.value;
                return node;
            }
            case TokKind::Ident: {
                const TIdenHash::Entry* e = p_.idens_.Find(t.text);
                // A word that is only an operator cannot stand for an operand. ifthen may, because
                // it is a function as well.
                if (e && e->op != TExprOp::None && e->func == TExprFunc::None)
                    p_.Fail("operand expected before '" + t.text + "'", t.pos);
                int node = NewNode(TExprNodeKind::Identifier, TExprOp::None, t);
                // A name with a bracket after it is marked as a call. Evaluation needs the mark,
                // since pi() never looks at a variable named pi, while pi does.
                if (Peek().kind == TokKind::LParen) {
                    Take();
                    Node(node).call = true;
                    ParseArguments(node, depth + 1);
                }
                return node;
            }
            case TokKind::LParen: {
                if (Peek().kind == TokKind::RParen)
                    p_.Fail("empty brackets", t.pos);
                // Within plain brackets the comma is an operator again, even inside a call: f((1,
                // 2)) has one argument, whose value is 2.
                int inner = ParseExpr(0, false, depth + 1);
                const Token& close = Take();
                if (close.kind != TokKind::RParen)
                    p_.Fail("')' expected", close.pos);
                return inner;
            }
            default:
                if (t.kind == TokKind::End)
                    p_.Fail("operand expected at the end of the expression", t.pos);
                if (t.kind == TokKind::Op || t.kind == TokKind::Comma || t.kind == TokKind::RParen) {
                    if (t.text == "::")
                        Unexpected(t);
                    p_.Fail("operand expected before '" + t.text + "'", t.pos);
                }
                Unexpected(t);
        }
    }

    void ParseArguments(int call, int depth) {
        // "()" gives a call without operands. After a comma an argument must follow, so f(1,)
        // fails in ParsePrimary.
        if (Peek().kind == TokKind::RParen) {
            Take();
            return;
        }
        int last = -1;
        int deepest = 0;
        while (true) {
            int arg = ParseExpr(0, true, depth);
            if (last < 0)
                Node(call).firstOperand = arg;
            else
                Node(last).nextSibling = arg;
            last = arg;
            deepest = std::max(deepest, DepthOf(arg));
            const Token& t = Take();
            if (t.kind == TokKind::RParen)
                break;
            if (t.kind != TokKind::Comma)
                p_.Fail("',' or ')' expected", t.pos);
        }
        // The call stands one level above its deepest argument.
        SetDepth(call, deepest + 1, Node(call).pos);
    }

    TExprParser& p_;
    const std::string& s_;
    std::deque<Token> tokens_;
    std::size_t next_ = 0;
    std::size_t scan_ = 0;           // position of the tokenizer in s_
    std::vector<int> depths_;        // height of the subtree of each node
    std::vector<int> lastOperands_;  // last operand of each operator node, for folding
};

// ---- TExprParser ---------------------------------------------------------------------------------

TExprParser::TExprParser() {
    struct OpWord {
        const char* name;
        TExprOp op;
    };
    static const OpWord kOperators[] = {
        {"Minus", TExprOp::Neg},     {"Plus", TExprOp::Abs},      {"Not", TExprOp::Not},
        {"IsNull", TExprOp::IsNull}, {"Mul", TExprOp::Mul},       {"FDiv", TExprOp::FDiv},
        {"Div", TExprOp::IDiv},      {"Mod", TExprOp::Mod},       {"Add", TExprOp::Add},
        {"Sub", TExprOp::Sub},       {"StrCat", TExprOp::StrCat}, {"大于", TExprOp::Gt},
        {"小于", TExprOp::Lt},       {"等于", TExprOp::Eq},       {"大于等于", TExprOp::Ge},
        {"小于等于", TExprOp::Le},   {"不等于", TExprOp::Ne},     {"And", TExprOp::And},
        {"Or", TExprOp::Or},         {"Assign", TExprOp::Assign}, {"IfThen", TExprOp::IfThen},
    };
    // Both tables are entered through Key(), so the words match in any mix of upper and lower
    // case.
    for (const OpWord& w : kOperators)
        idens_.AddOperator(w.name, w.op);
    struct FuncWord {
        const char* name;
        TExprFunc func;
    };
    static const FuncWord kFunctions[] = {
        {"now", TExprFunc::Now},   {"tick", TExprFunc::Tick}, {"if", TExprFunc::If},
        {"ifthen", TExprFunc::If}, {"case", TExprFunc::Case}, {"switch", TExprFunc::Case},
        {"int", TExprFunc::Int},   {"frac", TExprFunc::Frac}, {"str", TExprFunc::Str},
        {"pi", TExprFunc::Pi},
    };
    for (const FuncWord& f : kFunctions)
        idens_.AddFunction(f.name, f.func);
}

// Drops the old tree along with the old text, so that Evaluate cannot run the tree of an earlier
// expression.
void TExprParser::SetExpression(std::string_view text) {
    text_.assign(text);
    nodes_.clear();
    root_ = -1;
    built_ = false;
}

// The capacity runs 0, 20, 40, 60, 100, 160. Growing moves the nodes, so an index stays valid but
// a reference does not.
int TExprParser::NewNode() {
    // Grown in steps of 20 nodes, and by half its size once it is large.
    if (nodes_.size() == nodes_.capacity())
        nodes_.reserve(
            std::max<std::size_t>(nodes_.capacity() + 20, (nodes_.capacity() * 3 / 2 + 19) / 20 * 20));
    nodes_.emplace_back();
    return static_cast<int>(nodes_.size() - 1);
}

// Turns the offset, which counts from 0, into a position that counts from 1. It counts bytes, so a
// Chinese character before the error usually adds three.
void TExprParser::Fail(const std::string& message, std::size_t pos) const {
    throw ExprError(message + " (at position " + std::to_string(pos + 1) + ")");
}

void TExprParser::Build() {
    nodes_.clear();
    root_ = -1;
    built_ = false;
    Parser(*this).Run();
    // Set last: when the parser throws, built_ stays false, and the next Evaluate parses again and
    // reports the same error instead of using half a tree.
    built_ = true;
}

ExprValue TExprParser::Evaluate() {
    if (!built_)
        Build();
    // Variables live for one evaluation only, so running the same tree again starts without the
    // values of the last run.
    variables_.clear();
    if (root_ < 0)
        return {};
    return EvalNode(root_, 0);
}

ExprValue TExprParser::EvalNode(int index, int depth) {
    if (depth > kMaxDepth + 8)
        throw ExprError("expression nested too deeply");
    // The reference holds through the recursion below, because evaluation adds no nodes.
    const TExprNode& node = nodes_[static_cast<std::size_t>(index)];
    if (node.kind == TExprNodeKind::Operand)
        return node.value;
    if (node.kind == TExprNodeKind::Identifier)
        return EvalIdentifier(node, depth);

    const int first = node.firstOperand;
    // Negative for a prefix operator, which has a single operand. The loops below end at the first
    // negative index.
    const int second = nodes_[static_cast<std::size_t>(first)].nextSibling;
    auto next = [this](int i) { return nodes_[static_cast<std::size_t>(i)].nextSibling; };
    auto eval = [this, depth](int i) { return EvalNode(i, depth + 1); };

    switch (node.op) {
        case TExprOp::Neg:
            return FromNum(NumNeg(ToNum(eval(first))));
        case TExprOp::Abs:
            return FromNum(NumAbs(ToNum(eval(first))));
        case TExprOp::Not:
            return std::int32_t{Truth(eval(first)) ? 0 : 1};
        case TExprOp::IsNull:
            return std::int32_t{IsEmpty(eval(first)) ? 1 : 0};
        case TExprOp::Add: {
            // Each step decides anew between joining and adding: '1' + '2' + 3 first joins to '12'
            // and then adds to 15.
            ExprValue acc = eval(first);
            for (int i = second; i >= 0; i = next(i))
                acc = ValueAdd(acc, eval(i));
            return acc;
        }
        case TExprOp::Sub:
        case TExprOp::Mul: {
            // Works on numbers from the start, so texts are converted at once and never joined:
            // '5' - '2' gives 3.
            Num acc = ToNum(eval(first));
            for (int i = second; i >= 0; i = next(i)) {
                Num v = ToNum(eval(i));
                acc = node.op == TExprOp::Sub ? NumSub(acc, v) : NumMul(acc, v);
            }
            return FromNum(acc);
        }
        case TExprOp::FDiv:
        case TExprOp::IDiv:
        case TExprOp::Mod: {
            Num a = ToNum(eval(first));
            Num b = ToNum(eval(second));
            if (node.op == TExprOp::FDiv)
                return FromNum(NumFDiv(a, b));
            if (node.op == TExprOp::IDiv)
                return FromNum(NumIDiv(a, b));
            return FromNum(NumMod(a, b));
        }
        case TExprOp::StrCat: {
            // Each operand is turned into text, numbers too, so 1 || 2 gives '12' where 1 + 2
            // gives 3. The empty value adds nothing.
            std::string acc = ExprValueToText(eval(first));
            for (int i = second; i >= 0; i = next(i)) {
                acc += ExprValueToText(eval(i));
                CheckLength(acc);
            }
            return acc;
        }
        case TExprOp::Gt:
        case TExprOp::Lt:
        case TExprOp::Eq:
        case TExprOp::Ge:
        case TExprOp::Le:
        case TExprOp::Ne: {
            ExprValue a = eval(first);
            ExprValue b = eval(second);
            std::optional<int> c = Compare(a, b);
            bool r = false;
            if (c) {
                switch (node.op) {
                    case TExprOp::Gt:
                        r = *c > 0;
                        break;
                    case TExprOp::Lt:
                        r = *c < 0;
                        break;
                    case TExprOp::Eq:
                        r = *c == 0;
                        break;
                    case TExprOp::Ge:
                        r = *c >= 0;
                        break;
                    case TExprOp::Le:
                        r = *c <= 0;
                        break;
                    default:
                        r = *c != 0;
                        break;
                }
            } else {
                // With NaN, as from the difference of two infinities, only "not equal" holds.
                r = node.op == TExprOp::Ne;
            }
            return std::int32_t{r ? 1 : 0};
        }
        case TExprOp::And:
        case TExprOp::Or: {
            // Every operand is evaluated, left to right.
            bool all = true, any = false;
            // There is no early stop, so assignments and errors in later operands take effect even
            // when the result is settled: 0 and (x := 5), x gives 5.
            for (int i = first; i >= 0; i = next(i)) {
                bool t = Truth(eval(i));
                all = all && t;
                any = any || t;
            }
            return std::int32_t{(node.op == TExprOp::And ? all : any) ? 1 : 0};
        }
        case TExprOp::Pair:
            // The owners of a pair, "?" and case(), take it apart themselves and never evaluate
            // it, so a pair that arrives here stands in a wrong place.
            Fail("':' outside '?' and case()", node.pos);
        case TExprOp::Assign: {
            // The left side is used for its name and is not evaluated. The assigned value is also
            // the result, so x := 2, x * 3 gives 6.
            const TExprNode& target = nodes_[static_cast<std::size_t>(first)];
            if (target.kind != TExprNodeKind::Identifier || target.call)
                Fail("':=' needs a name on its left", node.pos);
            ExprValue v = eval(second);
            variables_[TIdenHash::Key(target.text)] = v;
            return v;
        }
        case TExprOp::Comma: {
            ExprValue v;
            for (int i = first; i >= 0; i = next(i))
                v = eval(i);
            return v;
        }
        case TExprOp::IfThen: {
            // Only the chosen side is evaluated, so x = 0 ? 0 : 10 / x does not divide by zero.
            // Without a pair on the right, a false condition gives the empty value.
            bool c = Truth(eval(first));
            const TExprNode& rhs = nodes_[static_cast<std::size_t>(second)];
            if (rhs.kind == TExprNodeKind::Operator && rhs.op == TExprOp::Pair) {
                int a = rhs.firstOperand;
                return eval(c ? a : next(a));
            }
            return c ? eval(second) : ExprValue{};
        }
        default:
            Fail("unknown operator", node.pos);
    }
}

ExprValue TExprParser::EvalIdentifier(const TExprNode& node, int depth) {
    const TIdenHash::Entry* e = idens_.Find(node.text);
    // A call to an unknown name gives the empty value, and its arguments are not evaluated.
    if (node.call) {
        if (!e || e->func == TExprFunc::None)
            return {};
        return CallFunction(e->func, node, depth);
    }
    // Variables come before functions: after pi := 3 the name pi gives 3. An unknown name is no
    // error but the empty value, which isnull can test for.
    auto var = variables_.find(TIdenHash::Key(node.text));
    if (var != variables_.end())
        return var->second;
    if (!e || e->func == TExprFunc::None)
        return {};
    return CallFunction(e->func, node, depth);
}

ExprValue TExprParser::CallFunction(TExprFunc func, const TExprNode& node, int depth) {
    // Holds node indices, not values, so each function decides which arguments are evaluated and
    // in what order. Without brackets the list stays empty; now and pi work like that, while int
    // fails the count check.
    std::vector<int> args;
    if (node.call)
        for (int i = node.firstOperand; i >= 0; i = nodes_[static_cast<std::size_t>(i)].nextSibling)
            args.push_back(i);
    auto eval = [this, depth](int i) { return EvalNode(i, depth + 1); };
    // Must run before args is indexed; the accesses below rely on it.
    auto needArgs = [&](std::size_t lo, std::size_t hi) {
        if (args.size() >= lo && args.size() <= hi)
            return;
        std::string count = lo == hi ? std::to_string(lo) : std::to_string(lo) + " or " + std::to_string(hi);
        Fail(std::string(FunctionName(func)) + "() takes " + count + " argument" + (hi == 1 ? "" : "s"),
             node.pos);
    };

    switch (func) {
        case TExprFunc::Now:
            needArgs(0, 0);
            return NowText();
        case TExprFunc::Tick: {
            needArgs(0, 0);
            // Counts from a start the clock chooses, so only differences between two ticks mean
            // something. Changes of the system time do not affect it.
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            return MakeInt(ms.count());
        }
        case TExprFunc::Pi:
            needArgs(0, 0);
            return std::numbers::pi;
        case TExprFunc::If: {
            needArgs(2, 3);
            // The branch not taken stays unevaluated. Without a third argument a false condition
            // gives the empty value.
            if (Truth(eval(args[0])))
                return eval(args[1]);
            return args.size() == 3 ? eval(args[2]) : ExprValue{};
        }
        case TExprFunc::Case: {
            // The first pair whose condition holds gives the value; an argument without ":" sets the
            // value when it is reached.
            ExprValue result;
            // With x = 2, case(x = 1: 'a', x = 2: 'b', 'c') returns 'b' and never reaches 'c';
            // with x = 5 no pair holds and 'c' remains. An argument without ":" does not end the
            // search, so a later pair that holds still wins over it.
            for (int a : args) {
                const TExprNode& arg = nodes_[static_cast<std::size_t>(a)];
                if (arg.kind == TExprNodeKind::Operator && arg.op == TExprOp::Pair) {
                    int cond = arg.firstOperand;
                    if (Truth(eval(cond)))
                        return eval(nodes_[static_cast<std::size_t>(cond)].nextSibling);
                } else {
                    result = eval(a);
                }
            }
            return result;
        }
        case TExprFunc::Int:
        case TExprFunc::Frac: {
            needArgs(1, 1);
            // Both parts go toward zero and keep the sign: -2.75 splits into -2 and -0.75. The
            // result is floating point even for an integer argument.
            double d = ToNum(eval(args[0])).AsDouble();
            double whole = std::trunc(d);
            return func == TExprFunc::Int ? whole : d - whole;
        }
        case TExprFunc::Str: {
            needArgs(1, 2);
            ExprValue v = eval(args[0]);
            // The second argument replaces an empty value only and is evaluated only then. An
            // empty text is not the empty value and is kept.
            if (IsEmpty(v))
                return args.size() == 2 ? eval(args[1]) : ExprValue{std::string()};
            return ExprValueToText(v);
        }
        default:
            return {};
    }
}

std::string EvalExpression(std::string_view text) {
    TExprParser parser;
    parser.SetExpression(text);
    // Evaluate would build the tree itself; calling Build first brings up every parse error before
    // anything is evaluated. Either kind of error reaches the caller as an ExprError.
    parser.Build();
    return ExprValueToText(parser.Evaluate());
}

}  // namespace torvane
